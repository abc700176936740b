// Handlers that the message map and the receive threads already route but
// whose work belongs to parts of the main window not built yet (its shell,
// chat, presence, friends, groups, media, files, organisation, partners and
// system messages). Each does nothing and returns what a handler that does
// nothing returns; it moves to the file of its concern when that is built.
#include "client/main_window/main_wnd.h"

void CMainWnd::OnCustomerRelationAdded(CString&) {}
void CMainWnd::OnCustomerRelationDeleted(CString&) {}
void CMainWnd::OnEmployeeDeleted(CString&) {}
void CMainWnd::OnGetUserLimitAnswer(CString&) {}
void CMainWnd::OnLiveTransFiles(CString&, CString&, __int64&) {}
void CMainWnd::OnOfflineFileNotice(CString&, CString&, __int64&) {}
void CMainWnd::OnOfflineNotices(CString&) {}
void CMainWnd::OnOfflineTransFiles(CString&, CString&, __int64&, int*) {}
void CMainWnd::OnOrgDepartments(CString&) {}
void CMainWnd::OnOrgMemberStates(CString&) {}
void CMainWnd::OnOrgMembers(CString&) {}
void CMainWnd::OnOrgPurviews(CString&) {}
void CMainWnd::OnOrgStructureChange(CString&, int, unsigned int) {}
void CMainWnd::OnPartnerPersonChanged(CString&, int) {}
void CMainWnd::OnPartnerRemovedMe(CString&, CString&, __int64&, int) {}
void CMainWnd::OnPlatformModuleUpdate(CString&) {}
void CMainWnd::OnServerNotice(CString&, CString&, __int64&, int, int) {}
void CMainWnd::OnSetUserLimitAnswer(CString&) {}
void CMainWnd::OnSupplierRelationAdded(CString&) {}
void CMainWnd::OnSupplierRelationDeleted(CString&) {}
void CMainWnd::OnSystemMessage(CString&, CString&, __int64&, int) {}

LRESULT CMainWnd::OnAddrBookList(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnDeletePartner(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnDeleteUserLocal(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnLocatePerson(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOpenDealWnd(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgDeptAdded(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgDeptDeleted(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgDeptUpdated(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeMovedLocal(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeNew(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeUpdated(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnParseRecord(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendJoinApply(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSetAccountStateRequest(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnShowSystemMessages(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTransFile(WPARAM, LPARAM) { return 0; }

// The answers to opened notices (friend and unit-friend requests, group
// invitations and join requests, meetings, file offers, server notices).
void CMainWnd::OpenFileTransferNotice(const define_by_wmk::MsgItemInfo&) {}
void CMainWnd::OpenDealNotice(const define_by_wmk::MsgItemInfo&) {}

// The organisation handlers: another user's account state.
void CMainWnd::ApplyAccountState(int, int, const CString&) {}

// The business-partner panel.
bool CMainWnd::HasPartnerPanel() const { return false; }

// The tray icon (its own file once built).
