// Business partners on the company server: deleting a company friend drops
// it from the next sign-in's lists; a pushed relation reaches the signed-in
// people of both companies with the user's account as A and is listed at
// the next sign-in; a deletion takes it out again. Changes to the company
// friends and unit-friend answers need their standing: a manager of the
// company's partners, and a pending request.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/company_data/company_data.h"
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

// The packets of `codes` that arrived on a link from index `from`.
size_t CountOf(PacketCollector& got, size_t from, const std::vector<int>& codes) {
  size_t n = 0;
  const std::vector<CollectedPacket> packets = got.Got();
  for (size_t i = from; i < packets.size(); ++i)
    n += std::find(codes.begin(), codes.end(), packets[i].code) != codes.end() ? 1 : 0;
  return n;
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

// 刘强 (business level 0) manages none of the company's partners, and 张伟
// asked no unit friend: each of 刘强's requests on the company friends,
// their groups or a unit friend changes nothing, is answered "-1" where it
// has an answer, and reaches nobody.
TEST_F(Partners, RequestsWithoutTheirStandingChangeNothingAndReachNobody) {
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const std::string before = companydata::FormatCompanyData(state_->Data());
  const size_t bossMark = boss->mainGot.Count();
  const std::string partA = Body({"华信科技有限公司", "刘强", "80003", "", "1", "", "", "3", "4", "1",
                                  "新源材料股份有限公司", "", "", "999"});
  struct Case {
    WORD code;
    std::string body;
    bool toBoss;  // the receiver in the header
    int answer;   // the code of its answer, 0 for none
  };
  const Case cases[] = {
      {MSG_USER_DELPARTNER, Body({"华信科技有限公司", "刘强", "80002", "2", "1", "2", "2001", "2002"}), false, 0},
      {MSG_USER_PARTNERADDGROUP, Body({"2", "刘强的分组"}), false, MSG_USER_CONTACTANSWER2394},
      {MSG_USER_PARTNERDELGROUP, Body({"2", "2"}), false, MSG_USER_CONTACTANSWER2393},
      {MSG_USER_PARTNERRENAMEGROUP, Body({"1", "2", "改名"}), false, MSG_USER_CONTACTANSWER2396},
      {MSG_USER_MOVEPARTNER, Body({"2", "2"}), false, MSG_USER_MOVEPARTNERRESULT},
      {MSG_USER_PRIMARYCONTACT, Body({"1", "1004", "2", "2002"}), false, MSG_USER_PRIMARYCONTACTRESULT},
      {MSG_USER_PARTNERREMARK, Body({"1", "2", "刘强改的"}), false, MSG_USER_PARTNERREMARKRESULT},
      {msgserver::kUnitFriendRequest, Body({"华信科技有限公司", "刘强", "80003", "3"}), false,
       msgserver::kUnitFriendRequestAnswer},
      {MSG_USER_UNITFRIENDAGREE, Body({"新源材料", "刘强", "华信科技有限公司", "新源材料", "80001#1000?1", "1"}),
       true, MSG_USER_UNITFRIENDRESULT},
      {MSG_USER_UNITFRIENDREFUSE, Body({"新源材料", "刘强"}), true, 0},
      {MSG_USER_ADDUNITFRIEND, partA, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const size_t mark = liu->mainGot.Count();
    SendTo(liu->main, c.code, c.body, kAccount, 1004, c.toBoss ? kAccount : "", c.toBoss ? 1001 : -1);
    if (c.answer == 0) continue;
    CollectedPacket answer;
    ASSERT_TRUE(liu->mainGot.WaitForCode(c.answer, mark, &answer));
    EXPECT_EQ(answer.body.rfind(c.answer == MSG_USER_UNITFRIENDRESULT ? "-1" + kSep : "nCount=1|Ret1=-1" + kSep, 0),
              0u);
  }
  RoundTrip(liu->main, liu->mainGot);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_EQ(CountOf(boss->mainGot, bossMark,
                    {MSG_USER_DELPARTNER, MSG_USER_ADDUNITFRIEND, MSG_USER_UNITFRIENDAGREE, MSG_USER_UNITFRIENDREFUSE,
                     msgserver::kUnitFriendRequest}),
            0u);
  EXPECT_EQ(companydata::FormatCompanyData(state_->Data()), before);
}

// 张伟 manages the partners: his deletion of 东方物流 reaches only that
// company's people (not 李娜, listed among them), and one of a company that
// is no company friend changes nothing.
TEST_F(Partners, ADeletionReachesOnlyTheCompanysPeople) {
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const size_t mark = li->mainGot.Count();
  SendTo(boss->main, MSG_USER_DELPARTNER, Body({"华信科技有限公司", "张伟", "80003", "2", "1", "3", "3001", "1003"}),
         kAccount, 1001);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_EQ(state_->Data().companyFriends.size(), 1u);
  SendTo(boss->main, MSG_USER_DELPARTNER, Body({"华信科技有限公司", "张伟", "80002", "2", "1", "2", "2001", "1003"}),
         kAccount, 1001);
  RoundTrip(boss->main, boss->mainGot);
  RoundTrip(li->main, li->mainGot);
  EXPECT_TRUE(state_->Data().companyFriends.empty());
  EXPECT_EQ(CountOf(li->mainGot, mark, {MSG_USER_DELPARTNER}), 0u);
}

// A manager's changes to the company friends and their groups are applied
// and kept; those the rules refuse are answered "-1".
TEST_F(Partners, AManagersChangesAreKeptAndTheRefusedOnesAnsweredSo) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  auto ask = [&](WORD code, const std::vector<std::string>& body, int answer) {
    const size_t mark = boss->mainGot.Count();
    SendTo(boss->main, code, Body(body), kAccount, 1001);
    CollectedPacket got;
    EXPECT_TRUE(boss->mainGot.WaitForCode(answer, mark, &got)) << code;
    const Rows rows = Read(got.body);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  };
  const std::string group = ask(MSG_USER_PARTNERADDGROUP, {"2", "运输伙伴"}, MSG_USER_CONTACTANSWER2394);
  ASSERT_NE(group, "-1");
  EXPECT_EQ(ask(MSG_USER_PARTNERADDGROUP, {"2", "黑名单"}, MSG_USER_CONTACTANSWER2394), "-1");
  EXPECT_EQ(ask(MSG_USER_PARTNERRENAMEGROUP, {group, "2", "物流''伙伴"}, MSG_USER_CONTACTANSWER2396), "0");
  EXPECT_EQ(ask(MSG_USER_MOVEPARTNER, {group, "2"}, MSG_USER_MOVEPARTNERRESULT), "0");
  EXPECT_EQ(ask(MSG_USER_MOVEPARTNER, {group, "3"}, MSG_USER_MOVEPARTNERRESULT), "-1");
  EXPECT_EQ(ask(MSG_USER_PARTNERREMARK, {group, "2", "东方''速运"}, MSG_USER_PARTNERREMARKRESULT), "0");
  EXPECT_EQ(ask(MSG_USER_PRIMARYCONTACT, {"1", "1001", "2", "2002"}, MSG_USER_PRIMARYCONTACTRESULT), "0");
  EXPECT_EQ(ask(MSG_USER_PRIMARYCONTACT, {"1", "1001", "2", "3001"}, MSG_USER_PRIMARYCONTACTRESULT), "-1");
  EXPECT_EQ(ask(MSG_USER_PARTNERDELGROUP, {group, "2"}, MSG_USER_CONTACTANSWER2393), "-1");  // holds 东方物流
  boss.reset();
  std::unique_ptr<Client> again = SignIn("1", 1001, false);
  const Rows friends = SetAtSignIn(*again, MSG_USER_COMPANYFRIENDLIST);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0][0], group);
  EXPECT_EQ(friends[0][3], "东方'速运");
  const Rows groups = SetAtSignIn(*again, MSG_USER_COMPANYFRIENDGROUPS);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back(), (std::vector<std::string>{group, "物流'伙伴", "2"}));
}

