// The main window as an object: its start-up over a real second link to the
// test messaging server, its message map, the second link's receive loop,
// its reconnection, the offline replay, the loader and the data sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/user_id.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/fs/fs.h"
#include "testing/messaging_server/messaging_server.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

// The main window, noting which of its second-link handlers ran, with what
// and on which thread.
class CoreWnd : public CMainWnd {
 public:
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::set<DWORD> Threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }
  // Waits until `n` handler calls were noted.
  bool WaitForCalls(size_t n) {
    for (int i = 0; i < 1500; ++i) {
      if (Calls().size() >= n) return true;
      ::WaitForSingleObject(GetQuitEvent(), 10);
    }
    return false;
  }

  void OnGroupSearchResult(CString& body) override { Note("OnGroupSearchResult", body); }
  void SaveMessageImage(const char* raw, int length, CString& account, __int64& id) override {
    Note("SaveMessageImage", CString(raw, length) + "," + account + "," + user_id::UserIdText(id));
  }
  void OnCompanyBaseInfo(CString& body) override {
    Note("OnCompanyBaseInfo", body);
    CMainWnd::OnCompanyBaseInfo(body);
  }
  void OnCompanyLogos(CString& body) override {
    Note("OnCompanyLogos", body);
    CMainWnd::OnCompanyLogos(body);
  }
  void OnCompanyDetails(CString& body) override {
    Note("OnCompanyDetails", body);
    CMainWnd::OnCompanyDetails(body);
  }
  void OnUserBaseInfo(CString& body) override {
    Note("OnUserBaseInfo", body);
    CMainWnd::OnUserBaseInfo(body);
  }
  void OnUserLogos(CString& body) override {
    Note("OnUserLogos", body);
    CMainWnd::OnUserLogos(body);
  }
  void OnUserAccountInfo(CString& body) override {
    Note("OnUserAccountInfo", body);
    CMainWnd::OnUserAccountInfo(body);
  }
  void OnSecondaryQueryAnswer(CString& body) override { Note("OnSecondaryQueryAnswer", body); }
  void OnPlatformModuleUpdate(CString& body) override { Note("OnPlatformModuleUpdate", body); }
  void OnOfflineMessages(CString& body) override {
    if (record_replay) Note("OnOfflineMessages", body);
    CMainWnd::OnOfflineMessages(body);
  }
  void OnOfflineNotices(CString& body) override { Note("OnOfflineNotices", body); }

  bool record_replay = false;

 private:
  void Note(const char* handler, const CString& args) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::string(handler) + "(" + args.str() + ")");
    threads_.insert(::GetCurrentThreadId());
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
  std::set<DWORD> threads_;
};

class MainWndCoreTest : public MainWndFixture {
 protected:
  // Group G1 (kind 1) as the sign-in lists it: stored with the user its owner
  // and the peer one of its members, and in the group list.
  static void ListGroupOfUserAndPeer() {
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup,
                    {"91", "G1", GBK("研发组"), "1", kSelf, CString(user_id::UserIdText(kSelfId)), ""}));
    ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                    {"G1", "1", "", kPeer, CString(user_id::UserIdText(kPeerId)), "2", "1", GBK("李四")}));
    auto* group = new GroupItemInfo;
    group->groupId = 91;
    group->groupNumber = "G1";
    group->name = GBK("研发组");
    group->kind = 1;
    g_Groups.push_back(group);
  }

  void SetUp() override {
    MainWndFixture::SetUp();
    server_.Script().Answer(MSG_USER_GETOFFLINEMSGS, {Reply(MSG_USER_OFFLINEMSGS, offline_answer_)});
  }
  void TearDown() override {
    if (wnd_ != nullptr) EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }

  // Makes the window as the login dialog does; its start-up logs in on the
  // second link.
  void StartWindow(int businessLevel = 0) {
    if (wnd_ == nullptr) wnd_ = std::make_unique<CoreWnd>();  // a test may have made the object first
    wnd_->SetModuleListText("'JqBUY'");
    wnd_->SetSecondaryServer("127.0.0.1", server_.Port());
    wnd_->SetBusinessLevel(businessLevel);
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    second_link_ = server_.Links().back();
  }

  std::string offline_answer_ = "nCount=0|";
  std::unique_ptr<CoreWnd> wnd_;
  int second_link_ = 0;
};

// ---- start-up --------------------------------------------------------------

// The second link logs in first, then asks for the module icons; the loader
// then announces the user (2517), asks for the offline messages (2429) and
// the data sync for the out-of-date contacts (2098).
TEST_F(MainWndCoreTest, StartUpLogsInOnTheSecondLinkAndAsksForTheData) {
  StartWindow();
  SentCodes(second_link_, MSG_USER_GETCONTACTDATA);
  const std::vector<WORD> codes = SentCodes(second_link_, MSG_USER_GETOFFLINEMSGS);
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(std::vector<WORD>(codes.begin(), codes.begin() + 3),
            (std::vector<WORD>{MSG_USER_LOGIN, MSG_USER_GETMODULEINFO, MSG_USER_AFTERLOGIN}));
  EXPECT_EQ(std::set<WORD>(codes.begin() + 3, codes.end()),
            (std::set<WORD>{MSG_USER_GETOFFLINEMSGS, MSG_USER_GETCONTACTDATA}));
  const std::vector<ReceivedPacket> sent = server_.Received(second_link_);
  EXPECT_EQ(sent[0].body, std::string(kSelf) + Sep() + "4294967338");  // the whole id
  EXPECT_EQ(sent[0].fromUserId, 42);
  EXPECT_EQ(sent[1].body, "'JqBUY'");
  EXPECT_EQ(sent[2].body, "1");
  // The offline answer (empty) ends the replay.
  for (int i = 0; i < 1500 && !wnd_->IsOfflineMsgLoaded(); ++i) ::WaitForSingleObject(wnd_->GetQuitEvent(), 10);
  EXPECT_TRUE(wnd_->IsOfflineMsgLoaded());
  EXPECT_TRUE(wnd_->IsPersonMsgsReplayed());
  EXPECT_TRUE(g_OrgDataLoaded.load());
  // The cipher library is bound with the deployment's key.
  ASSERT_TRUE(wnd_->Cipher().IsLoaded());
  EXPECT_EQ(wnd_->Cipher().Decipher("lKXlGS4HUS0="), CString(GBK("研发部")));
  EXPECT_EQ(wnd_->Cipher().Decipher("not base64!"), CString("not base64!"));
}

