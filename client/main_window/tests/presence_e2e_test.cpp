// Presence and calls across a lost link, end to end: 张伟 (employee 1)
// signs in through the login dialog and the real main window runs in this
// process, his links passing a relay (a cable that can be cut); 刘强
// (employee 4) is a group_peer_client process of his own. Every open
// window and every list shows what a freshly opened one would:
//   - after the server went and came back, the open 研发讨论组 windows on
//     both sides equal fresh ones, the returning user on line in the
//     other's window;
//   - a member whose link is lost (his client frozen) greys in the open
//     group window as in the colleague tree, and comes back on line;
//   - a partner's contact person who signs out and in changes his row in
//     the friend list and his company's count in the partner panel.
// And a call whose peer is gone, or whose link is lost, ends on both sides
// with a word, as a hang-up does.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/login/receive_dispatcher.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/call_window.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace {

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kLiu = 1004;
// 刘强 finds a silent link lost after 4 s and signs in again at once.
constexpr link_loss::Reconnect kLiuReconnect{.firstDelay = 300, .delayStep = 0, .quitPoll = 50, .reloginReply = 5000};

std::string Utf8(const CString& text) { return platform::text::GbkToUtf8(text.str()); }

class PresenceEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // A silent link is found lost after 4 s, here and at the server: the
  // transport reads its settings from the environment before any thread
  // runs.
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // 张伟 signs in again 2 s after 刘强 does.
    link_loss::ShortenReconnect({.firstDelay = 2000, .delayStep = 0, .quitPoll = 50, .reloginReply = 5000});
    relay_ = link_loss::StartRelay(server_.Port());
    ASSERT_NE(relay_, nullptr);
    options.loginPort = relay_->port();
  }
  void TearDown() override {
    for (auto& [employee, peer] : peers_) peer->Signal(SIGCONT);
    PeerProcessesTest::TearDown();
    relay_.reset();
  }

  PeerClient* StartLiu() { return StartPeer("4", kLiu, {link_loss::PeerTimeouts(kLiuReconnect)}); }

  // The server goes and comes back on its port, with what it knew; both
  // find their links lost meanwhile.
  void RestartServer(PeerClient* liu, const std::function<void()>& whileDown = nullptr) {
    const WORD port = server_.Port();
    const int losses = dlg_->Host().Receiver().MainLinkLossCount();
    server_.Stop();
    if (whileDown) whileDown();
    ASSERT_TRUE(PumpUntil([&] { return dlg_->Host().Receiver().MainLinkLossCount() > losses; }));
    ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "signedin") == "signedin 0"; })) << liu->Output();
    ASSERT_TRUE(PumpUntil([&] { return server_.Start("127.0.0.1", port); })) << "port " << port;
  }
  // Both signed in again, 张伟's lists all in.
  bool BothBack() {
    return PumpUntil([&] {
      return state_->MainLinkOf(1001) != 0 && state_->MainLinkOf(kLiu) != 0 && g_SelfInfo.signedIn &&
             !dlg_->Host().Receiver().IsReconnecting() && dlg_->Host().Receiver().Loaders().IsAllLoaded();
    });
  }

  // ---- 张伟's windows ----

  BaseEstrivel* GroupChat() {
    return dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", GBK("研发讨论组"), wnd_));
  }
  // A group window as it shows: "members/on line|id:state,..." by id (the
  // form group_peer_client answers).
  static std::string Shown(const BaseEstrivel& chat) {
    std::vector<std::string> members;
    for (const ChatGroupMember& m : chat.GetMembers()) members.push_back(m.userId.str() + ":" + std::to_string(m.state));
    std::sort(members.begin(), members.end());
    std::string text = std::to_string(chat.GetMembers().size()) + "/" + std::to_string(chat.GetOnlineMembers()) + "|";
    for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    return text;
  }
  // The state a group window shows of one member (0: not listed).
  static int MemberState(const std::string& shown, int64_t id) {
    const std::string members = "," + shown.substr(shown.find('|') + 1) + ",";
    const std::string wanted = "," + std::to_string(id) + ":";
    const size_t at = members.find(wanted);
    return at == std::string::npos ? 0 : std::atoi(members.c_str() + at + wanted.size());
  }
  static bool Online(const std::string& shown, int64_t id) {
    const int state = MemberState(shown, id);
    return state >= 1 && state <= 3;
  }
  // What 张伟's open group window shows, then what a fresh one shows.
  std::pair<std::string, std::string> OpenAndFresh() {
    BaseEstrivel* open = GroupChat();
    const std::string shown = open != nullptr ? Shown(*open) : "none";
    if (open != nullptr) open->SendMessage(WM_CLOSE);
    PumpUntil([] { return g_ChatWindowMap.Find("600001?1") == nullptr; });
    BaseEstrivel* fresh = GroupChat();
    return {shown, fresh != nullptr ? Shown(*fresh) : "none"};
  }
  // The same of 刘强's.
  std::pair<std::string, std::string> OpenAndFresh(PeerClient* liu) {
    const std::string shown = Ask(liu, "groupchat\t600001\t1");
    EXPECT_EQ(Ask(liu, "closegroup\t600001\t1"), "closegroup 1");
    EXPECT_EQ(Ask(liu, "opengroup\t600001\t1"), "opengroup 1");
    return {shown, Ask(liu, "groupchat\t600001\t1")};
  }
  // The state the colleague tree shows of a colleague (0: not listed).
  int TreeState(int64_t id) const {
    using define_by_wmk::CMemberInfo;
    CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
    if (tree == nullptr) return 0;
    for (const auto& [item, person] : tree->GetTreeItemMap()) {
      if (user_id::Same(user_id::FromText(person->slot[CMemberInfo::kPersonId]), id))
        return std::atoi(person->slot[CMemberInfo::kPresence].GetString());
    }
    return 0;
  }

  // ---- calls ----

  static void ClickButton(CWnd& window, CButton& button) {
    ::SetForegroundWindow(window.GetSafeHwnd());
    CRect rect;
    button.GetClientRect(&rect);
    platform::ui::person::Click(button.GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
  }
  static std::string LastNote(const BaseEstrivel& chat) {
    std::string note;
    for (const ChatItem& item : chat.GetShownItems())
      if (item.kind == ChatItem::kNote) note = Utf8(item.text);
    return note;
  }
  // 张伟 calls 刘强 (语音) from their chat window and 刘强 accepts on his.
  BaseEstrivel* CallRunning(PeerClient* liu) {
    const std::string zhang = std::string(kAccount) + "\t1001";
    EXPECT_EQ(Ask(liu, "openchat\t" + zhang), "openchat 1");
    auto* chat = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 1));
    if (chat == nullptr) return nullptr;
    ClickButton(*chat, chat->GetToolButton(BaseEstrivel::kVoiceId));
    EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "call\t" + zhang) == "call invited offered"; }));
    EXPECT_EQ(Ask(liu, "surface\t" + zhang + "\taccept"), "surface 1");
    EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "call\t" + zhang) == "call talking running"; }));
    EXPECT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kTalking; }));
    return chat;
  }

  std::unique_ptr<lossy_relay::LossyRelay> relay_;
};

