// The receive-dispatch thread (receive_dispatcher.h): every packet of the main
// link and of the report link arrives here as the thread message
// WM_USER + command (wParam the heap MsgPacket, lParam 0), the loss of a
// link as WM_USER + 18841 with lParam 1.
//
// Each packet goes to the handler of its code in the route table below: a
// loader (login_loaders.cpp), the early messages (early_messages.cpp), a
// handler of the main window, or a fixed action of the dispatcher. A route marked kMainWnd runs
// only while the main window exists; without it the packet is dropped.
// Codes without a route are dropped, and so is a packet of one of the
// server's own codes (kIn in protocol/command_codes.h) whose header names a
// sender, or of an answer only the server makes (kAsked) whose header names
// someone else than the user: a peer's forgery, logged with its code and
// sender, which neither acts nor counts as an answer a wait looks for. After every packet, whatever became of it,
// the packet is freed and the reply event is set.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/login/receive_dispatcher.h"
#include "client/session/login_host.h"
#include "client/session/server_link.h"
#include "protocol/user_id.h"

using namespace protocol;

namespace {

// Codes the dispatcher itself acts on or counts.
// The waiting window's command that tells it the link was lost.
constexpr int kWaitingLinkLost = 1039;

// One packet as the handlers see it.
struct Packet {
  ReceiveDispatcher& dispatcher;
  LoginHost& host;
  LoginLoaders& loaders;
  EarlyMessages& early;
  MainWndSession* wnd;  // null until the main window exists
  WORD code;
  CString body;  // text up to the first zero byte
  CString account;
  __int64 id;
  CString receiverAccount;
  __int64 receiverId;
  const char* raw;  // the whole buffer
  int length;
};

using Handler = void (*)(Packet&);

// kLoginSet: always, and it is one of the login-time sets a re-login's
// wait for its data counts (login_loaders.h).
enum Needs { kAlways, kMainWnd, kLoginSet };

struct Route {
  Needs needs;
  Handler handler;
};

bool FromSelf(const Packet& p) {
  return p.account == g_SelfInfo.account && user_id::Same(p.id, g_SelfInfo.userId);
}

// Posts a heap copy of the body to the main window; the window deletes what
// it takes, and the queue what the window never took (it went first).
void PostBodyCopy(Packet& p, UINT message) {
  const HWND window = p.wnd->HandOverWindow();
  if (window == nullptr) return;
  platform::ui::PostOwnedMessage(window, message, std::make_unique<CString>(p.body));
}

// The answer's own code goes with it, so that only the request it answers
// takes it; sender and id are not passed for these codes.
void GenericAnswer(Packet& p) {
  CString none;
  __int64 zero = 0;
  p.wnd->OnSyncOpResult(p.body, none, zero, p.code);
}

void GenericAnswerFromSender(Packet& p) { p.wnd->OnSyncOpResult(p.body, p.account, p.id, p.code); }

void OrgChange(Packet& p) {
  struct Shape {
    WORD code;
    int n;
    UINT message;
  };
  static constexpr Shape kShapes[] = {
      {MSG_USER_ORGEMPLOYEEADDED, 18, WM_ORG_EMPLOYEE_ADDED},    {MSG_USER_ORGEMPLOYEECHANGED, 16, WM_ORG_EMPLOYEE_CHANGED},
      {MSG_USER_ORGDEPARTMENTADDED, 6, WM_ORG_DEPT_ADDED_PUSH},    {MSG_USER_ORGDEPARTMENTCHANGED, 5, WM_ORG_DEPT_CHANGED_PUSH},
      {MSG_USER_ORGDEPARTMENTDELETED, 3, WM_ORG_DEPT_DELETED_PUSH},  {MSG_USER_ORGEMPLOYEEMOVED, 4, WM_ORG_EMPLOYEE_MOVED},
  };
  for (const Shape& shape : kShapes) {
    if (shape.code == p.code) p.wnd->OnOrgStructureChange(p.body, shape.n, shape.message);
  }
}

void GroupMemberChange(Packet& p) {
  int code = p.code;
  if (p.code == MSG_USER_GROUPJOINED4) {
    CString joined = p.body;
    joined.Replace(kFieldSeparator, "?");
    p.wnd->OnGroupMemberChange(joined, p.account, p.id, &code);
    return;
  }
  p.wnd->OnGroupMemberChange(p.body, p.account, p.id, &code);
}

void ServerNotice(Packet& p) { p.wnd->OnServerNotice(p.body, p.account, p.id, p.code, 0); }

// The user's own text, returned: to the main window; before it exists
// there is no window that sent it.
void ReturnedText(Packet& p) {
  if (p.wnd == nullptr) {
    std::fprintf(stderr, "chat text: the user's own, returned before the main window exists; dropped\n");
    std::fflush(stderr);
    return;
  }
  p.wnd->OnChatTextReturned(p.code, p.receiverAccount, p.receiverId, p.raw, p.length);
}

// A person or trade text (message kind 2 or 68). One whose header names the
// user himself is his own, sent back by the server: it tells the window
// that sent it.
void PersonText(Packet& p, const char* kind) {
  if (FromSelf(p)) {
    ReturnedText(p);
    return;
  }
  p.early.OnPersonChatMsg(p.account, p.id, p.raw, p.length, kind);
}

// The route table, built once.
const std::unordered_map<WORD, Route>& Routes() {
  static const std::unordered_map<WORD, Route> routes = [] {
    std::unordered_map<WORD, Route> r;
    auto add = [&r](WORD code, Needs needs, Handler handler) { r[code] = Route{needs, handler}; };

    // ---- sign-in and login-time data (the loaders) ----
    add(MSG_USER_LOGIN, kAlways, [](Packet& p) {
      if (p.loaders.OnLoginReply(p.body)) p.loaders.SetLoadStep(0);
    });
    add(MSG_USER_SERVERLOOKUP, kAlways, [](Packet& p) { p.loaders.OnServerLookupReply(p.body); });
    add(MSG_USER_FRIENDGROUPLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnFriendGroupList(p.body);
      p.loaders.SetLoadStep(3);
    });
    add(MSG_USER_FRIENDLIST, kLoginSet, [](Packet& p) {
      if (p.loaders.OnFriendList(p.body)) p.loaders.SetLoadStep(4);
    });
    add(MSG_USER_COMPANYFRIENDLIST, kLoginSet, [](Packet& p) {
      if (p.loaders.OnCompanyFriendList(p.body)) p.loaders.SetLoadStep(1);
    });
    add(MSG_USER_COMPANYFRIENDGROUPS, kLoginSet, [](Packet& p) {
      p.loaders.OnCompanyFriendGroups(p.body);
      p.loaders.SetLoadStep(2);
    });
    add(MSG_USER_COMPANYCONTACTLIST, kLoginSet, [](Packet& p) {
      if (p.loaders.OnCompanyContactList(p.body)) p.loaders.SetLoadStep(13);
    });
    add(MSG_USER_DEPARTMENTLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnDepartmentList(p.body);
      p.loaders.SetLoadStep(5);
    });
    add(MSG_USER_MEMBERLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnMemberList(p.body);
      p.loaders.SetLoadStep(6);
    });
    add(MSG_USER_COMPANYLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnCompanyList(p.body);
      p.loaders.SetLoadStep(7);
    });
    add(MSG_USER_ALLDEPARTMENTS, kLoginSet, [](Packet& p) {
      p.loaders.OnAllDepartmentsText(p.body);
      p.loaders.SetLoadStep(8);
    });
    add(MSG_USER_ALLMEMBERS, kLoginSet, [](Packet& p) {
      p.loaders.OnAllMembersText(p.body);
      p.loaders.SetLoadStep(9);
    });
    add(MSG_USER_BUSINESSLEVEL, kLoginSet, [](Packet& p) { p.loaders.OnBusinessLevel(p.body); });
    add(MSG_USER_GROUPLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnGroupList(p.body);
      p.loaders.SetLoadStep(10);
    });
    add(MSG_USER_GROUPMEMBERLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnGroupMemberList(p.body);
      p.loaders.SetLoadStep(11);
    });
    add(MSG_USER_RECENTCONTACTLIST, kLoginSet, [](Packet& p) {
      p.loaders.OnRecentContacts(p.body);
      p.loaders.SetLoadStep(12);
    });
    add(MSG_USER_MODULEINFO, kLoginSet, [](Packet& p) { p.loaders.OnModuleRights(p.body); });
    add(MSG_USER_MODULELIST, kLoginSet, [](Packet& p) { p.loaders.OnModuleList(p.body); });
    add(MSG_USER_DEPARTMENTROWS, kLoginSet, [](Packet& p) { p.loaders.OnDepartmentRows(p.body); });
    add(MSG_USER_COMPANYROWS, kLoginSet, [](Packet& p) { p.loaders.OnCompanyRows(p.body); });
    add(MSG_USER_DEALINFO, kAlways, [](Packet& p) {
      p.loaders.OnDealInfo(p.body);
      if (p.wnd != nullptr) p.wnd->SetDealEvent(p.code);
    });
    add(MSG_USER_PARAMLIMITS, kLoginSet, [](Packet& p) { p.loaders.OnParamLimits(p.body); });
    add(MSG_USER_PARTNERGROUPLIST, kLoginSet, [](Packet& p) { p.loaders.OnPartnerGroupsText(p.body); });
    add(MSG_USER_PARTNERLIST, kLoginSet, [](Packet& p) { p.loaders.OnPartnerCompaniesText(p.body); });
    add(MSG_USER_PARTNERCONTACTLIST, kLoginSet, [](Packet& p) { p.loaders.OnPartnerContactsText(p.body); });

    // ---- presence and chat to the main window, or queued ----
    add(MSG_USER_USEROFFLINE, kMainWnd, [](Packet& p) { p.early.OnUserOffline(p.account, p.id); });
    add(MSG_USER_CONTACTSTATUS, kMainWnd, [](Packet& p) { p.early.OnContactStatusNotice(p.body, p.account, p.id); });
    add(MSG_USER_CHATMSG, kAlways, [](Packet& p) { PersonText(p, "2"); });
    add(MSG_USER_TRADECHATMSG, kAlways, [](Packet& p) { PersonText(p, "68"); });
    add(MSG_USER_GROUPCHATMSG, kAlways, [](Packet& p) { p.early.OnGroupChatMsg(p.account, p.id, p.raw, p.length); });

    // ---- fixed actions ----
    add(MSG_USER_KICKED, kAlways, [](Packet& p) {
      if (IServerLink* link = p.host.MainLink()) link->Close();
      // Counted before the question: a re-login that waits ends on it.
      p.dispatcher.NoteKicked();
      if (p.wnd != nullptr) {
        p.wnd->OnLoggedInElsewhere();
      } else {
        p.dispatcher.SetForcedLogout(true);
      }
    });
    add(MSG_USER_UPDATEREPORT, kAlways, [](Packet& p) {
      if (IServerLink* link = p.host.ReportLink()) link->Close();
    });

    // ---- the main window's handlers ----
    add(MSG_USER_SYNCREQ15, kMainWnd, GenericAnswerFromSender);
    add(MSG_USER_STATUS, kMainWnd, [](Packet& p) { p.wnd->OnContactStatusChanged(p.body, p.account, p.id); });
    add(MSG_USER_CONTACTLOGIN, kMainWnd, [](Packet& p) { p.wnd->OnContactPresence(p.body, p.account, p.id); });
    add(MSG_USER_MEMBERSTATUS, kMainWnd, [](Packet& p) { p.wnd->OnMemberStatusChanged(p.body, p.account, p.id); });
    add(MSG_USER_SYSMSG, kMainWnd, [](Packet& p) { p.wnd->OnSystemMessage(p.body, p.account, p.id, 0); });
    for (WORD code : {MSG_USER_SYNCREQ2129, MSG_USER_SYNCREQ2130, MSG_USER_SYNCREQ2132, MSG_USER_SYNCREQ2133, MSG_USER_SYNCREQ2134, MSG_USER_SYNCREQ2135, MSG_USER_SYNCREQ2323, MSG_USER_SYNCREQ2324, MSG_USER_SYNCREQ2325, MSG_USER_JOINAPPLY, MSG_USER_RENAMEFRIENDGROUP, MSG_USER_MOVEFRIEND, MSG_USER_FRIENDREMARK, MSG_USER_DELFRIENDGROUP, MSG_USER_ADDFRIENDGROUP}) {
      add(code, kMainWnd, GenericAnswer);
    }
    add(MSG_USER_SYNCREQ2131, kMainWnd, GenericAnswerFromSender);
    add(MSG_USER_DELFRIEND, kMainWnd, GenericAnswerFromSender);
    for (WORD code : {MSG_USER_ORGEMPLOYEEADDED, MSG_USER_ORGEMPLOYEECHANGED, MSG_USER_ORGDEPARTMENTADDED, MSG_USER_ORGDEPARTMENTCHANGED, MSG_USER_ORGDEPARTMENTDELETED, MSG_USER_ORGEMPLOYEEMOVED}) add(code, kMainWnd, OrgChange);
    add(MSG_USER_ORGEMPLOYEEDELETED, kMainWnd, [](Packet& p) { p.wnd->OnEmployeeDeleted(p.body); });
    add(MSG_USER_ORGDEPARTMENTS, kMainWnd, [](Packet& p) { p.wnd->OnOrgDepartments(p.body); });
    add(MSG_USER_ORGMEMBERS, kMainWnd, [](Packet& p) { p.wnd->OnOrgMembers(p.body); });
    add(MSG_USER_ORGPURVIEWS, kMainWnd, [](Packet& p) { p.wnd->OnOrgPurviews(p.body); });
    add(MSG_USER_MEDIAINVITE, kMainWnd, [](Packet& p) { p.wnd->OnPersonalMediaInvite(p.account, p.id, p.body); });
    for (WORD code : {MSG_USER_MEDIAAGREE, MSG_USER_MEDIAREFUSE}) {
      add(code, kMainWnd, [](Packet& p) { p.wnd->OnPersonalMediaAnswer(p.account, p.id, p.body, p.code); });
    }
    add(MSG_USER_MEDIAFREEROOM, kMainWnd, [](Packet& p) { p.wnd->OnFreeRoomAnswer(p.body); });
    add(MSG_USER_MEETINGINVITE, kMainWnd, [](Packet& p) { p.wnd->OnMeetingInvite(p.body, p.id, p.account); });
    add(MSG_USER_MEETINGREADY, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(1, p.body, p.id, p.account); });
    // The sender goes with the cancel and the refusal too: only the host
    // cancels, and a member refuses only for himself.
    add(MSG_USER_MEETINGCANCELMEMBER, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(4, p.body, p.id, p.account); });
    add(MSG_USER_MEETINGREJECT, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(0, p.body, p.id, p.account); });
    add(MSG_USER_MEETINGCLOSE, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(3, p.body, p.id, p.account); });
    add(MSG_USER_MEETINGCHAT, kMainWnd, [](Packet& p) { p.wnd->OnMeetingChatMsg(p.account, p.id, p.raw, p.length); });
    add(MSG_USER_OFFLINEFILESEND, kMainWnd, [](Packet& p) {
      int marker = kOfflineFilesSent;
      p.wnd->OnOfflineTransFiles(p.body, p.receiverAccount, p.receiverId, &marker);
    });
    add(MSG_USER_OFFLINEFILERECV, kMainWnd, [](Packet& p) {
      int marker = kOfflineFilesReceived;
      p.wnd->OnOfflineTransFiles(p.body, p.account, p.id, &marker);
    });
    add(MSG_USER_JOINACCEPTED, kMainWnd, [](Packet& p) {
      p.wnd->OnJoinRequestAccepted(p.body, p.account, p.id, 0);
      p.wnd->OnGroupInfoRows(p.body);
    });
    add(MSG_USER_GROUPDATA, kMainWnd, [](Packet& p) { p.wnd->OnGroupInfoRows(p.body); });
    add(MSG_USER_INVITEAGREE, kMainWnd, [](Packet& p) { p.wnd->OnInvitationAccepted(p.body, p.account, p.id, 1); });
    add(MSG_USER_INVITEREFUSE, kMainWnd, [](Packet& p) { p.wnd->OnInvitationRefused(p.body, p.account, p.id, 1, 1); });
    add(MSG_USER_JOINREQUEST, kMainWnd, [](Packet& p) { p.wnd->OnJoinGroupRequest(p.body, p.account, p.id, 0); });
    add(MSG_USER_JOINREQUESTREFUSE, kMainWnd, [](Packet& p) { p.wnd->OnJoinRequestRefused(p.body, p.account, p.id, 0); });
    for (WORD code : {MSG_USER_GROUPOP2339, MSG_USER_CREATEGROUP, MSG_USER_GROUPEDIT}) {
      add(code, kMainWnd, [](Packet& p) {
        int code = p.code;
        p.wnd->OnGroupOpAnswer(p.body, &code);
      });
    }
    add(MSG_USER_GROUPINVITE, kMainWnd, [](Packet& p) { p.wnd->OnGroupInvitation(p.body, p.account, p.id, 1, 1); });
    add(MSG_USER_GROUPREMOVEMEMBER, kMainWnd, [](Packet& p) { p.wnd->OnRemovedFromGroup(p.body, p.account, p.id, 1, 1); });
    add(MSG_USER_DISMISSGROUP, kMainWnd, [](Packet& p) { p.wnd->OnGroupDissolved(p.body, p.account, p.id, 0); });
    add(MSG_USER_QUITGROUP, kMainWnd, [](Packet& p) { p.wnd->OnGroupMemberQuit(p.body, p.account, p.id, 0); });
    for (WORD code : {MSG_USER_GROUPJOINED4, MSG_USER_GROUPINFOCHANGED, MSG_USER_GROUPJOINED2, MSG_USER_GROUPMEMBERREMOVED, MSG_USER_GROUPROLECHANGED}) add(code, kMainWnd, GroupMemberChange);
    add(MSG_USER_CONTACTONLINE, kMainWnd, [](Packet& p) { p.wnd->OnContactLoginState(p.body, p.account, p.id, 1); });
    add(MSG_USER_CONTACTLOGOUT, kMainWnd, [](Packet& p) { p.wnd->OnContactLoginState(p.body, p.account, p.id, 0); });
    add(MSG_USER_MEMBERONLINE, kMainWnd, [](Packet& p) { p.wnd->OnMemberLoginState(p.body, p.account, p.id, 1); });
    add(MSG_USER_MEMBERLOGOUT, kMainWnd, [](Packet& p) { p.wnd->OnMemberLoginState(p.body, p.account, p.id, 0); });
    for (WORD code : {MSG_USER_CONTACTANSWER2393, MSG_USER_CONTACTANSWER2394, MSG_USER_CONTACTANSWER2396}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 0, p.code); });
    add(MSG_USER_FRIENDREQUEST, kMainWnd, [](Packet& p) {
      if (FromSelf(p)) {
        p.wnd->OnFriendRequestAck(p.code);
      } else {
        p.wnd->OnFriendRequest(p.body, p.account, p.id, 0);
      }
    });
    add(MSG_USER_FRIENDAGREE, kMainWnd, [](Packet& p) { p.wnd->OnFriendAgreed(p.body, p.account, p.id, 0); });
    add(MSG_USER_FRIENDREQUESTACK, kMainWnd, [](Packet& p) { p.wnd->OnFriendRequestAck(p.code); });
    add(MSG_USER_FRIENDREFUSE, kMainWnd, [](Packet& p) { p.wnd->OnFriendRefused(p.body, p.account, p.id, 0); });
    add(MSG_USER_CONTACTANSWER2402, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 2, p.code); });
    add(MSG_USER_ADDUNITFRIEND, kMainWnd, [](Packet& p) {
      p.wnd->OnUnitFriendAdded(p.body, p.account, p.id, p.receiverAccount, p.receiverId);
    });
    add(MSG_USER_CONTACTREQ2408, kMainWnd, [](Packet& p) { p.wnd->OnUnitFriendRequest(p.body, p.account, p.id, 0); });
    add(MSG_USER_UNITFRIENDAGREE, kMainWnd, [](Packet& p) { p.wnd->OnUnitFriendAgreed(p.body, p.account, p.id, 0); });
    add(MSG_USER_UNITFRIENDRESULT, kMainWnd, [](Packet& p) { p.wnd->OnAddUnitFriendAnswer(p.body, p.account, p.id); });
    add(MSG_USER_UNITFRIENDREFUSE, kMainWnd, [](Packet& p) { p.wnd->OnUnitFriendRefused(p.body, p.account, p.id, 0); });
    for (WORD code : {MSG_USER_CONTACTANSWER2409, MSG_USER_CONTACTANSWER2411}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 1, p.code); });
    add(MSG_USER_DELPARTNER, kMainWnd, [](Packet& p) { p.wnd->OnPartnerRemovedMe(p.body, p.account, p.id, 0); });
    add(MSG_USER_MOVEPARTNERRESULT, kMainWnd, [](Packet& p) { p.wnd->OnMovePartnerResult(p.body); });
    add(MSG_USER_PRIMARYCONTACTRESULT, kMainWnd, [](Packet& p) { p.wnd->OnPrimaryContactResult(p.body); });
    add(MSG_USER_PARTNERREMARKRESULT, kMainWnd, [](Packet& p) { p.wnd->OnPartnerRemarkResult(p.body); });
    add(MSG_USER_ORGMEMBERSTATES, kMainWnd, [](Packet& p) { p.wnd->OnOrgMemberStates(p.body); });
    add(MSG_USER_OFFLINEFILE, kMainWnd, [](Packet& p) { p.wnd->OnOfflineFileNotice(p.body, p.account, p.id); });
    add(MSG_USER_CONTACTSTATES, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LINE_STATES); });
    add(MSG_USER_MEMBERSTATES, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LOCAL_MEMBER_STATES); });
    add(MSG_USER_CONTACTSTATESREFRESH, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LINE_STATES_REFRESH); });
    add(MSG_USER_TOPICSTART, kMainWnd, [](Packet& p) {
      if (FromSelf(p)) {
        p.wnd->OnTopicStartAnswer(p.body, 2451);
      } else if (!p.early.HoldTopic(p.code, p.body, p.account, p.id)) {
        p.wnd->OnTopicStarted(p.body, p.account, p.id);
      }
    });
    add(MSG_USER_TOPICEND, kMainWnd, [](Packet& p) {
      if (!p.early.HoldTopic(p.code, p.body, p.account, p.id)) p.wnd->OnTopicEnded(p.body, p.account, p.id);
    });
    add(MSG_USER_CHATQUERY2478, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryRows(p.body); });
    add(MSG_USER_CHATQUERY2479, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryRow(p.body); });
    add(MSG_USER_CHATQUERY2480, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryAnswer2480(p.body); });
    add(MSG_USER_LIVETRANSFILES, kMainWnd, [](Packet& p) { p.wnd->OnLiveTransFiles(p.body, p.account, p.id); });
    add(MSG_USER_SETUSERLIMIT, kMainWnd, [](Packet& p) {
      p.wnd->OnSetUserLimitAnswer(p.body);
      p.wnd->SetRightsEvent(p.code);
    });
    add(MSG_USER_RIGHTSLIST, kMainWnd, [](Packet& p) { p.wnd->OnRightsList(p.body); });
    add(MSG_USER_GETUSERLIMIT, kMainWnd, [](Packet& p) {
      p.wnd->OnGetUserLimitAnswer(p.body);
      p.wnd->SetRightsEvent(p.code);
    });
    for (WORD code : {MSG_USER_CREATEDEPTGROUP, MSG_USER_DEPTGROUPCREATED}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnDeptGroupCreated(p.body, p.code, 1); });
    add(MSG_USER_ADDRESSBOOK, kMainWnd, [](Packet& p) {
      p.wnd->SetAddressBookEvent(p.code);
      PostBodyCopy(p, WM_ADDRBOOK_LIST);
    });
    add(MSG_USER_SETACCOUNTSTATE, kMainWnd, [](Packet& p) { p.wnd->OnSetAccountStateAnswer(p.body); });
    add(MSG_USER_ACCOUNTBLOCKED, kMainWnd, [](Packet& p) {
      p.wnd->OnAccountBlocked(p.body, static_cast<int>(user_id::ToHeader(p.id)), p.account);
    });
    add(MSG_USER_MEDIAUSERIDS, kMainWnd, [](Packet& p) { p.wnd->OnMultiMediaUserIdsAnswer(p.body); });
    // The host's controls of a meeting, taken from him only.
    add(MSG_USER_MEETINGSAYCTRL0, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSayCtrl0(p.body);
    });
    add(MSG_USER_MEETINGSAYCTRL1, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSayCtrl1(p.body);
    });
    add(MSG_USER_MEETINGSAYMODE0, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSayMode(p.body, 0);
    });
    add(MSG_USER_MEETINGSAYMODE1, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSayMode(p.body, 1);
    });
    add(MSG_USER_MEETINGSOUND2, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSoundCtrl(p.body, 2);
    });
    add(MSG_USER_MEETINGSOUND1, kMainWnd, [](Packet& p) {
      if (p.wnd->FromMeetingHost(p.body, p.account, p.id)) p.wnd->OnMeetingSoundCtrl(p.body, 1);
    });
