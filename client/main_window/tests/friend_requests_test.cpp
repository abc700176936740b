// Friend requests in the main window, with the server and the other user
// played by the test: asking (with and without a verification message),
// being asked (a notice that is refused or agreed through the category
// window), the agreement filing the new friend in the store, the list and
// the panel, a request from someone already a friend agreed at once, the
// friend limit, and hostile or malformed pushes that change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/main_window/tray_icon.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "protocol/msg_packet.h"
#include "client/session/login/login_session.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

// The other user. A packet header carries 32 bits of a sender's id, so a
// stranger's id is known as it came: one below 2^31 here.
constexpr char kAsker[] = "8002#9000";
constexpr LONGLONG kAskerId = 1077;

// The main window with its friend list page only.
class FriendsWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    ZqBaseDlg::OnInitDialog();
    AddFriendPage();
    return TRUE;
  }
};

// The receive-dispatch thread of the main link, for the friend codes: it
// calls the main window's handlers as the login dialog's thread does.
class DispatchThread : public CWinThread {
 public:
  explicit DispatchThread(CMainWnd& wnd) : wnd_(wnd) {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~DispatchThread() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    ::WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    if (packet == nullptr || msg->lParam != 0) return TRUE;
    const WORD code = static_cast<WORD>(msg->message - WM_USER);
    CString body(packet->GetBuffer());
    CString account = packet->GetFromAccount();
    __int64 id = user_id::FromHeader(packet->GetFromUserId());
    const bool own = account == g_SelfInfo.account && user_id::Same(id, g_SelfInfo.userId);
    if (code == MSG_USER_FRIENDREQUESTACK || (code == MSG_USER_FRIENDREQUEST && own)) wnd_.OnFriendRequestAck(code);
    else if (code == MSG_USER_FRIENDREQUEST) wnd_.OnFriendRequest(body, account, id, 0);
    else if (code == MSG_USER_FRIENDAGREE) wnd_.OnFriendAgreed(body, account, id, 0);
    else if (code == MSG_USER_FRIENDREFUSE) wnd_.OnFriendRefused(body, account, id, 0);
    else if (code == MSG_USER_DELFRIEND) wnd_.OnSyncOpResult(body, account, id, code);
    else if (code == MSG_USER_UNITFRIENDREFUSE) wnd_.OnUnitFriendRefused(body, account, id, 0);
    else if (code == MSG_USER_UNITFRIENDAGREE) wnd_.OnUnitFriendAgreed(body, account, id, 0);
    else if (code == MSG_USER_UNITFRIENDRESULT) wnd_.OnAddUnitFriendAnswer(body, account, id);
    else if (code == MSG_USER_CONTACTREQ2408) wnd_.OnUnitFriendRequest(body, account, id, 0);
    else if (code == MSG_USER_CONTACTANSWER2409) wnd_.OnContactOpAnswer(body, 1, code);
    else if (code == MSG_USER_DELPARTNER) wnd_.OnPartnerRemovedMe(body, account, id, 0);
    else if (code == MSG_USER_ADDUNITFRIEND) {
      CString to = packet->GetToAccount();
      __int64 toId = user_id::FromHeader(packet->GetToUserId());
      wnd_.OnUnitFriendAdded(body, account, id, to, toId);
    }
    return TRUE;
  }

 private:
  CMainWnd& wnd_;
};

class FriendRequestsTest : public MainWndFixture {
 protected:
  // Opens the first queued notice, the asker's request: the category
  // window it opens for him (null: none).
  DispGroupInfoWnd* OpenRequestNotice() {
    std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
    wnd_->OpenMsgItem(item.get());
    const auto found = g_GroupInfoWnds.find(CString(kAsker) + "?" + std::to_string(kAskerId).c_str());
    return found == g_GroupInfoWnds.end() ? nullptr : static_cast<DispGroupInfoWnd*>(found->second);
  }

  void SetUp() override {
    MainWndFixture::SetUp();
    g_SelfInfo.friendVerification = 0;
    g_SelfInfo.editionSuffix = "#9000";
    g_SelfInfo.status = 1;
    for (auto [id, name] : {std::pair<LONGLONG, const char*>{1, "常用联系人"}, {2, "同事"}}) {
      auto* g = new define_by_wmk::UserGroupInfo;
      g->groupId = id;
      g->name = G(name);
      g_FriendGroups.push_back(g);
    }
    wnd_ = std::make_unique<FriendsWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    dispatch_ = std::make_unique<DispatchThread>(*wnd_);
    main_link_.SetNotifyThread(dispatch_.get());
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(wnd_->GetSecondaryClient()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(2, kWait));
    wnd_->SetMainClient(&main_link_);
    platform::settings::SetTimeoutMs("main_wnd_request", 3000);
  }
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    ShowGroupInfoWnd::FreeAll();
    g_GroupInfoWnds.clear();
    main_link_.Close();
    dispatch_.reset();
    EndWindow(*wnd_);
    wnd_.reset();
    FreeLoginData();  // the lists the tests filled, unit-friend contacts among them
    g_ParamLimits.clear();
    MainWndFixture::TearDown();
  }

  // What the peer sends: a packet from him (or from the user himself, an
  // echo) to the user.
  void PushFromPeer(WORD code, const std::string& body, bool fromSelf = false) {
    Reply packet(code, body);
    packet.fromAccount = fromSelf ? kSelf : kAsker;
    packet.fromUserId = user_id::ToHeader(fromSelf ? kSelfId : kAskerId);
    packet.toAccount = kSelf;
    packet.toUserId = user_id::ToHeader(kSelfId);
    server_.Push(1, packet);
  }

  // The request as the user receives it (own verification flag 0: 14 fields).
  static std::string ReceivedRequest(const std::string& companyId = "9", const std::string& departmentId = "11") {
    const std::string s = Sep();
    return "0" + s + "2" + s + "1" + s + GS("张三") + s + GS("李四") + s + companyId + s + GS("演示公司") + s +
           GS("演示") + s + "12" + s + "1" + s + GS("签名") + s + GS("男") + s + departmentId + s + GS("研发部") + s;
  }
  // His agreement (the 15-field form), which says the user filed him in
  // category `claimed` (field 6).
  static std::string Agreement(const std::string& companyId = "9", const std::string& departmentId = "11",
                               const std::string& claimed = "2") {
    const std::string s = Sep();
    return "0" + s + "1" + s + "1" + s + GS("张三") + s + GS("李四") + s + claimed + s + "1" + s + GS("签名") + s +
           GS("演示公司") + s + GS("男") + s + departmentId + s + GS("研发部") + s + "12" + s + companyId + s +
           GS("演示") + s;
  }
  static std::string GS(const char* utf8) { return std::string(G(utf8).GetString()); }

  // The user asks the peer to be his friend, filing him in `category`
  // (with a message: sent without a wait).
  void AskPeer(const char* category) {
    const std::string s = Sep();
    CString window = CString("1") + s.c_str() + G("李四") + s.c_str() + std::to_string(kAskerId).c_str() + s.c_str() +
                     category + s.c_str() + kAsker + s.c_str() + s.c_str() + G("你好") + s.c_str();
    ResultTexts sent;
    ASSERT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&sent)),
              0);
    ASSERT_EQ(sent, ResultTexts{"1"});
  }

  // The peer as the user's local store knows him already (a colleague, or
  // someone found before), with his company.
  static void StorePeer(const char* name, const char* signature) {
    ManageDb db(g_UserDb);
    std::vector<CString> person = {G("研发部"), "11", std::to_string(kAskerId).c_str(), G(name), G("男"), "", "", "",
                                   "", kAsker, "9", "12", G("东方物流"), G("东方")};
    ASSERT_TRUE(db.ExeOrders(SO_InsertSearchPer, &person));
    std::vector<CString> sign = {G(signature), kAsker, std::to_string(kAskerId).c_str()};
    ASSERT_TRUE(db.ExeOrders(SO_UpdateSignalText, &sign));
  }
  // His stored name and signature, "name|signature" (empty: not stored).
  static std::string StoredPeer() {
    const RecordSet rows = Rows("SELECT YGXM, YGGXQM FROM YGJBXX WHERE ID = 1077");
    if (rows.empty()) return std::string();
    return platform::text::GbkToUtf8(rows[0][0].str()) + "|" + platform::text::GbkToUtf8(rows[0][1].str());
  }
  // The text of the first notice that waits, taken out of the queue (empty
  // for none).
  std::string TakeNoticeText() {
    std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
    if (item == nullptr || item->messages.empty()) return std::string();
    wnd_->GetMsgBoxManage()->DelFromMsgQueue(item->symbol, item->kind);
    return platform::text::GbkToUtf8(item->messages.front()->message.str());
  }
  // The answers 2413 the window sends, each once it has handled a 2412.
  std::vector<std::string> PartnerRemovalAnswers() {
    std::vector<std::string> bodies;
    for (const ReceivedPacket& p : server_.Received()) {
      if (p.command == MSG_USER_DELPARTNERACK) bodies.push_back(p.body);
    }
    return bodies;
  }
  // Once this returns, the window has handled every packet pushed before:
  // a partner's removal from nobody's company, pushed after them, goes the
  // same threads in order, and its answer 2413 has come.
  void RoundTrip() {
    const size_t answered = PartnerRemovalAnswers().size();
    Reply probe(MSG_USER_DELPARTNER, "");
    probe.fromAccount = "8099#9000";
    probe.fromUserId = 99;
    probe.toAccount = kSelf;
    probe.toUserId = user_id::ToHeader(kSelfId);
    server_.Push(1, probe);
    ASSERT_TRUE(PumpUntil([&] { return PartnerRemovalAnswers().size() > answered; }));
  }

  bool NoticeQueued(int kind) {
    return PumpUntil(
        [&] {
          std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
          return item != nullptr && item->kind == kind;
        },
        5000);
  }

  VrtClient main_link_;
  std::unique_ptr<FriendsWnd> wnd_;
  std::unique_ptr<DispatchThread> dispatch_;
};

