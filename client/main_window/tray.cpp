// The tray icon: the icon with the own status, added at start-up and taken
// out at exit. Its menu, flash and the notice pop-up's watch are built with
// the tray's hover tracking; until then they do nothing.
#include "client/main_window/main_wnd.h"

#include <cstring>

#include "client/session/dialog_controls.h"

void CMainWnd::AddTrayIcon() {
  m_TrayIconData = NOTIFYICONDATAA{};
  m_TrayIconData.cbSize = sizeof(m_TrayIconData);
  m_TrayIconData.hWnd = GetSafeHwnd();
  m_TrayIconData.uID = kTrayIconId;
  m_TrayIconData.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  m_TrayIconData.uCallbackMessage = WM_TRAYICON;
  m_TrayIconData.hIcon = startup_ui::LoadProgramIcon("\\Image\\VantreLogo2.ico", 16, 16);
  ::Shell_NotifyIcon(NIM_ADD, &m_TrayIconData);
}

void CMainWnd::RemoveTrayIcon() { ::Shell_NotifyIcon(NIM_DELETE, &m_TrayIconData); }

void CMainWnd::UpdateTrayIcon() {}
void CMainWnd::OnTrayFlashTick() {}
void CMainWnd::OnNoticePopupTick() {}
void CMainWnd::OnTrayMenuCommand(UINT) {}
LRESULT CMainWnd::OnTrayIcon(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnCreateNoticePopup(WPARAM, LPARAM) { return 0; }
