// Recent contacts end to end: who a person chatted with is in his recent
// contacts panel at his next sign-in, and what he removed from it stays
// removed. 张伟 (employee 1) is this process; 刘强 (employee 4) is a
// group_peer_client process that exits and signs in again, using his
// panel's menus as a person does.
#include <gtest/gtest.h>

#include <string>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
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

}  // namespace
