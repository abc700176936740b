// Calls and meetings between clients signed in to the company server: what
// is relayed comes only from those who may send it. 刘强 (1004) hosts a
// meeting to which he invited 张伟 (1001); 李娜 (1003) was never invited.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;

constexpr LONG kZhang = 1001;
constexpr LONG kLi = 1003;
constexpr LONG kLiu = 1004;

std::string Key(LONG id) { return kAccount + "?" + std::to_string(id); }
std::string Fs(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) text += field + kSep;
  return text;
}
// A meeting invitation as a host's media component words it.
std::string Invitation(const std::string& key, LONG host, LONG member) {
  return Fs({key, "9000", "1", "127.0.0.1", "9001", "0", "host", "", "0", Key(host) + "?host",
             Key(member) + "?member?1?-1"});
}

size_t CountOf(PacketCollector& got, int code) {
  size_t n = 0;
  for (const CollectedPacket& p : got.Got()) n += p.code == code ? 1 : 0;
  return n;
}

class MediaRelaysTest : public CompanyClients {
 protected:
  void SetUp() override {
    CompanyClients::SetUp();
    zhang_ = SignIn("1", kZhang, false);
    li_ = SignIn("3", kLi, false);
    liu_ = SignIn("4", kLiu, false);
  }
  // What li sent has been handled once this returns.
  void LiDone() { RoundTrip(li_->main, li_->mainGot); }

  std::unique_ptr<Client> zhang_, li_, liu_;
};

// Every packet 李娜 has no standing to send about 刘强's meeting goes
// nowhere; the same packets from those who may send them are relayed.
TEST_F(MediaRelaysTest, NobodyButTheHostEndsInvitesOrControlsAndNobodyAnswersForAnother) {
  const std::string key = "7001";
  SendTo(liu_->main, MSG_USER_MEETINGINVITE, Invitation(key, kLiu, kZhang), kAccount, kLiu);
  ASSERT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGINVITE, 0, nullptr));

  struct Forged {
    WORD code;
    std::string body;
    LONG to;
  };
  const Forged forged[] = {
      {MSG_USER_MEETINGCLOSE, Fs({key, "9000", "0", "", "bye"}), -1},
      {MSG_USER_MEETINGREJECT, Fs({key, "9000", "0", "0", ""}) + Key(kZhang), -1},
      {MSG_USER_MEETINGREADY, Fs({key, "9000", "1", "", "0", Key(kLi)}), -1},
      {MSG_USER_MEETINGCANCELMEMBER, Fs({key, "9000", Key(kZhang)}), kZhang},
      {MSG_USER_MEETINGINVITE, Invitation(key, kLi, kZhang), -1},
      {MSG_USER_MEETINGSOUND2, Fs({key, Key(kZhang)}), -1},
      {MSG_USER_MEETINGSAYMODE1, Fs({key}), -1},
  };
  for (const Forged& f : forged) {
    if (f.to == -1) {
      SendTo(li_->main, f.code, f.body, kAccount, kLi);
    } else {
      SendTo(li_->main, f.code, f.body, kAccount, kLi, kAccount, f.to);
    }
  }
  // Nor does a member speak for another, or control the meeting.
  SendTo(zhang_->main, MSG_USER_MEETINGSOUND2, Fs({key, Key(kLiu)}), kAccount, kZhang);
  LiDone();
  RoundTrip(zhang_->main, zhang_->mainGot);

  // The host's own packets come through, and the meeting still runs: 张伟's
  // chat reaches 刘强 and not 李娜, whose invitation made her nothing.
  const size_t from = zhang_->mainGot.Count();
  SendTo(liu_->main, MSG_USER_MEETINGSOUND2, Fs({key, Key(kZhang)}), kAccount, kLiu);
  ASSERT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGSOUND2, from, nullptr));
  SendTo(zhang_->main, MSG_USER_MEETINGCHAT, "chat", kAccount, kZhang);
  ASSERT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEETINGCHAT, 0, nullptr));
  SendTo(liu_->main, MSG_USER_MEETINGCLOSE, Fs({key, "9000", "0", "", "bye"}), kAccount, kLiu);
  ASSERT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGCLOSE, from, nullptr));
  RoundTrip(zhang_->main, zhang_->mainGot);
  LiDone();

  // Of each code 张伟 has what the host sent, nothing of 李娜's.
  for (const Forged& f : forged) {
    const bool hostSentOne =
        f.code == MSG_USER_MEETINGINVITE || f.code == MSG_USER_MEETINGSOUND2 || f.code == MSG_USER_MEETINGCLOSE;
    EXPECT_EQ(CountOf(zhang_->mainGot, f.code), hostSentOne ? 1u : 0u) << f.code;
  }
  EXPECT_EQ(CountOf(liu_->mainGot, MSG_USER_MEETINGSOUND2), 0u);
  EXPECT_EQ(CountOf(liu_->mainGot, MSG_USER_MEETINGINVITE), 0u);
  EXPECT_EQ(CountOf(li_->mainGot, MSG_USER_MEETINGCHAT), 0u);
}

