// Friends end to end: a friend whom a person adds is still his friend at
// his next sign-in. 张伟 (employee 1) is this process; 刘强 (employee 4) is
// a group_peer_client process that adds him from the organisation tree as
// a person does and then exits and signs in again.
#include <gtest/gtest.h>

#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "testing/company_data/company_data.h"

namespace {

constexpr int64_t kLiu = 1004;

class FriendsEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // 刘强 keeps a friend group 同事 (made with 添加分组 before).
  void GiveLiuColleagues() {
    state_->ChangeData([](companydata::CompanyData& data) {
      companydata::FriendGroup group;
      group.ownerId = kLiu;
      group.id = 2;
      group.name = "同事";
      data.friendGroups.push_back(group);
    });
  }
};

// 刘强 adds 张伟 (whose friend he is already, so 张伟's client agrees at
// once): 加为好友 in the organisation tree, 同事, 确定. 张伟 is listed under
// 同事 then and after 刘强 signed in again.
TEST_F(FriendsEndToEndTest, AFriendAddedFromTheOrganisationTreeIsListedAgainAtTheNextSignIn) {
  GiveLiuColleagues();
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

}  // namespace
