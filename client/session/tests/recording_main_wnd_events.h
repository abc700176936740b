// The server-event handlers of a recording main window: each records its
// call (see CallRecorder) as "Handler(arguments)", arguments joined by ","
// (a raw buffer as its bytes), and the thread it ran on. Mixed into
// RecordingMainWnd over CMainWnd.
#pragma once

#include <mutex>
#include <set>

#include "client/session/tests/call_recorder.h"
#include "platform/kernel/kernel.h"

// Base must declare these handlers virtual with the same signatures, or the overrides do not
// compile, and it must supply bodies for OnRightsList and OnChatQueryAnswer2480. A handler
// flattens its arguments into one text and passes it to Event, which notes the thread and then
// lets CallRecorder keep the line.
template <class Base>
class RecordingMainWndEvents : public Base, public CallRecorder {
 public:
  RecordingMainWndEvents() = default;

  // The threads the event handlers ran on.
  std::set<DWORD> EventThreads() {
    // Returns a copy made under the lock, so the caller can walk it while handlers go on adding
    // ids. Several events on one thread leave a single id.
    std::lock_guard<std::mutex> guard(threads_lock_);
    return threads_;
  }

  // Join puts body, account and id in that order, and whatever the handler has beyond them
  // follows: body 5, account A, id 7 and code 2 give 5,A,7,2.
  void OnSyncOpResult(CString& body, CString& account, __int64& id, int code) override {
    Event("OnSyncOpResult", Join(body, account, id) + "," + Num(code));
  }
  // Nothing here escapes a comma inside the body: body "1,2" with kind 3 and code 4 reads 1,2,3,4,
  // so an expected line has to be written with the body's own commas in it.
  void OnContactOpAnswer(CString& body, int kind, WORD code) override {
    Event("OnContactOpAnswer", body + "," + Num(kind) + "," + Num(code));
  }
  void OnFriendRequestAck(WORD code) override { Event("OnFriendRequestAck", Num(code)); }
  void OnMovePartnerResult(CString& body) override { Event("OnMovePartnerResult", body); }
  void OnPrimaryContactResult(CString& body) override { Event("OnPrimaryContactResult", body); }
  void OnPartnerRemarkResult(CString& body) override { Event("OnPartnerRemarkResult", body); }

  void OnOrgStructureChange(CString& body, int n, UINT message) override {
    // The message is recorded as its distance from WM_USER, so WM_USER + 5 shows as 5. The
    // subtraction is unsigned: a message below WM_USER would wrap to a large number, not go
    // negative.
    Event("OnOrgStructureChange", body + "," + Num(n) + "," + Num(message - WM_USER));
  }
  void OnEmployeeDeleted(CString& body) override { Event("OnEmployeeDeleted", body); }
  void OnOrgDepartments(CString& body) override { Event("OnOrgDepartments", body); }
  void OnOrgMembers(CString& body) override { Event("OnOrgMembers", body); }
  void OnOrgPurviews(CString& body) override { Event("OnOrgPurviews", body); }
  void OnOrgMemberStates(CString& body) override { Event("OnOrgMemberStates", body); }
  void OnSetUserLimitAnswer(CString& body) override { Event("OnSetUserLimitAnswer", body); }
  void OnGetUserLimitAnswer(CString& body) override { Event("OnGetUserLimitAnswer", body); }
  void OnSetAccountStateAnswer(CString& body) override { Event("OnSetAccountStateAnswer", body); }

