// Friends end to end: a friend whom a person adds is still his friend at
// his next sign-in; whoever agrees to a request lists the new friend at
// once; an agreement nobody asked for makes nobody a friend; a signature
// set in the own details is kept and reaches a friend. This process signs
// in as one person of the demo company; the others are group_peer_client
// processes that do what a person does and exit and sign in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/partner_responder.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace {

using startup_test::Utf8;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;
constexpr int64_t kWang = 1002;
constexpr int64_t kLi = 1003;
constexpr int64_t kLiu = 1004;

class FriendsEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // 刘强 keeps a friend group 同事 (made with 添加分组 before), or O'Brien组.
  void GiveLiuGroup(int64_t id, const char* name) {
    state_->ChangeData([id, name](companydata::CompanyData& data) {
      companydata::FriendGroup group;
      group.ownerId = kLiu;
      group.id = id;
      group.name = name;
      data.friendGroups.push_back(group);
    });
  }
  // The group the server's friend list of owner files person in; -1 for
  // none.
  int64_t ServerFriend(int64_t owner, int64_t person) {
    for (const companydata::Friend& f : state_->Data().friends)
      if (f.ownerId == owner && f.personId == person) return f.groupId;
    return -1;
  }
  // The notices that wait, taken out of the queue: kind and sender id of
  // each message.
  std::vector<std::pair<int, std::string>> TakeNotices() {
    std::vector<std::pair<int, std::string>> taken;
    MsgBoxManage* queue = wnd_->GetMsgBoxManage();
    while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = queue->GetAMsg()) {
      for (const auto& message : item->messages) taken.emplace_back(item->kind, message->senderId.str());
      queue->DelFromMsgQueue(item->symbol, item->kind);
    }
    return taken;
  }
  // 刘强 answers 李娜's friend request from its notice (the first hot key),
  // refusing it or agreeing in his first group.
  void AnswerRequest(bool agree) {
    std::pair<UINT, UINT> fetch;
    ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
    const CString key = CString(kAccount) + "?" + std::to_string(kLi).c_str();
    auto refused = [this] {
      for (const msgserver::ReceivedPacket& p : server_.Received())
        if (p.command == protocol::MSG_USER_FRIENDREFUSE && p.fromUserId == kLiu) return true;
      return false;
    };
    platform::ui::SetMessageBoxAnswerer(
        [agree](const platform::ui::MessageBoxRequest&) { return agree ? IDOK : IDCANCEL; });
    const bool answered = PumpUntil([&] {
      if (agree ? g_GroupInfoWnds.count(key) != 0 : refused()) return true;
      platform::ui::PressHotKey(fetch.first, fetch.second);
      return false;
    });
    platform::ui::SetMessageBoxAnswerer(nullptr);
    ASSERT_TRUE(answered);
    if (!agree) return;
    auto* window = dynamic_cast<DispGroupInfoWnd*>(g_GroupInfoWnds[key]);
    ASSERT_NE(window, nullptr);
    platform::ui::person::Click(window->GetSafeHwnd(), 40,
                                DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
    ClickItem(*window, IDOK);
  }
  // The status area's menu, 个人资料设置, the signature typed over the old
  // one and 确定, as a person sets his signature in his details.
  void SetSignatureInDetails(const std::string& signature) {
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* details = dynamic_cast<CBrimsolWnd*>(CWnd::FromHandle(hwnd));
      if (details == nullptr) return;
      ClickItem(*details, CBrimsolWnd::kSignatureEdit);
      platform::ui::person::Press('A', MOD_CONTROL);
      platform::ui::person::Type(signature);
      ClickItem(*details, IDOK);
    });
    wnd_->Invalidate(FALSE);
    wnd_->UpdateWindow();
    platform::ui::person::AnswerNextMenu("个人资料设置");
    const CPoint status = wnd_->GetStatusRect().CenterPoint();
    platform::ui::person::Click(wnd_->GetSafeHwnd(), status.x, status.y);
    platform::ui::SetModalHook(nullptr);
  }
};

