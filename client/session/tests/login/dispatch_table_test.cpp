// The receive-dispatch thread: every incoming code of the main link reaches
// its handler with its arguments, on the dispatch thread; packets for the
// main window are dropped while it does not exist; unknown codes, the
// report link's other codes and link losses of either link.
#include <set>

#include "client/session/tests/login/dispatch_fixture.h"

namespace dispatch_test {
namespace {

// The header a route's packet carries: a peer's, or the server's own (a
// code only the server makes, whose header names no sender).
enum From { kFromPeer, kFromServer };

struct Route {
  WORD code;
  std::vector<std::string> calls;  // what the main window records, in order
  From from = kFromPeer;
};

std::string Peer(const std::string& op, const std::string& tail = "") {
  return op + "(x," + kPeer + "," + std::to_string(kPeerId) + tail + ")";
}
std::string Server(const std::string& op, const std::string& tail = "") { return op + "(x,,-1" + tail + ")"; }

// Every code the main window handles, with the body "x".
std::vector<Route> MainWndRoutes() {
  std::vector<Route> routes = {
      {15, {Server("OnSyncOpResult", ",15")}, kFromServer},
      {16, {Peer("OnContactStatusChanged")}},
      {17, {Peer("OnContactPresence")}},
      {18, {Peer("OnMemberStatusChanged")}},
      {87, {Peer("OnSystemMessage", ",0")}},
      {2131, {Server("OnSyncOpResult", ",2131")}, kFromServer},
      {2382, {Peer("OnSyncOpResult", ",2382")}},
      {2136, {"OnOrgStructureChange(x,18,931)"}, kFromServer},
      {2137, {"OnOrgStructureChange(x,16,932)"}, kFromServer},
      {2138, {"OnEmployeeDeleted(x)"}, kFromServer},
      {2139, {"OnOrgStructureChange(x,6,933)"}, kFromServer},
      {2140, {"OnOrgStructureChange(x,5,934)"}, kFromServer},
      {2141, {"OnOrgStructureChange(x,3,935)"}, kFromServer},
      {2142, {"OnOrgStructureChange(x,4,936)"}, kFromServer},
      {2168, {"OnOrgDepartments(x)"}, kFromServer},
      {2169, {"OnOrgMembers(x)"}, kFromServer},
      {2170, {"OnOrgPurviews(x)"}, kFromServer},
      {2304, {"OnPersonalMediaInvite(8002#9000,77,x)"}},
      {2305, {"OnPersonalMediaAnswer(8002#9000,77,x,2305)"}},
      {2306, {"OnPersonalMediaAnswer(8002#9000,77,x,2306)"}},
      {2307, {"OnFreeRoomAnswer(x)"}, kFromServer},
      {2310, {"OnMeetingInvite(x,77,8002#9000)"}},
      {2312, {"OnMeetingControl(1,x,77,8002#9000)"}},
      {2313, {"OnMeetingControl(4,x,77,8002#9000)"}},
      {2314, {"OnMeetingControl(0,x,77,8002#9000)"}},
      {2315, {"OnMeetingControl(3,x,77,8002#9000)"}},
      {2318, {"OnMeetingChatMsg(8002#9000,77,x)"}},
      {2319, {"OnOfflineTransFiles(x,8003#9000,88,1579)"}, kFromServer},
      {2320, {Peer("OnOfflineTransFiles", ",1580")}},
      // The server's group events name the member who acted.
      {2331, {Peer("OnJoinRequestAccepted", ",0"), "OnGroupInfoRows(x)"}},
      {2332, {"OnGroupInfoRows(x)"}},
      {2333, {Peer("OnInvitationAccepted", ",1")}},
      {2334, {Peer("OnInvitationRefused", ",1,1")}},
      {2336, {Peer("OnJoinGroupRequest", ",0")}},
      {2338, {Peer("OnJoinRequestRefused", ",0")}},
      {2339, {"OnGroupOpAnswer(x,2339)"}, kFromServer},
      {2340, {"OnGroupOpAnswer(x,2340)"}, kFromServer},
      {2347, {"OnGroupOpAnswer(x,2347)"}, kFromServer},
      {2341, {Peer("OnGroupInvitation", ",1,1")}},
      {2342, {Peer("OnRemovedFromGroup", ",1,1")}},
      {2343, {Peer("OnGroupDissolved", ",0")}},
      {2345, {Peer("OnGroupMemberQuit", ",0")}},
      {2352, {Peer("OnGroupMemberChange", ",2352")}},
      {2353, {Peer("OnGroupMemberChange", ",2353")}},
      {2354, {Peer("OnGroupMemberChange", ",2354")}},
      {2355, {Peer("OnGroupMemberChange", ",2355")}},
      {2371, {Peer("OnContactLoginState", ",1")}},
      {2373, {Peer("OnContactLoginState", ",0")}},
      {2374, {Peer("OnMemberLoginState", ",1")}},
      {2376, {Peer("OnMemberLoginState", ",0")}},
      {2393, {"OnContactOpAnswer(x,0,2393)"}, kFromServer},
      {2394, {"OnContactOpAnswer(x,0,2394)"}, kFromServer},
      {2396, {"OnContactOpAnswer(x,0,2396)"}, kFromServer},
      {2397, {Peer("OnFriendRequest", ",0")}},
      {2398, {Peer("OnFriendAgreed", ",0")}},
      {2399, {"OnFriendRequestAck(2399)"}, kFromServer},
      {2400, {Peer("OnFriendRefused", ",0")}},
      {2402, {"OnContactOpAnswer(x,2,2402)"}, kFromServer},
      {2403, {Peer("OnUnitFriendAdded", ",8003#9000,88")}},
      {2404, {Peer("OnUnitFriendAgreed", ",0")}},
      {2406, {Server("OnAddUnitFriendAnswer")}, kFromServer},
      {2407, {Peer("OnUnitFriendRefused", ",0")}},
      {2408, {Peer("OnUnitFriendRequest", ",0")}},
      {2409, {"OnContactOpAnswer(x,1,2409)"}, kFromServer},
      {2411, {"OnContactOpAnswer(x,1,2411)"}, kFromServer},
      {2412, {Peer("OnPartnerRemovedMe", ",0")}},
      {2416, {"OnMovePartnerResult(x)"}, kFromServer},
      {2418, {"OnPrimaryContactResult(x)"}, kFromServer},
      {2420, {"OnPartnerRemarkResult(x)"}, kFromServer},
      {2434, {"OnOrgMemberStates(x)"}, kFromServer},
      {2436, {Peer("OnOfflineFileNotice")}},
      {2444, {"Posted(655,x)"}, kFromServer},
      {2447, {"Posted(656,x)"}, kFromServer},
      {2448, {"Posted(657,x)"}, kFromServer},
      {2451, {Peer("OnTopicStarted")}},
      {2453, {Peer("OnTopicEnded")}},
      {2478, {"OnChatQueryRows(x)"}, kFromServer},
      {2479, {"OnChatQueryRow(x)"}, kFromServer},
      {2480, {"OnChatQueryAnswer2480(x)"}, kFromServer},
      {2481, {Peer("OnLiveTransFiles")}},
      {2495, {"OnSetUserLimitAnswer(x)", "SetRightsEvent(2495)"}, kFromServer},
      {2497, {"OnRightsList(x)"}, kFromServer},
      {2498, {"OnGetUserLimitAnswer(x)", "SetRightsEvent(2498)"}, kFromServer},
      {2500, {"OnDeptGroupCreated(x,2500,1)"}, kFromServer},
      {2502, {"OnDeptGroupCreated(x,2502,1)"}, kFromServer},
      {2504, {"SetAddressBookEvent(2504)", "Posted(762,x)"}, kFromServer},
      {2506, {"OnSetAccountStateAnswer(x)"}, kFromServer},
      {2508, {"OnAccountBlocked(x,77,8002#9000)"}},
      {2509, {"OnMultiMediaUserIdsAnswer(x)"}, kFromServer},
      {2511, {"OnMeetingSayCtrl0(x)"}},
      {2512, {"OnMeetingSayCtrl1(x)"}},
      {2513, {"OnMeetingSayMode(x,0)"}},
      {2514, {"OnMeetingSayMode(x,1)"}},
      {2515, {"OnMeetingSoundCtrl(x,2)"}},
      {2516, {"OnMeetingSoundCtrl(x,1)"}},
      {10058, {"OnSupplierRelationAdded(x)"}, kFromServer},
      {10060, {"OnSupplierRelationDeleted(x)"}, kFromServer},
      {10062, {"OnCustomerRelationAdded(x)"}, kFromServer},
      {10064, {"OnCustomerRelationDeleted(x)"}, kFromServer},
      {10066, {"OnPartnerPersonChanged(x,0)"}, kFromServer},
      {10068, {"OnPartnerPersonChanged(x,1)"}, kFromServer},
      {11, {"Sent(547,8002#9000,77)"}},
      {13, {"Sent(546,x,8002#9000?77)"}},
      {58, {"OnLoggedInElsewhere()"}, kFromServer},
  };
  for (WORD code : {2129, 2130, 2132, 2133, 2134, 2135, 2323, 2324, 2325, 2335, 2378, 2379, 2380, 2381, 2383}) {
    routes.push_back({code, {"OnSyncOpResult(x,,0," + std::to_string(code) + ")"}, kFromServer});
  }
  std::vector<WORD> notices = {4097, 4098, 4099, 10049, 10072, 10079};
  for (WORD code = 10001; code <= 10011; ++code) notices.push_back(code);
  for (WORD code = 10024; code <= 10046; ++code) notices.push_back(code);
  for (WORD code : notices) {
    routes.push_back({code, {Server("OnServerNotice", "," + std::to_string(code) + ",0")}, kFromServer});
  }
  return routes;
}

// The route's packet with the body "x" and its header.
MsgPacket* RoutePacket(const Route& route) {
  return route.from == kFromServer ? Received(route.code, "x", kServer, kServerId) : Received(route.code, "x");
}

TEST_F(DispatchTest, EveryMainWindowCodeReachesItsHandlerOnTheDispatchThread) {
  DispatchMainWnd& wnd = ShowMainWnd();
  size_t seen = 0;
  for (const Route& route : MainWndRoutes()) {
    SCOPED_TRACE(route.code);
    Dispatch(RoutePacket(route), route.code);
    const std::vector<std::string> calls = wnd.Calls();
    ASSERT_EQ(calls.size(), seen + route.calls.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(seen), calls.end()), route.calls);
    seen = calls.size();
  }
  // The handlers ran on the dispatch thread (and the messages it sent were
  // answered here).
  EXPECT_EQ(wnd.EventThreads(), std::set<DWORD>{Session().Thread()->m_nThreadID});
  EXPECT_EQ(MainLink().closes.load(), 1);  // by 58
}

TEST_F(DispatchTest, PacketsForTheMainWindowAreDroppedWhileItDoesNotExist) {
  DispatchMainWnd unseen;  // exists, but the dialog has none
  for (const Route& route : MainWndRoutes()) {
    if (route.code == 58) continue;
    SCOPED_TRACE(route.code);
    Dispatch(RoutePacket(route), route.code);  // the reply event is still set
  }
  EXPECT_TRUE(unseen.Calls().empty());
  // Unknown codes and 2440 likewise, with or without the main window.
  DispatchMainWnd& wnd = ShowMainWnd();
  for (WORD code : {2440, 19, 2098, 4100, 2443}) Dispatch(code, "x");
  EXPECT_TRUE(wnd.Calls().empty());
}

// A code only the server makes, or an answer only the server gives under
// the code of its request, sent by a peer through a server that relays
// anything (the header names him), is dropped with a line naming it,
// before the main window exists and after: no login-time set loads, 58
// signs nobody out, no handler of the main window runs, no answer reaches
// a waiting request. From the server's own header the same packets act.
TEST_F(DispatchTest, CodesOnlyTheServerMakesAreDroppedFromAPeersHeader) {
  const std::string limits = Table({{"PS_FN", "50"}});
  testing::internal::CaptureStderr();
  Dispatch(2488, limits);
  Dispatch(58, "");
  DispatchMainWnd& wnd = ShowMainWnd();
  for (const Route& route : MainWndRoutes()) {
    if (route.from == kFromServer) Dispatch(route.code, "x");
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_ParamLimits.empty());
  EXPECT_FALSE(dlg_->Host().Receiver().IsForcedLogout());
  EXPECT_EQ(MainLink().closes.load(), 0);
  EXPECT_TRUE(wnd.Calls().empty());
  for (const char* line :
       {"main link: code 58 (MSG_USER_KICKED) from \"8002#9000\" id 77 dropped: only the server sends it\n",
        "main link: code 2138 (MSG_USER_ORGEMPLOYEEDELETED) from \"8002#9000\" id 77 dropped: only the server "
        "sends it\n",
        "main link: code 10024 (MSG_USER_SERVERNOTICE) from \"8002#9000\" id 77 dropped: only the server sends "
        "it\n",
        "main link: code 2340 (MSG_USER_CREATEGROUP) from \"8002#9000\" id 77 dropped: only the server sends "
        "it\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }

  FromServer(2488, limits);
  FromServer(2138, "x");
  FromServer(58, "");
  EXPECT_EQ(g_ParamLimits.size(), 1u);
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{"OnEmployeeDeleted(x)", "OnLoggedInElsewhere()"}));
  EXPECT_EQ(MainLink().closes.load(), 1);
}

// An answer only the server gives may come back with the user's own header,
// his request sent back (the offline upload's answer reads its peer from
// the receiver fields): it acts. The same account with another id is
// another user, whose header drops it.
TEST_F(DispatchTest, AnAnswerWithTheUsersOwnHeaderActs) {
  DispatchMainWnd& wnd = ShowMainWnd();
  Dispatch(2319, "x", kSelf, static_cast<LONG>(kSelfId));
  Dispatch(2340, "x", kSelf, static_cast<LONG>(kSelfId));
  testing::internal::CaptureStderr();
  Dispatch(2319, "x", kSelf, 5);
  Dispatch(2340, "x", kSelf, 5);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{"OnOfflineTransFiles(x,8003#9000,88,1579)",
                                                   "OnGroupOpAnswer(x,2340)"}));
  EXPECT_NE(log.find("main link: code 2319 (MSG_USER_OFFLINEFILESEND) from \"8001#9000\" id 5 dropped"),
            std::string::npos)
      << log;
}