TEST_F(FriendRequestsTest, AskingWaitsForTheAcknowledgementUnlessAMessageGoesWithIt) {
  server_.Script().Answer(MSG_USER_FRIENDREQUEST, {Reply(MSG_USER_FRIENDREQUESTACK, "")});
  const std::string s = Sep();
  CString window = CString("0") + s.c_str() + G("李四") + s.c_str() + "1077" + s.c_str() + "2" + s.c_str() +
                   kAsker + s.c_str() + s.c_str();
  ResultTexts result;
  EXPECT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, ResultTexts{"1"});
  const ReceivedPacket sent = PacketsOf(MSG_USER_FRIENDREQUEST).front();
  EXPECT_EQ(sent.toAccount, kAsker);
  EXPECT_EQ(sent.toUserId, user_id::ToHeader(kAskerId));
  EXPECT_EQ(sent.body.substr(0, 10), "0" + s + "2" + s);  // field 1, the category
  // With a message: sent, no wait (nothing answers); the list says it went.
  server_.Script().Answer(MSG_USER_FRIENDREQUEST, std::vector<Reply>{});
  CString withMessage = CString("1") + s.c_str() + G("李四") + s.c_str() + "1077" + s.c_str() + "2" +
                        s.c_str() + kAsker + s.c_str() + s.c_str() + G("你好") + s.c_str();
  ResultTexts went;
  EXPECT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&withMessage),
                              reinterpret_cast<LPARAM>(&went)),
            0);
  EXPECT_EQ(went, ResultTexts{"1"});
  EXPECT_EQ(PacketsOf(MSG_USER_FRIENDREQUEST, 2).size(), 2u);
  // Without the main link nothing goes, and the caller hears it.
  wnd_->SetMainClient(nullptr);
  ResultTexts none;
  EXPECT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&withMessage),
                              reinterpret_cast<LPARAM>(&none)),
            -1);
  EXPECT_TRUE(none.empty());
}

// A request from someone who is a friend already is agreed at once, with no
// notice; the waiting list of a request the user is waiting on meanwhile is
// let go, so the acknowledgement that follows fills nothing.
TEST_F(FriendRequestsTest, ARequestFromAFriendIsAgreedAtOnceAndFillsNoWaitingList) {
  auto* known = new FriendInfo;
  known->personId = kAskerId;
  known->enterpriseNumber = kAsker;
  known->friendGroupId = 2;
  g_Friends.push_back(known);
  server_.Script().Answer(MSG_USER_FRIENDREQUEST, [](const ReceivedPacket&) {
    Reply fromFriend(MSG_USER_FRIENDREQUEST, ReceivedRequest());
    fromFriend.fromAccount = kAsker;
    fromFriend.fromUserId = kAskerId;
    return std::vector<Reply>{fromFriend, Reply(MSG_USER_FRIENDREQUESTACK, "", 300)};
  });
  const std::string s = Sep();
  CString window = CString("0") + s.c_str() + G("王五") + s.c_str() + "1088" + s.c_str() + "2" + s.c_str() +
                   "8003#9000" + s.c_str() + s.c_str();
  ResultTexts result;
  EXPECT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_TRUE(result.empty());
  const ReceivedPacket agreement = PacketsOf(MSG_USER_FRIENDAGREE).front();
  EXPECT_EQ(agreement.toAccount, kAsker);
  EXPECT_EQ(agreement.body.substr(0, 2 * s.size() + 2), "0" + s + "2" + s);  // his category
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
}

