// Handlers that the message map and the receive threads already route but
// whose work belongs to parts of the main window not built yet (its shell,
// chat, presence, friends, groups, media, files, organisation, partners and
// system messages). Each does nothing and returns what a handler that does
// nothing returns; it moves to the file of its concern when that is built.
#include "client/main_window/main_wnd.h"

void CMainWnd::OnOfflineNotices(CString&) {}
void CMainWnd::OnPlatformModuleUpdate(CString&) {}
void CMainWnd::OnServerNotice(CString&, CString&, __int64&, int, int) {}
void CMainWnd::OnSystemMessage(CString&, CString&, __int64&, int) {}

LRESULT CMainWnd::OnAddrBookList(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOpenDealWnd(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnParseRecord(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnShowSystemMessages(WPARAM, LPARAM) { return 0; }

// The answers to opened notices (friend and unit-friend requests, group
// invitations and join requests, meetings, file offers, server notices).
void CMainWnd::OpenDealNotice(const define_by_wmk::MsgItemInfo&) {}

// The tray icon (its own file once built).
