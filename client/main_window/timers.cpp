// The main window's timers, its mouse over the painted areas (header, tabs,
// slide bar, home button, function bar) and the two global hot keys.
//
// Timers (one WM_TIMER handler):
//   below 1000  a contact timer (presence): killed, then OnContactTimer
//   1001        the tray flash            1006 / 1007  slide up / down
//   1005        the own logo's hover delay: at tick OwnLogoHover::kTicks the
//               count starts again, the timer stops and the own card shows
//   1008        the notice pop-up watch
// Hot keys (registered by the login dialog, Ctrl+Alt only): hot key 0's
// key opens the next unread notice; hot key 1's key captures the screen
// (the chat window in front captures for itself).
#include "client/main_window/main_wnd.h"

#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_dlg.h"
#include "local_store/dorvane.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Tirlow/screen_cut_bmp.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"

namespace {

// The global hot keys' ids.
constexpr int kFetchMessageHotKey = 0;
constexpr int kScreenCaptureHotKey = 1;

// The function button that needs right 901.
constexpr int kSystemMessageButton = 6;

}  // namespace

// ---- timers ------------------------------------------------------------------

void CMainWnd::OnTimer(UINT_PTR id) {
  // Ids below kMaxTimers are contact timers. The kill makes them one-shot, and it comes before the
  // handler so that a timer OnContactTimer starts again under the same id stays alive.
  if (id < static_cast<UINT_PTR>(ContactTimers::kMaxTimers)) {
    KillTimer(id);
    OnContactTimer(id);
    return;
  }
  switch (id) {
    case TrayIcon::kFlashTimer: OnTrayFlashTick(); break;
    case OwnLogoHover::kTimer: OnOwnHoverTick(); break;
    case PageTabs::kSlideUpTimer: OnSlideUpTick(); break;
    case PageTabs::kSlideDownTimer: OnSlideDownTick(); break;
    case TrayIcon::kNoticePopupTimer: OnNoticePopupTick(); break;
    default: break;
  }
  ZqBaseDlg::OnTimer(id);
}

// Counts the ticks since the last mouse move over the own logo, because OnMouseMove sets the count
// back to 0 on each such move. The ticks before number kTicks only count; that one resets the
// count, stops the timer and asks for the card.
void CMainWnd::OnOwnHoverTick() {
  if (++m_OwnHover.ticks < OwnLogoHover::kTicks) return;
  m_OwnHover.ticks = 0;
  KillTimer(OwnLogoHover::kTimer);
  // The card shows only while the cursor still rests on the logo.
  CPoint cursor;
  ::GetCursorPos(&cursor);
  // GetCursorPos gives screen coordinates, while the header's rectangles are in client
  // coordinates.
  ScreenToClient(&cursor);
  ShowOwnCard(cursor);
}

// ---- the mouse ---------------------------------------------------------------

void CMainWnd::UpdateTooltip(CPoint point) {
  // The tip gets its parent at the first use, when this window exists.
  if (m_Tooltip.Tip().GetParentWnd() == nullptr) m_Tooltip.Tip().SetParentWnd(this);
  auto offer = [this, point](const CRect& rect, const CString& caption) { m_Tooltip.Offer(rect, caption, point); };
  if (!m_PageTabs.items.empty()) {
    // Spans the tabs from the first one's left edge to the last one's right edge, which holds only
    // while they stand in one row and are stored left to right. front() and back() need the list
    // not to be empty.
    const CRect strip(m_PageTabs.items.front().rect.left, m_PageTabs.items.front().rect.top, m_PageTabs.items.back().rect.right,
                      m_PageTabs.items.front().rect.bottom);
    if (strip.PtInRect(point)) {
      for (const PageItem& page : m_PageTabs.items) {
        if (page.rect.PtInRect(point)) offer(page.rect, page.caption);
      }
      // The strip has answered for this point, so neither the function bar nor the Hide below is
      // reached.
      return;
    }
  }
  const CRect bar(m_Header.functionButtons[0].rect.left, m_Header.functionButtons[0].rect.top,
                  m_Header.functionButtons[MainHeader::kFunctionButtonCount - 1].rect.right,
                  m_Header.functionButtons[0].rect.bottom);
  // An empty rectangle means the buttons have no place yet; the point then falls through to Hide.
  if (!bar.IsRectEmpty() && bar.PtInRect(point)) {
    for (const PageItem& button : m_Header.functionButtons) {
      if (button.rect.PtInRect(point)) offer(button.rect, button.caption);
    }
    return;
  }
  m_Tooltip.Hide();
}

