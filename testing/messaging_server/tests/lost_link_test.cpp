// A receiver whose link is lost before the server notices: what the server
// relays to him meanwhile never arrives, and it waits for his next sign-in
// as it waits for one who is off line. What he did acknowledge is not kept
// again. Its own program: the link time-outs are shortened here.
#include <gtest/gtest.h>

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
  void SetUp() override {
    // The server finds a silent link lost after 3 s.
    platform::settings::SetTimeoutMs("transport_link_timeout", 3000);
    platform::settings::SetTimeoutMs("transport_heartbeat", 300);
    CompanyClients::SetUp();
  }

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

}  // namespace
