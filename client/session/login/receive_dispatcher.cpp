// The receive-dispatch thread of the login dialog: every packet of the main
// link and of the report link arrives here as the thread message
// WM_USER + command (wParam the heap MsgPacket, lParam 0), the loss of a
// link as WM_USER + 18841 with lParam 1.
//
// Each packet goes to the handler of its code in the route table below: a
// loader of the login dialog (login_loaders.cpp), a handler of the main
// window, or a fixed action of the dispatcher. A route marked kMainWnd runs
// only while the main window exists; without it the packet is dropped.
// Codes without a route are dropped. After every packet, whatever became of
// it, the packet is freed and the dialog's reply event is set.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_services.h"
#include "client/session/msg_packet.h"
#include "client/session/reply_table.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/user_id.h"

namespace {

// Codes the dispatcher itself acts on or counts.
constexpr WORD kLogin = 6;
constexpr WORD kServerLookup = 2075;
constexpr WORD kReLogin = 2443;
constexpr WORD kKicked = 58;
// The waiting window's command that tells it the link was lost.
constexpr int kWaitingLinkLost = 1039;

// One packet as the handlers see it.
struct Packet {
  CTarnexClientDlg& dlg;
  CMainWnd* wnd;  // null until the main window exists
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

enum Needs { kAlways, kMainWnd };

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
  if (p.wnd->GetSafeHwnd() == nullptr) return;
  platform::ui::PostOwnedMessage(p.wnd->GetSafeHwnd(), message, std::make_unique<CString>(p.body));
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
      {2136, 18, WM_ORG_EMPLOYEE_ADDED},    {2137, 16, WM_ORG_EMPLOYEE_CHANGED},
      {2139, 6, WM_ORG_DEPT_ADDED_PUSH},    {2140, 5, WM_ORG_DEPT_CHANGED_PUSH},
      {2141, 3, WM_ORG_DEPT_DELETED_PUSH},  {2142, 4, WM_ORG_EMPLOYEE_MOVED},
  };
  for (const Shape& shape : kShapes) {
    if (shape.code == p.code) p.wnd->OnOrgStructureChange(p.body, shape.n, shape.message);
  }
}

void GroupMemberChange(Packet& p) {
  int code = p.code;
  if (p.code == 2351) {
    CString joined = p.body;
    joined.Replace(kFieldSeparator, "?");
    p.wnd->OnGroupMemberChange(joined, p.account, p.id, &code);
    return;
  }
  p.wnd->OnGroupMemberChange(p.body, p.account, p.id, &code);
}

void ServerNotice(Packet& p) { p.wnd->OnServerNotice(p.body, p.account, p.id, p.code, 0); }