// Runs at each move: it asks for the leave report, updates the tooltip, restarts the logo's delay
// or refreshes the hover marks. Over the logo it returns before the marks are looked at.
void CMainWnd::OnMouseMove(UINT flags, CPoint point) {
  // The hover marks below follow the cursor while it is over the window
  // itself; its leaving (also onto a child window) is reported.
  if (!m_Header.leaveTracked) {
    // Windows reports a leave once per request, so the request is made again after each
    // WM_MOUSELEAVE, which clears leaveTracked. If the call fails the flag stays false and the
    // next move tries again.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, GetSafeHwnd(), 0};
    m_Header.leaveTracked = ::TrackMouseEvent(&track) != FALSE;
  }
  UpdateTooltip(point);
  if (!m_Header.ownLogo.IsRectEmpty() && m_Header.ownLogo.PtInRect(point)) {
    if (m_Panels.floatWnd != nullptr) m_Panels.floatWnd->SetFloatWndLogoRect(m_Header.ownLogo, this);
    // Each move over the logo starts the delay afresh, so the card comes only after the cursor has
    // kept still for kTicks ticks.
    m_OwnHover.ticks = 0;
    m_OwnHover.point = point;
    KillTimer(OwnLogoHover::kTimer);
    SetTimer(OwnLogoHover::kTimer, 1);
    return;
  }
  if (m_Panels.floatWnd != nullptr) m_Panels.floatWnd->SetFloatWndLogoRect(CRect(), this);

  if (m_Header.status.PtInRect(point)) {
    m_Header.statusHover = true;
    InvalidateRect(&m_Header.status, FALSE);
  } else {
    m_Header.statusHover = false;
    InvalidateRect(&m_Header.status, FALSE);
    // The signature is not marked while its edit box is open over it.
    if (m_Header.signature.PtInRect(point) && !m_Header.signatureEdit.IsWindowVisible()) {
      m_Header.signatureHover = true;
      InvalidateRect(&m_Header.signature, FALSE);
    } else {
      m_Header.signatureHover = false;
      InvalidateRect(&m_Header.signature, FALSE);
    }
  }

  const bool mayBroadcast = (g_SelfInfo.rightsFlags & define_by_wmk::kRightSendSystemMessage) != 0;
  bool found = false;
  for (int i = 0; i < MainHeader::kFunctionButtonCount; ++i) {
    PageItem& button = m_Header.functionButtons[i];
    // At most one button is marked: once one is found, later ones count as not hit. Without the
    // right to send system messages, button 6 is never marked.
    const bool over = !found && button.rect.PtInRect(point) && (i != kSystemMessageButton || mayBroadcast);
    found = found || over;
    // Repaints only a button whose mark changes, so moving within one button causes no redraw.
    if (button.pressed != over) {
      button.pressed = over;
      InvalidateRect(&button.rect, FALSE);
    }
  }
  for (PageItem& page : m_PageTabs.items) {
    const bool over = page.rect.PtInRect(point) != FALSE;
    if (page.hover != over) {
      page.hover = over;
      InvalidateRect(&page.rect, FALSE);
    }
  }
  if (m_Header.homeButton.rect.PtInRect(point)) {
    m_Header.homeButton.hover = true;
    InvalidateRect(&m_Header.homeButton.rect, FALSE);
    return;
  }
  m_Header.homeButton.hover = false;
  InvalidateRect(&m_Header.homeButton.rect, FALSE);
  ZqBaseDlg::OnMouseMove(flags, point);
}

