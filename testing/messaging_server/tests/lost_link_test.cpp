// A receiver whose link is lost before the server notices: what the server
// relays to him meanwhile never arrives, and it waits for his next sign-in
// as it waits for one who is off line. What he did acknowledge is not kept
// again. Its own program: the link time-outs are shortened here.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "protocol/command_codes.h"
#include "testing/lossy_relay/lossy_relay.h"
#include "testing/messaging_server/tests/company_clients.h"
#include "testing/test_waits.h"

namespace {

using namespace company_clients;
using namespace protocol;

class LostLink : public CompanyClients {
 protected:
  // The server finds a silent link lost after 3 s. The transport library
  // reads its settings from the environment, which is set before any of
  // its threads runs (and cleared once they have all ended).
  static void SetUpTestSuite() {
    ::setenv("TARNEX_TIMEOUTS", "transport_link_timeout=3000,transport_heartbeat=300", 1);
  }
  static void TearDownTestSuite() { ::unsetenv("TARNEX_TIMEOUTS"); }

  // Signs employee in on a main link through port (a relay to the server).
  std::unique_ptr<Client> SignInThrough(uint16_t port, const std::string& employee, LONG id) {
    auto client = std::make_unique<Client>();
    client->id = id;
    client->main.SetNotifyThread(&client->mainGot);
    EXPECT_TRUE(client->main.Connect("127.0.0.1", port));
    SendTo(client->main, MSG_USER_LOGIN, kAccount + kSep + employee + kSep + "demo" + kSep + "1" + kSep, kAccount,
           -1);
    EXPECT_TRUE(client->mainGot.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
    return client;
  }

  // A relay to the server, as a desk's cable.
  std::unique_ptr<lossy_relay::LossyRelay> Cable() {
    lossy_relay::RelayOptions options;
    options.target_port = server_.Port();
    std::string error;
    std::unique_ptr<lossy_relay::LossyRelay> relay = lossy_relay::LossyRelay::Start(options, &error);
    EXPECT_NE(relay, nullptr) << error;
    return relay;
  }

  // A desk of 李娜's (1003) re-logs in (2443) on a new main link, directly:
  // the code of the answer (6 taken, 58 refused), 0 when none comes.
  int ReLoginLi(Client& desk) {
    desk.id = 1003;
    desk.main.SetNotifyThread(&desk.mainGot);
    if (!desk.main.Connect("127.0.0.1", server_.Port())) return 0;
    SendTo(desk.main, MSG_USER_RELOGIN, "1", kAccount, 1003);
    const std::vector<CollectedPacket> got = desk.mainGot.WaitFor(1);
    return got.empty() ? 0 : got.front().code;
  }
};

TEST_F(LostLink, WhatALostLinkNeverAcknowledgedWaitsForTheNextSignIn) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  // His second link too is counted before hers is told apart from his.
  ASSERT_TRUE(server_.WaitForLinks(2, test_waits::Scaled(10000)));
  // 李娜 (1003, a member of 研发讨论组) comes through a relay, which then
  // goes silent both ways, as a cable pulled out.
  lossy_relay::RelayOptions options;
  options.target_port = server_.Port();
  std::string error;
  std::unique_ptr<lossy_relay::LossyRelay> relay = lossy_relay::LossyRelay::Start(options, &error);
  ASSERT_NE(relay, nullptr) << error;
  const std::vector<int> before = server_.Links();
  std::unique_ptr<Client> li = SignInThrough(relay->port(), "3", 1003);
  std::vector<int> after = server_.Links();
  ASSERT_EQ(after.size(), before.size() + 1);
  const int liLink = after.back();

