// The texts served for the demo company: login checks, the order of the
// login-time sets, golden bodies and their reading with the client's
// ReplyTable.
#include "testing/company_data/company_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/reply_table.h"
#include "platform/text/gbk.h"

namespace {

using companydata::CompanyData;
using companydata::SetPacket;

class CompanySets : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, &data_, &error)) << error;
    const companydata::LoginCheck check = companydata::CheckLogin(data_, "80001#1000", "1", "demo");
    ASSERT_EQ(check.code, 0);
    ASSERT_NE(check.account, nullptr);
    account_ = check.account;
    sets_ = companydata::LoginTimeSets(data_, *account_);
  }

  // The bodies of code, in order.
  std::vector<std::string> Bodies(uint16_t code) const {
    std::vector<std::string> bodies;
    for (const SetPacket& set : sets_)
      if (set.code == code) bodies.push_back(set.body);
    return bodies;
  }

  // A body read as the client reads it, fields back in UTF-8.
  static std::vector<std::vector<std::string>> Read(std::string body) {
    ReplyTable table;
    table.ParseStd(body);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table.GetSize(); ++r) {
      std::vector<std::string> row;
      for (const CString& field : table.GetRow(r))
        row.push_back(platform::text::GbkToUtf8(std::string(field.GetString(), field.GetLength())));
      rows.push_back(row);
    }
    return rows;
  }

  CompanyData data_;
  const companydata::Account* account_ = nullptr;
  std::vector<SetPacket> sets_;
};

TEST_F(CompanySets, LoginChecksGiveEachResultCode) {
  struct Case {
    const char* account;
    const char* employee;
    const char* password;
    int code;
    bool empty;
  };
  const Case cases[] = {
      {"80001#1000", "1", "demo", 0, false},   {"80001#1000", "1", "wrong", -2, false},
      {"80001#1000", "77", "demo", -1, false}, {"99999#1000", "1", "demo", -3, false},
      {"99999#1000", "77", "demo", -9, false}, {"80001#1000", "2", "demo", -4, false},
      {"80001#1000", "5", "demo", -9, true},   {"80001#1000", "9", "demo", -5, false},
      {"80001", "1", "demo", -3, false},
  };
  for (const Case& c : cases) {
    const companydata::LoginCheck check = companydata::CheckLogin(data_, c.account, c.employee, c.password);
    EXPECT_EQ(check.code, c.code) << c.account << " " << c.employee << " " << c.password;
    EXPECT_EQ(check.emptyAnswer, c.empty) << c.employee;
    const auto rows = Read(companydata::LoginReplyBody(data_, check));
    if (c.empty) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].at(0), std::to_string(c.code == 0 ? 1001 : c.code));
    }
  }
}

TEST_F(CompanySets, LoginReplyCarriesTheUsersRecord) {
  companydata::LoginCheck check;
  check.code = 0;
  check.account = account_;
  const auto rows = Read(companydata::LoginReplyBody(data_, check));
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> expected = {"1001",
                                             "",
                                             "张伟",
                                             "1",
                                             "华信科技有限公司",
                                             "华信科技有限公司",
                                             "男",
                                             "总经理",
                                             "10",
                                             "2026-01-05 09:00:00",
                                             "2026-01-05 09:00:00",
                                             "2026-01-05 09:00:00",
                                             "1",
                                             "80001",
                                             "0",
                                             "100,901"};
  EXPECT_EQ(rows[0], expected);
}

TEST_F(CompanySets, SetsComeInOrderWithTheMultiMessageCodesSplit) {
  std::vector<uint16_t> codes;
  for (const SetPacket& set : sets_) codes.push_back(set.code);
  const std::vector<uint16_t> expected = {2166, 2488, 2422, 2423, 2520, 2522, 2522, 2524, 2524, 2091, 2092, 2093,
                                          2093, 2094, 2095, 2095, 2096, 2097, 2163, 2164, 2165, 2349, 2350, 2432};
  EXPECT_EQ(codes, expected);
}

TEST_F(CompanySets, GoldenFriendGroupsAndDepartments) {
  const std::string sep = "\xA6\xCC\xA1\xEA";
  const std::string end = "\xA6\xCC\x3F";
  auto gbk = [](const char* utf8) { return platform::text::Utf8ToGbk(utf8); };
  EXPECT_EQ(Bodies(2091).at(0), "nCount=3|Ret1=1" + sep + gbk("我的好友") + sep + end + "Ret2=2" + sep + gbk("同事") +
                                    sep + end + "Ret3=3" + sep + gbk("客户") + sep + end);
  EXPECT_EQ(Bodies(2096).at(0), "nCount=3|Ret1=10" + sep + gbk("总经理办公室") + sep + "-1" + sep + end + "Ret2=11" +
                                    sep + gbk("研发部") + sep + "10" + sep + end + "Ret3=12" + sep + gbk("销售部") +
                                    sep + "10" + sep + end);
  // Business level 1 and the business flag.
  EXPECT_EQ(Bodies(2166).at(0), "nCount=1|Ret1=0" + sep + "1" + sep + end);
}