class MainWndWithoutCipherTest : public MainWndCoreTest {
 protected:
  void SetUp() override {
    with_cipher_ = false;
    MainWndCoreTest::SetUp();
  }
};

// Without the cipher library the window still starts and its threads run;
// names stay as they came.
TEST_F(MainWndWithoutCipherTest, TheWindowStartsAndNamesStayAsReceived) {
  StartWindow();
  EXPECT_FALSE(SentCodes(second_link_, MSG_USER_GETOFFLINEMSGS).empty());
  EXPECT_FALSE(wnd_->Cipher().IsLoaded());
  EXPECT_EQ(wnd_->Cipher().Decipher("lKXlGS4HUS0="), CString("lKXlGS4HUS0="));
  EXPECT_NE(wnd_->WorkerThreadId(CMainWnd::kSecondaryReceiveThread), 0u);
}

// ---- the message map -------------------------------------------------------

TEST(MainWndMessageMapTest, EveryMessageHasOneHandler) {
  std::set<UINT> messages;
  for (const CMainWnd::MessageEntry& entry : CMainWnd::MessageMap()) {
    EXPECT_TRUE(messages.insert(entry.message).second) << "twice: WM_USER+" << entry.message - WM_USER;
    EXPECT_GE(entry.message, static_cast<UINT>(WM_USER));
    EXPECT_NE(entry.handler, nullptr);
  }
  EXPECT_EQ(messages.size(), 147u);  // with the hand-over of work, posted and sent
  struct Route {
    UINT message;
    const char* handler;
  };
  // A few of each family, by message and handler.
  const Route routes[] = {
      {WM_SEC_QUERY_2122, "OnSecQuery2122"},       {WM_MEETING_USERS, "OnGetMediaUserIds"},
      {WM_TRAYICON, "OnTrayIcon"},                 {WM_TOPMOST_TOGGLE, "OnTopmostToggle"},
      {WM_RECONNECT_ONCE, "OnReconnectOnce"},      {WM_CHAT_MSG_ARRIVED, "OnChatMsgArrived"},
      {WM_OPEN_MSG_BY_KEY, "OnOpenMsgByKey"},      {WM_LINE_STATES, "OnLineStates"},
      {WM_ADD_FRIEND_REQ, "OnAddFriendReq"},       {WM_GROUP_DISSOLVE, "OnDissolveGroup"},
      {WM_TWO_VIDEO_START, "OnTwoVideoStart"},     {WM_TRANS_FILE, "OnTransFile"},
      {WM_FRIEND_DELETE, "OnDeleteFriendRequest"}, {WM_OPEN_DEAL_WND, "OnOpenDealWnd"},
      {WM_ADDRBOOK_LIST, "OnAddrBookList"},
  };
  for (const Route& route : routes) {
    bool found = false;
    for (const CMainWnd::MessageEntry& entry : CMainWnd::MessageMap()) {
      if (entry.message == route.message) found = std::string(entry.name) == route.handler;
    }
    EXPECT_TRUE(found) << route.handler;
  }
  EXPECT_EQ(CMainWnd::CommandIds().size(), 11u);  // tray menu, status menu, about
}

// ---- work handed to the user-interface thread ------------------------------

// At sign-in the receive thread hands over work (the presence batches) and
// message boxes while the login dialog is still making the window. They
// wait for the window and run on its thread once it is made, in the order
// handed over, and what comes later follows them; once the window is gone,
// what is handed over is freed unrun. Nothing of it runs on the thread that
// handed it over.
TEST_F(MainWndCoreTest, WorkHandedOverBeforeTheWindowIsMadeRunsOnItsThreadInOrder) {
  std::mutex lock;
  std::vector<std::pair<int, DWORD>> ran;  // what ran, on which thread
  const auto note = [&](int item) {
    std::lock_guard<std::mutex> hold(lock);
    ran.emplace_back(item, ::GetCurrentThreadId());
  };
  const auto handOver = [&](std::vector<int> items) {
    std::thread receive([&] {
      for (int item : items) wnd_->RunOnUiThread([&, item] { note(item); });
    });
    receive.join();
  };
  const auto ranSoFar = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return ran;
  };
  const auto boxes = [] {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls())
      if (call.operation == "ShowMessageBox") texts.push_back(call.argument);
    return texts;
  };
  yarrick::TakeCalls();
  wnd_ = std::make_unique<CoreWnd>();
  handOver({1, 2});
  std::thread([&] { wnd_->PostToWindow(WM_SHOW_TEXT_BOX, std::make_unique<CString>("early box")); }).join();
  handOver({3});
  EXPECT_TRUE(ranSoFar().empty()) << "ran before the window was made";
  EXPECT_TRUE(boxes().empty());

  StartWindow();
  handOver({4});
  ASSERT_TRUE(PumpUntil([&] { return ranSoFar().size() >= 4; }));
  EXPECT_EQ(boxes(), std::vector<std::string>{"early box"});
  const DWORD ui = ::GetCurrentThreadId();
  EXPECT_EQ(ranSoFar(), (std::vector<std::pair<int, DWORD>>{{1, ui}, {2, ui}, {3, ui}, {4, ui}}));
  wnd_->RunOnUiThread([&] { note(5); });  // at once on its own thread
  EXPECT_EQ(ranSoFar().back(), std::make_pair(5, ui));

  // Gone with the window: handed over, it is freed and never runs.
  EndWindow(*wnd_);
  auto freed = std::make_shared<int>(0);
  std::weak_ptr<int> watch = freed;
  std::thread late([&, kept = std::move(freed)]() mutable {
    wnd_->RunOnUiThread([&, kept] { note(6); });
    kept.reset();
  });
  late.join();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ranSoFar().size(), 5u);
}

