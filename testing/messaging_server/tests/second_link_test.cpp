// The second link of the company server: its login and the links the server
// keeps per user, the offline queues (2429 -> 2430, 2518) delivered once,
// 64-bit ids from the data file to the answer, and message images relayed to
// a signed-in user's second link, kept for an offline one, and fanned out to
// a group's members.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using msgserver::CompanyState;
using namespace company_clients;
using namespace protocol;

using SecondLink = CompanyClients;

TEST_F(SecondLink, LoginIsTakenForTheSignedInUserOnlyAndForgottenWithTheLink) {
  // 1001 is signed in on a main link only; 1003 is not signed in.
  std::unique_ptr<Client> boss = SignIn("1", 1001, /*second=*/false);
  ASSERT_NE(state_->MainLinkOf(1001), 0);
  struct Case {
    const char* what;
    std::string body;
    LONG headerId;
  };
  const Case refused[] = {
      {"a user who is not signed in", kAccount + kSep + "1003", 1003},
      {"a header naming someone else", kAccount + kSep + "1001", 1003},
      {"an unknown account", "99999#1000" + kSep + "1001", 1001},
      {"an id that only agrees in its low 32 bits", kAccount + kSep + "4294968297", 1001},
  };
  for (const Case& c : refused) {
    PacketCollector got;
    VrtClient link;
    link.SetNotifyThread(&got);
    ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
    SendTo(link, MSG_USER_LOGIN, c.body, kAccount, c.headerId);
    // A link that is nobody's gets an empty answer; 1001's queue stays.
    SendTo(link, MSG_USER_GETOFFLINEMSGS, "", kAccount, 1001);
    CollectedPacket answer;
    ASSERT_TRUE(got.WaitForCode(MSG_USER_OFFLINEMSGS, 0, &answer)) << c.what;
    EXPECT_EQ(answer.body, "nCount=0|") << c.what;
    EXPECT_EQ(state_->SecondLinkOf(1001), 0) << c.what;
    link.Close();
  }
  EXPECT_EQ(state_->QueuedMessages(1001), 3u);

  // The real second link: 1001's queue comes to it.
  SendTo(boss->second, MSG_USER_LOGIN, kAccount + kSep + "1001", kAccount, 1001);
  const size_t answer = boss->AskOffline();
  EXPECT_EQ(Read(boss->secondGot.Got().at(answer).body).size(), 3u);
  const int second = state_->SecondLinkOf(1001);
  const int main = state_->MainLinkOf(1001);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, main);
  EXPECT_EQ(state_->UserOfLink(second), 1001);

  // Each link is forgotten when it ends, the other stays.
  boss->second.Close();
  ASSERT_TRUE(server_.WaitForLinkEnd(second, 10000));
  EXPECT_EQ(state_->SecondLinkOf(1001), 0);
  EXPECT_EQ(state_->UserOfLink(second), 0);
  EXPECT_EQ(state_->MainLinkOf(1001), main);
  boss->main.Close();
  ASSERT_TRUE(server_.WaitForLinkEnd(main, 10000));
  EXPECT_EQ(state_->MainLinkOf(1001), 0);
}

TEST_F(SecondLink, OfflineMessagesAndNoticesAreDeliveredOnce) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  const size_t first = boss->AskOffline();
  // The demo file's three records, in file order, in the 2430 layout.
  const Rows messages = Read(boss->secondGot.Got().at(first).body);
  ASSERT_EQ(messages.size(), 3u);
  const std::vector<std::string> chat = {kAccount,  kAccount, "2",   "1003", "1001", "2026-01-05 18:20:00",
                                         "60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>0<|||>宋体<|||>2<|||>86<|||>",
                                         kAccount, "1001", "张总，明天的评审会改到上午十点。"};
  EXPECT_EQ(messages[0], chat);
  EXPECT_EQ(messages[1].at(2), "52");
  EXPECT_EQ(messages[1].at(7), "600001");
  EXPECT_EQ(messages[1].at(8), "1");
  EXPECT_EQ(messages[2].at(2), "65");
  EXPECT_EQ(messages[2].at(6), "");
  // The offline notice follows: eleven fields.
  CollectedPacket notices;
  ASSERT_TRUE(boss->secondGot.WaitForCode(MSG_USER_OFFLINENOTICES, first, &notices));
  const Rows notice = Read(notices.body);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0], (std::vector<std::string>{"90001", kAccount, "放假通知", "元旦放假三天，1月4日正常上班。", "",
                                                 "行政部", "", "", "2026-01-05 17:00:00", "1002", "1"}));

  // Asked again: nothing is left, and no notice packet comes.
  const size_t second = boss->AskOffline();
  EXPECT_EQ(boss->secondGot.Got().at(second).body, "nCount=0|");
  std::vector<int> codes;
  for (size_t i = first; i <= second; ++i) codes.push_back(boss->secondGot.Got().at(i).code);
  EXPECT_EQ(codes, (std::vector<int>{MSG_USER_OFFLINEMSGS, MSG_USER_OFFLINENOTICES, MSG_USER_OFFLINEMSGS}));

  // What the server queues later waits for the next request.
  companydata::OfflineMessage later;
  later.senderAccount = kAccount;
  later.kind = 2;
  later.senderId = 1003;
  later.text = "还在吗？";
  state_->QueueOfflineMessage(1001, later);
  const size_t third = boss->AskOffline();
  const Rows queued = Read(boss->secondGot.Got().at(third).body);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].at(9), "还在吗？");
}