  // Follows the parameter order, so account and id stand before the body here, the reverse of what
  // Join gives; OnPersonalMediaAnswer does the same and ends with its code.
  void OnPersonalMediaInvite(CString& account, __int64& id, CString& body) override {
    Event("OnPersonalMediaInvite", account + "," + Num(id) + "," + body);
  }
  void OnPersonalMediaAnswer(CString& account, __int64& id, CString& body, int code) override {
    Event("OnPersonalMediaAnswer", account + "," + Num(id) + "," + body + "," + Num(code));
  }
  void OnFreeRoomAnswer(CString& body) override { Event("OnFreeRoomAnswer", body); }
  // The id stands before the account here: body B, id 7 and account A give B,7,A. OnMeetingControl
  // keeps this order after its leading type.
  void OnMeetingInvite(CString& body, __int64& id, CString& account) override {
    Event("OnMeetingInvite", body + "," + Num(id) + "," + account);
  }
  void OnMeetingControl(int type, CString& body, __int64& id, CString& account) override {
    Event("OnMeetingControl", Num(type) + "," + body + "," + Num(id) + "," + account);
  }
  // The text comes as a pointer with a length and need not end in a zero, so it goes through Raw
  // rather than straight into a string. Account and id are the receiver's, not the sender's.
  void OnChatTextReturned(WORD code, CString& receiverAccount, __int64& receiverId, const char* raw,
                          int length) override {
    Event("OnChatTextReturned", Num(code) + "," + receiverAccount + "," + Num(receiverId) + "," + Raw(raw, length));
  }
  void OnMeetingChatMsg(CString& account, __int64& id, const char* raw, int length) override {
    Event("OnMeetingChatMsg", account + "," + Num(id) + "," + Raw(raw, length));
  }
  // Every control is the host's here; the route table shows the handler.
  bool FromMeetingHost(CString&, CString&, __int64&) override { return true; }
  // No state is passed to this handler or the next, so only the name in the line tells the two
  // controls apart.
  void OnMeetingSayCtrl0(CString& body) override { Event("OnMeetingSayCtrl0", body); }
  void OnMeetingSayCtrl1(CString& body) override { Event("OnMeetingSayCtrl1", body); }
  void OnMeetingSayMode(CString& body, int mode) override { Event("OnMeetingSayMode", body + "," + Num(mode)); }
  void OnMeetingSoundCtrl(CString& body, int ctrl) override {
    Event("OnMeetingSoundCtrl", body + "," + Num(ctrl));
  }
  void OnMultiMediaUserIdsAnswer(CString& body) override { Event("OnMultiMediaUserIdsAnswer", body); }

  // The marker is read during the call and its value recorded, so a later change to it does not
  // alter the line. Null shows as -1, which a marker holding -1 would show as well.
  void OnOfflineTransFiles(CString& body, CString& account, __int64& id, int* marker) override {
    Event("OnOfflineTransFiles", Join(body, account, id) + "," + Num(marker != nullptr ? *marker : -1));
  }
  void OnLiveTransFiles(CString& body, CString& account, __int64& id) override {
    Event("OnLiveTransFiles", Join(body, account, id));
  }
  void OnOfflineFileNotice(CString& body, CString& account, __int64& id) override {
    Event("OnOfflineFileNotice", Join(body, account, id));
  }

  void OnJoinRequestAccepted(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnJoinRequestAccepted", Join(body, account, id) + "," + Num(flag));
  }
  void OnGroupInfoRows(CString& body) override { Event("OnGroupInfoRows", body); }
  void OnInvitationAccepted(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnInvitationAccepted", Join(body, account, id) + "," + Num(flag));
  }
  // Two numbers close the line, flag first and notice second: flag 1 with notice 0 ends in 1,0.
  // OnGroupInvitation and OnRemovedFromGroup end the same way.
  void OnInvitationRefused(CString& body, CString& account, __int64& id, int flag, int notice) override {
    Event("OnInvitationRefused", Join(body, account, id) + "," + Num(flag) + "," + Num(notice));
  }
  void OnJoinGroupRequest(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnJoinGroupRequest", Join(body, account, id) + "," + Num(flag));
  }
  void OnJoinRequestRefused(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnJoinRequestRefused", Join(body, account, id) + "," + Num(flag));
  }
  // The code is only read, never written back, so a caller finds its variable unchanged; a null
  // pointer is recorded as -1.
  void OnGroupOpAnswer(CString& body, int* code) override {
    Event("OnGroupOpAnswer", body + "," + Num(code != nullptr ? *code : -1));
  }
  void OnGroupInvitation(CString& body, CString& account, __int64& id, int flag, int notice) override {
    Event("OnGroupInvitation", Join(body, account, id) + "," + Num(flag) + "," + Num(notice));
  }
  void OnRemovedFromGroup(CString& body, CString& account, __int64& id, int flag, int notice) override {
    Event("OnRemovedFromGroup", Join(body, account, id) + "," + Num(flag) + "," + Num(notice));
  }
  void OnGroupDissolved(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnGroupDissolved", Join(body, account, id) + "," + Num(flag));
  }
  void OnGroupMemberQuit(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnGroupMemberQuit", Join(body, account, id) + "," + Num(flag));
  }
  void OnGroupMemberChange(CString& body, CString& account, __int64& id, int* code) override {
    Event("OnGroupMemberChange", Join(body, account, id) + "," + Num(code != nullptr ? *code : -1));
  }
  // There is no account or id here, so the line is the body, then code, then flag.
  void OnDeptGroupCreated(CString& body, int code, int flag) override {
    Event("OnDeptGroupCreated", body + "," + Num(code) + "," + Num(flag));
  }