// The route table, built once.
const std::unordered_map<WORD, Route>& Routes() {
  static const std::unordered_map<WORD, Route> routes = [] {
    std::unordered_map<WORD, Route> r;
    auto add = [&r](WORD code, Needs needs, Handler handler) { r[code] = Route{needs, handler}; };

    // ---- sign-in and login-time data (the login dialog's loaders) ----
    add(kLogin, kAlways, [](Packet& p) {
      if (p.dlg.OnLoginReply(p.body)) p.dlg.SetLoadStep(0);
    });
    add(kServerLookup, kAlways, [](Packet& p) { p.dlg.OnServerLookupReply(p.body); });
    add(2091, kAlways, [](Packet& p) {
      p.dlg.OnFriendGroupList(p.body);
      p.dlg.SetLoadStep(3);
    });
    add(2092, kAlways, [](Packet& p) {
      if (p.dlg.OnFriendList(p.body)) p.dlg.SetLoadStep(4);
    });
    add(2093, kAlways, [](Packet& p) {
      if (p.dlg.OnCompanyFriendList(p.body)) p.dlg.SetLoadStep(1);
    });
    add(2094, kAlways, [](Packet& p) {
      p.dlg.OnCompanyFriendGroups(p.body);
      p.dlg.SetLoadStep(2);
    });
    add(2095, kAlways, [](Packet& p) {
      if (p.dlg.OnCompanyContactList(p.body)) p.dlg.SetLoadStep(13);
    });
    add(2096, kAlways, [](Packet& p) {
      p.dlg.OnDepartmentList(p.body);
      p.dlg.SetLoadStep(5);
    });
    add(2097, kAlways, [](Packet& p) {
      p.dlg.OnMemberList(p.body);
      p.dlg.SetLoadStep(6);
    });
    add(2163, kAlways, [](Packet& p) {
      p.dlg.OnCompanyList(p.body);
      p.dlg.SetLoadStep(7);
    });
    add(2164, kAlways, [](Packet& p) {
      p.dlg.OnAllDepartmentsText(p.body);
      p.dlg.SetLoadStep(8);
    });
    add(2165, kAlways, [](Packet& p) {
      p.dlg.OnAllMembersText(p.body);
      p.dlg.SetLoadStep(9);
    });
    add(2166, kAlways, [](Packet& p) { p.dlg.OnBusinessLevel(p.body); });
    add(2349, kAlways, [](Packet& p) {
      p.dlg.OnGroupList(p.body);
      p.dlg.SetLoadStep(10);
    });
    add(2350, kAlways, [](Packet& p) {
      p.dlg.OnGroupMemberList(p.body);
      p.dlg.SetLoadStep(11);
    });
    add(2432, kAlways, [](Packet& p) {
      p.dlg.OnRecentContacts(p.body);
      p.dlg.SetLoadStep(12);
    });
    add(2422, kAlways, [](Packet& p) { p.dlg.OnModuleRights(p.body); });
    add(2423, kAlways, [](Packet& p) { p.dlg.OnModuleList(p.body); });
    add(2459, kAlways, [](Packet& p) { p.dlg.OnDepartmentRows(p.body); });
    add(2460, kAlways, [](Packet& p) { p.dlg.OnCompanyRows(p.body); });
    add(2476, kAlways, [](Packet& p) {
      p.dlg.OnDealInfo(p.body);
      if (p.wnd != nullptr) p.wnd->SetDealEvent(p.code);
    });
    add(2488, kAlways, [](Packet& p) { p.dlg.OnParamLimits(p.body); });
    add(2520, kAlways, [](Packet& p) { p.dlg.OnPartnerGroupsText(p.body); });
    add(2522, kAlways, [](Packet& p) { p.dlg.OnPartnerCompaniesText(p.body); });
    add(2524, kAlways, [](Packet& p) { p.dlg.OnPartnerContactsText(p.body); });

    // ---- presence and chat through the login dialog ----
    add(11, kMainWnd, [](Packet& p) { p.dlg.OnUserOffline(p.account, p.id); });
    add(13, kMainWnd, [](Packet& p) { p.dlg.OnContactStatusNotice(p.body, p.account, p.id); });
    add(14, kAlways, [](Packet& p) { p.dlg.OnPersonChatMsg(p.account, p.id, p.raw, p.length, "2"); });
    add(2414, kAlways, [](Packet& p) { p.dlg.OnPersonChatMsg(p.account, p.id, p.raw, p.length, "68"); });
    add(2348, kAlways, [](Packet& p) { p.dlg.OnGroupChatMsg(p.account, p.id, p.raw, p.length); });

    // ---- fixed actions ----
    add(kKicked, kAlways, [](Packet& p) {
      if (IServerLink* link = p.dlg.GetMainLink()) link->Close();
      if (p.wnd != nullptr) {
        p.wnd->OnLoggedInElsewhere();
      } else {
        p.dlg.m_bForcedLogout = true;
      }
    });
    add(MSG_USER_UPDATEREPORT, kAlways, [](Packet& p) {
      if (IServerLink* link = p.dlg.GetReportLink()) link->Close();
    });

    // ---- the main window's handlers ----
    add(15, kMainWnd, GenericAnswerFromSender);
    add(16, kMainWnd, [](Packet& p) { p.wnd->OnContactStatusChanged(p.body, p.account, p.id); });
    add(17, kMainWnd, [](Packet& p) { p.wnd->OnContactPresence(p.body, p.account, p.id); });
    add(18, kMainWnd, [](Packet& p) { p.wnd->OnMemberStatusChanged(p.body, p.account, p.id); });
    add(87, kMainWnd, [](Packet& p) { p.wnd->OnSystemMessage(p.body, p.account, p.id, 0); });
    for (WORD code : {2129, 2130, 2132, 2133, 2134, 2135, 2323, 2324, 2325, 2335, 2378, 2379, 2380, 2381, 2383}) {
      add(code, kMainWnd, GenericAnswer);
    }
    add(2131, kMainWnd, GenericAnswerFromSender);
    add(2382, kMainWnd, GenericAnswerFromSender);
    for (WORD code : {2136, 2137, 2139, 2140, 2141, 2142}) add(code, kMainWnd, OrgChange);
    add(2138, kMainWnd, [](Packet& p) { p.wnd->OnEmployeeDeleted(p.body); });
    add(2168, kMainWnd, [](Packet& p) { p.wnd->OnOrgDepartments(p.body); });
    add(2169, kMainWnd, [](Packet& p) { p.wnd->OnOrgMembers(p.body); });
    add(2170, kMainWnd, [](Packet& p) { p.wnd->OnOrgPurviews(p.body); });
    add(2304, kMainWnd, [](Packet& p) { p.wnd->OnPersonalMediaInvite(p.account, p.id, p.body); });
    for (WORD code : {2305, 2306}) {
      add(code, kMainWnd, [](Packet& p) { p.wnd->OnPersonalMediaAnswer(p.account, p.id, p.body, p.code); });
    }
    add(2307, kMainWnd, [](Packet& p) { p.wnd->OnFreeRoomAnswer(p.body); });
    add(2310, kMainWnd, [](Packet& p) { p.wnd->OnMeetingInvite(p.body, p.id, p.account); });
    add(2312, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(1, p.body, p.id, p.account); });
    add(2313, kMainWnd, [](Packet& p) {
      __int64 zero = 0;
      CString none;
      p.wnd->OnMeetingControl(4, p.body, zero, none);
    });
    add(2314, kMainWnd, [](Packet& p) {
      __int64 zero = 0;
      CString none;
      p.wnd->OnMeetingControl(0, p.body, zero, none);
    });
    add(2315, kMainWnd, [](Packet& p) { p.wnd->OnMeetingControl(3, p.body, p.id, p.account); });
    add(2318, kMainWnd, [](Packet& p) { p.wnd->OnMeetingChatMsg(p.account, p.id, p.raw, p.length); });
    add(2319, kMainWnd, [](Packet& p) {
      int marker = kOfflineFilesSent;
      p.wnd->OnOfflineTransFiles(p.body, p.receiverAccount, p.receiverId, &marker);
    });
    add(2320, kMainWnd, [](Packet& p) {
      int marker = kOfflineFilesReceived;
      p.wnd->OnOfflineTransFiles(p.body, p.account, p.id, &marker);
    });
    add(2331, kMainWnd, [](Packet& p) {
      p.wnd->OnJoinRequestAccepted(p.body, p.account, p.id, 0);
      p.wnd->OnGroupInfoRows(p.body);
    });
    add(2332, kMainWnd, [](Packet& p) { p.wnd->OnGroupInfoRows(p.body); });
    add(2333, kMainWnd, [](Packet& p) { p.wnd->OnInvitationAccepted(p.body, p.account, p.id, 1); });
    add(2334, kMainWnd, [](Packet& p) { p.wnd->OnInvitationRefused(p.body, p.account, p.id, 1, 1); });
    add(2336, kMainWnd, [](Packet& p) { p.wnd->OnJoinGroupRequest(p.body, p.account, p.id, 0); });
    add(2338, kMainWnd, [](Packet& p) { p.wnd->OnJoinRequestRefused(p.body, p.account, p.id, 0); });
    for (WORD code : {2339, 2340, 2347}) {
      add(code, kMainWnd, [](Packet& p) {
        int code = p.code;
        p.wnd->OnGroupOpAnswer(p.body, &code);
      });
    }
    add(2341, kMainWnd, [](Packet& p) { p.wnd->OnGroupInvitation(p.body, p.account, p.id, 1, 1); });
    add(2342, kMainWnd, [](Packet& p) { p.wnd->OnRemovedFromGroup(p.body, p.account, p.id, 1, 1); });
    add(2343, kMainWnd, [](Packet& p) { p.wnd->OnGroupDissolved(p.body, p.account, p.id, 0); });
    add(2345, kMainWnd, [](Packet& p) { p.wnd->OnGroupMemberQuit(p.body, p.account, p.id, 0); });
    for (WORD code : {2351, 2352, 2353, 2354, 2355}) add(code, kMainWnd, GroupMemberChange);
    add(2371, kMainWnd, [](Packet& p) { p.wnd->OnContactLoginState(p.body, p.account, p.id, 1); });
    add(2373, kMainWnd, [](Packet& p) { p.wnd->OnContactLoginState(p.body, p.account, p.id, 0); });
    add(2374, kMainWnd, [](Packet& p) { p.wnd->OnMemberLoginState(p.body, p.account, p.id, 1); });
    add(2376, kMainWnd, [](Packet& p) { p.wnd->OnMemberLoginState(p.body, p.account, p.id, 0); });
    for (WORD code : {2393, 2394, 2396}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 0, p.code); });
    add(2397, kMainWnd, [](Packet& p) {
      if (FromSelf(p)) {
        p.wnd->OnFriendRequestAck(p.code);
      } else {
        p.wnd->OnFriendRequest(p.body, p.account, p.id, 0);
      }
    });
    add(2398, kMainWnd, [](Packet& p) { p.wnd->OnFriendAgreed(p.body, p.account, p.id, 0); });
    add(2399, kMainWnd, [](Packet& p) { p.wnd->OnFriendRequestAck(p.code); });
    add(2400, kMainWnd, [](Packet& p) { p.wnd->OnFriendRefused(p.body, p.account, p.id, 0); });
    add(2402, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 2, p.code); });
    add(2403, kMainWnd, [](Packet& p) {
      p.wnd->OnUnitFriendAdded(p.body, p.account, p.id, p.receiverAccount, p.receiverId);
    });
    add(2404, kMainWnd, [](Packet& p) { p.wnd->OnUnitFriendAgreed(p.body, p.account, p.id, 0); });
    add(2406, kMainWnd, [](Packet& p) { p.wnd->OnAddUnitFriendAnswer(p.body, p.account, p.id); });
    add(2407, kMainWnd, [](Packet& p) { p.wnd->OnUnitFriendRefused(p.body, p.account, p.id, 0); });
    for (WORD code : {2409, 2411}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnContactOpAnswer(p.body, 1, p.code); });
    add(2412, kMainWnd, [](Packet& p) { p.wnd->OnPartnerRemovedMe(p.body, p.account, p.id, 0); });
    add(2416, kMainWnd, [](Packet& p) { p.wnd->OnOrgManageResult2416(p.body); });
    add(2418, kMainWnd, [](Packet& p) { p.wnd->OnOrgManageResult2418(p.body); });
    add(2420, kMainWnd, [](Packet& p) { p.wnd->OnOrgManageResult2420(p.body); });
    add(2434, kMainWnd, [](Packet& p) { p.wnd->OnOrgMemberStates(p.body); });
    add(2436, kMainWnd, [](Packet& p) { p.wnd->OnOfflineFileNotice(p.body, p.account, p.id); });
    add(2444, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LINE_STATES); });
    add(2447, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LOCAL_MEMBER_STATES); });
    add(2448, kMainWnd, [](Packet& p) { PostBodyCopy(p, WM_LINE_STATES_REFRESH); });
    add(2451, kMainWnd, [](Packet& p) {
      if (FromSelf(p)) {
        p.wnd->OnTopicStartAnswer(p.body, 2451);
      } else {
        p.wnd->OnTopicStarted(p.body, p.account, p.id);
      }
    });
    add(2453, kMainWnd, [](Packet& p) { p.wnd->OnTopicEnded(p.body, p.account, p.id); });
    add(2478, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryRows(p.body); });
    add(2479, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryRow(p.body); });
    add(2480, kMainWnd, [](Packet& p) { p.wnd->OnChatQueryAnswer2480(p.body); });
    add(2481, kMainWnd, [](Packet& p) { p.wnd->OnLiveTransFiles(p.body, p.account, p.id); });
    add(2495, kMainWnd, [](Packet& p) {
      p.wnd->OnSetUserLimitAnswer(p.body);
      p.wnd->SetRightsEvent(p.code);
    });
    add(2497, kMainWnd, [](Packet& p) { p.wnd->OnRightsList(p.body); });
    add(2498, kMainWnd, [](Packet& p) {
      p.wnd->OnGetUserLimitAnswer(p.body);
      p.wnd->SetRightsEvent(p.code);
    });
    for (WORD code : {2500, 2502}) add(code, kMainWnd, [](Packet& p) { p.wnd->OnDeptGroupCreated(p.body, p.code, 1); });
    add(2504, kMainWnd, [](Packet& p) {
      p.wnd->SetAddressBookEvent(p.code);
      PostBodyCopy(p, WM_ADDRBOOK_LIST);
    });
    add(2506, kMainWnd, [](Packet& p) { p.wnd->OnSetAccountStateAnswer(p.body); });
    add(2508, kMainWnd, [](Packet& p) {
      p.wnd->OnAccountBlocked(p.body, static_cast<int>(user_id::ToHeader(p.id)), p.account);
    });
    add(2509, kMainWnd, [](Packet& p) {
      p.wnd->SetMediaUserIdsEvent(p.code);
      p.wnd->OnMultiMediaUserIdsAnswer(p.body);
    });
    add(2511, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSayCtrl0(p.body); });
    add(2512, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSayCtrl1(p.body); });
    add(2513, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSayMode(p.body, 0); });
    add(2514, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSayMode(p.body, 1); });
    add(2515, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSoundCtrl(p.body, 2); });
    add(2516, kMainWnd, [](Packet& p) { p.wnd->OnMeetingSoundCtrl(p.body, 1); });
    for (WORD code = 4097; code <= 4099; ++code) add(code, kMainWnd, ServerNotice);
    for (WORD code = 10001; code <= 10011; ++code) add(code, kMainWnd, ServerNotice);
    for (WORD code = 10024; code <= 10046; ++code) add(code, kMainWnd, ServerNotice);
    for (WORD code : {10049, 10072, 10079}) add(code, kMainWnd, ServerNotice);
    add(10058, kMainWnd, [](Packet& p) { p.wnd->OnSupplierRelationAdded(p.body); });
    add(10060, kMainWnd, [](Packet& p) { p.wnd->OnSupplierRelationDeleted(p.body); });
    add(10062, kMainWnd, [](Packet& p) { p.wnd->OnCustomerRelationAdded(p.body); });
    add(10064, kMainWnd, [](Packet& p) { p.wnd->OnCustomerRelationDeleted(p.body); });
    add(10066, kMainWnd, [](Packet& p) { p.wnd->OnPartnerPersonChanged(p.body, 0); });
    add(10068, kMainWnd, [](Packet& p) { p.wnd->OnPartnerPersonChanged(p.body, 1); });
    // 2440 and every code not listed: dropped.
    return r;
  }();
  return routes;
}

}  // namespace