// The body copies posted to the main window belong to it once it takes
// them; a window that goes first leaves them to the queue, which frees them
// (the leak checker of the sanitizer build sees any that stay behind).
TEST_F(DispatchTest, BodiesPostedToAMainWindowThatGoesFirstAreFreed) {
  DispatchMainWnd& wnd = ShowMainWnd();
  for (WORD code : {2444, 2447, 2448, 2504}) {
    ASSERT_NE(::PostThreadMessage(Session().Thread()->m_nThreadID, WM_USER + code,
                                  reinterpret_cast<WPARAM>(Received(code, "x", kServer, kServerId)), 0),
              FALSE);
    ASSERT_EQ(platform::ui::PumpingWait(dlg_->GetReplyEvent(), 5000), WAIT_OBJECT_0) << code;
  }
  ASSERT_TRUE(wnd.DestroyWindow());
  PumpPosted();
  // Only the dispatcher's own call on the window: no posted body arrived.
  EXPECT_EQ(wnd.Calls(), std::vector<std::string>{"SetAddressBookEvent(2504)"});
}

TEST_F(DispatchTest, OwnEchoesTextsAndRawBodies) {
  DispatchMainWnd& wnd = ShowMainWnd();
  // From the signed-in user: the answer to the own request.
  Dispatch(2397, "x", kSelf, static_cast<LONG>(kSelfId));
  Dispatch(2451, "x", kSelf, static_cast<LONG>(kSelfId));
  // The same account with another id is another user.
  Dispatch(2397, "x", kSelf, 5);
  // 2351 reaches the window with "?" for each separator; 2352 unchanged.
  FromServer(2351, "a" + kSep + "b" + kSep);
  FromServer(2352, "a" + kSep + "b");
  // A text body ends at its first zero byte; 2318 gets the whole buffer.
  FromServer(2478, std::string("ab\0cd", 5));
  Dispatch(2318, std::string("ab\0cd", 5));
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{
                             "OnFriendRequestAck(2397)",
                             "OnTopicStartAnswer(x,2451)",
                             "OnFriendRequest(x,8001#9000,5,0)",
                             "OnGroupMemberChange(a?b?,,-1,2351)",
                             "OnGroupMemberChange(a" + kSep + "b,,-1,2352)",
                             "OnChatQueryRows(ab)",
                             std::string("OnMeetingChatMsg(8002#9000,77,ab\0cd)", 36),
                         }));
}

