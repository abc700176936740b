// MainWndEvents: the server-event handlers of the main window that the
// receive-dispatch thread calls, and the answer handlers the request
// senders rely on to fill their pending result and wake them.
//
// The handlers belong to the main window's server-event code; the session
// only calls them. The main window (client/main_window) implements this
// interface, so the dispatcher runs against any implementation of it (tests
// use the recording one, tests/recording_main_wnd_events.h).
//
// Every handler runs on the receive-dispatch thread, one packet at a time,
// and only while the main window exists. Argument conventions:
//   body     the packet's text up to its first zero byte
//   account  the header's sender account; id the sender id widened with
//            its sign (receiverAccount / receiverId: the receiver fields)
//   raw      the packet's whole buffer and its length (bodies that are not
//            plain text)
// The references name the dispatcher's own copies; a handler may change
// them.
#pragma once

#include "protocol/shared_records.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "platform/afx.h"

// Offline-transfer markers of OnOfflineTransFiles.
constexpr int kOfflineFilesSent = 1579;      // 2319: the peer is the receiver
constexpr int kOfflineFilesReceived = 1580;  // 2320: the peer is the sender

class MainWndEvents {
 public:
  virtual ~MainWndEvents() = default;

  // ---- presence, sign-out, system messages and chat queries ----
  virtual void OnContactStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 16
  virtual void OnContactPresence(CString& body, CString& account, __int64& id) = 0;      // 17
  virtual void OnMemberStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 18
  virtual void OnLoggedInElsewhere() = 0;                                                // 58
  virtual void OnSystemMessage(CString& body, CString& account, __int64& id,
                               int replay = 0) = 0;  // 87
  // withState: 1 the state is in the text (2371), 0 offline (2373).
  virtual void OnContactLoginState(CString& body, CString& account, __int64& id,
                                   int withState) = 0;
  // withState: 1 (2374), 0 offline (2376).
  virtual void OnMemberLoginState(CString& body, CString& account, __int64& id,
                                  int withState) = 0;
  virtual void OnChatQueryRows(CString& body) = 0;  // 2478
  virtual void OnChatQueryRow(CString& body) = 0;   // 2479
  virtual void OnAccountBlocked(CString& body, int senderId, CString& account) = 0;  // 2508
  // 14 or 2414 whose header names the user himself: his own text, which
  // the server sends back as it came because nobody can receive it; the
  // receiver fields name the one it was for.
  virtual void OnChatTextReturned(WORD code, CString& receiverAccount, __int64& receiverId, const char* raw,
                                  int length) = 0;

  // ---- answers to the generic and friend requests ----
  // 15, 2129-2135, 2323-2325, 2335, 2378-2383. The first row of the reply
  // goes to the pending result when a sender waits; 2131 arrives without
  // its count prefix. code is always the answer's own code, so that only
  // the request it answers takes it; account and id are empty and 0 except
  // for 15, 2131 and 2382.
  virtual void OnSyncOpResult(CString& body, CString& account, __int64& id, int code) = 0;
  // 2393/2394/2396 (kind 0), 2409/2411 (kind 1), 2402 (kind 2); code is the
  // answer's own code.
  virtual void OnContactOpAnswer(CString& body, int kind, WORD code) = 0;
  // 2399, and 2397 echoed from the own account (code says which).
  virtual void OnFriendRequestAck(WORD code) = 0;
  // 2416, 2418, 2420.
  virtual void OnMovePartnerResult(CString& body) = 0;
  virtual void OnPrimaryContactResult(CString& body) = 0;
  virtual void OnPartnerRemarkResult(CString& body) = 0;

  // ---- organisation administration ----
  // 2136, 2137, 2139-2142: the body split into n - 1 fields, handed to the
  // organisation-management form with `message`.
  virtual void OnOrgStructureChange(CString& body, int n, UINT message) = 0;
  virtual void OnEmployeeDeleted(CString& body) = 0;    // 2138
  virtual void OnOrgDepartments(CString& body) = 0;     // 2168
  virtual void OnOrgMembers(CString& body) = 0;         // 2169
  virtual void OnOrgPurviews(CString& body) = 0;        // 2170
  virtual void OnOrgMemberStates(CString& body) = 0;    // 2434
  virtual void OnSetUserLimitAnswer(CString& body) = 0;     // 2495
  virtual void OnGetUserLimitAnswer(CString& body) = 0;     // 2498
  virtual void OnSetAccountStateAnswer(CString& body) = 0;  // 2506

  // ---- voice, video and meetings ----
  virtual void OnPersonalMediaInvite(CString& account, __int64& id, CString& body) = 0;  // 2304
  // 2305 agreed, 2306 refused.
  virtual void OnPersonalMediaAnswer(CString& account, __int64& id, CString& body, int code) = 0;
  virtual void OnFreeRoomAnswer(CString& body) = 0;                                 // 2307
  virtual void OnMeetingInvite(CString& body, __int64& id, CString& account) = 0;   // 2310
  // type 1 (2312), 4 (2313), 0 (2314), 3 (2315), each with its sender: the
  // member who answers is the one the header names.
  virtual void OnMeetingControl(int type, CString& body, __int64& id, CString& account) = 0;
  virtual void OnMeetingChatMsg(CString& account, __int64& id, const char* raw, int length) = 0;  // 2318
  // Whether a speaking or sound control (2511 to 2516) comes from the host
  // of the meeting it names; the dispatcher hands it on only then.
  virtual bool FromMeetingHost(CString& body, CString& account, __int64& id) = 0;
  virtual void OnMeetingSayCtrl0(CString& body) = 0;  // 2511
  virtual void OnMeetingSayCtrl1(CString& body) = 0;  // 2512
  virtual void OnMeetingSayMode(CString& body, int mode) = 0;    // 2513: 0, 2514: 1
  virtual void OnMeetingSoundCtrl(CString& body, int ctrl) = 0;  // 2515: 2, 2516: 1
  // 2509: fills what its waiting request asked for, then wakes it.
  virtual void OnMultiMediaUserIdsAnswer(CString& body) = 0;