  void OnFriendRequest(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnFriendRequest", Join(body, account, id) + "," + Num(flag));
  }
  void OnFriendAgreed(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnFriendAgreed", Join(body, account, id) + "," + Num(flag));
  }
  void OnFriendRefused(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnFriendRefused", Join(body, account, id) + "," + Num(flag));
  }
  // Both sides are recorded, the Join triple first and the receiver after it: body B, account A,
  // id 1, receiver C and receiver id 2 give B,A,1,C,2.
  void OnUnitFriendAdded(CString& body, CString& account, __int64& id, CString& receiverAccount,
                         __int64& receiverId) override {
    Event("OnUnitFriendAdded", Join(body, account, id) + "," + receiverAccount + "," + Num(receiverId));
  }
  void OnUnitFriendRequest(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnUnitFriendRequest", Join(body, account, id) + "," + Num(flag));
  }
  void OnUnitFriendAgreed(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnUnitFriendAgreed", Join(body, account, id) + "," + Num(flag));
  }
  // Has no flag, so its line ends with the id, unlike the unit friend handlers around it that take
  // one.
  void OnAddUnitFriendAnswer(CString& body, CString& account, __int64& id) override {
    Event("OnAddUnitFriendAnswer", Join(body, account, id));
  }
  void OnUnitFriendRefused(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnUnitFriendRefused", Join(body, account, id) + "," + Num(flag));
  }
  void OnPartnerRemovedMe(CString& body, CString& account, __int64& id, int flag) override {
    Event("OnPartnerRemovedMe", Join(body, account, id) + "," + Num(flag));
  }
  void OnSupplierRelationAdded(CString& body) override { Event("OnSupplierRelationAdded", body); }
  void OnSupplierRelationDeleted(CString& body) override { Event("OnSupplierRelationDeleted", body); }
  void OnCustomerRelationAdded(CString& body) override { Event("OnCustomerRelationAdded", body); }
  void OnCustomerRelationDeleted(CString& body) override { Event("OnCustomerRelationDeleted", body); }
  void OnPartnerPersonChanged(CString& body, int kind) override {
    Event("OnPartnerPersonChanged", body + "," + Num(kind));
  }

  void OnTopicStartAnswer(CString& body, int code) override { Event("OnTopicStartAnswer", body + "," + Num(code)); }
  void OnTopicStarted(CString& body, CString& account, __int64& id) override {
    Event("OnTopicStarted", Join(body, account, id));
  }
  void OnTopicEnded(CString& body, CString& account, __int64& id) override {
    Event("OnTopicEnded", Join(body, account, id));
  }

  // Code and replay close the line in that order, so a replayed notice differs from a first one
  // only in the last number.
  void OnServerNotice(CString& body, CString& account, __int64& id, int code, int replay) override {
    Event("OnServerNotice", Join(body, account, id) + "," + Num(code) + "," + Num(replay));
  }

  // These two have bodies of their own: record, then run them.
  void OnRightsList(CString& body) override {
    // Recorded before the base runs, so this line comes ahead of any line the base's body causes
    // through other handlers.
    Event("OnRightsList", body);
    Base::OnRightsList(body);
  }
  void OnChatQueryAnswer2480(CString& body) override {
    Event("OnChatQueryAnswer2480", body);
    Base::OnChatQueryAnswer2480(body);
  }

 protected:
  // Makes text of exactly length bytes, so "abcd" with length 3 gives abc. Null or a length of
  // zero or less gives empty text; the test has to come before the cast, which would turn a
  // negative length into a huge size.
  static CString Raw(const char* raw, int length) {
    if (raw == nullptr || length <= 0) return CString();
    return CString(std::string(raw, static_cast<size_t>(length)));
  }
  // The thread id goes in before the line does, so a test that already sees the line also finds
  // its thread in EventThreads. The inner scope lets go of threads_lock_ before Record, so that
  // lock is not held while the recorder works.
  void Event(const char* op, const CString& args) {
    {
      std::lock_guard<std::mutex> guard(threads_lock_);
      threads_.insert(::GetCurrentThreadId());
    }
    Record(op, args);
  }

 private:
  // Guards threads_, which handlers on different threads may fill while a test reads it.
  std::mutex threads_lock_;
  std::set<DWORD> threads_;
};