// The server goes and comes back while both have 研发讨论组 open; 刘强 is
// back first. Each open window then shows what a fresh one shows: the
// members who are back (and 杨磊, away as the company has him) on line,
// 张伟 on line in 刘强's window once he is back.
TEST_F(PresenceEndToEndTest, OpenGroupWindowsAfterTheServerCameBackEqualFreshOnes) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  PeerClient* liu = StartLiu();
  ASSERT_NE(liu, nullptr);
  ASSERT_EQ(Ask(liu, "opengroup\t600001\t1"), "opengroup 1");
  BaseEstrivel* chat = GroupChat();
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Online(Shown(*chat), 1001) && Online(Shown(*chat), kLiu); })) << Shown(*chat);
  const std::string before = Shown(*chat);

  RestartServer(liu);
  ASSERT_TRUE(BothBack());
  // 张伟's window: as before the loss, and as a fresh one.
  EXPECT_TRUE(PumpUntil([&] { return Shown(*chat) == before; })) << Shown(*chat) << " instead of " << before;
  const auto [open, fresh] = OpenAndFresh();
  EXPECT_EQ(open, fresh);
  EXPECT_EQ(open, before);
  // 刘强's window shows 张伟 back on line, as a fresh one does.
  EXPECT_TRUE(PumpUntil([&] { return Online(Ask(liu, "groupchat\t600001\t1"), 1001); }))
      << Ask(liu, "groupchat\t600001\t1");
  const auto [liuOpen, liuFresh] = OpenAndFresh(liu);
  EXPECT_EQ(liuOpen, liuFresh);
}

// 刘强's client is frozen: once the server finds his link lost, 张伟's
// open group window greys him as his colleague tree does; once he is back,
// both show him on line again, and the window equals a fresh one.
TEST_F(PresenceEndToEndTest, AMemberWhoseLinkIsLostGreysInTheOpenGroupWindow) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  PeerClient* liu = StartLiu();
  ASSERT_NE(liu, nullptr);
  BaseEstrivel* chat = GroupChat();
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Online(Shown(*chat), kLiu); })) << Shown(*chat);

  ASSERT_TRUE(liu->Signal(SIGSTOP));
  ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kLiu) == 0; }));
  EXPECT_TRUE(PumpUntil([&] { return TreeState(kLiu) == define_by_wmk::kStatusOffline; })) << TreeState(kLiu);
  EXPECT_TRUE(PumpUntil([&] { return MemberState(Shown(*chat), kLiu) == define_by_wmk::kStatusOffline; }))
      << Shown(*chat);

  ASSERT_TRUE(liu->Signal(SIGCONT));
  ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kLiu) != 0; }));
  EXPECT_TRUE(PumpUntil([&] { return Online(Shown(*chat), kLiu) && TreeState(kLiu) != 5; })) << Shown(*chat);
  const auto [open, fresh] = OpenAndFresh();
  EXPECT_EQ(open, fresh);
}