TEST_F(DispatchTest, RightsListSetsOrClearsTheSystemMessageRight) {
  DispatchMainWnd& wnd = ShowMainWnd();
  FromServer(2497, "100,901");
  EXPECT_EQ(g_SelfInfo.rightsFlags & define_by_wmk::kRightSendSystemMessage, define_by_wmk::kRightSendSystemMessage);
  EXPECT_EQ(startup_test::Utf8(wnd.GetSystemMessageEntryText().str()), "发送系统消息");
  FromServer(2497, "100");
  EXPECT_EQ(g_SelfInfo.rightsFlags & define_by_wmk::kRightSendSystemMessage, 0);
  EXPECT_EQ(g_SelfInfo.rightsText, CString("100"));
  EXPECT_EQ(startup_test::Utf8(wnd.GetSystemMessageEntryText().str()), "发送系统消息, 你无该权限");
}

TEST_F(DispatchTest, KickedBeforeTheMainWindowSetsTheDialogsFlag) {
  FromServer(58, "");
  EXPECT_TRUE(dlg_->Host().Receiver().IsForcedLogout());
  EXPECT_EQ(MainLink().closes.load(), 1);
  dlg_->Host().Receiver().SetForcedLogout(false);
  DispatchMainWnd& wnd = ShowMainWnd();
  FromServer(58, "");
  EXPECT_FALSE(dlg_->Host().Receiver().IsForcedLogout());
  EXPECT_EQ(wnd.Calls(), std::vector<std::string>{"OnLoggedInElsewhere()"});
}