// 马超 of 东方物流, the company friend's first contact person, signs in too.
class TradeTexts : public Partners {
 protected:
  void Shape(companydata::CompanyData& data) override {
    companydata::Account account;
    account.boss = "80002";
    account.employeeNo = "1";
    account.password = "demo";
    account.answer = "ok";
    data.accounts.push_back(account);
  }
};

// A trade text to a company friend's enterprise number and id 0 goes to the
// company's primary contact: its first contact person 马超 until 张伟 makes
// 朱红 the primary contact, then her (away: kept for her). The bindings of
// the next sign-in flag the primary contact. A person or trade text whose
// receiver is nobody comes back to its sender as it came, and nothing is
// relayed or kept; 马超's own text to 张伟 still arrives.
TEST_F(TradeTexts, ACompanysTextGoesToItsPrimaryContactAndOneToNobodyComesBack) {
  std::unique_ptr<Client> ma = SignIn("1", 2001, false, "1", "80002");
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const auto flags = [](Client& client) {
    std::vector<std::string> flagged;
    for (const std::vector<std::string>& binding : SetAtSignIn(client, MSG_USER_COMPANYCONTACTLIST))
      flagged.push_back(binding.at(4) + ":" + binding.at(9));
    return flagged;
  };
  EXPECT_EQ(flags(*boss), (std::vector<std::string>{"2001:1", "2002:0"}));
  const std::string first = ChatBody("2026-01-06 09:00:00", "0报价单");
  size_t mark = ma->mainGot.Count();
  SendTo(boss->main, MSG_USER_TRADECHATMSG, first, kAccount, 1001, "80002", 0);
  CollectedPacket got;
  ASSERT_TRUE(ma->mainGot.WaitForCode(MSG_USER_TRADECHATMSG, mark, &got));
  EXPECT_EQ(got.fromAccount, kAccount);
  EXPECT_EQ(got.fromUserId, 1001);
  EXPECT_EQ(got.body, first);

  const size_t asked = boss->mainGot.Count();
  SendTo(boss->main, MSG_USER_PRIMARYCONTACT, Body({"1", "1001", "2", "2002"}), kAccount, 1001);
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_PRIMARYCONTACTRESULT, asked, &got));
  ASSERT_EQ(Read(got.body).at(0).at(0), "0");
  SendTo(boss->main, MSG_USER_TRADECHATMSG, ChatBody("2026-01-06 09:01:00", "0发货单"), kAccount, 1001, "80002", 0);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_EQ(state_->QueuedMessages(2002), 1u);

  struct Case {
    WORD code;
    std::string to;
    LONG toId;
  };
  const Case nobody[] = {
      {MSG_USER_TRADECHATMSG, "80003", 0},  // a supplier: no company friend
      {MSG_USER_TRADECHATMSG, "80002", 1},  // a tab's number, no person
      {MSG_USER_CHATMSG, "80002", 0},       // a person text names a person
      {MSG_USER_CHATMSG, kAccount, 4242},
  };
  mark = ma->mainGot.Count();
  for (const Case& c : nobody) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.to + " " + std::to_string(c.toId));
    const std::string body = ChatBody("2026-01-06 09:02:00", "0给谁");
    const size_t from = boss->mainGot.Count();
    SendTo(boss->main, c.code, body, kAccount, 1001, c.to, c.toId);
    ASSERT_TRUE(boss->mainGot.WaitForCode(c.code, from, &got));
    EXPECT_EQ(got.fromAccount, kAccount);
    EXPECT_EQ(got.fromUserId, 1001);
    EXPECT_EQ(got.body, body);
  }
  EXPECT_EQ(state_->QueuedMessages(2002), 1u);
  EXPECT_EQ(state_->QueuedMessages(2001), 0u);

  // 马超's own text reaches 张伟; nothing of the returned texts reached 马超.
  const size_t fromMa = boss->mainGot.Count();
  SendTo(ma->main, MSG_USER_TRADECHATMSG, ChatBody("2026-01-06 09:03:00", "0已收到"), "80002", 2001, kAccount, 1001);
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_TRADECHATMSG, fromMa, &got));
  EXPECT_EQ(got.fromAccount, "80002");
  EXPECT_EQ(got.fromUserId, 2001);
  EXPECT_EQ(CountOf(ma->mainGot, mark, {MSG_USER_CHATMSG, MSG_USER_TRADECHATMSG}), 0u);

  boss.reset();
  std::unique_ptr<Client> again = SignIn("1", 1001, false);
  EXPECT_EQ(flags(*again), (std::vector<std::string>{"2001:0", "2002:1"}));
}