// At a re-login the receive thread changes what the window's thread reads
// (the own record) by sending the change: it runs on the window's thread
// while the sender waits, ahead of what was posted before it, and also
// while the window's thread is itself waiting for the sender. Before the
// window is made and once it is gone, it runs on the sender's thread.
TEST_F(MainWndCoreTest, WorkSentFromAnotherThreadRunsOnTheWindowsThreadWhileTheSenderWaits) {
  std::vector<std::string> order;
  // Sends from a thread of its own, which then sets `sent`; the thread the
  // work ran on.
  const auto sendFrom = [&](HANDLE sent) {
    auto ranOn = std::make_shared<std::atomic<DWORD>>(0);
    std::thread receive([&, ranOn, sent] {
      wnd_->RunOnUiThreadAndWait([&, ranOn] {
        ranOn->store(::GetCurrentThreadId());
        order.push_back("sent");
      });
      order.push_back("sender on");
      ::SetEvent(sent);
    });
    return std::make_pair(std::move(receive), ranOn);
  };
  const HANDLE sent = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const DWORD ui = ::GetCurrentThreadId();

  wnd_ = std::make_unique<CoreWnd>();
  {
    auto [receive, ranOn] = sendFrom(sent);
    receive.join();
    EXPECT_NE(ranOn->load(), ui) << "before the window is made";
  }

  StartWindow();
  order.clear();
  ::ResetEvent(sent);
  std::thread([&] { wnd_->RunOnUiThread([&] { order.push_back("posted"); }); }).join();
  {
    auto [receive, ranOn] = sendFrom(sent);
    // This thread waits for the sender, running only what is sent to it.
    EXPECT_EQ(platform::ui::PumpingWait(sent, kWait), WAIT_OBJECT_0);
    receive.join();
    EXPECT_EQ(ranOn->load(), ui);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"sent", "sender on"}));
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order.back(), "posted");

  EndWindow(*wnd_);
  {
    auto [receive, ranOn] = sendFrom(sent);
    receive.join();
    EXPECT_NE(ranOn->load(), ui) << "once the window is gone";
  }
  ::CloseHandle(sent);
}

// ---- the second link's receive loop ----------------------------------------

// Every code reaches its handler on the loop's thread. The server's own
// codes come with its header (no sender), each first forged by a peer (his
// header), which the loop drops; images name their sender.
TEST_F(MainWndCoreTest, EachCodeOfTheSecondLinkReachesItsHandlerOnItsThread) {
  StartWindow();
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_GETCONTACTDATA, kWait));
  struct Case {
    WORD code;
    std::string body;
    std::string call;  // empty: ignored
    bool fromPeer = false;
  };
  const std::string image = "pic.png" + Sep() + "BYTES";
  const std::string sender = std::string(",") + kPeer + "," + user_id::UserIdText(user_id::Reduce(kPeerId)).str();
  const Case cases[] = {
      {MSG_USER_SEARCHRESULT, "abc" + Sep() + "rows", "OnGroupSearchResult(rows)"},
      {MSG_USER_SEARCHRESULT, "abc", "OnGroupSearchResult()"},
      {MSG_USER_PERSONIMAGE, image, "SaveMessageImage(" + image + sender + ")", true},
      {MSG_USER_IMAGE2060, image, "SaveMessageImage(" + image + sender + ")", true},
      {MSG_USER_GROUPIMAGE, image, "SaveMessageImage(" + image + sender + ")", true},
      {MSG_USER_COMPANYBASEINFO, "b", "OnCompanyBaseInfo(b)"},
      {MSG_USER_COMPANYLOGO, "l", "OnCompanyLogos(l)"},
      {MSG_USER_COMPANYDETAIL, "d", "OnCompanyDetails(d)"},
      {MSG_USER_IGNORED2116, "x", ""},
      {MSG_USER_USERBASEINFO, "u", "OnUserBaseInfo(u)"},
      {MSG_USER_USERLOGO, "o", "OnUserLogos(o)"},
      {MSG_USER_USERACCOUNTINFO, "a", "OnUserAccountInfo(a)"},
      {MSG_USER_SECQUERYANSWER, "q", "OnSecondaryQueryAnswer(q)"},
      {MSG_USER_MODULEINFO, "m", ""},  // business level 0
      {MSG_USER_OFFLINENOTICES, "n", "OnOfflineNotices(n)"},
      {9999, "x", ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    Reply push(c.code, c.body);
    Reply forged = push;
    forged.fromAccount = kPeer;
    forged.fromUserId = user_id::ToHeader(kPeerId);
    if (c.fromPeer) {
      push = forged;
    } else {
      ASSERT_TRUE(server_.Push(second_link_, forged)) << c.code;
    }
    ASSERT_TRUE(server_.Push(second_link_, push)) << c.code;
    if (!c.call.empty()) expected.push_back(c.call);
  }
  ASSERT_TRUE(wnd_->WaitForCalls(expected.size()));
  EXPECT_EQ(wnd_->Calls(), expected);
  EXPECT_EQ(wnd_->Threads(), (std::set<DWORD>{wnd_->WorkerThreadId(CMainWnd::kSecondaryReceiveThread)}));

  // With partner features the module update is handled.
  g_BusinessLevel = 1;
  ASSERT_TRUE(server_.Push(second_link_, Reply(MSG_USER_MODULEINFO, "m")));
  ASSERT_TRUE(wnd_->WaitForCalls(expected.size() + 1));
  EXPECT_EQ(wnd_->Calls().back(), "OnPlatformModuleUpdate(m)");
}

// ---- reconnection ----------------------------------------------------------