TEST_F(DispatchTest, TheReportLinkDeliversOnlyItsAnswerAndItsLossStartsNothing) {
  DispatchMainWnd& wnd = ShowMainWnd();
  auto fromReport = [this](WORD code, const std::string& body, LPARAM lParam = 0) {
    MsgPacket* packet = code == MSG_USER_LINKLOST ? new MsgPacket : Received(code, body, kServer, kServerId);
    packet->SetSource(dlg_->GetReportLink());
    Dispatch(packet, code, lParam);
  };
  fromReport(16, "x");
  fromReport(6, Table({{"4242"}}));
  fromReport(static_cast<WORD>(MSG_USER_LINKLOST), "", 1);
  EXPECT_TRUE(wnd.Calls().empty());
  EXPECT_EQ(dlg_->Host().Receiver().AnswerCount(6), 0);
  EXPECT_EQ(Session().reconnects.load(), 0);
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 0);
  EXPECT_EQ(ReportLink().closes.load(), 0);
  fromReport(MSG_USER_UPDATEREPORT, "");
  EXPECT_EQ(ReportLink().closes.load(), 1);
  // The main link's packets go through as before.
  MsgPacket* packet = Received(16, "x");
  packet->SetSource(dlg_->GetMainLink());
  Dispatch(packet, 16);
  EXPECT_EQ(wnd.Calls(), std::vector<std::string>{Peer("OnContactStatusChanged")});
}