// A friend asks again and again while the user changes his state (as the
// presence menu does, and nothing else): each request is agreed on the
// receive thread, which reads the state under its lock (a ThreadSanitizer
// build reports the race otherwise), so each agreement carries a state the
// user was in.
TEST_F(FriendRequestsTest, AFriendsRequestsAreAgreedWhileTheUserChangesState) {
  auto* known = new FriendInfo;
  known->personId = kAskerId;
  known->enterpriseNumber = kAsker;
  known->friendGroupId = 2;
  g_Friends.push_back(known);
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  auto agreed = [this] {
    int n = 0;
    for (const ReceivedPacket& p : server_.Received()) n += p.command == MSG_USER_FRIENDAGREE ? 1 : 0;
    return n;
  };
  const DWORD start = ::GetTickCount();
  for (int i = 0; agreed() < kRequests && ::GetTickCount() - start < kWait; ++i) {
    SetOwnStatus(i % 2 == 0 ? define_by_wmk::kStatusBusy : define_by_wmk::kStatusOnline);
  }
  SetOwnStatus(define_by_wmk::kStatusOnline);
  const std::vector<ReceivedPacket> agreements = PacketsOf(MSG_USER_FRIENDAGREE, kRequests);
  ASSERT_EQ(agreements.size(), static_cast<size_t>(kRequests));
  const std::string s = Sep();
  for (const ReceivedPacket& agreement : agreements) {
    // Field 7 (no verification message): the state.
    size_t at = 0;
    for (int field = 1; field < 7; ++field) at = agreement.body.find(s, at) + s.size();
    const std::string state = agreement.body.substr(at, agreement.body.find(s, at) - at);
    EXPECT_TRUE(state == "1" || state == "2") << state;
  }
}

TEST_F(FriendRequestsTest, ARefusedRequestSendsItBackAsItCame) {
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  ASSERT_TRUE(NoticeQueued(7));
  // The requester is in the store at once.
  EXPECT_EQ(Rows("SELECT YGXM FROM YGJBXX WHERE ID = " + std::to_string(kAskerId)).size(), 1u);
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return 2; });
  std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
  wnd_->OpenMsgItem(item.get());
  const ReceivedPacket refusal = PacketsOf(MSG_USER_FRIENDREFUSE).front();
  EXPECT_EQ(refusal.body, ReceivedRequest());
  EXPECT_EQ(refusal.toAccount, kAsker);
  EXPECT_TRUE(g_Friends.empty());
}

TEST_F(FriendRequestsTest, AnAgreedRequestGoesThroughTheCategoryWindow) {
  server_.Script().Answer(MSG_USER_FRIENDAGREE, {Reply(MSG_USER_FRIENDREQUESTACK, "")});
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  ASSERT_TRUE(NoticeQueued(7));
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  DispGroupInfoWnd* window = OpenRequestNotice();
  ASSERT_NE(window, nullptr);
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  platform::gdi::SaveWindowTreePng(window->m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/friend_category.png");
  ASSERT_TRUE(window->SelectGroup(1));
  window->Confirm();
  const ReceivedPacket agreement = PacketsOf(MSG_USER_FRIENDAGREE).front();
  const std::string s = Sep();
  // 15 fields (no verification message): field 2 the chosen category,
  // field 6 the user's name as the asker wrote it, field 7 his category.
  EXPECT_EQ(agreement.body.substr(0, agreement.body.find(GS("张三"))), "0" + s + "1" + s + "1" + s + GS("李四") + s);
  EXPECT_NE(agreement.body.find(GS("张三") + s + "2" + s + "1" + s), std::string::npos);
  EXPECT_EQ(agreement.toUserId, user_id::ToHeader(kAskerId));
  // Acknowledged: the user has him in the group he chose at once.
  ASSERT_EQ(g_Friends.size(), 1u);
  EXPECT_EQ(g_Friends.front()->personId, kAskerId);
  EXPECT_EQ(g_Friends.front()->friendGroupId, 1);
  const define_by_wmk::ItemInfo* row = wnd_->Panels().FriendList()->GetList().GetItem(kAsker, kAskerId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->groupId, 1);
  EXPECT_EQ(Rows("SELECT YGHYFZID FROM YGHYXXB WHERE HYYGID = " + std::to_string(kAskerId)), (RecordSet{{"1"}}));
}

// An agreement the server never acknowledges (it had no such request)
// files nobody, and the category window says it failed; the request can
// still be answered.
TEST_F(FriendRequestsTest, AnAgreementTheServerDoesNotAcknowledgeFilesNobody) {
  platform::settings::SetTimeoutMs("main_wnd_request", 300);
  server_.Script().Answer(MSG_USER_FRIENDAGREE, std::vector<Reply>{});
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  ASSERT_TRUE(NoticeQueued(7));
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  DispGroupInfoWnd* window = OpenRequestNotice();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->SelectGroup(1));
  boxes.clear();
  window->Confirm();
  EXPECT_EQ(boxes, std::vector<std::string>{"添加好友失败"});
  EXPECT_TRUE(g_Friends.empty());
  EXPECT_EQ(Rows("SELECT * FROM YGHYXXB").size(), 0u);
  // The request is not lost: its notice is back, and answers as before.
  ASSERT_TRUE(NoticeQueued(7));
  EXPECT_EQ(std::string(wnd_->GetMsgBoxManage()->GetAMsg()->symbol.GetString()), ReceivedRequest());
  g_GroupInfoWnds.clear();
  EXPECT_NE(OpenRequestNotice(), nullptr);
}

// A request without a message (field 1 "0") is read in its own layout by
// a user who asks for messages too: the asker is stored under his name, and
// the agreement, in the 15-field form its field 1 names, files the user in
// the category the asker chose.
TEST_F(FriendRequestsTest, ARequestIsReadInTheLayoutItsFirstFieldNames) {
  g_SelfInfo.friendVerification = 1;
  server_.Script().Answer(MSG_USER_FRIENDAGREE, {Reply(MSG_USER_FRIENDREQUESTACK, "")});
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  ASSERT_TRUE(NoticeQueued(7));
  const RecordSet stored = Rows("SELECT YGXM FROM YGJBXX WHERE ID = " + std::to_string(kAskerId));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], G("李四"));
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  DispGroupInfoWnd* window = OpenRequestNotice();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->SelectGroup(1));
  window->Confirm();
  const std::string s = Sep();
  const ReceivedPacket agreement = PacketsOf(MSG_USER_FRIENDAGREE).front();
  EXPECT_EQ(agreement.body.substr(0, agreement.body.find(GS("张三") + s + "2" + s)),
            "0" + s + "1" + s + "1" + s + GS("李四") + s);
}

// The answer to the user's request files the new friend in the category he
// chose when asking, whatever the agreement says it is.
TEST_F(FriendRequestsTest, AnAgreementFilesTheNewFriendInTheCategoryTheUserChose) {
  StorePerson(std::to_string(kAskerId), "李四", kAsker);
  const std::string s = Sep();
  AskPeer("2");
  PushFromPeer(MSG_USER_FRIENDAGREE, Agreement("9", "11", "1"));
  ASSERT_TRUE(NoticeQueued(8));
  ASSERT_EQ(g_Friends.size(), 1u);
  EXPECT_EQ(g_Friends.front()->personId, kAskerId);
  EXPECT_EQ(g_Friends.front()->friendGroupId, 2);
  EXPECT_EQ(Rows("SELECT YGHYFZID FROM YGHYXXB WHERE HYYGID = " + std::to_string(kAskerId)).size(), 1u);
  CUserFriendWnd* panel = wnd_->Panels().FriendList();
  ASSERT_NE(panel, nullptr);
  const define_by_wmk::ItemInfo* row = panel->GetList().GetItem(kAsker, kAskerId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->groupId, 2);
  // A request from him now is agreed at once, in the category he is kept in.
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  const ReceivedPacket autoAgree = PacketsOf(MSG_USER_FRIENDAGREE).front();
  EXPECT_EQ(autoAgree.body.substr(0, 10), "0" + s + "2" + s);
  // And the category window does not add him twice.
  CString contact = CString(kAsker) + "?" + std::to_string(kAskerId).c_str() + "?" + G("李四");
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  wnd_->SendMessage(WM_ADD_CONTACT, reinterpret_cast<WPARAM>(&contact), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"该好友已经存在"});
}