// 马超 of 东方物流 (a unit friend, and in 张伟's friend group 客户) signs
// out and in again, as the server tells it (2373, 2371): his row under 客户
// and 东方物流's "on line/bound" under 常用单位联系人 follow.
TEST_F(PresenceEndToEndTest, APartnersContactPersonSigningOutAndInChangesEveryListThatShowsHim) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  CBusinessFriendWnd* partners = wnd_->Panels().PartnerPanel();
  ASSERT_NE(partners, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return partners->IsPartnerDataShown(); }));
  // 东方物流's state and "on line/bound" in a tab ("none" when not listed).
  const auto company = [&](int tab) {
    CBusFriendList* list = partners->GetTabList(tab);
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = list->GetRow(i);
      if (row == nullptr || row->kind == 0 || row->enterpriseNumber != "80002") continue;
      CString id;
      id.Format("%I64d", row->companyId);
      return std::to_string(row->state) + " " + std::to_string(list->OnlineCount(id)) + "/" +
             std::to_string(list->GetBindPersons(id).size());
    }
    return std::string("none");
  };
  const auto friendState = [&] {
    CUserFriendWnd* friends = wnd_->Panels().FriendList();
    for (int i = 0; friends != nullptr && i < friends->GetList().GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = friends->GetList().GetRow(i);
      if (row != nullptr && row->kind != 0 && row->personId == 2001) return row->state;
    }
    return 0;
  };
  using Tab = CBusinessFriendWnd::Tab;
  ASSERT_EQ(company(Tab::kCompanyTab), "1 1/2");
  ASSERT_EQ(friendState(), 1);

  const struct {
    WORD code;
    const char* body;
    int state;
    std::string shown;
  } cases[] = {{protocol::MSG_USER_CONTACTLOGOUT, "5", 5, "5 0/2"}, {protocol::MSG_USER_CONTACTONLINE, "2", 2, "1 1/2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    msgserver::Reply packet(c.code, c.body);
    packet.fromAccount = "80002";
    packet.fromUserId = 2001;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(1001), packet));
    EXPECT_TRUE(PumpUntil([&] { return friendState() == c.state; })) << friendState();
    EXPECT_TRUE(PumpUntil([&] { return company(Tab::kCompanyTab) == c.shown; })) << company(Tab::kCompanyTab);
  }
}

// A running call, and then the link goes: the server stops, and 张伟,
// whose client does not know it yet, hangs up (which cannot reach 刘强);
// or 张伟's cable is cut. The call ends on both sides with a word within
// seconds, and stays ended once both are back.
TEST_F(PresenceEndToEndTest, ACallEndsOnBothSidesWhenTheLinkIsLost) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  PeerClient* liu = StartLiu();
  ASSERT_NE(liu, nullptr);
  const std::string zhang = std::string(kAccount) + "\t1001";
  const struct {
    const char* loss;
    bool serverStops;
    const char* zhangSays;  // the start of 张伟's last note
  } cases[] = {{"the server stops", true, "通话结束，时长 "}, {"张伟's cable is cut", false, "连接已断开，通话结束，时长 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loss);
    BaseEstrivel* chat = CallRunning(liu);
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kTalking);
    // The cable is cut first: what the server says as it goes does not
    // reach 张伟, whose link is found lost only once it has been silent.
    relay_->Cut(true);
    if (c.serverStops) {
      RestartServer(liu, [&] {
        CMediaCallWnd* surface = g_MediaUI.SurfaceOf(chat);
        ASSERT_NE(surface, nullptr);
        ClickButton(*chat, surface->GetHangUpButton());
        ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
      });
    } else {
      const int losses = dlg_->Host().Receiver().MainLinkLossCount();
      ASSERT_TRUE(PumpUntil([&] { return dlg_->Host().Receiver().MainLinkLossCount() > losses; }));
    }
    EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "call\t" + zhang) == "call none none"; }));
    relay_->Cut(false);
    EXPECT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
    EXPECT_TRUE(PumpUntil([&] { return g_MediaUI.SurfaceOf(chat) == nullptr; }));
    EXPECT_EQ(LastNote(*chat).rfind(c.zhangSays, 0), 0u) << LastNote(*chat);
    EXPECT_EQ(Ask(liu, "call\t" + zhang), "call none none");
    const std::string liuSays = Ask(liu, "lastnote\t" + zhang);
    EXPECT_EQ(liuSays.rfind("lastnote 连接已断开，通话结束，时长 ", 0), 0u) << liuSays;
    ASSERT_TRUE(BothBack());
    EXPECT_EQ(Ask(liu, "call\t" + zhang), "call none none");
    EXPECT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kNone);
  }
}

}  // namespace