TEST_F(DispatchTest, LinkLostWithTheMainWindowStartsTheReconnect) {
  DispatchMainWnd& wnd = ShowMainWnd();
  Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 0);  // lParam 0: nothing
  EXPECT_TRUE(wnd.Calls().empty());
  EXPECT_EQ(Session().reconnects.load(), 0);
  Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 1);
  EXPECT_EQ(wnd.Calls(), std::vector<std::string>{"Posted(653)"});
  EXPECT_TRUE(dlg_->Host().Receiver().IsReconnecting());
  EXPECT_EQ(Session().reconnects.load(), 1);
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 1);
}

TEST_F(DispatchTest, LinkLostDuringSignInTellsTheWaitingWindow) {
  Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 1);  // neither window: counted only
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 1);
  ASSERT_NE(dlg_->MakeWaitingWnd(CRect(0, 0, 300, 400)), nullptr);
  int told = 0;
  dlg_->GetWaitingWnd()->OnCommandId(1039, [&told] { ++told; });
  Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 1);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(dlg_->Host().Receiver().IsReconnecting());
  EXPECT_EQ(Session().reconnects.load(), 0);
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 2);
}

TEST_F(DispatchTest, TheSessionsWaitsTellTheirAnswersFromPushes) {
  Dispatch(16, "x");  // a push: no answer counted
  // A peer's packets under the answers' codes: neither counted nor read.
  const std::string elsewhere = Table({{"10.6.6.6", "7000", "", "", "10.6.6.7", "7001"}});
  testing::internal::CaptureStderr();
  for (WORD code : {2075, 6, 2443}) Dispatch(code, code == 2075 ? elsewhere : std::string());
  testing::internal::GetCapturedStderr();
  for (WORD code : {2075, 6, 2443}) EXPECT_EQ(dlg_->Host().Receiver().AnswerCount(code), 0) << code;
  EXPECT_TRUE(dlg_->Host().Receiver().Loaders().GetLoginServer().IsEmpty());
  EXPECT_EQ(dlg_->Host().Receiver().LastHandledCode(), 2443);
  FromServer(2075, Table({{"10.0.0.9", "70001", "", "", "10.0.0.8", "7002"}}));
  EXPECT_EQ(dlg_->Host().Receiver().AnswerCount(2075), 1);
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginServer(), CString("10.0.0.9"));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginPort(), 4465);  // the low 16 bits
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetSecondServer(), CString("10.0.0.8"));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetSecondPort(), 7002);
  FromServer(6, "");
  EXPECT_EQ(dlg_->Host().Receiver().AnswerCount(6), 1);
  FromServer(2443, "");
  EXPECT_EQ(dlg_->Host().Receiver().AnswerCount(2443), 1);
  EXPECT_EQ(dlg_->Host().Receiver().LastHandledCode(), 2443);
}

TEST_F(DispatchTest, TheThreadSkipsEmptyMessagesAndEndsOnQuit) {
  CWinThread* thread = Session().Thread();
  ASSERT_NE(::PostThreadMessage(thread->m_nThreadID, WM_USER + 16, 0, 0), FALSE);
  Session().Stop();  // WM_QUIT, then joined
  EXPECT_EQ(WaitForSingleObject(dlg_->GetReplyEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
}  // namespace dispatch_test