TEST_F(FriendRequestsTest, AddingAContactStopsAtTheFriendLimit) {
  g_ParamLimits[g_PS_FN] = 1;
  auto* one = new FriendInfo;
  one->personId = 5;
  one->enterpriseNumber = "other";
  g_Friends.push_back(one);
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  CString contact = CString(kAsker) + "?1077?" + G("李四");
  wnd_->SendMessage(WM_ADD_CONTACT, reinterpret_cast<WPARAM>(&contact), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"好友数已达到上限!"});
  EXPECT_TRUE(g_GroupInfoWnds.empty());
  g_ParamLimits.erase(g_PS_FN);  // no entry: no limit
  wnd_->SendMessage(WM_ADD_CONTACT, reinterpret_cast<WPARAM>(&contact), 0);
  EXPECT_EQ(g_GroupInfoWnds.size(), 1u);
}

TEST_F(FriendRequestsTest, MalformedPushesChangeNothing) {
  // A request without the asker's name, an agreement with no fields, an
  // agreement into a category the user does not have (and without a
  // company), a late acknowledgement; requests and agreements whose company
  // id is no positive number within the 64-bit range, or whose department
  // id is neither one nor empty.
  // (The user asked him: only their form refuses the agreements.)
  AskPeer("2");
  PushFromPeer(MSG_USER_FRIENDREQUEST, "0" + Sep());
  PushFromPeer(MSG_USER_FRIENDAGREE, "");
  PushFromPeer(MSG_USER_FRIENDREQUESTACK, "");
  const std::string s = Sep();
  StorePerson(std::to_string(kAskerId), "李四", kAsker);
  const std::string organisation =
      "SELECT 'd', BMID, BOSSID FROM BMBMB UNION ALL SELECT 'c', BOSSH, BOSSID FROM DWJBXXB "
      "UNION ALL SELECT 'p', ID, SSBOSSh FROM YGJBXX UNION ALL SELECT 'a', YGID, BMID FROM YGDLZHB ORDER BY 1, 2, 3";
  const RecordSet stored = Rows(organisation);
  PushFromPeer(MSG_USER_FRIENDAGREE, "0" + s + "1" + s + "1" + s + GS("张三") + s + GS("李四") + s + "999" + s);
  for (const char* noId : {"abc", "0", "-0", "-3", " 9", "99999999999999999999", "9223372036854775808"}) {
    PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest(noId, "11"));
    PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest("9", noId));
    PushFromPeer(MSG_USER_FRIENDAGREE, Agreement(noId, "11"));
    PushFromPeer(MSG_USER_FRIENDAGREE, Agreement("9", noId));
  }
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest("", "11"));
  PushFromPeer(MSG_USER_FRIENDAGREE, Agreement("", "11"));
  // A refusal, which stores nothing, comes after them all: its notice is
  // the first.
  PushFromPeer(MSG_USER_FRIENDREFUSE, ReceivedRequest());
  std::unique_ptr<define_by_wmk::MsgItemInfo> first;
  ASSERT_TRUE(PumpUntil([&] { return (first = wnd_->GetMsgBoxManage()->GetAMsg()) != nullptr; }));
  EXPECT_EQ(first->kind, 9);
  EXPECT_TRUE(g_Friends.empty());
  EXPECT_EQ(Rows("SELECT * FROM YGHYXXB").size(), 0u);
  EXPECT_EQ(Rows(organisation), stored);
  CUserFriendWnd* panel = wnd_->Panels().FriendList();
  EXPECT_EQ(panel->GetList().GetItem(kAsker, kAskerId), nullptr);
  // A request from someone without a department is taken.
  const std::string withoutDepartment = ReceivedRequest("9", "");
  PushFromPeer(MSG_USER_FRIENDREQUEST, withoutDepartment);
  EXPECT_TRUE(PumpUntil([&] {
    return static_cast<bool>(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(withoutDepartment.c_str(), 7));
  }));
}

// An agreement files a friend only as the answer to a request the user
// sent (and not refused), live or replayed; a replayed one also for a person
// the server's friend list already holds, who stays where it lists him.
TEST_F(FriendRequestsTest, AnAgreementNobodyAskedForFilesNobody) {
  StorePerson(std::to_string(kAskerId), "李四", kAsker);
  struct Case {
    const char* what;
    std::function<void()> before;
    int replay;
    LONGLONG filedIn;  // 0: not filed
  };
  auto listed = [] {
    auto* known = new FriendInfo;
    known->personId = kAskerId;
    known->enterpriseNumber = kAsker;
    known->friendGroupId = 1;
    g_Friends.push_back(known);
  };
  auto askOther = [this] {
    const std::string s = Sep();
    CString window = CString("1") + s.c_str() + G("王五") + s.c_str() + "1088" + s.c_str() + "2" + s.c_str() +
                     "8003#9000" + s.c_str() + s.c_str() + s.c_str();
    ResultTexts sent;
    wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&sent));
  };
  auto askedThenRefused = [this] {
    AskPeer("2");
    CString refusal = ReceivedRequest().c_str();
    CString account = kAsker;
    __int64 id = kAskerId;
    wnd_->OnFriendRefused(refusal, account, id, 0);
  };
  const std::vector<Case> cases = {
      {"nobody asked", [] {}, 0, 0},
      {"another person was asked", askOther, 0, 0},
      {"he refused first", askedThenRefused, 0, 0},
      {"replayed, nobody asked", [] {}, 1, 0},
      {"replayed, the server lists him", listed, 1, 1},
      {"replayed, asked in this run", [this] { AskPeer("2"); }, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      SectionGuard hold(g_ContactListsLock);
      for (FriendInfo* f : g_Friends) delete f;
      g_Friends.clear();
    }
    CString body = Agreement().c_str();
    auto notices = [&] {
      LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(body, 8);
      return item ? item->messages.size() : 0u;
    };
    const size_t before = notices();
    c.before();
    CString account = kAsker;
    __int64 id = kAskerId;
    wnd_->OnFriendAgreed(body, account, id, c.replay);
    LONGLONG filedIn = 0;
    size_t records = 0;
    for (const FriendInfo* f : g_Friends) {
      if (f->personId != kAskerId) continue;
      filedIn = f->friendGroupId;
      ++records;
    }
    EXPECT_EQ(filedIn, c.filedIn);
    EXPECT_LE(records, 1u);
    EXPECT_EQ(notices(), before + (c.filedIn != 0 ? 1 : 0));
  }
}