// 刘强 adds 张伟 (whose friend he is already, so 张伟's client agrees at
// once): 加为好友 in the organisation tree, 同事, 确定. 张伟 is listed under
// 同事 then and after 刘强 signed in again.
TEST_F(FriendsEndToEndTest, AFriendAddedFromTheOrganisationTreeIsListedAgainAtTheNextSignIn) {
  GiveLiuGroup(2, "同事");
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "friends"), "friends ");
  EXPECT_EQ(Ask(liu, "addfriend\t张伟\t同事"), "asked 1");
  EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "friends") == "friends 同事:张伟"; })) << Ask(liu, "friends");
  StopPeer("4", kLiu);
  liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "friends"), "friends 同事:张伟");
  StopPeer("4", kLiu);
}

// 李娜 adds 刘强 from her organisation tree; he opens her request (the
// first hot key), agrees and picks O'Brien组: he lists her there at once,
// she lists him under the group she chose, and both are still listed so
// at their next sign-in. Her own add asks in the form with a verification
// message, the one a user who asks for verification reads.
TEST_F(FriendsEndToEndTest, WhoeverAgreesListsTheNewFriendAtOnce) {
  GiveLiuGroup(7, "O'Brien组");
  ASSERT_TRUE(SignIn("4"));
  PeerClient* li = StartPeer("3", kLi);
  EXPECT_EQ(Ask(li, "addfriend\t刘强\t我的好友"), "asked 1");
  const std::string sep = kFieldSeparator;
  std::string request;
  ASSERT_TRUE(PumpUntil([&] {
    for (const msgserver::ReceivedPacket& p : server_.Received())
      if (p.command == protocol::MSG_USER_FRIENDREQUEST && p.fromUserId == kLi) request = p.body;
    return !request.empty();
  }));
  EXPECT_EQ(request.substr(0, 1 + sep.size()), "1" + sep);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));  // her request's notice

  std::pair<UINT, UINT> fetch;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
  const CString key = CString(kAccount) + "?" + std::to_string(kLi).c_str();
  ASSERT_TRUE(PumpUntil([&] {
    if (g_GroupInfoWnds.count(key) != 0) return true;
    platform::ui::PressHotKey(fetch.first, fetch.second);  // the question is agreed (OK)
    return false;
  }));
  auto* window = dynamic_cast<DispGroupInfoWnd*>(g_GroupInfoWnds[key]);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->GetGroups().size(), 1u);
  platform::ui::person::Click(window->GetSafeHwnd(), 40,
                              DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
  ClickItem(*window, IDOK);

  const define_by_wmk::ItemInfo* row = wnd_->Panels().FriendList()->GetList().GetItem(kAccount, kLi);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->groupId, 7);
  ASSERT_NE(row->parent, nullptr);
  EXPECT_EQ(Utf8(row->parent->caption.str()).rfind("O'Brien组", 0), 0u) << Utf8(row->parent->caption.str());
  EXPECT_EQ(ServerFriend(kLiu, kLi), 7);
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "friends").find("我的好友:刘强") != std::string::npos; }))
      << Ask(li, "friends");
  StopPeer("3", kLi);
  li = StartPeer("3", kLi);
  EXPECT_NE(Ask(li, "friends").find("我的好友:刘强"), std::string::npos);
  StopPeer("3", kLi);
}