// A lost second link starts one reconnect thread, which waits its delay on
// the quit event; a second loss notice meanwhile starts none.
TEST_F(MainWndCoreTest, ALostLinkStartsOneReconnectThreadThatEndsWithTheWindow) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 600000);
  StartWindow();
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_GETCONTACTDATA, kWait));
  ASSERT_TRUE(server_.DropLink(second_link_));
  DWORD reconnect = 0;
  for (int i = 0; i < 1500 && reconnect == 0; ++i) {
    ::WaitForSingleObject(wnd_->GetQuitEvent(), 10);
    reconnect = wnd_->WorkerThreadId(CMainWnd::kReconnectThread);
  }
  ASSERT_NE(reconnect, 0u);
  // Another loss notice, then a packet behind it that the loop notes.
  auto* lost = new MsgPacket;
  ASSERT_TRUE(::PostThreadMessage(wnd_->WorkerThreadId(CMainWnd::kSecondaryReceiveThread),
                                  WM_USER + MSG_USER_LINKLOST, reinterpret_cast<WPARAM>(lost), 1));
  auto* after = new MsgPacket;
  ASSERT_TRUE(::PostThreadMessage(wnd_->WorkerThreadId(CMainWnd::kSecondaryReceiveThread),
                                  WM_USER + MSG_USER_SECQUERYANSWER, reinterpret_cast<WPARAM>(after), 0));
  ASSERT_TRUE(wnd_->WaitForCalls(1));
  EXPECT_EQ(wnd_->WorkerThreadId(CMainWnd::kReconnectThread), reconnect);
  // The long delay ends with the window.
  wnd_->StopWorkerThreads();
  EXPECT_EQ(wnd_->WorkerThreadId(CMainWnd::kReconnectThread), 0u);
}

// After its delay the reconnect thread logs in on a new link and asks for
// the offline messages again.
TEST_F(MainWndCoreTest, TheReconnectThreadLogsInAgain) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 50);
  StartWindow();
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_GETCONTACTDATA, kWait));
  ASSERT_TRUE(server_.DropLink(second_link_));
  ASSERT_TRUE(server_.WaitForLinks(2, kWait));
  const int relinked = server_.Links().back();
  ASSERT_NE(relinked, second_link_);
  const std::vector<WORD> codes = SentCodes(relinked, MSG_USER_GETOFFLINEMSGS);
  EXPECT_EQ(codes, (std::vector<WORD>{MSG_USER_LOGIN, MSG_USER_GETOFFLINEMSGS}));
}

// ---- the offline replay ----------------------------------------------------

// The peer's company becomes a supplier of the user's company, and the peer
// (under the id the records name him by) its contact person, so that the
// user takes the peer's trade texts.
void TradeWithThePeer(LONGLONG person = kPeerId) {
  ManageDb db(g_UserDb);
  std::vector<CString> company = {kPeer, GBK("商行"), "20"};
  ASSERT_TRUE(db.ExeOrders(SO_InsertBossNumBossName, &company));
  // Their company, group, their person, the supplier's record, his
  // enterprise number, employee number and name, the remark name, -, our
  // contact person (none), our company.
  std::vector<CString> supplier = {"20",   "1",         user_id::UserIdText(person), "70", kPeer, "2",
                                   GBK("李四"), GBK("商行"), "",                          "0",  "1"};
  ASSERT_TRUE(db.ExeOrders(SO_AddBsPrider, &supplier));
}