// Takes back the hover marks that OnMouseMove set, since no further move arrives once the cursor
// is outside.
LRESULT CMainWnd::OnMouseLeave(WPARAM, LPARAM) {
  m_Header.leaveTracked = false;
  // Touches and repaints only marks that are set; the rest of the window is not redrawn.
  auto clear = [this](bool& flag, const CRect& rect) {
    if (!flag) return;
    flag = false;
    InvalidateRect(&rect, FALSE);
  };
  clear(m_Header.statusHover, m_Header.status);
  clear(m_Header.signatureHover, m_Header.signature);
  clear(m_Header.homeButton.hover, m_Header.homeButton.rect);
  for (PageItem& button : m_Header.functionButtons) clear(button.pressed, button.rect);
  for (PageItem& page : m_PageTabs.items) clear(page.hover, page.rect);
  return 0;
}

// Opens the status menu at the cursor; the chosen id goes to this window as a command.
void CMainWnd::ShowStatusMenu() {
  static constexpr struct {
    // The ids do not follow the order shown: 32840 stands before 32839. Each text must keep its
    // own id when entries are moved.
    UINT id;
    const char* text;
  } kItems[] = {{32837, "我在线上"}, {32838, "忙碌"},         {32840, "离开"},
                {32839, "隐身"},     {32841, "个人资料设置"}, {32842, "系统设置"}};
  std::vector<ZqMnuItem> items;
  for (const auto& item : kItems) items.push_back(ZqMnuItem{item.id, platform::text::GbkText(item.text), false});
  ZqMnu menu;
  menu.LoadMenu(items);
  POINT at{};
  ::GetCursorPos(&at);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, at.x, at.y, this);
}

// Tests the painted areas in a fixed order, and the first one hit takes the click. Only a click
// that hits none of them reaches the search clean-up and the base class.
void CMainWnd::OnLButtonDown(UINT flags, CPoint point) {
  const bool onSignature = m_Header.signature.PtInRect(point) != FALSE;
  // A press anywhere outside the signature ends its editing, and this comes first so that it
  // happens whichever area then takes the click.
  if (!onSignature) CommitSignature();
  if (m_Header.status.PtInRect(point)) {
    ShowStatusMenu();
    InvalidateRect(&m_Header.status, FALSE);
    return;
  }
  if (m_Header.ownLogo.PtInRect(point)) {
    OpenOwnDetails();
    return;
  }
  if (onSignature) {
    StartSignatureEdit();
    return;
  }
  // The slide bar works only with a business level.
  if (g_BusinessLevel.load() != 0 && m_PageTabs.IsOnSlideBar(point)) {
    OnSlideBarClick();
    return;
  }
  const int tab = m_PageTabs.TabAt(point);
  if (tab >= 0) {
    OnTabClick(tab);
    return;
  }
  if (m_Header.IsOnHomeButton(point)) {
    OnHomeButtonClick();
    return;
  }
  const int button = m_Header.FunctionButtonAt(point);
  if (button >= 0) {
    // The mark is cleared before the function runs, so the button does not stay highlighted while
    // RunFunction is busy.
    m_Header.functionButtons[button].pressed = false;
    InvalidateRect(&m_Header.functionButtons[button].rect, FALSE);
    RunFunction(button);
    return;
  }
  if (ShowSearchDlg* dlg = m_Searches.GetLocalDialog()) dlg->hideResult();
  if (m_Panels.searchBar != nullptr) m_Panels.searchBar->HideEdt();
  ZqBaseDlg::OnLButtonDown(flags, point);
}

LRESULT CMainWnd::OnRButtonDown(WPARAM, LPARAM) {
  if (m_Panels.searchBar != nullptr) m_Panels.searchBar->HideEdt();
  return Default();
}

