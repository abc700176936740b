// Friends on the company server: friend groups and friends changed by
// their owner and listed so at the next sign-in, refusals for what is not
// his, and friend requests between two users (both online, or one of them
// away: a record of his next offline answer; agreement and refusal, answers
// to no request), and a user's own signature and logo reaching those who
// list him.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;

using Friends = CompanyClients;

// A body of UTF-8 fields, each in GBK and followed by the field separator.
std::string Body(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) body += platform::text::Utf8ToGbk(field) + kSep;
  return body;
}

// Sends a request and answers the first field of the answer `answer` (the
// request's own code when 0) that arrives after it; "<none>" without one.
std::string Ask(Client& client, WORD code, const std::string& body, const std::string& to = "", LONG toId = -1,
                WORD answer = 0) {
  const size_t from = client.mainGot.Count();
  SendTo(client.main, code, body, kAccount, client.id, to, toId);
  CollectedPacket got;
  if (!client.mainGot.WaitForCode(answer != 0 ? answer : code, from, &got)) return "<none>";
  const Rows rows = Read(got.body);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The rows of a login-time set of a fresh sign-in.
Rows SetAtSignIn(Client& client, WORD code) {
  for (const CollectedPacket& p : client.mainGot.Got())
    if (p.code == code) return Read(p.body);
  return {};
}

TEST_F(Friends, GroupAndFriendChangesAreKeptForTheNextSignIn) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const std::string added = Ask(*boss, MSG_USER_ADDFRIENDGROUP, Body({"同学"}));
  ASSERT_NE(added, "-1");
  EXPECT_EQ(Ask(*boss, MSG_USER_ADDFRIENDGROUP, Body({"同学"})), "-1");  // he has it already
  // A new name and a remark come as SQL literals' texts, each "'" doubled:
  // the values kept and listed are the single forms.
  EXPECT_EQ(Ask(*boss, MSG_USER_RENAMEFRIENDGROUP, Body({"O''Brien老同学", added})), "0");
  EXPECT_EQ(Ask(*boss, MSG_USER_FRIENDREMARK, Body({"小李''s", "1003", "2"})), "0");
  EXPECT_EQ(Ask(*boss, MSG_USER_MOVEFRIEND, Body({"1003", added})), "0");
  EXPECT_EQ(Ask(*boss, MSG_USER_DELFRIEND, Body({kAccount, "1008", "2"}), kAccount, 1008), "0");
  // The deletion's answer names the deleted friend, whom the client drops
  // from its recent contacts.
  CollectedPacket deleted;
  for (const CollectedPacket& p : boss->mainGot.Got())
    if (p.code == MSG_USER_DELFRIEND) deleted = p;
  EXPECT_EQ(deleted.fromAccount, kAccount);
  EXPECT_EQ(deleted.fromUserId, 1008);
  // Refusals: a group with friends, another owner's friend, a group not his.
  EXPECT_EQ(Ask(*boss, MSG_USER_DELFRIENDGROUP, added), "-1");
  EXPECT_EQ(Ask(*boss, MSG_USER_MOVEFRIEND, Body({"1002", added})), "-1");
  EXPECT_EQ(Ask(*boss, MSG_USER_MOVEFRIEND, Body({"1004", "999"})), "-1");
  EXPECT_EQ(Ask(*boss, MSG_USER_DELFRIEND, Body({kAccount, "1008", "2"}), kAccount, 1008), "-1");

  std::unique_ptr<Client> again = SignIn("1", 1001, false);
  bool groupListed = false;
  for (const auto& row : SetAtSignIn(*again, MSG_USER_FRIENDGROUPLIST))
    groupListed |= row.size() >= 2 && row[0] == added && row[1] == "O'Brien老同学";
  EXPECT_TRUE(groupListed);
  bool li = false;
  for (const auto& row : SetAtSignIn(*again, MSG_USER_FRIENDLIST)) {
    ASSERT_GE(row.size(), 7u);
    EXPECT_NE(row[0], "1008");
    if (row[0] == "1003") {
      li = true;
      EXPECT_EQ(row[5], "小李's");
      EXPECT_EQ(row[6], added);
    }
  }
  EXPECT_TRUE(li);
  // An empty group goes.
  EXPECT_EQ(Ask(*again, MSG_USER_MOVEFRIEND, Body({"1003", "2"})), "0");
  EXPECT_EQ(Ask(*again, MSG_USER_DELFRIENDGROUP, added), "0");
}