// 刘强 has no friend group when 李娜 asks him. He opens her request and
// agrees; the category window has no group to offer, and he closes it with
// 取消: her request's notice comes back. He opens it again, and while the
// window is open he adds the group 同学 in his friend list (right click,
// 添加分组, the name and Enter): the window lists it, he picks it and
// presses 确定. Each lists the other at once.
TEST_F(FriendsEndToEndTest, ARequestToAPersonWithNoGroupIsAgreedInAGroupAddedMeanwhile) {
  ASSERT_TRUE(SignIn("4"));
  PeerClient* li = StartPeer("3", kLi);
  EXPECT_EQ(Ask(li, "addfriend\t刘强\t我的好友"), "asked 1");
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));  // her request's notice

  std::pair<UINT, UINT> fetch;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
  const CString key = CString(kAccount) + "?" + std::to_string(kLi).c_str();
  // Opens her notice (the first hot key; the question is agreed): the
  // category window for her.
  auto openRequest = [&] {
    DispGroupInfoWnd* window = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
      const auto open = g_GroupInfoWnds.find(key);
      if (open != g_GroupInfoWnds.end()) window = dynamic_cast<DispGroupInfoWnd*>(open->second);
      if (window != nullptr) return true;
      platform::ui::PressHotKey(fetch.first, fetch.second);
      return false;
    }));
    return window;
  };
  DispGroupInfoWnd* window = openRequest();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->GetGroups().empty());
  ClickItem(*window, IDCANCEL);
  EXPECT_EQ(g_GroupInfoWnds.count(key), 0u);
  ASSERT_TRUE(wnd_->GetMsgBoxManage()->HasNoReadData());  // her request, to be answered later

  window = openRequest();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->GetGroups().empty());
  CUserFriendWnd* friends = wnd_->Panels().FriendList();
  ASSERT_NE(friends, nullptr);
  const PageTabs& pages = wnd_->Pages();
  const CPoint tab = pages.items[pages.friends].rect.CenterPoint();
  platform::ui::person::Click(wnd_->GetSafeHwnd(), tab.x, tab.y);
  CRect rows;
  friends->GetList().GetClientRect(&rows);
  platform::ui::person::AnswerNextMenu("添加分组");
  platform::ui::person::RightClick(friends->GetList().m_hWnd, rows.Width() / 2, rows.bottom - 10);
  platform::ui::person::Type("同学");
  platform::ui::person::Press(VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return window->GetGroups().size() == 1; }));
  EXPECT_EQ(Utf8(window->GetGroups().front().name.str()), "同学");
  platform::ui::person::Click(window->GetSafeHwnd(), 40,
                              DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
  ClickItem(*window, IDOK);

  const define_by_wmk::ItemInfo* row = friends->GetList().GetItem(kAccount, kLi);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->parent, nullptr);
  EXPECT_EQ(Utf8(row->parent->caption.str()).rfind("同学", 0), 0u) << Utf8(row->parent->caption.str());
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "friends").find("我的好友:刘强") != std::string::npos; }))
      << Ask(li, "friends");
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->HasNoReadData());
  StopPeer("3", kLi);
}

// 李娜 asks 刘强 to be her friend, then quits and signs in again, as people
// do while a request waits. He refuses: she is told. She asks again and
// signs in again; he agrees: she is told, and lists him at once in the
// group she chose. Her client keeps what she asked with her own data.
TEST_F(FriendsEndToEndTest, AnAnswerReachesTheAskerAfterSheSignedInAgain) {
  GiveLiuGroup(7, "O'Brien组");
  ASSERT_TRUE(SignIn("4"));
  PeerClient* li = StartPeer("3", kLi);
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    EXPECT_EQ(Ask(li, "addfriend\t刘强\t我的好友"), "asked 1");
    ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));
    StopPeer("3", kLi);
    li = StartPeer("3", kLi);
    AnswerRequest(agree);
    const std::string told = agree ? "8:刘强同意添加你为好友" : "9:刘强拒绝添加你为好友";
    std::string took;
    EXPECT_TRUE(PumpUntil([&] { return (took += Ask(li, "takenotices")).find(told) != std::string::npos; })) << took;
  }
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "friends").find("我的好友:刘强") != std::string::npos; }))
      << Ask(li, "friends");
  StopPeer("3", kLi);
}

// 李娜 asks 刘强 and quits; he refuses while she is away. She asks again and
// quits; he agrees while she is away. Each answer comes with her next
// sign-in, in her offline messages: she is told, and lists him in the group
// she chose.
TEST_F(FriendsEndToEndTest, AnAnswerReachesTheAskerWhoWasAway) {
  GiveLiuGroup(7, "O'Brien组");
  ASSERT_TRUE(SignIn("4"));
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    PeerClient* li = StartPeer("3", kLi);
    EXPECT_EQ(Ask(li, "addfriend\t刘强\t我的好友"), "asked 1");
    ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));
    StopPeer("3", kLi);
    const size_t kept = state_->QueuedMessages(kLi);
    AnswerRequest(agree);
    ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLi) > kept; }));
    li = StartPeer("3", kLi);
    const std::string told = agree ? "8:刘强同意添加你为好友" : "9:刘强拒绝添加你为好友";
    std::string took;
    EXPECT_TRUE(PumpUntil([&] { return (took += Ask(li, "takenotices")).find(told) != std::string::npos; })) << took;
    // The answer ended her ask.
    EXPECT_EQ(Ask(li, "asks"), "asks ");
    if (agree) {
      EXPECT_NE(Ask(li, "friends").find("我的好友:刘强"), std::string::npos) << Ask(li, "friends");
    }
    StopPeer("3", kLi);
  }
}

