// The tray icon's handlers that the message map and the window already
// route, until the tray's own file defines them. Each does nothing.
#include "client/main_window/main_wnd.h"

void CMainWnd::AddTrayIcon() {}
void CMainWnd::UpdateTrayIcon() {}
void CMainWnd::OnTrayMenuCommand(UINT) {}
LRESULT CMainWnd::OnTrayIcon(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnCreateNoticePopup(WPARAM, LPARAM) { return 0; }