// A member's answers reach the others, his leaving ends what he is told,
// and the host's cancel reaches only the member, whose refusal still comes.
TEST_F(MediaRelaysTest, MembersAnswerForThemselves) {
  const std::string key = "7002";
  SendTo(liu_->main, MSG_USER_MEETINGINVITE,
         Fs({key, "9000", "1", "127.0.0.1", "9001", "0", "host", "", "0", Key(kLiu) + "?host",
             Key(kZhang) + "?z?1?-1", Key(kLi) + "?l?1?-1"}),
         kAccount, kLiu);
  ASSERT_TRUE(li_->mainGot.WaitForCode(MSG_USER_MEETINGINVITE, 0, nullptr));
  SendTo(zhang_->main, MSG_USER_MEETINGREADY, Fs({key, "9000", "1", "", "0", Key(kZhang)}), kAccount, kZhang);
  EXPECT_TRUE(li_->mainGot.WaitForCode(MSG_USER_MEETINGREADY, 0, nullptr));
  EXPECT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEETINGREADY, 0, nullptr));
  SendTo(li_->main, MSG_USER_MEETINGREJECT, Fs({key, "9000", "0", "0", ""}) + Key(kLi), kAccount, kLi);
  EXPECT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGREJECT, 0, nullptr));
  // Out: what she sends next goes nowhere, what the others send does not
  // reach her.
  SendTo(li_->main, MSG_USER_MEETINGREADY, Fs({key, "9000", "1", "", "0", Key(kLi)}), kAccount, kLi);
  LiDone();
  SendTo(liu_->main, MSG_USER_MEETINGCANCELMEMBER, Fs({key, "9000", Key(kZhang)}), kAccount, kLiu, kAccount, kZhang);
  EXPECT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGCANCELMEMBER, 0, nullptr));
  SendTo(zhang_->main, MSG_USER_MEETINGREJECT, Fs({key, "9000", "-1", "0", "-1", Key(kLiu)}) + kRowSeparator + "1",
         kAccount, kZhang);
  EXPECT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEETINGREJECT, 0, nullptr));
  RoundTrip(liu_->main, liu_->mainGot);
  EXPECT_EQ(CountOf(liu_->mainGot, MSG_USER_MEETINGREADY), 1u);
  EXPECT_EQ(CountOf(li_->mainGot, MSG_USER_MEETINGREJECT), 0u);
}

