// A colleague's flood of meeting invitations against a call in progress:
// 张伟 (employee 1) is this process and calls 研发讨论组 with 语音 in its
// chat window; 刘强 (employee 4), a member, is a group_peer_client process.
// 李娜 (employee 3), on a link of her own, sends invitations to more new
// meetings than either client's book of standing keeps, each naming the
// one she floods; being in the call, he refuses each at once. The call's
// own packets are still taken after it: 刘强's joining on the host's
// panel, the host's end on 刘强's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/group_call_fixture.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/session/client_globals.h"
#include "client/session/vrt_client.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "platform/ui/person.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace meeting_flood_test {

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kLi = 1003;
constexpr LONG kLiu = 1004;
// More than a client's book keeps of all meetings (64).
constexpr int kFlood = 70;

std::string Key(LONG id) { return std::string(kAccount) + "?" + std::to_string(id); }
std::string Fields(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) text += field + kFieldSeparator;
  return text;
}

class MeetingFloodTest : public GroupCallFixture {
 protected:
  void SetUp() override {
    GroupCallFixture::SetUp();
    ASSERT_TRUE(SignIn());
    li_.SetNotifyThread(&liGot_);
    ASSERT_TRUE(li_.Connect("127.0.0.1", server_.Port()));
    SendPacket(li_, protocol::MSG_USER_LOGIN, Fields({kAccount, "3", "demo", "1"}), kAccount);
    ASSERT_TRUE(liGot_.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  }
  void TearDown() override {
    li_.Close();
    GroupCallFixture::TearDown();
  }


  // 李娜 invites `member` to kFlood new video meetings (voice flag 0), as
  // her media component words an invitation. Once she has the server's answer to a request
  // sent after them, the server has passed them on: whatever reaches the
  // member later comes after them.
  void Flood(LONG member, int first) {
    for (int i = first; i < first + kFlood; ++i) {
      ASSERT_TRUE(SendPacket(li_, protocol::MSG_USER_MEETINGINVITE,
                             Fields({std::to_string(800000 + i), "9000", "1", "0", "", "127.0.0.1", "9001", "",
                                     "0", Key(kLi) + "?host", Key(member) + "?member?1?-1"}),
                             kAccount, kLi));
    }
    const size_t from = liGot_.Count();
    SendPacket(li_, protocol::MSG_USER_SERVERLOOKUP, kAccount, "", -1);
    ASSERT_TRUE(liGot_.WaitForCode(protocol::MSG_USER_SERVERLOOKUP, from, nullptr));
  }

  VrtClient li_;
  PacketCollector liGot_;
};

// The host's book keeps his own call through a flood, so 刘强's joining
// shows on his panel; 刘强's keeps the call he is in, so the host's end
// closes his.
TEST_F(MeetingFloodTest, AFloodOfInvitationsLeavesTheCallInProgressKnown) {
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "opengroup\t600001\t1"), "opengroup 1");
  StartCall();
  ASSERT_TRUE(PeerMeetingIs(liu, "offered member")) << Ask(liu, "meeting");

  Flood(kZhang, 0);
  EXPECT_EQ(Ask(liu, "panel\tjoin"), "panel 1");
  EXPECT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kInRoom; }));
  ASSERT_TRUE(PeerMeetingIs(liu, "running member")) << Ask(liu, "meeting");

  Flood(kLiu, kFlood);
  EndCall();
  EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
  StopPeer("4", kLiu);
}

}  // namespace meeting_flood_test
