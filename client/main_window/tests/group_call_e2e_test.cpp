// A group's voice call end to end: 张伟 (employee 1) is this process and
// hosts it with 语音 in the chat window of 研发讨论组; 刘强 (employee 4), a
// member, is a group_peer_client process. The invitation reaches him in
// his chat window or as the "多人语音" notice; he answers it at the media
// component's panel (加入会议, 拒绝), and the host's panel shows his answer.
// An invitation whose call ended before it was opened says so.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/group_call_fixture.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/session/client_globals.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "platform/ui/person.h"

namespace {

constexpr int64_t kLiu = 1004;

class GroupCallEndToEndTest : public GroupCallFixture {};

// 刘强 has the group's chat window open: the invitation comes there and is
// offered at his panel; he joins, and 张伟's panel shows him in. 张伟 ends
// the call: 刘强's panel goes and his chat window says so.
TEST_F(GroupCallEndToEndTest, AnInvitationInTheChatWindowIsJoinedAtThePanel) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "opengroup\t600001\t1"), "opengroup 1");
  StartCall();
  ASSERT_TRUE(PeerMeetingIs(liu, "offered member")) << Ask(liu, "meeting");
  EXPECT_EQ(Ask(liu, "panel\tjoin"), "panel 1");
  EXPECT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kInRoom; }));
  EXPECT_TRUE(PeerMeetingIs(liu, "running member")) << Ask(liu, "meeting");
  EndCall();
  EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
  EXPECT_EQ(Ask(liu, "lastnote\t600001\t1"), "lastnote 多人语音已结束");
  StopPeer("4", kLiu);
}

// 张伟 calls the group and 刘强 joins. 李娜, in no call, ends it and gives
// 刘强 his sound back as a server that relays anything would hand it to
// him: his call goes on, still muted by 张伟, and his window says nothing
// of an end. 张伟's own controls and end are taken.
TEST_F(GroupCallEndToEndTest, NobodyButTheHostEndsOrControlsTheCall) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  EXPECT_EQ(Ask(liu, "opengroup\t600001\t1"), "opengroup 1");
  StartCall();
  ASSERT_TRUE(PeerMeetingIs(liu, "offered member")) << Ask(liu, "meeting");
  EXPECT_EQ(Ask(liu, "panel\tjoin"), "panel 1");
  ASSERT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kInRoom; }));
  const std::string key = std::to_string(g_MediaUI.CurrentMeeting()->key);
  const std::string sep = kFieldSeparator;
  const auto push = [&](WORD code, const std::string& body, LONG from) {
    msgserver::Reply packet(code, body);
    packet.fromAccount = "80001#1000";
    packet.fromUserId = from;
    EXPECT_TRUE(server_.Push(state_->MainLinkOf(kLiu), packet));
  };
  push(protocol::MSG_USER_MEETINGSOUND2, key + sep + "80001#1000?1004" + sep, 1001);
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "meeting").find(" muted") != std::string::npos; }));
  push(protocol::MSG_USER_MEETINGCLOSE, key + sep + "9000" + sep + "1" + sep + "600001?1" + sep + "bye", 1003);
  push(protocol::MSG_USER_MEETINGSOUND1, key + sep + "80001#1000?1004" + sep, 1003);
  push(protocol::MSG_USER_MEETINGSAYMODE1, key + sep, 1001);
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "meeting").find("saymode=1") != std::string::npos; }));
  const std::string meeting = Ask(liu, "meeting");
  EXPECT_EQ(meeting.rfind("meeting running member", 0), 0u) << meeting;
  EXPECT_NE(meeting.find(" muted"), std::string::npos) << meeting;
  EXPECT_NE(Ask(liu, "lastnote\t600001\t1"), "lastnote 多人语音已结束");
  EndCall();
  EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
  StopPeer("4", kLiu);
}

// 刘强's chat window is closed: the invitation waits as the "多人语音"
// notice, which opens his panel; he refuses, and 张伟's panel shows it. A
// second call ends before he opens its notice: the notice says so and
// offers nothing.
TEST_F(GroupCallEndToEndTest, TheNoticeOffersTheCallOrSaysItEnded) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartPeer("4", kLiu);
  StartCall();
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "notices\t600001?1?62\t62") == "notices 1"; }));
  EXPECT_EQ(Ask(liu, "open\t62\tok"), "opened 62");
  ASSERT_TRUE(PeerMeetingIs(liu, "offered member")) << Ask(liu, "meeting");
  EXPECT_EQ(Ask(liu, "panel\trefuse"), "panel 1");
  EXPECT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kRefused; }));
  EndCall();

  EXPECT_EQ(Ask(liu, "closegroup\t600001\t1"), "closegroup 1");
  StartCall();
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "notices\t600001?1?62\t62") == "notices 1"; }));
  EndCall();
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "noticeended\t600001?1?62\t62") == "noticeended 1"; }));
  EXPECT_EQ(Ask(liu, "open\t62\tok"), "opened 62");
  EXPECT_EQ(Ask(liu, "lastnote\t600001\t1"), "lastnote 多人语音已结束，无法加入");
  EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
  StopPeer("4", kLiu);
}

}  // namespace