// 胡斌 of 新源材料 signs in too (an account of his company, managing its
// partners). 张伟 asks 新源材料 to be a unit friend; 胡斌 agrees: the two
// sides get the agreement and the company friend (2403), 张伟's company
// keeps it, and the request is answered once.
class UnitFriends : public Partners {
 protected:
  void Shape(companydata::CompanyData& data) override {
    companydata::Account account;
    account.boss = "80003";
    account.suffix = "#1000";
    account.employeeNo = "1";
    account.password = "demo";
    account.answer = "ok";
    account.businessLevel = 1;
    data.accounts.push_back(account);
  }
};

TEST_F(UnitFriends, ARequestAgreedMakesTheCompanyFriendOnBothSidesOnce) {
  std::unique_ptr<Client> hu = SignIn("1", 3001, false, "1", "80003#1000");
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const size_t huMark = hu->mainGot.Count();
  const size_t bossMark = boss->mainGot.Count();
  SendTo(boss->main, msgserver::kUnitFriendRequest, Body({"华信科技有限公司", "张伟", "80003#1000", "3"}), kAccount,
         1001);
  CollectedPacket got;
  ASSERT_TRUE(boss->mainGot.WaitForCode(msgserver::kUnitFriendRequestAnswer, bossMark, &got));
  EXPECT_EQ(Read(got.body).at(0).at(0), "0");
  ASSERT_TRUE(hu->mainGot.WaitForCode(msgserver::kUnitFriendRequest, huMark, &got));
  EXPECT_EQ(got.fromAccount, kAccount);
  EXPECT_EQ(got.fromUserId, 1001);
  EXPECT_EQ(msgserver::BodyValues(got.body), (std::vector<std::string>{"华信科技有限公司", "张伟", "1"}));

  const size_t agreed = hu->mainGot.Count();
  const std::vector<std::string> agreement = {"新源材料股份有限公司", "胡斌", "华信科技有限公司",
                                              "新源材料股份有限公司", "80001#1000?1", "2"};
  SendTo(hu->main, MSG_USER_UNITFRIENDAGREE, Body(agreement), "80003#1000", 3001, kAccount, 1001);
  ASSERT_TRUE(hu->mainGot.WaitForCode(MSG_USER_UNITFRIENDRESULT, agreed, &got));
  const std::vector<std::string> relation = msgserver::BodyValues(got.body);
  ASSERT_EQ(relation.size(), 1u);
  ASSERT_TRUE(hu->mainGot.WaitForCode(MSG_USER_ADDUNITFRIEND, agreed, &got));  // the adding side's echo
  EXPECT_EQ(got.fromUserId, 3001);
  const size_t rowEnd = got.body.find(kRowSeparator);
  ASSERT_NE(rowEnd, std::string::npos);
  const std::vector<std::string> echoed = msgserver::BodyValues(got.body.substr(0, rowEnd));
  ASSERT_EQ(echoed.size(), 14u);
  EXPECT_EQ(echoed[2], kAccount);
  EXPECT_EQ(echoed[13], relation[0]);
  EXPECT_EQ(Read(got.body.substr(rowEnd + 4)).at(0).at(0), "1001");
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_UNITFRIENDAGREE, bossMark, &got));
  EXPECT_EQ(msgserver::BodyValues(got.body), agreement);
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_ADDUNITFRIEND, bossMark, &got));  // the added side
  EXPECT_EQ(got.fromAccount, "80003#1000");
  EXPECT_EQ(msgserver::BodyValues(got.body), echoed);

  // The request is answered: a second agreement is refused.
  const size_t again = hu->mainGot.Count();
  SendTo(hu->main, MSG_USER_UNITFRIENDAGREE, Body(agreement), "80003#1000", 3001, kAccount, 1001);
  ASSERT_TRUE(hu->mainGot.WaitForCode(MSG_USER_UNITFRIENDRESULT, again, &got));
  EXPECT_EQ(msgserver::BodyValues(got.body), (std::vector<std::string>{"-1"}));
  boss.reset();
  std::unique_ptr<Client> next = SignIn("1", 1001, false);
  const Rows friends = SetAtSignIn(*next, MSG_USER_COMPANYFRIENDLIST);
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[1][1], relation[0]);
  EXPECT_EQ(friends[1][4], "3");
}