// 李娜 sends more invitations to new meetings than the server keeps
// meetings in all: they push out only her own, so 刘强's meeting, which
// 张伟 is in, still carries its host's control and end to him.
TEST_F(MediaRelaysTest, AFloodOfInvitationsPushesOutNoOthersMeeting) {
  const std::string key = "7003";
  SendTo(liu_->main, MSG_USER_MEETINGINVITE, Invitation(key, kLiu, kZhang), kAccount, kLiu);
  ASSERT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGINVITE, 0, nullptr));
  SendTo(zhang_->main, MSG_USER_MEETINGREADY, Fs({key, "9000", "1", "", "0", Key(kZhang)}), kAccount, kZhang);
  ASSERT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEETINGREADY, 0, nullptr));
  // Each names 王芳, who is not signed in: nothing is relayed.
  for (int i = 0; i < 4200; ++i)
    SendTo(li_->main, MSG_USER_MEETINGINVITE, Invitation("li" + std::to_string(i), kLi, 1002), kAccount, kLi);
  LiDone();
  const size_t from = zhang_->mainGot.Count();
  SendTo(liu_->main, MSG_USER_MEETINGSOUND2, Fs({key, Key(kZhang)}), kAccount, kLiu);
  SendTo(liu_->main, MSG_USER_MEETINGCLOSE, Fs({key, "9000", "0", "", "bye"}), kAccount, kLiu);
  EXPECT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGSOUND2, from, nullptr));
  EXPECT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEETINGCLOSE, from, nullptr));
}

// A call's agreement comes only from the person called, its refusal or
// hang-up only from one of the two, and nothing once it is over.
TEST_F(MediaRelaysTest, OnlyThoseInACallAnswerIt) {
  const std::string invitation = Fs({"1", "0", "0", "0", "1", "0"});
  const std::string answer = Fs({"1", "0", "0", Key(kZhang), "0", Key(kLiu)});
  SendTo(li_->main, MSG_USER_MEDIAAGREE, answer, kAccount, kLi, kAccount, kZhang);
  SendTo(li_->main, MSG_USER_MEDIAREFUSE, answer, kAccount, kLi, kAccount, kZhang);
  LiDone();
  SendTo(zhang_->main, MSG_USER_MEDIAINVITE, invitation, kAccount, kZhang, kAccount, kLiu);
  ASSERT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEDIAINVITE, 0, nullptr));
  SendTo(li_->main, MSG_USER_MEDIAREFUSE, answer, kAccount, kLi, kAccount, kZhang);
  LiDone();
  SendTo(liu_->main, MSG_USER_MEDIAAGREE, answer, kAccount, kLiu, kAccount, kZhang);
  ASSERT_TRUE(zhang_->mainGot.WaitForCode(MSG_USER_MEDIAAGREE, 0, nullptr));
  SendTo(zhang_->main, MSG_USER_MEDIAREFUSE, answer, kAccount, kZhang, kAccount, kLiu);
  ASSERT_TRUE(liu_->mainGot.WaitForCode(MSG_USER_MEDIAREFUSE, 0, nullptr));
  SendTo(liu_->main, MSG_USER_MEDIAREFUSE, answer, kAccount, kLiu, kAccount, kZhang);
  RoundTrip(liu_->main, liu_->mainGot);
  RoundTrip(zhang_->main, zhang_->mainGot);
  EXPECT_EQ(CountOf(zhang_->mainGot, MSG_USER_MEDIAAGREE), 1u);
  EXPECT_EQ(CountOf(zhang_->mainGot, MSG_USER_MEDIAREFUSE), 0u);
}

// A meeting is known by its room's number and hosted by whoever invites to
// it first: the numbers the server gives are not the next after those
// another got, so nobody takes the room of a meeting being made by guessing.
TEST_F(MediaRelaysTest, ARoomsNumberCannotBeGuessedFromOnesOwn) {
  auto room = [](Client& client, LONG id) {
    const size_t from = client.mainGot.Count();
    SendTo(client.main, MSG_USER_MEDIAFREEROOM, "meeting:" + kAccount + ",", kAccount, id);
    CollectedPacket answer;
    if (!client.mainGot.WaitForCode(MSG_USER_MEDIAFREEROOM, from, &answer)) return 0LL;
    return std::stoll(Read(answer.body).at(0).at(0));
  };
  const long long first = room(*li_, kLi);
  const long long second = room(*li_, kLi);
  const long long hosts = room(*liu_, kLiu);
  ASSERT_NE(first, 0);
  ASSERT_NE(hosts, 0);
  EXPECT_NE(second, first + 1);
  for (long long guess : {first + 1, first + 2, second + 1, second + 2}) EXPECT_NE(hosts, guess);
}

}  // namespace