// 李娜 keeps two program folders, as on two machines. At desk B she asks
// 王芳 to be her friend; at desk A she asks 刘强, then quits. He refuses
// while she is away, and she signs in at desk B next, whose store holds
// no ask to him: she is told all the same, under his name, and nothing
// else changes there: her ask to 王芳 waits on, and 刘强 is no friend.
TEST_F(FriendsEndToEndTest, ARefusalThatComesWhileTheAskerIsAwayIsToldAtAnotherDesk) {
  ASSERT_TRUE(SignIn("4"));
  PeerClient* deskB = StartPeerAt("3b", "3", kLi);
  EXPECT_EQ(Ask(deskB, "addfriend\t王芳\t我的好友"), "asked 1");
  const std::string asksAtB = Ask(deskB, "asks");
  EXPECT_EQ(asksAtB, std::string("asks 1:") + kAccount + "?" + std::to_string(kWang) + "?");
  StopPeer("3b", kLi);

  PeerClient* deskA = StartPeer("3", kLi);
  EXPECT_EQ(Ask(deskA, "addfriend\t刘强\t我的好友"), "asked 1");
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));
  StopPeer("3", kLi);
  const size_t kept = state_->QueuedMessages(kLi);
  AnswerRequest(false);
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLi) > kept; }));

  deskB = StartPeerAt("3b", "3", kLi);
  std::string took;
  EXPECT_TRUE(PumpUntil([&] {
    return (took += Ask(deskB, "takenotices")).find("9:刘强拒绝添加你为好友") != std::string::npos;
  })) << took;
  EXPECT_EQ(Ask(deskB, "asks"), asksAtB);
  EXPECT_EQ(Ask(deskB, "friends").find("刘强"), std::string::npos) << Ask(deskB, "friends");
  StopPeer("3b", kLi);
}

// 刘强 asks 李娜 to be his friend; on her desktop, which has no tray, the
// request pops up. She quits without answering and starts again: it pops
// up again, and she agrees from it in 我的好友. Each lists the other, and
// after another restart nothing waits for her answer.
TEST_F(FriendsEndToEndTest, ARequestLeftUnansweredPopsUpAgainAtTheNextSignIn) {
  GiveLiuGroup(2, "同事");
  const std::vector<std::string> trayless = {"PEER_WITHOUT_TRAY=1"};
  PeerClient* liu = StartPeer("4", kLiu);
  PeerClient* li = StartPeer("3", kLi, trayless);
  EXPECT_EQ(Ask(liu, "addfriend\t李娜\t同事"), "asked 1");
  const std::string request = "7:刘强请求添加你为好友";
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "popup").find(request) != std::string::npos; })) << Ask(li, "popup");
  StopPeer("3", kLi);

  li = StartPeer("3", kLi, trayless);
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "popup").rfind("popup 1 " + request, 0) == 0; })) << Ask(li, "popup");
  EXPECT_EQ(Ask(li, "clickpopup\t7\tok\t我的好友"), "clickedpopup 1");
  EXPECT_TRUE(PumpUntil([&] { return Ask(li, "friends").find("我的好友:刘强") != std::string::npos; }))
      << Ask(li, "friends");
  EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "friends").find("同事:李娜") != std::string::npos; }))
      << Ask(liu, "friends");
  StopPeer("3", kLi);

  li = StartPeer("3", kLi, trayless);
  EXPECT_EQ(Ask(li, "popup"), "popup 0");
  EXPECT_EQ(Ask(li, "takenotices").find("刘强请求添加你为好友"), std::string::npos);
  StopPeer("3", kLi);
  StopPeer("4", kLiu);
}

