// The tray icon: the main window has no task-bar button and is reached
// through one icon in the notification area. The icon shows the own status,
// flashes while unread notices wait, opens the notice pop-up while the
// cursor rests on it (the hover tracker CMsgTrayPos reports rests and leaves
// as WM_MOUSEHOVER / WM_MOUSELEAVE tray notifications), opens the next
// unread notice or the main window on a double click, and offers a small
// menu on a right click.
//
// Flash: timer 1001 (500 ms), started by whoever queues an unread notice;
// each tick shows the status icon or icon 154 in turn, until StopTrayFlash
// (notices.cpp) kills it.
//
// Pop-up watch: timer 1008 (500 ms), started when the cursor leaves the
// icon onto the shown pop-up; a tick hides the pop-up once the cursor is no
// longer in it.
//
// Everything here runs on the user-interface thread.

#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/text/gbk.h"

namespace {

constexpr UINT kNoticePopupPeriodMs = 500;

}  // namespace

// ---- the icon --------------------------------------------------------------

void CMainWnd::AddTrayIcon() {
  m_TrayIcon.Add(GetSafeHwnd(), TrayIcon::kIconId, WM_TRAYICON, TrayIcon::Tip(), GetQuitEvent());
}

void CMainWnd::OnTrayFlashTick() {
  m_TrayIcon.FlashTick(TrayIcon::kFlashIcon);
  // Beside the tray (and in place of one that is not there) the desktop
  // shows the window asking for attention, until the person comes to it.
  if (::GetForegroundWindow() != GetSafeHwnd() && !::IsWindowFlashing(GetSafeHwnd())) {
    ::FlashWindow(GetSafeHwnd(), TRUE);
  }
}

LRESULT CMainWnd::OnCreateNoticePopup(WPARAM, LPARAM) {
  if (m_pMsgBoxManage == nullptr) return 0;
  return reinterpret_cast<LRESULT>(m_pMsgBoxManage->MsgCreateDastrum());
}

// ---- the mouse over the icon -----------------------------------------------

LRESULT CMainWnd::OnTrayIcon(WPARAM, LPARAM lParam) {
  switch (static_cast<UINT>(lParam)) {
    case WM_MOUSEMOVE: {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      if (CMsgTrayPos* hover = m_TrayIcon.HoverTracker()) hover->OnMove(cursor);
      break;
    }
    case WM_LBUTTONDBLCLK:
      OpenNextUnread();
      break;
    case WM_RBUTTONDOWN:
      if (!m_Exit.questionOpen) TrayIcon::ShowMenu(*this);
      break;
    case WM_MOUSEHOVER:
      if (m_pMsgBoxManage != nullptr && m_pMsgBoxManage->HasNoReadData()) {
        m_pMsgBoxManage->DisplayMsgBox(true);
        ::SetForegroundWindow(GetSafeHwnd());
      }
      break;
    case WM_MOUSELEAVE: {
      CRect popup;
      if (m_pMsgBoxManage == nullptr || !m_pMsgBoxManage->GetMsgRect(&popup)) break;
      POINT cursor{};
      ::GetCursorPos(&cursor);
      if (popup.PtInRect(cursor)) {
        SetTimer(TrayIcon::kNoticePopupTimer, kNoticePopupPeriodMs);
      } else {
        m_pMsgBoxManage->DisplayMsgBox(false);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void CMainWnd::OnNoticePopupTick() {
  CRect popup;
  if (m_pMsgBoxManage == nullptr || !m_pMsgBoxManage->GetMsgRect(&popup)) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  if (popup.PtInRect(cursor)) return;
  m_pMsgBoxManage->DisplayMsgBox(false);
  KillTimer(TrayIcon::kNoticePopupTimer);
}

// ---- the tray menu ---------------------------------------------------------

void CMainWnd::OnTrayMenuCommand(UINT id) {
  if (Ostrel::Instance()->GetModalNum() > 0) return;
  switch (id) {
    case TrayIcon::kShowMainWindow:
      ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
      ::SetForegroundWindow(GetSafeHwnd());
      break;
    case TrayIcon::kSystemSettings:
      OpenSystemSettings();
      break;
    case TrayIcon::kOwnSettings:
      OpenOwnDetails();
      break;
    case TrayIcon::kExit:
      ExitProgram();
      break;
    default:
      break;
  }
}