TEST_F(FriendRequestsTest, DeletingAFriendNamesHimWholeAndNeedsTheMainLink) {
  server_.Script().Answer(MSG_USER_DELFRIEND, {Reply(MSG_USER_DELFRIEND, Table({{"0"}}))});
  const std::string s = Sep();
  CString payload = (std::string(kPeer) + s + std::to_string(kPeerId) + s + "2" + s).c_str();
  ResultTexts result;
  EXPECT_EQ(wnd_->SendMessage(WM_FRIEND_DELETE, reinterpret_cast<WPARAM>(&payload), reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, ResultTexts{"0"});
  const ReceivedPacket sent = PacketsOf(MSG_USER_DELFRIEND).front();
  EXPECT_EQ(sent.toAccount, kPeer);
  EXPECT_EQ(sent.toUserId, user_id::ToHeader(kPeerId));
  EXPECT_EQ(sent.body, std::string(payload.GetString()));  // the whole id in the text
  // No list, or no main link: -1 and nothing sent.
  EXPECT_EQ(wnd_->SendMessage(WM_FRIEND_DELETE, reinterpret_cast<WPARAM>(&payload), 0), -1);
  wnd_->SetMainClient(nullptr);
  ResultTexts none;
  EXPECT_EQ(wnd_->SendMessage(WM_FRIEND_DELETE, reinterpret_cast<WPARAM>(&payload), reinterpret_cast<LPARAM>(&none)),
            -1);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(PacketsOf(MSG_USER_DELFRIEND).size(), 1u);
}

// ---- unit friends ----------------------------------------------------------------

std::string Fields(const std::vector<std::string>& utf8) {
  std::string text;
  for (const std::string& field : utf8) text += std::string(G(field.c_str()).GetString()) + Sep();
  return text;
}

TEST_F(FriendRequestsTest, AnAddedUnitFriendBindsItsContactsAndAsksForTheirData) {
  // Part A, the row separator, part B with two contact persons, and with
  // persons whose id is no positive number within the 64-bit range, who
  // are left out.
  const std::string partA = Fields({"演示公司", "张三", "90001#9000", "", "7", "", "", "55", "7", "9", "东方物流",
                                    "签名", "", "300"});
  std::vector<std::vector<std::string>> contacts = {{"2001", "", "", "", "1", "马超", "准时", "1"},
                                                    {"2002", "", "", "", "2", "朱红", "", "5"}};
  for (const char* noId : {"abc", "0", "-0", "-3", "99999999999999999999", "9223372036854775808"}) {
    contacts.push_back({noId, "", "", "", "3", "幻影", "", "1"});
  }
  AgreeToUnitFriend(*wnd_, "90001#9000?77");
  PushFromPeer(MSG_USER_ADDUNITFRIEND, partA + kRowSeparator + Table(contacts), true);
  ASSERT_TRUE(NoticeQueued(5));
  EXPECT_EQ(Rows("SELECT SWHBYGID, DWHYID FROM SWHBLXRXXB ORDER BY SWHBYGID"),
            (RecordSet{{"2001", "300"}, {"2002", "300"}}));
  EXPECT_EQ(Rows("SELECT ID FROM YGJBXX WHERE ID NOT IN (2001, 2002)"), RecordSet{});
  {
    SectionGuard hold(g_ContactListsLock);
    ASSERT_NE(g_PartnerContacts["90001#9000"], nullptr);
    EXPECT_EQ(g_PartnerContacts["90001#9000"]->size(), 2u);
  }
  const ReceivedPacket ask = PacketsOf(MSG_USER_GETCONTACTDATA).front();
  EXPECT_NE(ask.body.find("2001"), std::string::npos);
  EXPECT_NE(ask.body.find("2002"), std::string::npos);
  std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
  EXPECT_EQ(platform::text::GbkToUtf8(std::string(item->messages.front()->message.GetString())),
            "添加单位好友[东方物流]成功!");
}

TEST_F(FriendRequestsTest, AUnitFriendPayloadThatNamesNoCompanyAddsNothing) {
  // The echo without a row separator, a push without a sender account, a
  // company that is a company friend already, and (below) companies whose
  // ids are no ids.
  PushFromPeer(MSG_USER_ADDUNITFRIEND, Fields({"演示公司", "张三", "90001#9000"}), true);
  Reply anonymous(MSG_USER_ADDUNITFRIEND, Fields({"东方物流", "马超"}));
  anonymous.toAccount = kSelf;
  anonymous.toUserId = user_id::ToHeader(kSelfId);
  server_.Push(1, anonymous);
  auto* known = new CompanyFriendInfo;
  known->enterpriseNumber = kAsker;
  g_CompanyFriends.push_back(known);
  PushFromPeer(MSG_USER_ADDUNITFRIEND, Fields({"东方物流", "马超", "", "", "7"}));
  PumpUntil([] { return false; }, 500);
  g_CompanyFriends.clear();
  delete known;
  // A company, or its company friend, whose id is no positive number within
  // the 64-bit range: on the adding side fields 8 and 14, on the added side
  // fields 10 and 14.
  auto partA = [](const std::string& added, const std::string& adding, const std::string& relation) {
    return Fields({"演示公司", "张三", "90001#9000", "", "7", "", "", added, "7", adding, "东方物流", "签名", "",
                   relation});
  };
  const std::string contact = Table({{"2001", "", "", "", "1", "马超", "", "1"}});
  for (const std::string noId : {"abc", "", "0", "-0", "-3", "99999999999999999999", "9223372036854775808"}) {
    for (const std::string& body : {partA(noId, "9", "300") + kRowSeparator + contact,
                                    partA("55", "9", noId) + kRowSeparator + contact}) {
      CString text = body.c_str();
      CString self = kSelf;
      __int64 selfId = kSelfId;
      wnd_->OnUnitFriendAdded(text, self, selfId, self, selfId);
    }
    for (const std::string& body : {partA("55", noId, "300"), partA("55", "9", noId)}) {
      CString text = body.c_str();
      CString asker = kAsker;
      __int64 askerId = kAskerId;
      CString self = kSelf;
      __int64 selfId = kSelfId;
      wnd_->OnUnitFriendAdded(text, asker, askerId, self, selfId);
    }
  }
  EXPECT_TRUE(g_CompanyFriends.empty());
  EXPECT_EQ(g_PartnerContacts.count("90001#9000"), 0u);
  EXPECT_EQ(Rows("SELECT * FROM SWHBLXRXXB").size(), 0u);
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  for (const ReceivedPacket& p : server_.Received()) EXPECT_NE(p.command, MSG_USER_GETCONTACTDATA);
}

// Without the business-partner panel (business level 0) the company friend
// a 2403 makes is still known: the same 2403 again binds, asks and shows
// nothing more, on either side.
TEST_F(FriendRequestsTest, ARepeatedUnitFriendAddedAddsNothingMoreWithoutThePartnerPanel) {
  auto partA = [](const char* company, const char* id) {
    return Fields({"演示公司", "张三", company, "", "7", "", "", id, "7", "9", "东方物流", "签名", "", "300"});
  };
  auto contact = [](const char* person) { return Table({{person, "", "", "", "1", "马超", "", "1"}}); };
  struct Case {
    const char* what;
    bool adding;
    const char* company;  // the company friend's account
    const char* key;      // its notice's
  };
  const Case cases[] = {
      {"the adding side's echo", true, "90001#9000", "90001#9000?55"},
      {"the added side", false, kAsker, "8002#9000?1077"},
  };
  AgreeToUnitFriend(*wnd_, "90001#9000?77");
  AskUnitFriend(*wnd_, kAsker);
  for (const Case& c : cases) {
    for (int time = 0; time < 2; ++time) {
      CString body = (c.adding ? partA(c.company, "55") + kRowSeparator + contact("2001") : partA("", "")).c_str();
      CString account = c.adding ? kSelf : kAsker;
      __int64 id = c.adding ? kSelfId : kAskerId;
      CString to = kSelf;
      __int64 toId = kSelfId;
      wnd_->OnUnitFriendAdded(body, account, id, to, toId);
    }
    size_t listed = 0;
    for (const CompanyFriendInfo* company : g_CompanyFriends) listed += company->enterpriseNumber == c.company;
    EXPECT_EQ(listed, 1u) << c.what;
    LockedMsgItem notice = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(c.key, 5);
    ASSERT_TRUE(notice) << c.what;
    EXPECT_EQ(notice->messages.size(), 1u) << c.what;
  }
  ASSERT_NE(g_PartnerContacts["90001#9000"], nullptr);
  EXPECT_EQ(g_PartnerContacts["90001#9000"]->size(), 1u);
  // Another company's echo comes last: the contact data was asked once for
  // the first, then for it.
  AgreeToUnitFriend(*wnd_, "90002#9000?78");
  CString other = (partA("90002#9000", "56") + kRowSeparator + contact("2002")).c_str();
  CString self = kSelf;
  __int64 selfId = kSelfId;
  wnd_->OnUnitFriendAdded(other, self, selfId, self, selfId);
  const std::vector<ReceivedPacket> asks = PacketsOf(MSG_USER_GETCONTACTDATA, 2);
  ASSERT_GE(asks.size(), 2u);
  EXPECT_NE(asks[0].body.find("2001"), std::string::npos);
  EXPECT_NE(asks[1].body.find("2002"), std::string::npos);
}

// Without the business-partner panel, a company friend whose person removes
// the user (2412) is no longer one: the same 2403 afterwards adds it again,
// on either side, binding its contacts and showing its notice once more.
TEST_F(FriendRequestsTest, AUnitFriendThatRemovedTheUserIsAddedAgainWithoutThePartnerPanel) {
  auto partA = [](const char* company) {
    return Fields({"演示公司", "张三", company, "", "7", "", "", "55", "7", "9", "东方物流", "签名", "", "300"});
  };
  struct Case {
    const char* what;
    bool adding;
    const char* company;  // the company friend's account
    LONGLONG remover;     // the person of it who removes the user
    const char* key;      // the notice's
    const char* ack;      // the 2413 answer: company id, remover
  };
  const Case cases[] = {
      {"the adding side's echo", true, "90001#9000", 2001, "90001#9000?55", "55"},
      {"the added side", false, kAsker, kAskerId, "8002#9000?1077", "9"},
  };
  // The answers 2413, which the window sends once it has handled a 2412.
  auto acks = [this] {
    std::vector<std::string> bodies;
    for (const ReceivedPacket& p : server_.Received()) {
      if (p.command == MSG_USER_DELPARTNERACK) bodies.push_back(p.body);
    }
    return bodies;
  };
  for (const Case& c : cases) {
    auto add = [&] {
      if (c.adding) {
        AgreeToUnitFriend(*wnd_, std::string(c.company) + "?77");
        const std::string contact = Table({{"2001", "", "", "", "1", "马超", "", "1"}});
        PushFromPeer(MSG_USER_ADDUNITFRIEND, partA(c.company) + kRowSeparator + contact, true);
      } else {
        AskUnitFriend(*wnd_, kAsker);
        PushFromPeer(MSG_USER_ADDUNITFRIEND, partA(""));
      }
    };
    auto notices = [&] {
      LockedMsgItem notice = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(c.key, 5);
      return notice ? notice->messages.size() : 0u;
    };
    add();
    ASSERT_TRUE(PumpUntil([&] { return notices() == 1; })) << c.what;
    Reply removed(MSG_USER_DELPARTNER, Fields({"东方物流", "马超"}));
    removed.fromAccount = c.company;
    removed.fromUserId = user_id::ToHeader(c.remover);
    removed.toAccount = kSelf;
    removed.toUserId = user_id::ToHeader(kSelfId);
    auto listed = [&] {
      SectionGuard hold(g_ContactListsLock);
      size_t n = 0;
      for (const CompanyFriendInfo* company : g_CompanyFriends) n += company->enterpriseNumber == c.company;
      return n;
    };
    // Someone of the company whom it does not bind removes nothing.
    Reply unbound = removed;
    unbound.fromUserId = user_id::ToHeader(7999);
    const size_t asked = acks().size();
    server_.Push(1, unbound);
    ASSERT_TRUE(PumpUntil([&] { return acks().size() > asked; })) << c.what;
    EXPECT_EQ(listed(), 1u) << c.what;
    const size_t answered = acks().size();
    server_.Push(1, removed);
    ASSERT_TRUE(PumpUntil([&] { return acks().size() > answered; })) << c.what;
    EXPECT_EQ(acks().back(), std::string(c.ack) + Sep() + std::to_string(c.remover) + Sep()) << c.what;
    add();
    EXPECT_TRUE(PumpUntil([&] { return notices() == 2; })) << c.what;
    EXPECT_EQ(listed(), 1u) << c.what;
  }
  // The adding side asked for its contact's data again.
  const std::vector<ReceivedPacket> asks = PacketsOf(MSG_USER_GETCONTACTDATA, 2);
  ASSERT_GE(asks.size(), 2u);
  EXPECT_NE(asks[1].body.find("2001"), std::string::npos);
}

// A server that relays anything: a 2403 files a company friend only for a
// request under way on the user's side (one he sent to that company, or,
// for the echo from his own account, one he agreed to). Nothing is filed,
// bound, asked or shown for the others, whoever the header names.
TEST_F(FriendRequestsTest, AUnitFriendIsFiledFromAPeersPacketOnlyForARequestUnderWay) {
  auto partA = [](const char* company) {
    return Fields({"演示公司", "张三", company, "", "7", "", "", "55", "7", "9", "东方物流", "签名", "", "300"});
  };
  const std::string contact = Table({{"2001", "", "", "", "1", "马超", "", "1"}});
  struct Case {
    const char* what;
    const char* asked;   // the company the user asked first, or null
    bool refused;        // and it refused
    const char* from;    // the header's account (its id: the user's for an echo)
    bool echo;
  };
  const Case cases[] = {
      {"a company the user never asked", nullptr, false, kAsker, false},
      {"another company than the one asked", "8003#9000", false, kAsker, false},
      {"a company that refused", kAsker, true, kAsker, false},
      {"an echo of nothing the user agreed to", nullptr, false, kSelf, true},
      {"an echo from another account with the user's id", nullptr, false, kPeer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asked != nullptr) AskUnitFriend(*wnd_, c.asked);
    if (c.refused) {
      PushFromPeer(MSG_USER_UNITFRIENDREFUSE, Fields({"东方物流", "马超"}));
      ASSERT_TRUE(NoticeQueued(6));
      wnd_->GetMsgBoxManage()->DelFromMsgQueue(wnd_->GetMsgBoxManage()->GetAMsg()->symbol, 6);
    }
    Reply added(MSG_USER_ADDUNITFRIEND, c.echo ? partA("90001#9000") + kRowSeparator + contact : partA(""));
    added.fromAccount = c.from;
    added.fromUserId = user_id::ToHeader(c.echo ? kSelfId : kAskerId);
    added.toAccount = kSelf;
    added.toUserId = user_id::ToHeader(kSelfId);
    server_.Push(1, added);
    RoundTrip();
    EXPECT_TRUE(g_CompanyFriends.empty());
    EXPECT_EQ(Rows("SELECT * FROM SWHBLXRXXB").size(), 0u);
    EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  }
  for (const ReceivedPacket& p : server_.Received()) EXPECT_NE(p.command, MSG_USER_GETCONTACTDATA);
  // The same packet for a request the user sent is filed.
  AskUnitFriend(*wnd_, kAsker);
  PushFromPeer(MSG_USER_ADDUNITFRIEND, partA(""));
  EXPECT_TRUE(NoticeQueued(5));
  EXPECT_EQ(g_CompanyFriends.size(), 1u);
}

// A company's unit-friend request, as the server passes it on (2408 from
// its asker), is a notice of kind 1: refused it answers 2407; agreed it
// opens the partner-group window, whose group goes out in 2404.
TEST_F(FriendRequestsTest, AUnitFriendRequestIsRefusedOrAgreedInThePartnerGroupWindow) {
  g_SelfInfo.companyName = G("演示公司");
  auto* group = new define_by_wmk::BusinessGroupInfo;
  group->flag = 2;
  group->name = G("合作单位");
  group->groupId = 12;
  g_BusinessGroups.push_back(group);
  server_.Script().Answer(MSG_USER_UNITFRIENDAGREE, {Reply(MSG_USER_UNITFRIENDRESULT, "300" + Sep())});
  for (const int answer : {2, IDOK}) {
    SCOPED_TRACE(answer);
    PushFromPeer(MSG_USER_CONTACTREQ2408, Fields({"东方物流", "马超", "55"}));
    ASSERT_TRUE(NoticeQueued(1));
    platform::ui::SetMessageBoxAnswerer([answer](const platform::ui::MessageBoxRequest&) { return answer; });
    std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
    EXPECT_EQ(item->messages.front()->message, G("东方物流下马超请求添加你为单位好友, 是否同意?"));
    wnd_->OpenMsgItem(item.get());
    if (answer == 2) {
      const ReceivedPacket refusal = PacketsOf(MSG_USER_UNITFRIENDREFUSE).front();
      EXPECT_EQ(refusal.body, Fields({"演示公司", "张三"}));
      EXPECT_EQ(refusal.toAccount, kAsker);
      EXPECT_EQ(refusal.toUserId, user_id::ToHeader(kAskerId));
      continue;
    }
    auto* window = dynamic_cast<DispGroupInfoWnd*>(CWnd::FromHandlePermanent(::GetForegroundWindow()));
    ASSERT_NE(window, nullptr);
    platform::ui::person::Click(window->GetSafeHwnd(), 40,
                                DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
    CWnd* ok = window->GetDlgItem(IDOK);
    ASSERT_NE(ok, nullptr);
    platform::ui::person::Click(ok->GetSafeHwnd(), 5, 5);
    const ReceivedPacket agreement = PacketsOf(MSG_USER_UNITFRIENDAGREE).front();
    EXPECT_EQ(agreement.body, Fields({"演示公司", "张三", "东方物流", "演示公司", std::string(kAsker) + "?55", "12"}));
    EXPECT_EQ(agreement.toUserId, user_id::ToHeader(kAskerId));
  }
  for (auto* g : g_BusinessGroups) delete g;
  g_BusinessGroups.clear();
}

// A unit-friend request whose partner-group window is closed with 取消 is
// not lost: its notice comes back, and agreed then, the agreement goes.
TEST_F(FriendRequestsTest, AUnitFriendRequestClosedWithoutAChoiceCanStillBeAnswered) {
  auto* group = new define_by_wmk::BusinessGroupInfo;
  group->flag = 2;
  group->name = G("合作单位");
  group->groupId = 12;
  g_BusinessGroups.push_back(group);
  server_.Script().Answer(MSG_USER_UNITFRIENDAGREE, {Reply(MSG_USER_UNITFRIENDRESULT, "300" + Sep())});
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  PushFromPeer(MSG_USER_CONTACTREQ2408, Fields({"东方物流", "马超", "55"}));
  auto openWindow = [this] {
    std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
    EXPECT_EQ(item->messages.front()->message, G("东方物流下马超请求添加你为单位好友, 是否同意?"));
    wnd_->OpenMsgItem(item.get());
    return dynamic_cast<DispGroupInfoWnd*>(CWnd::FromHandlePermanent(::GetForegroundWindow()));
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(NoticeQueued(1));
    DispGroupInfoWnd* window = openWindow();
    ASSERT_NE(window, nullptr);
    if (round == 0) {
      CWnd* cancel = window->GetDlgItem(IDCANCEL);
      ASSERT_NE(cancel, nullptr);
      platform::ui::person::Click(cancel->GetSafeHwnd(), 5, 5);
      continue;
    }
    platform::ui::person::Click(window->GetSafeHwnd(), 40,
                                DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
    CWnd* ok = window->GetDlgItem(IDOK);
    ASSERT_NE(ok, nullptr);
    platform::ui::person::Click(ok->GetSafeHwnd(), 5, 5);
  }
  EXPECT_EQ(PacketsOf(MSG_USER_UNITFRIENDAGREE).front().toUserId, user_id::ToHeader(kAskerId));
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  for (auto* g : g_BusinessGroups) delete g;
  g_BusinessGroups.clear();
}

// An agreement to a unit friend (live or replayed) is a notice; it flashes
// the tray only where the business-partner panel is.
TEST_F(FriendRequestsTest, AUnitFriendAgreementDoesNotFlashWithoutThePartnerPanel) {
  AskUnitFriend(*wnd_, kAsker);
  for (int replay : {0, 1}) {
    wnd_->KillTimer(TrayIcon::kFlashTimer);
    CString body = Fields({"东方物流", "马超"}).c_str();
    CString account = kAsker;
    __int64 id = kAskerId;
    wnd_->OnUnitFriendAgreed(body, account, id, replay);
    EXPECT_FALSE(wnd_->KillTimer(TrayIcon::kFlashTimer)) << replay;
    LockedMsgItem notice = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("8002#9000?1077", 5);
    ASSERT_TRUE(notice) << replay;
    EXPECT_EQ(notice->messages.back()->message, G("东方物流下马超同意添加你为单位好友"));
  }
}

// A company's answer to the user's unit-friend request becomes a notice;
// one to no request of his (live) shows nothing.
TEST_F(FriendRequestsTest, UnitFriendAnswersBecomeNotices) {
  const struct {
    WORD code;
    int kind;
    const char* text;
  } answers[] = {
      {MSG_USER_UNITFRIENDREFUSE, 6, "东方物流下马超拒绝添加你为单位好友"},
      {MSG_USER_UNITFRIENDAGREE, 5, "东方物流下马超同意添加你为单位好友"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.kind);
    PushFromPeer(answer.code, Fields({"东方物流", "马超"}));
    RoundTrip();
    EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
    AskUnitFriend(*wnd_, kAsker);
    PushFromPeer(answer.code, Fields({"东方物流", "马超"}));
    ASSERT_TRUE(NoticeQueued(answer.kind));
    EXPECT_EQ(TakeNoticeText(), answer.text);
  }
}

// A replayed unit-friend agreement may answer a request of an earlier run:
// it is shown for a company the sign-in's list holds as a company friend,
// and for no other.
TEST_F(FriendRequestsTest, AReplayedUnitFriendAgreementIsShownForACompanyFriendOnly) {
  CString body = Fields({"东方物流", "马超"}).c_str();
  CString account = kAsker;
  __int64 id = kAskerId;
  wnd_->OnUnitFriendAgreed(body, account, id, 1);
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  auto* company = new CompanyFriendInfo;
  company->enterpriseNumber = kAsker;
  company->companyId = 9;
  {
    SectionGuard hold(g_ContactListsLock);
    g_CompanyFriends.push_back(company);
  }
  wnd_->OnUnitFriendAgreed(body, account, id, 1);
  EXPECT_EQ(TakeNoticeText(), "东方物流下马超同意添加你为单位好友");
}

// Who a friend or unit-friend request or answer comes from is its header's
// sender. A person the local store knows is named as it knows him, with
// his company, whatever the body calls him, and nothing of his stored row
// changes; one it does not know yet is named and stored by the body, which
// the server fills from its directory.
TEST_F(FriendRequestsTest, APeerIsNamedAsTheStoreKnowsHimAndHisStoredRowIsKept) {
  auto renamed = [](std::string body) {
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"李四", "王芳"}, {"签名", "新签名"}}) {
      const std::string was = GS(from);
      body.replace(body.find(was), was.size(), GS(to));
    }
    return body;
  };
  // Not stored yet: his request's own fields.
  PushFromPeer(MSG_USER_FRIENDREQUEST, ReceivedRequest());
  ASSERT_TRUE(NoticeQueued(7));
  EXPECT_EQ(TakeNoticeText(), "李四添加你为好友");
  EXPECT_EQ(StoredPeer(), "李四|签名");
  // Stored: a request that calls him 王芳 with another signature.
  PushFromPeer(MSG_USER_FRIENDREQUEST, renamed(ReceivedRequest()));
  ASSERT_TRUE(NoticeQueued(7));
  EXPECT_EQ(TakeNoticeText(), "李四添加你为好友");
  EXPECT_EQ(StoredPeer(), "李四|签名");
  // His agreement to the user's request, calling him so too.
  AskPeer("2");
  PushFromPeer(MSG_USER_FRIENDAGREE, renamed(Agreement()));
  ASSERT_TRUE(NoticeQueued(8));
  EXPECT_EQ(TakeNoticeText(), "李四同意添加你为好友");
  EXPECT_EQ(StoredPeer(), "李四|签名");
  // His company's unit-friend request and answers, naming another company
  // and person.
  const std::string other = Fields({"假公司", "王芳", "55"});
  PushFromPeer(MSG_USER_CONTACTREQ2408, other);
  ASSERT_TRUE(NoticeQueued(1));
  EXPECT_EQ(TakeNoticeText(), "演示公司下李四请求添加你为单位好友, 是否同意?");
  AskUnitFriend(*wnd_, kAsker);
  PushFromPeer(MSG_USER_UNITFRIENDREFUSE, other);
  ASSERT_TRUE(NoticeQueued(6));
  EXPECT_EQ(TakeNoticeText(), "演示公司下李四拒绝添加你为单位好友");
}