// 张伟 asks 新源材料 (80003, company 3) to be a unit friend, then quits and
// signs in again. 胡斌 of 新源材料, on a link of his own, refuses: 张伟 is
// told. Asked again, after another sign-in, 胡斌 agrees: 张伟 is told, and
// the company friend the server adds next is listed.
TEST_F(FriendsEndToEndTest, AUnitFriendAnswerReachesTheAskerAfterHeSignedInAgain) {
  const std::string hu = "80003#1000";
  state_->ChangeData([](companydata::CompanyData& data) {
    companydata::Account account;
    account.boss = "80003";
    account.suffix = "#1000";
    account.employeeNo = "1";
    account.password = "demo";
    account.answer = "ok";
    account.businessLevel = 1;
    data.accounts.push_back(account);
  });
  VrtClient link;
  PacketCollector got;
  link.SetNotifyThread(&got);
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  const std::string sep = kFieldSeparator;
  auto gbk = [](const char* utf8) { return std::string(startup_test::G(utf8).GetString()); };
  SendPacket(link, protocol::MSG_USER_LOGIN, hu + sep + "1" + sep + "demo" + sep + "1" + sep, hu);
  ASSERT_TRUE(PumpUntil([&] {
    for (const CollectedPacket& p : got.Got())
      if (p.code == protocol::MSG_USER_RECENTCONTACTLIST) return true;
    return false;
  }));
  PeerClient* zhang = StartPeer("1", kZhang);
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    const size_t before = got.Count();
    EXPECT_EQ(Ask(zhang, "askunit\t80003\t3"), "askedunit 1");  // as 找企业 names it
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<CollectedPacket> all = got.Got();
      for (size_t i = before; i < all.size(); ++i)
        if (all[i].code == msgserver::kUnitFriendRequest && all[i].fromUserId == kZhang) return true;
      return false;
    }));
    StopPeer("1", kZhang);
    zhang = StartPeer("1", kZhang);
    const std::string answer = agree ? gbk("新源材料") + sep + gbk("胡斌") + sep + gbk("华信科技有限公司") + sep +
                                           gbk("新源材料") + sep + std::string(kAccount) + "?1" + sep + "2" + sep
                                     : gbk("新源材料") + sep + gbk("胡斌") + sep;
    ASSERT_TRUE(SendPacket(link, agree ? protocol::MSG_USER_UNITFRIENDAGREE : protocol::MSG_USER_UNITFRIENDREFUSE,
                           answer, hu, 3001, kAccount, kZhang));
    const std::string told = agree ? "同意添加你为单位好友" : "拒绝添加你为单位好友";
    std::string took;
    EXPECT_TRUE(PumpUntil([&] { return (took += Ask(zhang, "takenotices")).find(told) != std::string::npos; }))
        << took;
  }
  EXPECT_TRUE(PumpUntil([&] { return Ask(zhang, "companyfriends").find("80003") != std::string::npos; }))
      << Ask(zhang, "companyfriends");
  StopPeer("1", kZhang);
  link.Close();
}

// 刘强 sends 李娜 a friend request that names him 王芳, of another company
// and with another signature: her notice names him 刘强, and her store
// keeps him as the directory knows him.
TEST_F(FriendsEndToEndTest, AFriendRequestNamesItsSenderNotTheNameItGives) {
  ASSERT_TRUE(SignIn("3"));
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "forgeask\t" + std::string(kAccount) + "\t" + std::to_string(kLi) + "\t王芳"), "forged 1");
  std::unique_ptr<define_by_wmk::MsgItemInfo> notice;
  ASSERT_TRUE(PumpUntil([&] { return (notice = wnd_->GetMsgBoxManage()->GetAMsg()) != nullptr; }));
  ASSERT_FALSE(notice->messages.empty());
  EXPECT_EQ(Utf8(notice->messages.front()->message.str()).rfind("刘强", 0), 0u)
      << Utf8(notice->messages.front()->message.str());
  ManageDb db(g_UserDb);
  std::vector<CString> args = {kAccount, std::to_string(kLiu).c_str()};
  ASSERT_TRUE(db.ExeOrders(SO_GetUserNameA, &args));
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  ASSERT_TRUE(rows != nullptr && !rows->empty());
  EXPECT_EQ(Utf8(rows->front()[0].str()), "刘强");
  StopPeer("4", kLiu);
}

