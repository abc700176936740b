// Business partners on the company server: deleting a company friend drops
// it from the next sign-in's lists; a pushed relation reaches the signed-in
// people of both companies with the user's account as A and is listed at
// the next sign-in; a deletion takes it out again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/messaging_server/partner_responder.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;

using Partners = CompanyClients;

std::string Body(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) body += platform::text::Utf8ToGbk(field) + kSep;
  return body;
}

// The rows of the first (index 0) or later message of a login-time set.
Rows SetAtSignIn(Client& client, WORD code, int message = 0) {
  int seen = 0;
  for (const CollectedPacket& p : client.mainGot.Got())
    if (p.code == code && seen++ == message) return Read(p.body);
  return {};
}

TEST_F(Partners, ADeletedCompanyFriendIsGoneAtTheNextSignIn) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  ASSERT_EQ(SetAtSignIn(*boss, MSG_USER_COMPANYFRIENDLIST).size(), 1u);
  const size_t before = boss->mainGot.Count();
  SendTo(boss->main, MSG_USER_DELPARTNER, Body({"华信科技", "张伟", "80002", "2", "1", "2", "2001"}), kAccount, 1001);
  // Nothing answers the user; the server has it once a later request is
  // answered on the same link.
  SendTo(boss->main, MSG_USER_SYNCREQ15, "", kAccount, 1001);
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_SYNCREQ15, before, nullptr));
  for (const CollectedPacket& p : boss->mainGot.Got()) EXPECT_NE(p.code, MSG_USER_DELPARTNER);
  boss.reset();
  std::unique_ptr<Client> again = SignIn("1", 1001, false);
  EXPECT_TRUE(SetAtSignIn(*again, MSG_USER_COMPANYFRIENDLIST).empty());
}

TEST_F(Partners, PushedRelationsReachThePeopleOfTheCompanyAndChangeItsPartners) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const size_t before = boss->mainGot.Count();
  // 华信科技 (1) takes 新源材料 (3) as a customer in group 2.
  std::vector<msgserver::Reply> pushes =
      msgserver::PartnerRelationAdded(*state_, MSG_USER_CUSTOMERADDED, 1, 3, 2, 9001);
  ASSERT_EQ(pushes.size(), 1u);
  ASSERT_TRUE(server_.Push(pushes[0].link, pushes[0]));
  CollectedPacket got;
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_CUSTOMERADDED, before, &got));
  std::vector<std::string> fields = msgserver::BodyValues(got.body);
  ASSERT_EQ(fields.size(), 27u);
  EXPECT_EQ(fields[17], kAccount);  // the user's company is A
  EXPECT_EQ(fields[11], "3");
  EXPECT_EQ(fields[19], "新源材料股份有限公司");
  EXPECT_EQ(fields[20], "9001");
  EXPECT_EQ(fields[21], "2");
  boss.reset();
  std::unique_ptr<Client> again = SignIn("1", 1001, false);
  const Rows partners = SetAtSignIn(*again, MSG_USER_PARTNERLIST);
  ASSERT_EQ(partners.size(), 3u);
  EXPECT_EQ(partners.back(), (std::vector<std::string>{"9001", "2", "3", "新源材料股份有限公司", "1"}));

  pushes = msgserver::PartnerRelationDeleted(*state_, MSG_USER_CUSTOMERDELETED, 1, 3);
  ASSERT_EQ(pushes.size(), 1u);
  const size_t mark = again->mainGot.Count();
  ASSERT_TRUE(server_.Push(pushes[0].link, pushes[0]));
  ASSERT_TRUE(again->mainGot.WaitForCode(MSG_USER_CUSTOMERDELETED, mark, &got));
  EXPECT_EQ(msgserver::BodyValues(got.body), (std::vector<std::string>{"1", "3", ""}));
  // Unknown companies push nothing.
  EXPECT_TRUE(msgserver::PartnerRelationAdded(*state_, MSG_USER_SUPPLIERADDED, 1, 99, 1, 1).empty());
}

}  // namespace