// A friend refusal is shown only for a request the user sent, naming the
// refuser as the store knows him.
TEST_F(FriendRequestsTest, AFriendRefusalIsShownOnlyForARequestTheUserSent) {
  StorePeer("李四", "签名");
  std::string refusal = ReceivedRequest();
  const std::string told = GS("张三");  // field 4: the refuser as the asker named him
  refusal.replace(refusal.find(told), told.size(), GS("王芳"));
  PushFromPeer(MSG_USER_FRIENDREFUSE, refusal);
  RoundTrip();
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  AskPeer("2");
  PushFromPeer(MSG_USER_FRIENDREFUSE, refusal);
  ASSERT_TRUE(NoticeQueued(9));
  EXPECT_EQ(TakeNoticeText(), "李四拒绝添加你为好友");
  // Answered: a second refusal answers nothing.
  PushFromPeer(MSG_USER_FRIENDREFUSE, refusal);
  RoundTrip();
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
}

// A partner's removal of the user is shown only from a person of one of
// his company friends, named with the company as the lists and the store
// know them; anyone's is still answered (2413), as the server waits for it.
TEST_F(FriendRequestsTest, APartnersRemovalIsShownOnlyFromACompanyFriend) {
  StorePeer("李四", "签名");
  const size_t answered = PartnerRemovalAnswers().size();
  PushFromPeer(MSG_USER_DELPARTNER, Fields({"假公司", "王芳"}));
  ASSERT_TRUE(PumpUntil([&] { return PartnerRemovalAnswers().size() > answered; }));
  EXPECT_EQ(PartnerRemovalAnswers().back(), "");
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  auto* company = new CompanyFriendInfo;
  company->enterpriseNumber = kAsker;
  company->companyName = G("东方物流");
  company->companyId = 9;
  {
    SectionGuard hold(g_ContactListsLock);
    g_CompanyFriends.push_back(company);
  }
  PushFromPeer(MSG_USER_DELPARTNER, Fields({"假公司", "王芳"}));
  ASSERT_TRUE(NoticeQueued(30));
  EXPECT_EQ(TakeNoticeText(), "东方物流下李四将你删除");
}

TEST_F(FriendRequestsTest, AgreeingToAUnitFriendSendsTheOwnEmployeeNumberAndTakesTheLastAnswerField) {
  server_.Script().Answer(MSG_USER_UNITFRIENDAGREE, {Reply(MSG_USER_UNITFRIENDRESULT, Fields({"x", "ok"}))});
  g_SelfInfo.companyName = G("演示公司");
  CString window = Fields({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}).c_str();
  CString result = CString(kAsker) + "?1077";
  EXPECT_EQ(wnd_->SendMessage(WM_ADD_UNIT_FRIEND, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, "ok");
  const ReceivedPacket sent = PacketsOf(MSG_USER_UNITFRIENDAGREE).front();
  EXPECT_EQ(sent.body, Fields({"演示公司", "张三", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "7", "l"}));
  EXPECT_EQ(sent.toUserId, 1077);
}

}  // namespace