UINT CTarnexClientDlg::DispatchThreadProc(LPVOID param) {
  auto* dlg = static_cast<CTarnexClientDlg*>(param);
  MSG msg{};
  while (::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.wParam == 0) continue;  // nothing to free, nothing answered
    // Only the links' messages carry a packet.
    if (msg.message < WM_USER || msg.message > WM_USER + MSG_USER_LINKLOST) continue;
    dlg->DispatchPacket(msg);
  }
  return 0;
}

void CTarnexClientDlg::DispatchPacket(MSG& msg) {
  std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg.wParam));
  const int code = static_cast<int>(msg.message) - static_cast<int>(WM_USER);
  const bool fromReport = packet->GetSource() != nullptr && packet->GetSource() == GetReportLink();
  CMainWnd* wnd = m_pMainWnd;
  if (wnd == nullptr) {
    m_bEarlyDelivered = false;
  } else {
    if (!m_bEarlyDelivered) {
      m_bEarlyDelivered = true;
      DeliverEarlyMessages(wnd);
    }
    FlushNotReadyGroupChats(wnd);
  }

  if (code == static_cast<int>(MSG_USER_LINKLOST)) {
    // The report link's loss concerns nobody; a loss message must come
    // with lParam 1.
    if (msg.lParam == 1 && !fromReport) {
      m_nMainLinkLosses.fetch_add(1);
      if (wnd != nullptr) {
        if (wnd->GetSafeHwnd() != nullptr) ::PostMessage(wnd->GetSafeHwnd(), WM_ALL_CONTACTS_OFFLINE, 0, 0);
        m_bReconnecting.store(true);
        if (ILoginSession* session = GetLoginSession()) session->StartReconnectThread(*this);
      } else if (CLoginWaiting* waiting = GetWaitingWnd(); waiting != nullptr && waiting->GetSafeHwnd() != nullptr) {
        ::PostMessage(waiting->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(kWaitingLinkLost, 0), 0);
      }
    }
  } else if (code >= 0 && code <= kMaxPacketCommand && (!fromReport || code == MSG_USER_UPDATEREPORT)) {
    const auto& routes = Routes();
    const auto found = routes.find(static_cast<WORD>(code));
    if (found != routes.end() && (found->second.needs == kAlways || wnd != nullptr)) {
      Packet p{*this,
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
    if (code == kLogin) m_nLoginAnswers.fetch_add(1);
    if (code == kServerLookup) m_nLookupAnswers.fetch_add(1);
    if (code == kReLogin) m_nReLoginAnswers.fetch_add(1);
    m_nLastCode.store(code);
  }
  packet.reset();
  if (m_hReply != nullptr) SetEvent(m_hReply);
}

int CTarnexClientDlg::AnswerCount(WORD code) const {
  switch (code) {
    case kLogin: return m_nLoginAnswers.load();
    case kServerLookup: return m_nLookupAnswers.load();
    case kReLogin: return m_nReLoginAnswers.load();
    default: return 0;
  }
}