  // What arrives while the link holds is hers, and is not kept.
  const std::string seen = ChatBody("2026-01-06 09:00:00", "0早上好");
  SendTo(boss->main, MSG_USER_CHATMSG, seen, kAccount, 1001, kAccount, 1003);
  ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_CHATMSG, 0, nullptr));
  ASSERT_TRUE(server_.WaitForLinkAcknowledged(liLink, test_waits::Scaled(10000)));

  relay->Stop();
  const std::string time = "2026-01-06 09:05:00";
  SendTo(boss->main, MSG_USER_CHATMSG, ChatBody(time, "0下午开会"), kAccount, 1001, kAccount, 1003);
  SendTo(boss->main, MSG_USER_TRADECHATMSG, ChatBody(time, "2报价已发"), kAccount, 1001, kAccount, 1003);
  SendTo(boss->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600001", "1", time, "记得带资料", 0, ""), kAccount, 1001);
  RoundTrip(boss->main, boss->mainGot);
  // The server still counts her on line: it relayed the three to her link.
  after = server_.Links();
  ASSERT_NE(std::find(after.begin(), after.end(), liLink), after.end());
  EXPECT_EQ(state_->QueuedMessages(1003), 0u);

  // Her link ends by its time-out: the three wait for her, in order.
  ASSERT_TRUE(server_.WaitForLinkEnd(liLink, test_waits::Scaled(30000)));
  EXPECT_EQ(state_->QueuedMessages(1003), 3u);
  li.reset();
  std::unique_ptr<Client> again = SignIn("3", 1003);
  const size_t answer = again->AskOffline();
  const Rows rows = Read(again->secondGot.Got().at(answer).body);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{kAccount, kAccount, "2", "1001", "1003", time, kDefaultFont, kAccount,
                                               "1003", "下午开会"}));
  EXPECT_EQ(rows[1][2], "68");
  EXPECT_EQ(rows[1][9], "报价已发");
  EXPECT_EQ(rows[2], (std::vector<std::string>{kAccount, "", "52", "1001", "", time, kDefaultFont, "600001", "1",
                                               "记得带资料"}));
  EXPECT_EQ(state_->QueuedMessages(1003), 0u);
}

// A desk whose own link is lost re-logs in before the server has seen that
// link end: it is taken at once, and what the server relayed to the lost
// link comes with its next offline answer. Once another desk has signed in
// to the account, a desk replaced is refused while that one holds, and the
// desk in use, whose own link is lost in turn, is taken once that link ends.
TEST_F(LostLink, ADesksOwnLostLinkNeverPushesItOut) {
  platform::settings::SetTimeoutMs("server_relogin_holder_margin", 1000);
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  ASSERT_TRUE(server_.WaitForLinks(2, test_waits::Scaled(10000)));
  std::unique_ptr<lossy_relay::LossyRelay> cableA = Cable();
  ASSERT_NE(cableA, nullptr);
  std::unique_ptr<Client> a = SignInThrough(cableA->port(), "3", 1003);
  const int aLink = state_->MainLinkOf(1003);
  ASSERT_NE(aLink, 0);

  // Desk A's cable goes; the boss writes to her, and the server relays it
  // to the lost link.
  cableA->Cut(true);
  const std::string time = "2026-01-06 10:00:00";
  SendTo(boss->main, MSG_USER_CHATMSG, ChatBody(time, "0在吗"), kAccount, 1001, kAccount, 1003);
  RoundTrip(boss->main, boss->mainGot);
  ASSERT_EQ(state_->MainLinkOf(1003), aLink) << "the lost link ended already";

  // A is back at once; the lost link ended, and the text waits for her.
  Client a2;
  EXPECT_EQ(ReLoginLi(a2), MSG_USER_LOGIN);
  EXPECT_TRUE(server_.WaitForLinkEnd(aLink, test_waits::Scaled(1000)));
  ASSERT_TRUE(a2.second.Connect("127.0.0.1", server_.Port()));
  a2.second.SetNotifyThread(&a2.secondGot);
  SendTo(a2.second, MSG_USER_LOGIN, kAccount + kSep + "1003", kAccount, 1003);
  const size_t answer = a2.AskOffline();
  const Rows rows = Read(a2.secondGot.Got().at(answer).body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][9], "在吗");

  // Desk B signs in to her account through a cable of its own: A's link
  // is told, as a link lost meanwhile never would be.
  std::unique_ptr<lossy_relay::LossyRelay> cableB = Cable();
  ASSERT_NE(cableB, nullptr);
  std::unique_ptr<Client> b = SignInThrough(cableB->port(), "3", 1003);
  const int bLink = state_->MainLinkOf(1003);
  EXPECT_TRUE(a2.mainGot.WaitForCode(MSG_USER_KICKED, 0, nullptr));
  // A desk replaced comes back: refused while B holds.
  Client a3;
  EXPECT_EQ(ReLoginLi(a3), MSG_USER_KICKED);
  EXPECT_EQ(state_->MainLinkOf(1003), bLink);

  // B's cable goes, and B re-logs in before the server has seen its link
  // end: taken once it ends.
  cableB->Cut(true);
  Client b2;
  EXPECT_EQ(ReLoginLi(b2), MSG_USER_LOGIN);
  EXPECT_NE(state_->MainLinkOf(1003), bLink);
  EXPECT_NE(state_->MainLinkOf(1003), 0);
}

}  // namespace