TEST_F(Friends, RequestAgreedMakesBothFriendsAndRefusalReachesTheAsker) {
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  // Liu asks Li (no verification message): acknowledged, and Li gets the
  // request with Liu's own fields as the directory holds them, his gender
  // and department appended.
  const std::vector<std::string> requestFields = {"0", "0", "1", "李娜", "刘强", "1", "演示公司", "演示", "4", "1", ""};
  const std::string request = Body(requestFields);
  size_t from = li->mainGot.Count();
  EXPECT_EQ(Ask(*liu, MSG_USER_FRIENDREQUEST, request, kAccount, 1003, MSG_USER_FRIENDREQUESTACK), "1");
  CollectedPacket asked;
  ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_FRIENDREQUEST, from, &asked));
  EXPECT_EQ(asked.fromUserId, 1004);
  EXPECT_EQ(asked.body, Body({"0", "0", "1", "李娜", "刘强", "1", "华信科技有限公司", "华信科技", "4", "1", "", "男", "11",
                              "研发部"}));

  // Li agrees, keeping Liu in her group 1 (Liu has no friend group, so
  // nothing is filed on his side).
  const std::string agreement =
      Body({"0", "1", "1", "刘强", "李娜", "0", "1", "", "演示公司", "女", "11", "研发部", "3", "1", "演示"});
  from = liu->mainGot.Count();
  EXPECT_EQ(Ask(*li, MSG_USER_FRIENDAGREE, agreement, kAccount, 1004, MSG_USER_FRIENDREQUESTACK), "1");
  CollectedPacket agreed;
  ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_FRIENDAGREE, from, &agreed));
  EXPECT_EQ(agreed.body, agreement);
  std::unique_ptr<Client> liAgain = SignIn("3", 1003, false);
  bool listed = false;
  for (const auto& row : SetAtSignIn(*liAgain, MSG_USER_FRIENDLIST)) listed |= row[0] == "1004" && row[6] == "1";
  EXPECT_TRUE(listed);

  // The agreement ended the request: a refusal of it now goes nowhere.
  // Asked again, Li refuses: the refusal goes back to the asker as it came.
  from = liu->mainGot.Count();
  SendTo(liAgain->main, MSG_USER_FRIENDREFUSE, request, kAccount, 1003, kAccount, 1004);
  RoundTrip(liAgain->main, liAgain->mainGot);
  EXPECT_EQ(Ask(*liu, MSG_USER_FRIENDREQUEST, request, kAccount, 1003, MSG_USER_FRIENDREQUESTACK), "1");
  for (size_t i = from; i < liu->mainGot.Got().size(); ++i)
    EXPECT_NE(liu->mainGot.Got()[i].code, MSG_USER_FRIENDREFUSE);
  from = liu->mainGot.Count();
  SendTo(liAgain->main, MSG_USER_FRIENDREFUSE, request, kAccount, 1003, kAccount, 1004);
  CollectedPacket refused;
  ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_FRIENDREFUSE, from, &refused));
  EXPECT_EQ(refused.body, request);
}

// Who asks is the request's sender: whatever the request says of him, its
// receiver gets his name, company, employee number, state and signature as
// the directory holds them, after the asker's own choices (with the
// verification message too).
TEST_F(Friends, ARequestCarriesTheAskersFactsFromTheDirectory) {
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  state_->ChangeData([](companydata::CompanyData& data) {
    for (companydata::Person& p : data.persons)
      if (p.id == 1004) p.signature = "刘强的签名";
  });
  const struct {
    std::vector<std::string> asked;  // the asker's choices
  } cases[] = {{{"0", "0", "1", "李娜"}}, {{"1", "0", "1", "李娜", "你好"}}};
  for (const auto& c : cases) {
    std::vector<std::string> forged = c.asked;
    for (const char* field : {"王芳", "9", "别家公司", "别家", "99", "3", "假签名"}) forged.push_back(field);
    const size_t from = li->mainGot.Count();
    EXPECT_EQ(Ask(*liu, MSG_USER_FRIENDREQUEST, Body(forged), kAccount, 1003, MSG_USER_FRIENDREQUESTACK), "1");
    CollectedPacket asked;
    ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_FRIENDREQUEST, from, &asked));
    EXPECT_EQ(asked.fromUserId, 1004);
    std::vector<std::string> told = c.asked;
    for (const char* field : {"刘强", "1", "华信科技有限公司", "华信科技", "4", "1", "刘强的签名", "男", "11", "研发部"})
      told.push_back(field);
    EXPECT_EQ(asked.body, Body(told));
  }
}