#define TARNEX_ADD_SERVER_NOTICE(code) add(code, kMainWnd, ServerNotice);
    TARNEX_SERVER_NOTICE_CODES(TARNEX_ADD_SERVER_NOTICE)
#undef TARNEX_ADD_SERVER_NOTICE
    add(MSG_USER_SUPPLIERADDED, kMainWnd, [](Packet& p) { p.wnd->OnSupplierRelationAdded(p.body); });
    add(MSG_USER_SUPPLIERDELETED, kMainWnd, [](Packet& p) { p.wnd->OnSupplierRelationDeleted(p.body); });
    add(MSG_USER_CUSTOMERADDED, kMainWnd, [](Packet& p) { p.wnd->OnCustomerRelationAdded(p.body); });
    add(MSG_USER_CUSTOMERDELETED, kMainWnd, [](Packet& p) { p.wnd->OnCustomerRelationDeleted(p.body); });
    add(MSG_USER_PARTNERPERSONS0, kMainWnd, [](Packet& p) { p.wnd->OnPartnerPersonChanged(p.body, 0); });
    add(MSG_USER_PARTNERPERSONS1, kMainWnd, [](Packet& p) { p.wnd->OnPartnerPersonChanged(p.body, 1); });
    // 2440 and every code not listed: dropped.
    return r;
  }();
  return routes;
}

}  // namespace