// The replay over both forms of the answer: a reply table, and its records
// alone (as some servers send it).
class OfflineReplayTest : public MainWndCoreTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    const std::string peerId = user_id::UserIdText(kPeerId).str();
    auto record = [&](const std::string& kind, const std::string& key1, const std::string& key2,
                      const std::string& text) {
      return std::vector<std::string>{kPeer, kSelf, kind, peerId, "42", "2026-12-01 10:00:0" + kind.substr(0, 1),
                                      "", key1, key2, text};
    };
    const std::string sep = Sep();
    offline_answer_ = Table({record("2", kSelf, "42", "hello"), record("52", "G1", "1", "to the group"),
                             record("65", kSelf, "42", "a file"), record("68", kSelf, "42", "trade"),
                             record("99", kSelf, "42", "unknown kind"),
                             // join notices whose bodies have fields of their own
                             record("55", "G1", "1", JoinRequestBody()),
                             record("56", "G1", "1", "nCount=1|Ret1=G1" + sep + "1" + sep + std::string(GBK("研发组")) + sep +
                                                         "x" + sep + "91" + sep),
                             record("57", "G1", "1", "k1" + sep + "k2" + sep + std::string(GBK("研发组")) + sep)});
    if (GetParam()) offline_answer_ = offline_answer_.substr(offline_answer_.find('|') + 1);
    MainWndCoreTest::SetUp();
    ListGroupOfUserAndPeer();
    TradeWithThePeer();
    // The refusal answers the user's application to group k2 of an earlier
    // run, which his store keeps.
    AskBook(g_UserDb).Keep(AskBook::Kind::kGroupApplication, "k2", 0);
  }
  static std::string JoinRequestBody() {
    std::string body;
    for (const char* field : {"1", "研发组", "G1", "let me in", "李四", "1", "ACME", "8", "1", "sig"}) {
      body += std::string(platform::text::GbkText(field)) + Sep();
    }
    return body;
  }
};
INSTANTIATE_TEST_SUITE_P(BothForms, OfflineReplayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RecordsAlone" : "ReplyTable"; });

// Each record queued on the server comes as one notice (or nothing, for a
// kind the replay does not know) and one row of the message log; the peer's
// id above 2^32 is kept whole in the row and reduced in the notice key.
TEST_P(OfflineReplayTest, EachRecordBecomesOneNoticeAndOneLogRow) {
  StartWindow();
  MsgBoxManage& notices = *wnd_->GetMsgBoxManage();
  const CString peer = user_id::PeerKey(kPeer, kPeerId);
  const CString sender = CString(kPeer) + "?" + user_id::UserIdText(kPeerId);  // as the group events key it
  // The group events reach their handlers on this thread; the last one's
  // notice comes last.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsOfflineMsgLoaded() && notices.GetOneMsgBySymbol("k2?k1?" + sender, 57); }));
  struct Expected {
    CString symbol;
    int kind;
    CString title;
    CString text;
  };
  const Expected expected[] = {
      {peer, 2, "", "hello"},
      {"G1?1", 52, GBK("研发组"), "to the group"},
      {peer + "?65", 65, GBK("离线文件"), "a file"},
      {kPeer, 68, "", "trade"},
      {CString(JoinRequestBody()), 55, GBK("群验证消息"), GBK("李四申请加入群--研发组, 是否同意?[验证消息:let me in]")},
      {"G1?1?" + sender, 56, GBK("系统消息"), GBK("你被同意加入群--研发组")},
      {"k2?k1?" + sender, 57, GBK("系统消息"), GBK("你被拒绝加入群--研发组")},
  };
  for (const Expected& e : expected) {
    LockedMsgItem item = notices.GetOneMsgBySymbol(e.symbol, e.kind);
    ASSERT_TRUE(item) << e.kind;
    EXPECT_EQ(item->text1, e.title);
    ASSERT_EQ(item->messages.size(), 1u);
    EXPECT_EQ(item->messages.front()->message, e.text);
    if (e.kind < 55) {
      EXPECT_EQ(item->messages.front()->senderId, CString(user_id::UserIdText(kPeerId)));
    }
  }
  EXPECT_FALSE(notices.GetOneMsgBySymbol(peer, 99));
  EXPECT_EQ(Rows("SELECT XXLX, FSRID, JSDWID FROM XXGLB ORDER BY XXWYBZ"),
            (RecordSet{{"2", "4294967373", kSelf},
                       {"52", "4294967373", "G1"},
                       {"65", "4294967373", kSelf},
                       {"68", "4294967373", kSelf},
                       {"99", "4294967373", kSelf},
                       {"55", "4294967373", kSelf},
                       {"56", "4294967373", kSelf},
                       {"57", "4294967373", kSelf}}));
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE XXLX = '2'"), (RecordSet{{"hello"}}));
}

// The count an answer claims is not a number of records: only the records
// its text holds are replayed and logged, so a count without records
// writes nothing to the message log and still ends the replay.
struct ClaimedCount {
  const char* name;
  bool bar;     // "|" after the count
  bool record;  // one record after it
};
class OfflineCountTest : public MainWndCoreTest, public ::testing::WithParamInterface<ClaimedCount> {
 protected:
  void SetUp() override {
    offline_answer_ = GetParam().bar ? "nCount=3|" : "nCount=3";
    if (GetParam().record) {
      const std::string table =
          Table({{kPeer, kSelf, "2", "77", "42", "2026-12-01 10:00:00", "", kSelf, "42", "hello"}});
      offline_answer_ += table.substr(table.find('|') + 1);
    }
    MainWndCoreTest::SetUp();
  }
};
INSTANTIATE_TEST_SUITE_P(Answers, OfflineCountTest,
                         ::testing::Values(ClaimedCount{"CountAlone", false, false},
                                           ClaimedCount{"CountAndBar", true, false},
                                           ClaimedCount{"OneRecordOfThree", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OfflineCountTest, OnlyTheRecordsTheTextHoldsAreLogged) {
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsOfflineMsgLoaded(); }));
  const RecordSet expected = GetParam().record ? RecordSet{{"2", "hello"}} : RecordSet{};
  EXPECT_EQ(Rows("SELECT XXLX, XXLR FROM XXGLB"), expected) << offline_answer_;
}

// A record cut short (fewer fields than a record has, so without its text
// and perhaps its time) is no message: it is left out of the message log
// and costs the answer's other records nothing, wherever it stands and
// however many there are.
class OfflineShortRecordTest : public MainWndCoreTest {
 protected:
  void SetUp() override {
    auto record = [](const char* kind, const char* text) {
      return std::vector<std::string>{kPeer, kSelf, kind, "77", "42", "2026-12-01 10:00:00", "", kSelf, "42", text};
    };
    offline_answer_ = Table({{""}, record("2", "before"), {kPeer, kSelf, "2", "77"}, {}, {""},
                             {kPeer, kSelf, "2", "77", "42", "2026-12-01 10:00:01", "", kSelf, "42"},
                             record("68", "after"), {""}});
    MainWndCoreTest::SetUp();
    TradeWithThePeer(77);
  }
};

TEST_F(OfflineShortRecordTest, OnlyTheWholeRecordsOfTheAnswerAreLogged) {
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsOfflineMsgLoaded(); }));
  EXPECT_EQ(Rows("SELECT XXLX, FSRID, FSDWID, XXLR, FSSJ FROM XXGLB ORDER BY XXWYBZ"),
            (RecordSet{{"2", "77", kPeer, "before", "2026-12-01 10:00:00"},
                       {"68", "77", kPeer, "after", "2026-12-01 10:00:00"}}))
      << offline_answer_;
}

// A record names a wide id by its low 32 bits, as a header does, and may
// leave its receiver out: the log's rows name the sender the user knows by
// his whole id, and the user as the receiver of a message to him, so the
// person history counts them with the live ones.
class OfflineWholeIdTest : public MainWndCoreTest {
 protected:
  void SetUp() override {
    const std::string low = std::to_string(static_cast<long long>(user_id::ToHeader(kPeerId)));
    auto record = [&](const char* kind, const char* receiver, const char* receiverId, const char* key1,
                      const char* key2, const char* text) {
      return std::vector<std::string>{kPeer, receiver, kind, low, receiverId, "2026-12-01 10:00:00", "", key1, key2,
                                      text};
    };
    offline_answer_ = Table({record("2", "", "", kPeer, low.c_str(), "left out"),
                             record("2", kSelf, "42", kSelf, "42", "named low"),
                             record("68", "", "", "", "", "trade"), record("52", "", "", "G1", "1", "group")});
    MainWndCoreTest::SetUp();
    ListGroupOfUserAndPeer();
    TradeWithThePeer();
    auto* peer = new FriendInfo;
    peer->personId = kPeerId;
    peer->enterpriseNumber = kPeer;
    peer->name = G("李四");
    g_Friends.push_back(peer);
  }
};

