// Recent contacts end to end: who a person chatted with is in his recent
// contacts panel at his next sign-in, and what he removed from it stays
// removed. 张伟 (employee 1) is this process; 刘强 (employee 4) is a
// group_peer_client process that exits and signs in again, using his
// panel's menus as a person does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "client/session/login/login_loaders.h"
#include "client/session/login/receive_dispatcher.h"
#include "platform/settings.h"
#include "protocol/command_codes.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"

namespace {

using startup_test::G;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kLiu = 1004;

class RecentContactsEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // The rows of a peer's recent contacts panel, top first, once it has
  // loaded them ("0:ENTERPRISE?ID" a person, "1:NUMBER?KIND" a group).
  std::string Recent(PeerClient* peer) {
    std::string rows;
    EXPECT_TRUE(PumpUntil([&] {
      rows = Ask(peer, "recent");
      return rows.compare(0, 7, "recent ") == 0 && rows.find("loading") == std::string::npos;
    }))
        << rows;
    return rows.substr(rows.find(' ') + 1);
  }
  // Waits until the server has taken what he did: his recent contacts
  // there number `count`.
  bool ServerHas(size_t count) {
    return PumpUntil([&] { return state_->Recents().Of(kLiu).size() == count; });
  }
};

TEST_F(RecentContactsEndToEndTest, WhoHeChattedWithIsListedAtHisNextSignInAndHisRemovalsStay) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Recent(liu), "");

  // 张伟 writes to him; he answers in 研发讨论组, which 张伟 receives.
  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  window->GetInput().SetWindowText(G("刘强，下午三点开会。"));
  ASSERT_TRUE(window->SendTypedText());
  ASSERT_TRUE(PumpUntil([&] { return Recent(liu) == "0:80001#1000?1001"; }));
  EXPECT_EQ(Ask(liu, "post\t600001\t1\t收到，准时参加。"), "posted 1");
  ASSERT_TRUE(PumpUntil([&] {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("600001?1", 52);
    return item && !item->messages.empty() && item->messages.back()->message == G("收到，准时参加。");
  }));
  ASSERT_TRUE(ServerHas(2));

  // He exits and signs in again: both are there, the newest on top.
  StopPeer("4", kLiu);
  liu = StartPeer("4", kLiu);
  EXPECT_EQ(Recent(liu), "1:600001?1,0:80001#1000?1001");

  // He removes 张伟 with the row's menu: gone now and at his next sign-in.
  EXPECT_EQ(Ask(liu, "recentpick\t1\t删除"), "picked 1");
  EXPECT_EQ(Recent(liu), "1:600001?1");
  ASSERT_TRUE(ServerHas(1));
  StopPeer("4", kLiu);
  liu = StartPeer("4", kLiu);
  EXPECT_EQ(Recent(liu), "1:600001?1");

  // He clears the list from the menu of its empty area: it stays empty.
  EXPECT_EQ(Ask(liu, "recentpick\t-1\t清除联系人"), "picked 1");
  EXPECT_EQ(Recent(liu), "");
  ASSERT_TRUE(ServerHas(0));
  StopPeer("4", kLiu);
  liu = StartPeer("4", kLiu);
  EXPECT_EQ(Recent(liu), "");
  StopPeer("4", kLiu);
}

// 刘强 takes 张伟, then 研发讨论组, off his list with the row's menu; each
// comes back on top with the next message, though it was the last added.
TEST_F(RecentContactsEndToEndTest, ARemovedContactComesBackOnTopWithHerNextMessage) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  int written = 0;  // each text its own: the same text twice in a second would be one
  const auto text = [&written] { return G(("第" + std::to_string(++written) + "句").c_str()); };
  const struct {
    const char* row;
    std::function<bool()> write;  // 张伟 writes to 刘强, or to the group
  } cases[] = {
      {"0:80001#1000?1001",
       [&] {
         window->GetInput().SetWindowText(text());
         return window->SendTypedText();
       }},
      {"1:600001?1",
       [&] {
         auto* group = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", G("研发讨论组"), wnd_));
         if (group == nullptr) return false;
         group->GetInput().SetWindowText(text());
         return group->SendTypedText();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(c.write());
    ASSERT_TRUE(PumpUntil([&] { return Recent(liu).rfind(c.row, 0) == 0; })) << Recent(liu);
    EXPECT_EQ(Ask(liu, "recentpick\t0\t删除"), "picked 1");
    EXPECT_EQ(Recent(liu).find(c.row), std::string::npos);
    ASSERT_TRUE(c.write());
    EXPECT_TRUE(PumpUntil([&] { return Recent(liu).rfind(c.row, 0) == 0; })) << Recent(liu);
  }
}

// The recent contacts a re-sign-in reloads lack 刘强 (the server came back
// without him among them); 刘强 writes to 张伟 again: he is on top again.
TEST_F(RecentContactsEndToEndTest, AContactMissingAfterTheReloadComesBackOnTopWithHisNextMessage) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 300);
  platform::settings::SetTimeoutMs("main_wnd_reconnect_delay_base", 300);
  platform::settings::SetTimeoutMs("main_wnd_reconnect_delay_step", 0);
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu,
                              {"TARNEX_TIMEOUTS=main_wnd_reconnect_first_delay=300,main_wnd_reconnect_delay_base=300,"
                               "main_wnd_reconnect_delay_step=0"});
  const auto own = [&] {
    std::string rows;
    CRecentChatPersonWnd* panel = wnd_->Panels().RecentPanel();
    for (int i = 0; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const define_by_wmk::RecentChatInfo* info = panel->GetList().GetInfo(i);
      const define_by_wmk::ItemInfo* person = info != nullptr ? info->Person() : nullptr;
      if (person != nullptr) rows += "0:" + person->enterpriseNumber.str() + "?" + std::to_string(person->personId) + ",";
    }
    return rows;
  };
  ASSERT_EQ(Ask(liu, "say\t80001#1000\t1001\t先说一句"), "said 1");
  ASSERT_TRUE(PumpUntil([&] { return own().rfind("0:80001#1000?1004,", 0) == 0; })) << own();

  // The server stops and comes back without 刘强 among 张伟's recent contacts.
  const WORD port = server_.Port();
  const auto logins = [this] {
    size_t count = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) count += p.command == protocol::MSG_USER_RELOGIN;
    return count;
  };
  const size_t before = logins();
  server_.Stop();
  ASSERT_TRUE(PumpUntil([this] { return dlg_->Host().Receiver().IsReconnecting(); }));
  state_->Recents().RemovePerson(1001, kLiu);
  ASSERT_TRUE(PumpUntil([&] { return server_.Start("127.0.0.1", port); }));
  ASSERT_TRUE(PumpUntil([&] {
    return logins() > before && state_->MainLinkOf(1001) != 0 && state_->MainLinkOf(kLiu) != 0 &&
           !dlg_->Host().Receiver().IsReconnecting() && dlg_->Host().Receiver().Loaders().IsAllLoaded();
  }));
  ASSERT_TRUE(PumpUntil([&] { return !own().empty() && own().find("?1004,") == std::string::npos; })) << own();

  ASSERT_EQ(Ask(liu, "say\t80001#1000\t1001\t再说一句"), "said 1");
  EXPECT_TRUE(PumpUntil([&] { return own().rfind("0:80001#1000?1004,", 0) == 0; })) << own();
}

}  // namespace