// 刘强 sends 李娜 a friend agreement she never asked for, then asks her as
// anyone may: her notice of his request comes, and nothing made him her
// friend, in her client or on the server.
TEST_F(FriendsEndToEndTest, AnAgreementNobodyAskedForMakesNobodyAFriend) {
  GiveLiuGroup(7, "O'Brien组");
  ASSERT_TRUE(SignIn("3"));
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "forgeagree\t" + std::string(kAccount) + "\t" + std::to_string(kLi)), "forged 1");
  EXPECT_EQ(Ask(liu, "addfriend\t李娜\tO'Brien组"), "asked 1");
  const std::pair<int, std::string> asked(7, std::to_string(kLiu));
  const std::pair<int, std::string> agreed(8, std::to_string(kLiu));
  std::vector<std::pair<int, std::string>> notices;
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& notice : TakeNotices()) notices.push_back(notice);
    return std::find(notices.begin(), notices.end(), asked) != notices.end();
  }));
  EXPECT_EQ(std::find(notices.begin(), notices.end(), agreed), notices.end());
  EXPECT_FALSE(CMainWnd::IsFriend(kAccount, std::to_string(kLiu).c_str()));
  EXPECT_TRUE(CMainWnd::IsNotPersonFriend(kAccount, std::to_string(kLiu).c_str()));
  EXPECT_EQ(ServerFriend(kLi, kLiu), -1);
  EXPECT_EQ(ServerFriend(kLiu, kLi), -1);
  StopPeer("4", kLiu);
}

// 李娜 sets her signature in 个人资料设置: her header shows it, the server
// and her store keep it (what her next sign-in shows). Her friend 张伟 sees
// it in his row of her and in her details: when he signs in, at once while
// he is signed in, and at his next sign-in after she changed it again.
TEST_F(FriendsEndToEndTest, ASignatureSetInTheOwnDetailsIsKeptAndReachesAFriend) {
  ASSERT_TRUE(SignIn("3"));
  auto serverSignature = [this] {
    const companydata::Person* li = state_->Data().FindPerson(kLi);
    return li != nullptr ? li->signature : std::string();
  };
  SetSignatureInDetails("旧签名");
  EXPECT_EQ(Utf8(wnd_->GetOwnSignature().str()), "旧签名");
  EXPECT_TRUE(PumpUntil([&] { return serverSignature() == "旧签名"; })) << serverSignature();
  {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {std::to_string(kLi).c_str(), kAccount};
    ASSERT_TRUE(db.ExeOrders(SO_GetUserLogoSignature, &args));
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    ASSERT_TRUE(rows != nullptr && !rows->empty() && rows->front().size() > 1);
    EXPECT_EQ(Utf8(rows->front()[1].str()), "旧签名");
  }

  PeerClient* zhang = StartPeer("1", kZhang);
  auto seen = [&](const std::string& signature) {
    return PumpUntil([&] { return Ask(zhang, "friendsig\t李娜") == "friendsig " + signature + "|" + signature; });
  };
  EXPECT_TRUE(seen("旧签名")) << Ask(zhang, "friendsig\t李娜");
  SetSignatureInDetails("O'Brien签名");
  EXPECT_TRUE(seen("O'Brien签名")) << Ask(zhang, "friendsig\t李娜");
  StopPeer("1", kZhang);
  SetSignatureInDetails("李娜签名二");
  EXPECT_TRUE(PumpUntil([&] { return serverSignature() == "李娜签名二"; })) << serverSignature();
  zhang = StartPeer("1", kZhang);
  EXPECT_TRUE(seen("李娜签名二")) << Ask(zhang, "friendsig\t李娜");
  StopPeer("1", kZhang);
}

}  // namespace