// An agreement or a refusal stands only for a request its sender was
// passed: one that answers nothing (nobody asked, the asker asked someone
// else, or the request was answered already) is neither acknowledged nor
// passed on, and files nobody; an agreement files the asker in the category
// his request named, whatever it says itself.
TEST_F(Friends, AnAgreementOrRefusalWithoutARequestDoesNothing) {
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  // Liu has a group 7 of his own and Li a group 1.
  state_->ChangeData([](companydata::CompanyData& data) {
    companydata::FriendGroup group;
    group.ownerId = 1004;
    group.id = 7;
    group.name = "O'Brien组";
    data.friendGroups.push_back(group);
  });
  // Liu's agreement into Li's group 1 (field 7) and into his group 7 (field 2).
  const std::string agreement =
      Body({"0", "7", "1", "李娜", "刘强", "0", "1", "", "演示公司", "男", "11", "研发部", "4", "1", "演示"});
  const std::string request = Body({"0", "1", "1", "刘强", "李娜", "1", "演示公司", "演示", "3", "1", ""});
  // Nobody asked; then Li asks 张伟, not Liu.
  SendTo(boss->main, MSG_USER_FRIENDREQUEST, request, kAccount, 1001, kAccount, 1003);
  EXPECT_EQ(Ask(*li, MSG_USER_FRIENDREQUEST, request, kAccount, 1001, MSG_USER_FRIENDREQUESTACK), "1");
  const size_t liFrom = li->mainGot.Count();
  size_t liuFrom = liu->mainGot.Count();
  SendTo(liu->main, MSG_USER_FRIENDAGREE, agreement, kAccount, 1004, kAccount, 1003);
  SendTo(liu->main, MSG_USER_FRIENDREFUSE, request, kAccount, 1004, kAccount, 1003);
  RoundTrip(liu->main, liu->mainGot);
  auto acknowledged = [&liu](size_t from) {
    for (size_t i = from; i < liu->mainGot.Got().size(); ++i)
      if (liu->mainGot.Got()[i].code == MSG_USER_FRIENDREQUESTACK) return true;
    return false;
  };
  EXPECT_FALSE(acknowledged(liuFrom));
  auto friends = [this](int64_t owner, int64_t person) {
    for (const companydata::Friend& f : state_->Data().friends)
      if (f.ownerId == owner && f.personId == person) return std::to_string(f.groupId);
    return std::string("none");
  };
  EXPECT_EQ(friends(1003, 1004), "none");
  EXPECT_EQ(friends(1004, 1003), "none");
  // Now Li asks Liu, keeping him in her group 1: a marker for what came
  // before, which reached her not.
  EXPECT_EQ(Ask(*li, MSG_USER_FRIENDREQUEST, request, kAccount, 1004, MSG_USER_FRIENDREQUESTACK), "1");
  for (size_t i = liFrom; i < li->mainGot.Got().size(); ++i) {
    EXPECT_NE(li->mainGot.Got()[i].code, MSG_USER_FRIENDAGREE);
    EXPECT_NE(li->mainGot.Got()[i].code, MSG_USER_FRIENDREFUSE);
  }
  // His agreement, into her "group 9" by its field 7, files her in his
  // group 7 and him in the group her request named; a second one answers
  // nothing.
  const std::string claimsNine =
      Body({"0", "7", "1", "李娜", "刘强", "0", "9", "", "演示公司", "男", "11", "研发部", "4", "1", "演示"});
  EXPECT_EQ(Ask(*liu, MSG_USER_FRIENDAGREE, claimsNine, kAccount, 1003, MSG_USER_FRIENDREQUESTACK), "1");
  EXPECT_EQ(friends(1003, 1004), "1");
  EXPECT_EQ(friends(1004, 1003), "7");
  liuFrom = liu->mainGot.Count();
  SendTo(liu->main, MSG_USER_FRIENDAGREE, claimsNine, kAccount, 1004, kAccount, 1003);
  RoundTrip(liu->main, liu->mainGot);
  EXPECT_FALSE(acknowledged(liuFrom));
}