TEST_F(CompanySets, SetsReadBackWithTheClientsReplyTable) {
  // Colleagues: every employee, eleven fields, the stopped one marked -2.
  const auto members = Read(Bodies(2097).at(0));
  ASSERT_EQ(members.size(), 12u);
  for (const auto& row : members) ASSERT_EQ(row.size(), 11u);
  EXPECT_EQ(members[6].at(0), "1007");
  EXPECT_EQ(members[6].at(10), "-2");
  EXPECT_EQ(members[0].at(10), "0");

  // Friends: twelve fields, the enterprise number never empty (a complete
  // first message).
  const auto friends = Read(Bodies(2092).at(0));
  ASSERT_EQ(friends.size(), 5u);
  for (const auto& row : friends) {
    ASSERT_EQ(row.size(), 12u);
    EXPECT_FALSE(row[4].empty());
  }
  EXPECT_EQ(friends[3].at(0), "2001");
  EXPECT_EQ(friends[3].at(4), "80002");
  EXPECT_EQ(friends[3].at(5), "东方马经理");

  // Company friends: the list then the details, found again by company id.
  const auto companyFriends = Bodies(2093);
  ASSERT_EQ(companyFriends.size(), 2u);
  const auto list = Read(companyFriends[0]);
  const auto details = Read(companyFriends[1]);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(list[0].at(4), "2");
  EXPECT_EQ(details[0].at(4), "2");
  EXPECT_EQ(details[0].at(5), "80002");
  EXPECT_EQ(details[0].at(6), "东方物流有限公司");

  // Contacts of company friends: the binding message has exactly ten
  // fields, the person data does not.
  const auto contacts = Bodies(2095);
  ASSERT_EQ(contacts.size(), 2u);
  const auto bindings = Read(contacts[0]);
  const auto persons = Read(contacts[1]);
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].size(), 10u);
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].size(), 18u);
  EXPECT_EQ(persons[0].at(4), "2001");
  EXPECT_EQ(persons[0].at(8), "80002");

  // Companies: the own one has no parent; a company whose people sign in
  // is named by their account text, as packet headers name them.
  const auto companies = Read(Bodies(2163).at(0));
  ASSERT_EQ(companies.size(), 3u);
  EXPECT_EQ(companies[0], (std::vector<std::string>{"80001#1000", "华信科技有限公司", "1", "-1", "华信科技"}));

  // Groups the user is in, and their members.
  const auto groups = Read(Bodies(2349).at(0));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2], (std::vector<std::string>{"600003", "2", "供应链协作", "与合作单位的沟通", "303", ""}));
  const auto groupMembers = Read(Bodies(2350).at(0));
  ASSERT_EQ(groupMembers.size(), 12u);
  for (const auto& row : groupMembers) ASSERT_EQ(row.size(), 16u);
  EXPECT_EQ(groupMembers[1].at(8), "李娜(研发)");
  EXPECT_EQ(groupMembers[11].at(0), "80003");  // a contact of a partner company

  // Recent contacts: the user stands in fields 3 and 4 of a person row.
  const auto recent = Read(Bodies(2432).at(0));
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0], (std::vector<std::string>{"0", "80001#1000", "1003", "80001#1000", "1001", "2026-01-05 10:12:00"}));
  EXPECT_EQ(recent[2].at(3), "600001");

  // The partner data: five texts in three codes.
  EXPECT_EQ(Read(Bodies(2520).at(0)).size(), 2u);
  EXPECT_EQ(Read(Bodies(2522).at(0)).at(0), (std::vector<std::string>{"701", "1", "3", "新源材料", "0"}));
  EXPECT_EQ(Read(Bodies(2522).at(1)).size(), 2u);
  EXPECT_EQ(Read(Bodies(2524).at(0)).size(), 4u);
  EXPECT_EQ(Read(Bodies(2524).at(1)).size(), 4u);

  // Module rights of the account and the module list; the limits.
  EXPECT_EQ(Read(Bodies(2422).at(0)).size(), 3u);
  EXPECT_EQ(Read(Bodies(2423).at(0)).at(2).at(0), "OA");
  EXPECT_EQ(Read(Bodies(2488).at(0)).at(0), (std::vector<std::string>{"PS_FN", "300"}));
}

TEST_F(CompanySets, ContactDataAnswersWhatEachKeyAsks) {
  // The own company (basic data and logo), a friend of a partner company
  // (everything), and a key of neither.
  const std::vector<SetPacket> sets =
      companydata::ContactDataSets(data_, {"80001#1000?1001?3", "80002?2001?7", "nobody?x?7", "broken"});
  std::vector<uint16_t> codes;
  for (const SetPacket& set : sets) codes.push_back(set.code);
  EXPECT_EQ(codes, (std::vector<uint16_t>{2113, 2114, 2115, 2117, 2118, 2119}));
  const auto basic = Read(sets[0].body);
  ASSERT_EQ(basic.size(), 2u);
  ASSERT_EQ(basic[0].size(), 21u);
  EXPECT_EQ(basic[0].at(10), "80001#1000");
  EXPECT_EQ(basic[1].at(11), "东方物流有限公司");
  const auto details = Read(sets[2].body);
  ASSERT_EQ(details.size(), 1u);  // only the second key asked for details
  EXPECT_EQ(details[0].size(), 28u);
  // Persons: 1001 (basic data and logo) and 2001.
  const auto persons = Read(sets[3].body);
  ASSERT_EQ(persons.size(), 2u);
  ASSERT_EQ(persons[1].size(), 23u);
  EXPECT_EQ(persons[1].at(0), "2001");
  EXPECT_EQ(persons[1].at(1), "80002");
  EXPECT_EQ(persons[1].at(6), "马超");
  const auto personAccounts = Read(sets[5].body);
  ASSERT_EQ(personAccounts.size(), 1u);
  EXPECT_EQ(personAccounts[0].size(), 13u);
}

}  // namespace