  // ---- files ----
  // 2319 (marker kOfflineFilesSent, peer from the receiver fields) and 2320
  // (kOfflineFilesReceived, peer from the sender fields).
  virtual void OnOfflineTransFiles(CString& body, CString& account, __int64& id, int* marker) = 0;
  virtual void OnLiveTransFiles(CString& body, CString& account, __int64& id) = 0;     // 2481
  virtual void OnOfflineFileNotice(CString& body, CString& account, __int64& id) = 0;  // 2436

  // ---- groups ----
  virtual void OnJoinRequestAccepted(CString& body, CString& account, __int64& id, int flag) = 0;  // 2331
  virtual void OnGroupInfoRows(CString& body) = 0;  // 2331 (after the above), 2332
  virtual void OnInvitationAccepted(CString& body, CString& account, __int64& id, int flag) = 0;  // 2333
  virtual void OnInvitationRefused(CString& body, CString& account, __int64& id, int flag,
                                   int notice) = 0;  // 2334
  virtual void OnJoinGroupRequest(CString& body, CString& account, __int64& id, int flag) = 0;    // 2336
  virtual void OnJoinRequestRefused(CString& body, CString& account, __int64& id, int flag) = 0;  // 2338
  // 2339, 2340, 2347.
  virtual void OnGroupOpAnswer(CString& body, int* code) = 0;
  virtual void OnGroupInvitation(CString& body, CString& account, __int64& id, int flag,
                                 int notice) = 0;  // 2341
  virtual void OnRemovedFromGroup(CString& body, CString& account, __int64& id, int flag,
                                  int notice) = 0;  // 2342
  virtual void OnGroupDissolved(CString& body, CString& account, __int64& id, int flag) = 0;   // 2343
  virtual void OnGroupMemberQuit(CString& body, CString& account, __int64& id, int flag) = 0;  // 2345
  // 2351 (every field separator of the body replaced by "?"), 2352-2355.
  virtual void OnGroupMemberChange(CString& body, CString& account, __int64& id, int* code) = 0;
  // 2500, 2502.
  virtual void OnDeptGroupCreated(CString& body, int code, int flag) = 0;

  // ---- friends and business partners ----
  virtual void OnFriendRequest(CString& body, CString& account, __int64& id, int flag) = 0;  // 2397
  virtual void OnFriendAgreed(CString& body, CString& account, __int64& id, int flag) = 0;   // 2398
  virtual void OnFriendRefused(CString& body, CString& account, __int64& id, int flag) = 0;  // 2400
  virtual void OnUnitFriendAdded(CString& body, CString& account, __int64& id, CString& receiverAccount,
                                 __int64& receiverId) = 0;  // 2403
  virtual void OnUnitFriendRequest(CString& body, CString& account, __int64& id, int flag) = 0;  // 2408
  virtual void OnUnitFriendAgreed(CString& body, CString& account, __int64& id, int flag) = 0;   // 2404
  virtual void OnAddUnitFriendAnswer(CString& body, CString& account, __int64& id) = 0;           // 2406
  virtual void OnUnitFriendRefused(CString& body, CString& account, __int64& id, int flag) = 0;  // 2407
  virtual void OnPartnerRemovedMe(CString& body, CString& account, __int64& id, int flag) = 0;   // 2412
  virtual void OnSupplierRelationAdded(CString& body) = 0;    // 10058
  virtual void OnSupplierRelationDeleted(CString& body) = 0;  // 10060
  virtual void OnCustomerRelationAdded(CString& body) = 0;    // 10062
  virtual void OnCustomerRelationDeleted(CString& body) = 0;  // 10064
  virtual void OnPartnerPersonChanged(CString& body, int kind) = 0;  // 10066: 0, 10068: 1

  // ---- topic discussions ----
  // 2451 from the own account: the answer to the own request.
  virtual void OnTopicStartAnswer(CString& body, int code) = 0;
  virtual void OnTopicStarted(CString& body, CString& account, __int64& id) = 0;  // 2451
  virtual void OnTopicEnded(CString& body, CString& account, __int64& id) = 0;    // 2453

  // ---- server notices ----
  // 4097-4099 and the 10001-10079 block: a notice whose kind is the code.
  virtual void OnServerNotice(CString& body, CString& account, __int64& id, int code, int replay = 0) = 0;

  // ---- the user's own rights (2497) ----
  // Keeps the whole text as the user's rights text. With "901" in it the
  // user may send system messages (rights bit 1 set) and the entry of the
  // send-system-message command reads "发送系统消息"; otherwise the bit is
  // cleared and the entry reads "发送系统消息, 你无该权限".
  virtual void OnRightsList(CString& body) {
    g_SelfInfo.rightsText = body;
    if (body.Find("901") >= 0) {
      g_SelfInfo.rightsFlags |= define_by_wmk::kRightSendSystemMessage;
      m_strSystemMessageEntry = GBK("发送系统消息");
    } else {
      g_SelfInfo.rightsFlags &= ~define_by_wmk::kRightSendSystemMessage;
      m_strSystemMessageEntry = GBK("发送系统消息, 你无该权限");
    }
  }
  // 2480: nothing to do.
  virtual void OnChatQueryAnswer2480(CString& body) { (void)body; }

  // The text of the send-system-message entry (set by OnRightsList).
  const CString& GetSystemMessageEntryText() const { return m_strSystemMessageEntry; }

 protected:
  CString m_strSystemMessageEntry;
};