TEST_F(OfflineWholeIdTest, RowsNameTheWholeIdsAndTheUserAsReceiver) {
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsOfflineMsgLoaded(); }));
  const std::string peer = user_id::UserIdText(kPeerId).str();
  const std::string self = user_id::UserIdText(kSelfId).str();
  EXPECT_EQ(Rows("SELECT XXLX, FSDWID, FSRID, JSDWID, JSRID, XXLR FROM XXGLB ORDER BY XXWYBZ"),
            (RecordSet{{"2", kPeer, peer.c_str(), kSelf, self.c_str(), "left out"},
                       {"2", kPeer, peer.c_str(), kSelf, self.c_str(), "named low"},
                       {"68", kPeer, peer.c_str(), kSelf, self.c_str(), "trade"},
                       {"52", kPeer, peer.c_str(), "G1", "1", "group"}}));
  const RecordSet count = [&] {
    RecordSet rows;
    ManageDb db(g_UserDb);
    std::vector<CString> args = {self.c_str(), kSelf, peer.c_str(), kPeer, "2"};
    if (db.ExeOrders(SO_GetCountByPerson, &args)) rows = *static_cast<const RecordSet*>(db.GetRecordSet());
    return rows;
  }();
  EXPECT_EQ(count, (RecordSet{{"2"}}));
}

// ---- what the panels show ---------------------------------------------------

// The friend list and the recent contacts, made with the window, show what
// the loader and the data sync store, the contact data of the second link
// and the states the receive threads hand over.
class PanelsTest : public MainWndCoreTest {
 protected:
  static constexpr LONGLONG kColleague = 1003;  // a friend whose account is stopped
  static constexpr LONGLONG kRecentOnly = 1005;
  void SetUp() override {
    MainWndCoreTest::SetUp();
    auto* group = new define_by_wmk::UserGroupInfo;
    group->groupId = 1;
    group->name = G("好友");
    g_FriendGroups.push_back(group);
    for (auto [account, id] : {std::pair<const char*, LONGLONG>{kPeer, kPeerId}, {kSelf, kColleague}}) {
      auto* f = new FriendInfo;
      f->personId = id;
      f->name = "F" + user_id::UserIdText(id);
      f->enterpriseNumber = account;
      f->friendGroupId = 1;
      f->state = 5;
      g_Friends.push_back(f);
    }
    auto* stopped = new define_by_wmk::CMemberInfo;
    stopped->slot[define_by_wmk::CMemberInfo::kPersonId] = user_id::UserIdText(kColleague);
    stopped->accountMarker = define_by_wmk::kAccountStopped;
    g_OrgMembers.push_back(stopped);
    // Two recent contacts whose person rows the loader writes.
    g_AllMembersText = new std::string(Table({{G("李四").str(), "2", user_id::UserIdText(kPeerId).str(), "11", kPeer,
                                               "5", "M", "", "0"},
                                              {G("王五").str(), "5", "1005", "11", kSelf, "5", "M", "", "0"}}));
    std::vector<std::vector<CString>> recent = {
        {"0", "", "", kPeer, user_id::UserIdText(kPeerId), "2026-01-01 10:00:00"},
        {"0", "", "", kSelf, "1005", "2026-01-01 09:00:00"}};
    std::vector<std::vector<CString*>> cells(recent.size());
    std::vector<std::vector<CString*>*> list;
    for (size_t i = 0; i < recent.size(); ++i) {
      for (CString& field : recent[i]) cells[i].push_back(&field);
      list.push_back(&cells[i]);
    }
    ASSERT_TRUE(g_UserDb.ExeMoreData(SO_WriteResentRelation, &list));
    voice_.logonSound = "logon.wav";
    voice_.personalSound = "personal.wav";
    g_SysSetInfo.soundsOn = true;
  }
  void TearDown() override {
    MainWndCoreTest::TearDown();
    FreeLoginData();
    g_SysSetInfo.soundsOn = false;
  }
  const define_by_wmk::ItemInfo* FriendRow(const CString& account, LONGLONG id) {
    return wnd_->Panels().FriendList()->GetList().GetItem(account, id);
  }
  const define_by_wmk::ItemInfo* RecentRow(LONGLONG id) {
    RecentChatPerson& list = wnd_->Panels().RecentPanel()->GetList();
    for (int i = 0; i < list.GetCount(); ++i) {
      const define_by_wmk::RecentChatInfo* info = list.GetInfo(i);
      if (info != nullptr && info->Person() != nullptr && info->Person()->personId == id) return info->Person();
    }
    return nullptr;
  }
  define_by_wmk::VoiceInfo voice_;
};