LRESULT CMainWnd::OnRButtonUp(WPARAM, LPARAM lParam) {
  // The macros keep the sign, so coordinates left of or above the window come out negative and not
  // as large positive numbers.
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  // The index test comes first because friends is negative when there is no such tab, and it is
  // used below to index items.
  if (m_PageTabs.friends >= 0 && m_PageTabs.current == m_PageTabs.friends && m_Panels.friends != nullptr &&
      m_PageTabs.items[m_PageTabs.friends].rect.PtInRect(point)) {
    // The handler gets the address of a local variable. This works because SendMessage returns
    // only after the handler has finished; a posted message would find the point gone.
    m_Panels.friends->SendMessage(WM_FRIEND_MENU, reinterpret_cast<WPARAM>(&point), 0);
  }
  return Default();
}

// Return pressed in the signature edit commits the text. TRUE marks the message as handled, so the
// dialog does not also treat it as its default key.
BOOL CMainWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_Header.signatureEdit.GetSafeHwnd() != nullptr &&
      msg->hwnd == m_Header.signatureEdit.GetSafeHwnd()) {
    CommitSignature();
    return TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- hot keys ----------------------------------------------------------------

LRESULT CMainWnd::OnHotKey(WPARAM, LPARAM lParam) {
  // The low word holds the modifiers and must match exactly: Ctrl+Alt is 2 | 1 = 3, while
  // Ctrl+Alt+Shift gives 7 and is ignored.
  if (LOWORD(lParam) != (MOD_CONTROL | MOD_ALT)) return 0;
  const int key = HIWORD(lParam);
  // Looks up the key set for a hot key id. An id without an entry gives -1, which equals no
  // pressed key, as HIWORD lies between 0 and 65535.
  auto keyOf = [](int id) {
    const auto it = g_HotKeys.find(id);
    return it != g_HotKeys.end() ? it->second : -1;
  };
  // If both hot keys have the same key, this test wins and no capture is made.
  if (key == keyOf(kFetchMessageHotKey)) {
    OpenNextUnread();
    return 0;
  }
  if (key != keyOf(kScreenCaptureHotKey)) return 0;
  // The chat window in front captures for itself.
  const HWND front = ::GetForegroundWindow();
  for (const auto& [chatKey, window] : g_ChatWindowMap.Windows()) {
    if (window != nullptr && window == front) {
      ::SendMessage(window, WM_HOTKEY_SCREEN_CUT, 0, 0);
      return 0;
    }
  }
  RunScreenCapture();
  return 0;
}

// Hides the main window for the time of the capture, so that it does not cover what is to be
// captured.
void CMainWnd::RunScreenCapture() {
  ShowWindow(SW_HIDE);
  {
    // The inner braces destroy the capture dialog and then the modal guard before the window is
    // shown again.
    ManageOstrel modal;
    CScreenCutBmp capture(GetLoginDlg());
    capture.DoModal();
  }
  ShowWindow(SW_SHOW);
}

// ---- WM_SAVE_HOTKEYS ---------------------------------------------------------

LRESULT CMainWnd::OnSaveHotKeys(WPARAM wParam, LPARAM lParam) {
  // lParam chooses the direction. With 0, wParam is a pointer to an int that receives the current
  // send key, so the message must be sent and not posted; otherwise wParam is the new value.
  if (lParam == 0) {
    if (int* out = reinterpret_cast<int*>(wParam)) *out = g_SysSetInfo.sendKey;
    return 0;
  }
  // Only 1 is stored as 1; 0, 2 or another value becomes 0.
  g_SysSetInfo.sendKey = wParam == 1 ? 1 : 0;
  // Entry 2 of the hot key map holds the send key setting, not a global hot key. It is updated
  // only when present, and then the whole map is handed to the database.
  const auto entry = g_HotKeys.find(2);
  if (entry != g_HotKeys.end()) entry->second = g_SysSetInfo.sendKey;
  ManageDb writer(g_UserDb);
  writer.ExeOrders(SO_SetHotKey, &g_HotKeys);
  return 0;
}
