// Handlers that the message map and the receive threads already route but
// whose work belongs to parts of the main window not built yet (its shell,
// chat, presence, friends, groups, media, files, organisation, partners and
// system messages). Each does nothing and returns what a handler that does
// nothing returns; it moves to the file of its concern when that is built.
#include "client/main_window/main_wnd.h"

// The texts arrive by non-const reference and these bodies leave them untouched, so code after the
// call still reads the values it passed in. The parameters are unnamed; a body that needs one has
// to name it first.
void CMainWnd::OnCustomerRelationAdded(CString&) {}
void CMainWnd::OnCustomerRelationDeleted(CString&) {}
void CMainWnd::OnEmployeeDeleted(CString&) {}
void CMainWnd::OnFreeRoomAnswer(CString&) {}
void CMainWnd::OnGetUserLimitAnswer(CString&) {}
void CMainWnd::OnLiveTransFiles(CString&, CString&, __int64&) {}
// The const char* is not dereferenced, so a null pointer or a buffer without a terminator makes no
// difference here.
void CMainWnd::OnMeetingChatMsg(CString&, __int64&, const char*, int) {}
void CMainWnd::OnMeetingControl(int, CString&, __int64&, CString&) {}
void CMainWnd::OnMeetingInvite(CString&, __int64&, CString&) {}
void CMainWnd::OnMeetingSayCtrl0(CString&) {}
void CMainWnd::OnMeetingSayCtrl1(CString&) {}
void CMainWnd::OnMeetingSayMode(CString&, int) {}
void CMainWnd::OnMeetingSoundCtrl(CString&, int) {}
void CMainWnd::OnMultiMediaUserIdsAnswer(CString&) {}
void CMainWnd::OnOfflineFileNotice(CString&, CString&, __int64&) {}
// Nothing is written through the int*. A caller that reads its int afterwards finds the value it
// held before the call, so it has to be set beforehand.
void CMainWnd::OnOfflineTransFiles(CString&, CString&, __int64&, int*) {}
void CMainWnd::OnOrgDepartments(CString&) {}
// Unlike OnLocalMemberStates in presence.cpp, this writes no states to the store and leaves open
// group windows as they are.
void CMainWnd::OnOrgMemberStates(CString&) {}
void CMainWnd::OnOrgMembers(CString&) {}
void CMainWnd::OnOrgPurviews(CString&) {}
void CMainWnd::OnOrgStructureChange(CString&, int, unsigned int) {}
void CMainWnd::OnPartnerPersonChanged(CString&, int) {}
// The partner contacts stay listed: ResolveUserId, which searches g_BusinessPartnerContacts last,
// still finds the person after this call.
void CMainWnd::OnPartnerRemovedMe(CString&, CString&, __int64&, int) {}
void CMainWnd::OnPersonalMediaAnswer(CString&, __int64&, CString&, int) {}
void CMainWnd::OnPersonalMediaInvite(CString&, __int64&, CString&) {}
void CMainWnd::OnSetUserLimitAnswer(CString&) {}
void CMainWnd::OnSupplierRelationAdded(CString&) {}
void CMainWnd::OnSupplierRelationDeleted(CString&) {}

// For these message handlers the 0 reaches a SendMessage caller, while after PostMessage nobody
// sees it. It does not tell whether work was done: OnContactState in presence.cpp returns 0 both
// for a null argument and after applying a state. WPARAM and LPARAM are not read, so an object
// passed through them is neither changed nor freed here, whereas OnLineStates takes ownership of
// the text in its WPARAM.
LRESULT CMainWnd::OnCloseMeetingPanel(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnDeletePartner(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnDeleteUserLocal(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnLocatePerson(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMediaRecord(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMeetingAddMemberUi(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMeetingCancelMember(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMultiPanelMove(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMultiVideoAccept(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMultiVideoStart(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMultiVoiceAnswer(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnMultiVoiceUserOffline(WPARAM, LPARAM) { return 0; }
// g_OrgMembers does not change in the three department handlers, so ResolveUserId and
// RevealInvisibleSender, which walk that list, find the same members before and after. Code that
// changes it here must hold g_OrgMembersLock, as those readers do.
LRESULT CMainWnd::OnOrgDeptAdded(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgDeptDeleted(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgDeptUpdated(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeMovedLocal(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeNew(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnOrgEmployeeUpdated(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnPtpClear(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendJoinApply(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendMeetingChat(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendMeetingSayCtrl0(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendMeetingSayCtrl1(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendMeetingSayMode(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSendMeetingSoundCtrl(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnSetAccountStateRequest(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTransFile(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoMediaAnswer(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoMediaRequest(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoVideoAccept(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoVideoStart(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoVoiceAccept(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnTwoVoiceStart(WPARAM, LPARAM) { return 0; }

// The media component's callbacks.
int CMainWnd::MediaGetFreeRoom(CString&, int&, int&, int&, void*, const CString&) { return 0; }
// The void* is neither dereferenced nor stored, and no reference to the texts is kept, so this
// call puts no demand on how long they live after it returns.
void CMainWnd::MediaSendOtherLogin(int, int, int, const MediaTexts&, void*, const CString&, const CString&,
                                   const CString&, const CString&, const CString&, const CString&) {}
// The result is 0 for every pair of numbers, so it carries nothing about the status passed in.
int CMainWnd::MediaUpdateMeetingStatus(int, int, void*) { return 0; }
void CMainWnd::MediaSendOtherLoginSuccess(MEDIA_ROOM, const CString&, const MediaRows&, void*, const CString&,
                                          const CString&) {}
void CMainWnd::MediaCloseMeeting(int, int, const CString&, void*, const CString&, const CString&, int) {}
void CMainWnd::MediaRejectMeeting(int, int, int, const CString&, void*, const CString&, const CString&) {}
int CMainWnd::MediaSendChatLogin(int, int, int, void*, const CString&, const CString&, const CString&,
                                 const CString&, const CString&) {
  // The same 0 comes back whatever the three numbers and five texts are.
  return 0;
}
void CMainWnd::MediaUserRefuseTwo(const CString&, void*) {}
void CMainWnd::MediaUserAgreeTwo(int, int, int, const CString&, const CString&, void*, const CString&) {}

// The answers to opened notices (friend and unit-friend requests, group
// invitations and join requests, meetings, file offers, server notices).
void CMainWnd::AnswerMeetingInvite(const define_by_wmk::MsgItemInfo&) {}
// The notice is only borrowed for the call: no copy or pointer to it remains afterwards.
void CMainWnd::OpenFileTransferNotice(const define_by_wmk::MsgItemInfo&) {}

// The organisation handlers: another user's account state.
void CMainWnd::ApplyAccountState(int, int, const CString&) {}

// The business-partner panel.
bool CMainWnd::HasPartnerPanel() const { return false; }

// The tray icon (its own file once built).