TEST_F(PanelsTest, ThePanelsShowStoredDataContactDataAndStates) {
  StartWindow();
  wnd_->SetVoiceInfo(&voice_);
  const CString stoppedMark = G("-此账号已停用");
  // The recent contacts are read once the loader stored the colleagues;
  // the data sync marks the stopped colleague in the friend list.
  ASSERT_TRUE(PumpUntil([&] {
    const define_by_wmk::ItemInfo* colleague = FriendRow(kSelf, kColleague);
    return RecentRow(kRecentOnly) != nullptr && RecentRow(kPeerId) != nullptr && colleague != nullptr &&
           colleague->caption.Find(stoppedMark) >= 0;
  }));
  EXPECT_EQ(RecentRow(kRecentOnly)->caption, G("王五"));

  // Contact data of the second link: the signature (2117) and the logo
  // (2118) reach the friend row and the recent row.
  const std::string peerId = user_id::UserIdText(kPeerId).str();
  std::vector<std::string> basic(13, "");
  basic[0] = peerId;
  basic[1] = kPeer;
  basic[12] = "my signature";
  ASSERT_TRUE(server_.Push(second_link_, Reply(MSG_USER_USERBASEINFO, Table({basic}))));
  ASSERT_TRUE(server_.Push(second_link_, Reply(MSG_USER_USERLOGO, Table({{kPeer, peerId, "7.bmp"}}))));
  ASSERT_TRUE(PumpUntil([&] {
    const define_by_wmk::ItemInfo* row = FriendRow(kPeer, kPeerId);
    return row->signature == "my signature" && row->logo == "7.bmp" && RecentRow(kPeerId)->logo == "7.bmp";
  }));

  // States from a receive thread reach the panels on this thread only:
  // the friend list and the recent contacts; state 6 of code 16 marks the
  // account stopped, 7 enabled again.
  struct Case {
    const char* state;
    int shown;
    bool stopped;
  };
  for (const Case& c : {Case{"2", 2, false}, Case{"6", 6, true}, Case{"7", 6, false}}) {
    std::thread receive([&] {
      CString body = c.state;
      CString account = kPeer;
      __int64 id = user_id::ToHeader(kPeerId);
      wnd_->OnContactStatusChanged(body, account, id);
    });
    receive.join();
    if (c.shown == 2) {
      EXPECT_EQ(FriendRow(kPeer, kPeerId)->state, 5) << "changed on the receive thread";
    }
    EXPECT_TRUE(PumpUntil([&] {
      return FriendRow(kPeer, kPeerId)->state == c.shown &&
             (FriendRow(kPeer, kPeerId)->caption.Find(stoppedMark) >= 0) == c.stopped &&
             RecentRow(kPeerId)->state == define_by_wmk::AtoiText(c.state);
    })) << c.state;
  }

  // A contact coming online plays the logon sound.
  yarrick::TakeCalls();
  CString online = "1";
  CString key = user_id::PeerKey(kPeer, kPeerId);
  wnd_->SendMessage(WM_CONTACT_STATE, reinterpret_cast<WPARAM>(&online), reinterpret_cast<LPARAM>(&key));
  std::vector<std::string> sounds;
  for (const yarrick::Call& call : yarrick::TakeCalls()) {
    if (call.operation == "PlayLocalSound") sounds.push_back(call.argument);
  }
  EXPECT_EQ(sounds, std::vector<std::string>{"logon.wav"});
}

// Friends deleted one after the other (as the server's deletion events
// delete them) while the profile refresh goes through the friends: the
// refresh walks a copy and changes only the friends still listed, so
// nothing it reads is freed under it (a sanitizer build reported the freed
// record read before).
TEST_F(PanelsTest, DeletingFriendsWhileTheProfileRefreshGoesThroughThem) {
  constexpr LONGLONG kFirst = 3000;
  constexpr int kMany = 60;
  for (int i = 0; i < kMany; ++i) {
    auto* f = new FriendInfo;
    f->personId = kFirst + i;
    f->name = "F" + user_id::UserIdText(f->personId);
    f->enterpriseNumber = kPeer;
    f->friendGroupId = 1;
    f->state = 5;
    g_Friends.push_back(f);
  }
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return FriendRow(kPeer, kFirst + kMany - 1) != nullptr; }));
  // Each friend takes the refresh a while, so the deletions overtake it.
  platform::settings::SetTimeoutMs("main_wnd_sync_item", 10);
  std::thread refresh([this] { CMainWnd::ProfileRefreshThread(wnd_.get()); });
  for (int i = 0; i < kMany; ++i) {
    wnd_->Panels().FriendList()->DeleteFriendById(kPeer, user_id::UserIdText(kFirst + i));
  }
  refresh.join();
  EXPECT_EQ(FriendRow(kPeer, kFirst), nullptr);
  EXPECT_EQ(g_Friends.size(), 2u);
}

// The friend list, going with the main window (its window first), leaves
// everybody offline in the store until the next sign-in says otherwise.
TEST_F(PanelsTest, EverybodyIsOfflineInTheStoreOnceTheWindowIsGone) {
  StartWindow();
  ASSERT_TRUE(PumpUntil([&] { return RecentRow(kRecentOnly) != nullptr; }));  // the loader stored the people
  ASSERT_TRUE(Run(g_UserDb, SO_UserLoginIn, {"1", kSelf, "1005"}));
  ASSERT_EQ(Rows("SELECT ZXZT FROM YGJBXX WHERE ID = 1005"), (RecordSet{{"1"}}));
  EndWindow(*wnd_);
  wnd_.reset();
  EXPECT_EQ(Rows("SELECT DISTINCT ZXZT FROM YGJBXX"), (RecordSet{{"0"}}));
}

// ---- loading and data sync -------------------------------------------------

// The loader writes the held-back departments and colleagues, frees the
// texts and marks the organisation data loaded. A department or colleague
// whose id (a colleague's department too) is no positive number within the
// 64-bit range is left out, and the rows around it are kept; a department's
// parent may be "-1", the top.
TEST_F(MainWndCoreTest, TheLoaderWritesTheHeldBackListsOnce) {
  const std::string largest = "9223372036854775807";
  auto member = [](const char* name, const std::string& id, const std::string& department) {
    return std::vector<std::string>{name, "e" + std::string(name), id, department, kSelf, "5", "M", "", "0"};
  };
  std::vector<std::vector<std::string>> departments = {{"Sales", "10", "-1", "300"}};
  std::vector<std::vector<std::string>> members = {member("Li", "1001", "10")};
  for (const char* noId : {"abc", "", "0", "-0", "-7", " 7", "1e3", "9223372036854775808", "99999999999999999999",
                           "18446744073709551617"}) {
    departments.push_back({"Bad", noId, "10", "300"});
    departments.push_back({"Bad", "7002", noId, "300"});
    members.push_back(member("Bad", noId, "10"));
    members.push_back(member("Bad", "7003", noId));
  }
  departments.push_back({"Dev", largest, "10", "300"});
  members.push_back(member("Wu", largest, largest));
  g_AllDepartmentsText = new std::string(Table(departments));
  g_AllMembersText = new std::string(Table(members));
  StartWindow();
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_AFTERLOGIN, kWait));
  EXPECT_TRUE(g_OrgDataLoaded.load());
  EXPECT_EQ(g_AllDepartmentsText, nullptr);
  EXPECT_EQ(g_AllMembersText, nullptr);
  const CString top = largest.c_str();
  EXPECT_EQ(Rows("SELECT BMID, BMMC, FJDID FROM BMBMB ORDER BY BMID"),
            (RecordSet{{"10", "Sales", "-1"}, {top, "Dev", "10"}}));
  EXPECT_EQ(Rows("SELECT ID, YGXM FROM YGJBXX WHERE YGXM IN ('Li', 'Bad', 'Wu') ORDER BY ID"),
            (RecordSet{{"1001", "Li"}, {top, "Wu"}}));
  EXPECT_EQ(Rows("SELECT YGID, BMID FROM YGDLZHB WHERE YGZH IN ('eLi', 'eBad', 'eWu') ORDER BY YGID"),
            (RecordSet{{"1001", "10"}, {top, top}}));
}