// 张伟 asks 新源材料 and goes; 胡斌 refuses, and, asked again, agrees. Each
// answer is kept for 张伟 as a record of his next offline-message answer,
// as a real server keeps it: kind 6 for the refusal, 5 for the agreement,
// from 胡斌, with the answer as its text; neither waits as a packet.
TEST_F(UnitFriends, AnAnswerForAnAskerWhoIsAwayIsARecordOfHisNextOfflineAnswer) {
  std::unique_ptr<Client> hu = SignIn("1", 3001, false, "1", "80003#1000");
  const std::vector<std::string> agreement = {"新源材料股份有限公司", "胡斌", "华信科技有限公司",
                                              "新源材料股份有限公司", "80001#1000?1", "2"};
  struct Case {
    WORD code;
    std::string body;
    const char* kind;
    std::vector<std::string> text;
  };
  const Case cases[] = {
      {MSG_USER_UNITFRIENDREFUSE, Body({"x", "y"}), "6", {"新源材料股份有限公司", "胡斌"}},
      {MSG_USER_UNITFRIENDAGREE, Body(agreement), "5", agreement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<Client> boss = SignIn("1", 1001);
    const size_t asked = hu->mainGot.Count();
    SendTo(boss->main, msgserver::kUnitFriendRequest, Body({"华信科技有限公司", "张伟", "80003#1000", "3"}), kAccount,
           1001);
    ASSERT_TRUE(hu->mainGot.WaitForCode(msgserver::kUnitFriendRequest, asked, nullptr));
    const int link = state_->MainLinkOf(1001);
    boss.reset();
    ASSERT_TRUE(server_.WaitForLinkEnd(link, 15000));
    SendTo(hu->main, c.code, c.body, "80003#1000", 3001, kAccount, 1001);
    RoundTrip(hu->main, hu->mainGot);

    boss = SignIn("1", 1001);
    const size_t reported = boss->mainGot.Count();
    SendTo(boss->main, MSG_USER_LOGINSTATUS, "1", kAccount, 1001);
    const size_t at = boss->AskOffline();
    Rows records;
    for (const auto& record : Read(boss->secondGot.Got().at(at).body))
      if (record.size() > 2 && record[2] == c.kind) records.push_back(record);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].size(), 9 + c.text.size());
    EXPECT_EQ(records[0][0], "80003#1000");
    EXPECT_EQ(records[0][3], "3001");
    EXPECT_EQ(std::vector<std::string>(records[0].begin() + 9, records[0].begin() + 9 + c.text.size()), c.text);
    CollectedPacket batch;
    ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_CONTACTSTATES, reported, &batch));
    RoundTrip(boss->main, boss->mainGot);
    for (size_t i = reported; i < boss->mainGot.Got().size(); ++i) EXPECT_NE(boss->mainGot.Got()[i].code, c.code);
  }
}

}  // namespace