// A request for a user who is away is kept as a record of his next
// offline-message answer (kind 7, from the asker, with the request as the
// directory fills it), as a real server keeps it, and delivered once;
// nothing of it waits as a packet for his main window.
TEST_F(Friends, RequestForAnOfflineUserIsARecordOfHisNextOfflineAnswer) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const std::string request = Body({"1", "1", "1", "刘强", "你好", "张伟"});
  SendTo(boss->main, MSG_USER_FRIENDREQUEST, request, kAccount, 1001, kAccount, 1004);
  CollectedPacket ack;
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_FRIENDREQUESTACK, 0, &ack));
  std::unique_ptr<Client> liu = SignIn("4", 1004);
  const size_t from = liu->mainGot.Count();
  SendTo(liu->main, MSG_USER_LOGINSTATUS, "1", kAccount, 1004);
  const size_t at = liu->AskOffline();
  const Rows records = Read(liu->secondGot.Got().at(at).body);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_GE(records[0].size(), 13u);
  EXPECT_EQ(records[0][2], "7");
  EXPECT_EQ(records[0][3], "1001");
  EXPECT_EQ(records[0][9], "1");
  EXPECT_EQ(records[0][12], "刘强");
  CollectedPacket batch;
  ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_CONTACTSTATES, from, &batch));
  RoundTrip(liu->main, liu->mainGot);
  for (size_t i = from; i < liu->mainGot.Got().size(); ++i) EXPECT_NE(liu->mainGot.Got()[i].code, MSG_USER_FRIENDREQUEST);
  // Delivered once.
  const size_t again = liu->AskOffline();
  EXPECT_TRUE(Read(liu->secondGot.Got().at(again).body).empty());
}

// An answer to a request whose asker is away is kept as a record of his
// next offline-message answer, as a real server keeps it: kind 8 for an
// agreement, 9 for a refusal, from the one who answered, with the answer as
// its text. Nothing of it waits as a packet for his main window.
TEST_F(Friends, AnAnswerForAnAskerWhoIsAwayIsARecordOfHisNextOfflineAnswer) {
  const std::string request = Body({"0", "0", "1", "李娜", "刘强", "1", "演示公司", "演示", "4", "1", ""});
  const std::string agreement =
      Body({"0", "1", "1", "刘强", "李娜", "0", "1", "", "演示公司", "女", "11", "研发部", "3", "1", "演示"});
  struct Case {
    WORD code;
    std::string body;
    const char* kind;
  };
  for (const Case& c : {Case{MSG_USER_FRIENDAGREE, agreement, "8"}, Case{MSG_USER_FRIENDREFUSE, request, "9"}}) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<Client> li = SignIn("3", 1003, false);
    std::unique_ptr<Client> liu = SignIn("4", 1004);
    EXPECT_EQ(Ask(*liu, MSG_USER_FRIENDREQUEST, request, kAccount, 1003, MSG_USER_FRIENDREQUESTACK), "1");
    ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_FRIENDREQUEST, 0, nullptr));
    const int link = state_->MainLinkOf(1004);
    liu.reset();
    ASSERT_TRUE(server_.WaitForLinkEnd(link, 15000));
    SendTo(li->main, c.code, c.body, kAccount, 1003, kAccount, 1004);
    RoundTrip(li->main, li->mainGot);

    liu = SignIn("4", 1004);
    const size_t reported = liu->mainGot.Count();
    SendTo(liu->main, MSG_USER_LOGINSTATUS, "1", kAccount, 1004);
    const size_t at = liu->AskOffline();
    const Rows records = Read(liu->secondGot.Got().at(at).body);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> text = msgserver::BodyValues(c.body);
    ASSERT_GE(records[0].size(), 9 + text.size());
    EXPECT_EQ(records[0][0], kAccount);
    EXPECT_EQ(records[0][2], c.kind);
    EXPECT_EQ(records[0][3], "1003");
    EXPECT_EQ(std::vector<std::string>(records[0].begin() + 9, records[0].begin() + 9 + text.size()), text);
    CollectedPacket batch;
    ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_CONTACTSTATES, reported, &batch));
    RoundTrip(liu->main, liu->mainGot);
    for (size_t i = reported; i < liu->mainGot.Got().size(); ++i) EXPECT_NE(liu->mainGot.Got()[i].code, c.code);
  }
}