// The second link's contact data sets write only the rows whose company or
// person id is an id; the good rows around a bad one are all written.
TEST_F(MainWndCoreTest, ContactDataRowsWhoseIdsAreNoIdsAreLeftOut) {
  StartWindow();
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_GETCONTACTDATA, kWait));
  const std::string largest = "9223372036854775807";
  const std::vector<std::string> noIds = {"abc", "", "0", "-0", " 7", "1e3", "9223372036854775808",
                                          "99999999999999999999", "18446744073709551617"};
  // Rows of `width` fields with `id` at `idField`, `name` at `nameField` and
  // a number of its own at `ownField` (where the writer looks the row up by
  // one): a good one, one for every id that is none, the largest id.
  auto rows = [&](size_t width, size_t idField, size_t nameField, size_t ownField = 0) {
    std::vector<std::vector<std::string>> table;
    auto row = [&](const std::string& id, const std::string& name) {
      std::vector<std::string> fields(width, "");
      if (ownField != 0) fields[ownField] = "8" + std::to_string(table.size());
      fields[idField] = id;
      fields[nameField] = name;
      table.push_back(fields);
    };
    row("7001", "Good");
    for (const std::string& noId : noIds) row(noId, "Bad");
    row(largest, "Top");
    return Table(table);
  };
  struct Case {
    WORD code;
    std::string body;
  };
  const Case cases[] = {
      {MSG_USER_COMPANYBASEINFO, rows(21, 0, 11, 10)}, {MSG_USER_COMPANYDETAIL, rows(28, 0, 1)},
      {MSG_USER_USERBASEINFO, rows(23, 0, 6)},         {MSG_USER_USERLOGO, rows(3, 1, 2)},
      {MSG_USER_USERACCOUNTINFO, rows(13, 0, 8)},
  };
  for (const Case& c : cases) ASSERT_TRUE(server_.Push(second_link_, Reply(c.code, c.body))) << c.code;
  // One more, noted once the handlers before it have written (one thread).
  ASSERT_TRUE(server_.Push(second_link_, Reply(MSG_USER_USERACCOUNTINFO, "")));
  ASSERT_TRUE(wnd_->WaitForCalls(std::size(cases) + 1));
  const CString top = largest.c_str();
  const RecordSet kept = {{"7001", "Good"}, {top, "Top"}};
  EXPECT_EQ(Rows("SELECT BOSSID, DWMC FROM DWJBXXB WHERE DWMC IN ('Good', 'Bad', 'Top') ORDER BY BOSSID"), kept);
  EXPECT_EQ(Rows("SELECT BOSSID, JYMS FROM DWXXXXB WHERE JYMS IN ('Good', 'Bad', 'Top') ORDER BY BOSSID"), kept);
  EXPECT_EQ(Rows("SELECT ID, YGXM FROM YGJBXX WHERE YGXM IN ('Good', 'Bad', 'Top') ORDER BY ID"), kept);
  EXPECT_EQ(Rows("SELECT ID, LOGO FROM YGJBXX WHERE LOGO IN ('Good', 'Bad', 'Top') ORDER BY ID"), kept);
  EXPECT_EQ(Rows("SELECT YGID, YGZH FROM YGDLZHB WHERE YGZH IN ('Good', 'Bad', 'Top') ORDER BY YGID"), kept);
}

// Only contacts whose stored change times differ from the login data's are
// asked for; a person with no stored row is asked for whole (flags 7).
TEST_F(MainWndCoreTest, TheDataSyncAsksOnlyForOutOfDateContacts) {
  auto add = [](LONGLONG id, const char* account, const char* basic, const char* logo, const char* acc) {
    auto* f = new FriendInfo;
    f->personId = id;
    f->enterpriseNumber = account;
    f->basicTime = basic;
    f->avatarTime = logo;
    f->accountTime = acc;
    g_Friends.push_back(f);
  };
  add(5001, "8003#9000", "t1", "t2", "t3");     // stored with the same times
  add(5002, "8003#9000", "t1", "t2", "t3");     // stored with an older logo
  add(kPeerId, kPeer, "t1", "t2", "t3");        // not stored
  std::vector<CString> person = {"5001", "A", "1", "", "", "", "", "", "5001", "0", "", "", "", "e1", "", "0",
                                 "", "8003#9000"};
  ASSERT_TRUE(Run(g_UserDb, SO_AddNewEmployeeInfo, person));
  person[0] = person[8] = "5002";
  ASSERT_TRUE(Run(g_UserDb, SO_AddNewEmployeeInfo, person));
  ASSERT_TRUE(Run(g_UserDb, SO_UpdateAllTime, {"5001", "t1", "t2", "t3"}));
  ASSERT_TRUE(Run(g_UserDb, SO_UpdateAllTime, {"5002", "t1", "old", "t3"}));
  StartWindow();
  ReceivedPacket request;
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_GETCONTACTDATA, kWait, &request));
  EXPECT_EQ(request.body, std::string(kSelf) + "?4294967338?7" + Sep() + "8003#9000?5002?2" + Sep() + kPeer +
                              "?4294967373?7");
}

}  // namespace