ReceiveDispatcher::ReceiveDispatcher(LoginHost& host)
    : host_(host), loaders_(host), reply_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

ReceiveDispatcher::~ReceiveDispatcher() {
  if (reply_ != nullptr) CloseHandle(reply_);
}

UINT ReceiveDispatcher::ThreadProc(LPVOID param) {
  auto* dispatcher = static_cast<ReceiveDispatcher*>(param);
  MSG msg{};
  while (::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      dispatcher->OnReloadTimer(msg.wParam);
      continue;
    }
    if (msg.wParam == 0) continue;  // nothing to free, nothing answered
    // Only the links' messages carry a packet.
    if (msg.message < WM_USER || msg.message > WM_USER + MSG_USER_LINKLOST) continue;
    dispatcher->DispatchPacket(msg);
  }
  dispatcher->early_.CommitChatRows();
  return 0;
}

void ReceiveDispatcher::DispatchPacket(MSG& msg) {
  std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg.wParam));
  const int code = static_cast<int>(msg.message) - static_cast<int>(WM_USER);
  const bool fromReport = packet->GetSource() != nullptr && packet->GetSource() == host_.ReportLink();
  MainWndSession* wnd = early_.MainWnd();

  if (code == static_cast<int>(MSG_USER_LINKLOST)) {
    // The report link's loss concerns nobody; a loss message must come
    // with lParam 1.
    if (msg.lParam == 1 && !fromReport) {
      link_losses_.fetch_add(1);
      if (wnd != nullptr) {
        if (const HWND window = wnd->HandOverWindow()) ::PostMessage(window, WM_ALL_CONTACTS_OFFLINE, 0, 0);
        wnd->BeginReLogin();
        early_.HoldForReload();
        loaders_.BeginReloadWait();
        reconnecting_.store(true);
        if (start_reconnect_) start_reconnect_();
      } else if (const HWND waiting = host_.WaitingWindow(); waiting != nullptr) {
        ::PostMessage(waiting, WM_COMMAND, MAKEWPARAM(kWaitingLinkLost, 0), 0);
      }
    }
  } else if (code >= 0 && code <= kMaxPacketCommand && (!fromReport || code == MSG_USER_UPDATEREPORT)) {
    const auto& routes = Routes();
    const auto found = routes.find(static_cast<WORD>(code));
    // A packet of one of the server's own codes counts only when its header
    // names no sender, an answer only the server makes when it names no
    // sender or the user himself, whatever its route.
    const bool fits = ReceivedSenderFits("main link", static_cast<UINT>(code), *packet, g_SelfInfo.account,
                                         user_id::ToHeader(g_SelfInfo.userId));
    const Needs needs = found != routes.end() ? found->second.needs : kAlways;
    // Noted before its loader runs: a set whose step ends a re-login's wait
    // is one of the wait's, not a late one.
    if (fits && found != routes.end() && needs == kLoginSet) loaders_.NoteLoginTimeSet(static_cast<WORD>(code));
    if (fits && found != routes.end() && (needs != kMainWnd || wnd != nullptr)) {
      Packet p{*this,
               host_,
               loaders_,
               early_,
               wnd,
               static_cast<WORD>(code),
               CString(packet->GetBuffer()),
               packet->GetFromAccount(),
               user_id::FromHeader(packet->GetFromUserId()),
               packet->GetToAccount(),
               user_id::FromHeader(packet->GetToUserId()),
               packet->GetBuffer(),
               packet->GetBuffer() != nullptr ? std::max(packet->GetLength(), 0) : 0};
      found->second.handler(p);
    }
    // What the session's waits look for, written before the reply event.
    if (fits && code == MSG_USER_LOGIN) login_answers_.fetch_add(1);
    if (fits && code == MSG_USER_SERVERLOOKUP) lookup_answers_.fetch_add(1);
    if (fits && code == MSG_USER_RELOGIN) relogin_answers_.fetch_add(1);
    last_code_.store(code);
    // A re-login's wait for its data starts with its answer and goes on
    // while sets come.
    const bool signedIn = code == MSG_USER_RELOGIN || (code == MSG_USER_LOGIN && loaders_.GetLoginResultCode() == 0);
    if (fits && signedIn && early_.IsHoldingForReload()) loaders_.NoteReloadAnswer();
    ScheduleReloadEnd();
  }
  packet.reset();
  // The chat-log rows of a run of packets reach the store together, once
  // no further message waits (and before the reply event tells a waiter
  // that the packet was handled).
  MSG next{};
  if (!::PeekMessage(&next, nullptr, 0, 0, PM_NOREMOVE)) early_.CommitChatRows();
  if (reply_ != nullptr) SetEvent(reply_);
}

void ReceiveDispatcher::ScheduleReloadEnd() {
  const DWORD due = loaders_.ReloadDueInMs();
  if (reload_timer_ != 0) {
    ::KillTimer(nullptr, reload_timer_);
    reload_timer_ = 0;
  }
  if (due == INFINITE) return;
  reload_timer_ = ::SetTimer(nullptr, 0, std::max<DWORD>(due, 1), nullptr);
}

void ReceiveDispatcher::OnReloadTimer(UINT_PTR timer) {
  if (timer != reload_timer_) return;
  if (loaders_.ReloadDueInMs() == 0) {
    loaders_.OnReloadDue();
    early_.CommitChatRows();
  }
  ScheduleReloadEnd();
}

int ReceiveDispatcher::AnswerCount(WORD code) const {
  switch (code) {
    case MSG_USER_LOGIN: return login_answers_.load();
    case MSG_USER_SERVERLOOKUP: return lookup_answers_.load();
    case MSG_USER_RELOGIN: return relogin_answers_.load();
    default: return 0;
  }
}