// A signature or logo a user changes reaches those who list him: at once
// on the second link of each who is signed in (a friend, a colleague), and
// at their next sign-in through the new change times their lists give,
// which the contact data answers with the new rows. Nothing waits for those
// who are away, and a change that does not come from the user's own link
// is ignored.
TEST_F(Friends, AnOwnProfileChangeReachesThoseWhoListTheUser) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001);  // her friend
  std::unique_ptr<Client> liu = SignIn("4", 1004);    // a colleague
  std::unique_ptr<Client> li = SignIn("3", 1003);
  for (Client* c : {zhang.get(), liu.get(), li.get()}) c->AskOffline();
  const std::string was = state_->Data().changeTime;
  // The friend list's row of 1003: change times of basic data and avatar.
  auto listedTimes = [](Client& c) {
    for (const auto& row : SetAtSignIn(c, MSG_USER_FRIENDLIST))
      if (row[0] == "1003") return row[8] + "|" + row[9];
    return std::string();
  };
  EXPECT_EQ(listedTimes(*zhang), was + "|" + was);
  // Her row of a packet on a second link: fields 0, 12 (signature), 21, 22
  // (logo and basic data times) of 2117, or fields 1, 2 of 2118.
  auto pushed = [](Client& c, WORD code, size_t from) {
    CollectedPacket got;
    if (!c.secondGot.WaitForCode(code, from, &got)) return std::vector<std::string>{};
    return Read(got.body).at(0);
  };

  size_t zhangFrom = zhang->secondGot.Count();
  size_t liuFrom = liu->secondGot.Count();
  SendTo(li->second, MSG_USER_SIGNATURE, platform::text::Utf8ToGbk("旁门签名"), kAccount, 1003);  // not her main link
  SendTo(li->main, MSG_USER_SIGNATURE, platform::text::Utf8ToGbk("O'Brien签名"), kAccount, 1003);
  std::vector<std::string> row = pushed(*zhang, MSG_USER_USERBASEINFO, zhangFrom);
  ASSERT_EQ(row.size(), 23u);
  EXPECT_EQ(row[0], "1003");
  EXPECT_EQ(row[12], "O'Brien签名");
  EXPECT_EQ(row[21], was);
  const std::string basic = row[22];
  EXPECT_NE(basic, was);
  EXPECT_EQ(pushed(*liu, MSG_USER_USERBASEINFO, liuFrom).at(12), "O'Brien签名");

  zhangFrom = zhang->secondGot.Count();
  SendTo(li->second, MSG_USER_UPLOADLOGO, "picture", kAccount, 1003);
  EXPECT_EQ(pushed(*zhang, MSG_USER_USERLOGO, zhangFrom), (std::vector<std::string>{kAccount, "1003", "cGljdHVyZQ=="}));
  row = pushed(*zhang, MSG_USER_USERBASEINFO, zhangFrom);
  ASSERT_EQ(row.size(), 23u);
  const std::string logo = row[21];
  EXPECT_NE(logo, was);
  EXPECT_NE(row[22], basic);
  const std::string latest = row[22];
  EXPECT_EQ(state_->QueuedPackets(1005), 0u);  // a colleague who is away

  // The next sign-in lists the new times; asked for, her data are the new.
  std::unique_ptr<Client> again = SignIn("1", 1001);
  EXPECT_EQ(listedTimes(*again), latest + "|" + logo);
  for (const auto& colleague : SetAtSignIn(*again, MSG_USER_MEMBERLIST)) {
    if (colleague[0] == "1003") {
      EXPECT_EQ(colleague[7] + "|" + colleague[8], logo + "|" + latest);
    }
  }
  again->AskOffline();
  const size_t from = again->secondGot.Count();
  SendTo(again->second, MSG_USER_GETCONTACTDATA, std::string(kAccount) + "?1003?3", kAccount, 1001);
  EXPECT_EQ(pushed(*again, MSG_USER_USERBASEINFO, from).at(12), "O'Brien签名");
  EXPECT_EQ(pushed(*again, MSG_USER_USERLOGO, from).at(2), "cGljdHVyZQ==");
}

}  // namespace