TEST(OfflineQueue, IdsAboveTwoToThe32SurviveFromTheFileToTheAnswers) {
  const std::string text =
      "[companies]\n1 | 100 | 甲公司 | 甲 | -1\n"
      "[departments]\n10 | 总部 | -1\n"
      "[employees]\n"
      "1001 | 1 | 张三 | 男 | 10 | 1 | 经理 | 0\n"
      "5000000001 | 2 | 李四 | 男 | 10 | 1 | 工程师 | 0\n"
      "[offline_messages]\n"
      "5000000001 | 100#1 | | 2 | 4294968297 | | 2026-01-05 18:00:00 | | 100#1 | 5000000001 | 你好\n"
      "[offline_notices]\n"
      "5000000001 | n1 | 100#1 | 标题 | 内容 | 部门 | 2026-01-05 17:00:00 | 9000000000 | 0\n";
  auto data = std::make_shared<companydata::CompanyData>();
  std::string error;
  ASSERT_TRUE(companydata::ParseCompanyData(text, data.get(), &error)) << error;
  CompanyState state(data, msgserver::CompanyOptions());
  // The header's 32 bits and the account name the user.
  EXPECT_EQ(state.PersonOf("100#1", user_id::ToHeader(5000000001LL)), 5000000001LL);

  const std::vector<msgserver::Reply> answers = state.TakeOffline(5000000001LL);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_EQ(answers[0].command, MSG_USER_OFFLINEMSGS);
  ASSERT_EQ(answers[1].command, MSG_USER_OFFLINENOTICES);
  const Rows messages = Read(answers[0].body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(user_id::FromText(messages[0].at(3).c_str()), 4294968297LL);
  EXPECT_EQ(user_id::FromText(messages[0].at(8).c_str()), 5000000001LL);
  EXPECT_EQ(user_id::FromText(Read(answers[1].body).at(0).at(9).c_str()), 9000000000LL);
  // Taken once.
  EXPECT_EQ(state.TakeOffline(5000000001LL).size(), 1u);
  EXPECT_EQ(state.QueuedMessages(5000000001LL), 0u);
}

TEST_F(SecondLink, PersonImageGoesToTheSignedInReceiverOrWaitsForHim) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  boss->AskOffline();
  const std::string image = "a.png" + kSep + std::string("\x89PNG\0\x01\xA6\xCC\x3F", 9);

  // 1003 is offline: the image waits for his next sign-in.
  SendTo(boss->second, MSG_USER_PERSONIMAGE, image, kAccount, 1001, kAccount, 1003);
  boss->AskOffline();
  EXPECT_EQ(state_->QueuedPackets(1003), 1u);

  std::unique_ptr<Client> li = SignIn("3", 1003);
  const size_t answer = li->AskOffline();
  CollectedPacket kept;
  ASSERT_TRUE(li->secondGot.WaitForCode(MSG_USER_PERSONIMAGE, answer, &kept));
  EXPECT_EQ(kept.body, image);
  EXPECT_EQ(kept.fromAccount, kAccount);
  EXPECT_EQ(kept.fromUserId, 1001);
  EXPECT_EQ(state_->QueuedPackets(1003), 0u);

  // Both signed in: straight to the receiver's second link. A packet whose
  // header claims another sender than the link's user goes nowhere.
  const size_t before = boss->secondGot.Count();
  SendTo(li->second, MSG_USER_PERSONIMAGE, "forged" + kSep + "x", kAccount, 1008, kAccount, 1001);
  SendTo(li->second, MSG_USER_PERSONIMAGE, "b.png" + kSep + "yz", kAccount, 1003, kAccount, 1001);
  CollectedPacket live;
  ASSERT_TRUE(boss->secondGot.WaitForCode(MSG_USER_PERSONIMAGE, before, &live));
  EXPECT_EQ(live.body, "b.png" + kSep + "yz");
  EXPECT_EQ(live.fromUserId, 1003);
  EXPECT_EQ(boss->secondGot.Count(), before + 1);
}

TEST_F(SecondLink, GroupImageFansOutToTheOtherMembers) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  std::unique_ptr<Client> li = SignIn("3", 1003);
  boss->AskOffline();
  const size_t from = li->AskOffline();
  const std::string bytes("\0\x01\xA6\xCC\x3F\xFF", 6);
  // Group 研发讨论组 (600001, kind 1): 1001, 1003, 1004, 1005, 1006.
  const std::string members = "80001?1003" + kSep + "80001?1004" + kSep + "80001?1005" + kSep + "80001?1006" + kSep;
  SendTo(boss->second, MSG_USER_GROUPIMAGE, "600001" + kEnd + "1" + kEnd + members + kEnd + "g.png" + kEnd + bytes,
         kAccount, 1001);
  CollectedPacket got;
  ASSERT_TRUE(li->secondGot.WaitForCode(MSG_USER_GROUPIMAGE, from, &got));
  EXPECT_EQ(got.body, "g.png" + kSep + bytes);
  EXPECT_EQ(got.fromAccount, kAccount);
  EXPECT_EQ(got.fromUserId, 1001);
  boss->AskOffline();  // the image has been handled once this is answered
  for (int64_t offline : {1004, 1005, 1006}) EXPECT_EQ(state_->QueuedPackets(offline), 1u) << offline;
  EXPECT_EQ(state_->QueuedPackets(1001), 0u);

  // A group the sender is not in, and a malformed head, go nowhere.
  SendTo(li->second, MSG_USER_GROUPIMAGE, "600002" + kEnd + "1" + kEnd + kEnd + "h.png" + kEnd + "z", kAccount, 1003);
  SendTo(li->second, MSG_USER_GROUPIMAGE, "600001" + kEnd + "1" + kEnd + "i.png" + kSep + "z", kAccount, 1003);
  li->AskOffline();
  for (int64_t member : {1008, 1009, 1010}) EXPECT_EQ(state_->QueuedPackets(member), 0u) << member;
  EXPECT_EQ(state_->QueuedPackets(1004), 1u);
}

}  // namespace
