// The company data reader: the demo file, faults named by their line, and
// the generated large company.
#include "testing/company_data/company_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using companydata::CompanyData;
using companydata::ParseCompanyData;

// Checks the demo file that DEMO_COMPANY_FILE names against fixed figures, so adding a person or a
// department there means changing the counts here. The accounts are addressed by position, so
// their order matters too.
TEST(CompanyData, ReadsTheDemoCompany) {
  CompanyData data;
  std::string error;
  ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, &data, &error)) << error;
  // The own company is the one whose parent_id is -1. The pointer is asserted, not just expected,
  // because the next check dereferences it.
  ASSERT_NE(data.OwnCompany(), nullptr);
  EXPECT_EQ(data.OwnCompany()->boss, "80001");
  EXPECT_EQ(data.departments.size(), 3u);
  EXPECT_EQ(data.persons.size(), 16u);
  // A person can be found by the company's boss number with the employee number, or by id alone as
  // for 3001 below. An employee number needs the boss number beside it, while the id stands by
  // itself.
  const companydata::Person* demo = data.FindPerson("80001", "1");
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->name, "张伟");
  EXPECT_EQ(demo->companyId, 1);
  const companydata::Person* contact = data.FindPerson(3001);
  ASSERT_NE(contact, nullptr);
  // The boss number is reached through the person's company: 80003 here against 80001 for the own
  // company, so this contact belongs to another company.
  EXPECT_EQ(data.BossOf(*contact), "80003");
  // "*" stands for every module.
  EXPECT_EQ(data.accounts[0].modules, (std::vector<std::string>{"JqBUY", "JqSALE", "OA"}));
  // An account without modules still loads and just has an empty list.
  EXPECT_TRUE(data.accounts[2].modules.empty());
}

// A minimal valid company; each fault case appends or changes one line.
const char kBase[] =
    "[companies]\n"                                // 1
    "1 | 100 | 甲公司 | 甲 | -1\n"                 // 2
    "[departments]\n"                              // 3
    "10 | 总部 | -1\n"                             // 4
    "[employees]\n"                                // 5
    "1001 | 1 | 张三 | 男 | 10 | 1 | 经理 | 0\n";  // 6

// Each message is compared whole, so rewording an error in the reader means changing it here as
// well. A row must be valid up to the fault it is meant to show, or another message would be
// reported first.
TEST(CompanyData, NamesTheLineOfTheFirstFault) {
  struct Case {
    const char* extra;  // appended to kBase (lines from 7 on)
    const char* error;
  };
  const Case cases[] = {
      {"[accounts]\n100 | #1000 | 1 | demo | ok | 1 | 0\n", "line 8: [accounts] has 8 columns, the row has 7"},
      {"[accounts]\n100 | #1000 | 1 | demo | maybe | | 0 | -\n",
       "line 8: answer must be ok, blocked, empty or a number: \"maybe\""},
      {"[accounts]\n100 | #1000 | 1 | demo | ok | | 3 | -\n", "line 8: business_level must be 0, 1 or 2"},
      {"[accounts]\n100 | #1000 | 9 | demo | ok | | 0 | -\n", "line 8: no person with boss 100 and employee number 9"},
      {"[accounts]\n100 | #1000 | 1 | demo | ok | | 0 | XYZ\n", "line 8: unknown module XYZ"},
      {"[departments]\n11 | 分部 | 10\n", "line 7: section [departments] appears twice"},
      {"[people]\n", "line 7: unknown section [people]"},
      {"[groups\n", "line 7: section header without \"]\""},
      {"[limits]\nPS_FN\n", "line 8: expected key = value in [limits]"},
      {"[limits]\nPS_FN = many\n", "line 8: limit PS_FN is not a number: \"many\""},
      {"[settings]\ncolour = red\n", "line 8: unknown setting \"colour\""},
      {"[groups]\nx1 | 600001 | 1 | 群 | | \n", "line 8: id is not a number: \"x1\""},
      {"[groups]\n1 | 600001 | 1 | 群 | |\n1 | 600002 | 1 | 群二 | |\n", "line 9: id 1 is defined twice in [groups]"},
      {"[group_members]\n5 | 1001 | 0 |\n", "line 8: unknown group 5"},
      {"[groups]\n5 | 600001 | 1 | 群 | |\n[group_members]\n5 | 1001 | 3 |\n",
       "line 10: member_type must be 0 (owner), 1 (manager) or 2 (member)"},
      {"[groups]\n5 | 600001 | 1 | 群 | |\n[group_members]\n5 | 1001 | 0 |\n5 | 1001 | 0 |\n",
       "line 11: group 5 has an owner already"},
      {"[friend_groups]\n1001 | 1 | 好友\n[friends]\n1001 | 4242 | 1 |\n", "line 10: unknown person 4242"},
      {"[friend_groups]\n1001 | 1 | 好友\n[friends]\n1001 | 1001 | 2 |\n", "line 10: owner has no friend group 2"},
      {"[contacts]\n2001 | 7 | 1 | 李四 | 男 | 5 | | | | |\n", "line 8: unknown company 7"},
      {"[recent]\n1001 | robot | 1001 | 2026\n", "line 8: kind must be person or group: \"robot\""},
      {"[partner_groups]\n1 | 供应商 | 0\n[partners]\n7 | 1,x | 1 | 甲 | 0\n",
       "line 10: group_ids must be numbers joined by \",\": \"1,x\""},
      {"[modules]\nA | \xff | url\n", "line 8: not UTF-8 text"},
      {"[modules]\nA | a\x01 | url\n", "line 8: a control character"},
      // The offline sections.
      {"[offline_messages]\n1001 | 100#1 | | 2 | 1001 | | 2026 | | 100#1 | 1001\n",
       "line 8: [offline_messages] has 11 columns, the row has 10"},
      {"[offline_messages]\n1001 | 100#1 | | chat | 1001 | | 2026 | | 100#1 | 1001 | 你好\n",
       "line 8: kind is not a number: \"chat\""},
      {"[offline_messages]\n1001 | 100#1 | | 2 | x7 | | 2026 | | 100#1 | 1001 | 你好\n",
       "line 8: sender_id is not a number: \"x7\""},
      {"[offline_messages]\n1001 | 100#1 | | 2 | 1001 | | 2026 | 60,0,0 | 100#1 | 1001 | 你好\n",
       "line 8: font must be nine values joined by \",\" or empty: \"60,0,0\""},
      {"[offline_messages]\n1001 | 100#1 | | 2 | 1001 | | 2026 | 60,0,0,0,180,0,宋体,2,xy | 100#1 | 1001 | 你好\n",
       "line 8: font must be nine values joined by \",\" or empty: \"60,0,0,0,180,0,宋体,2,xy\""},
      {"[offline_messages]\n1001 | 100#1 | | 2 | 1001 | | 2026 | | 100#1 | 1001 | 好\n"
       "4242 | 100#1 | | 2 | 1001 | | 2026 | | 100#1 | 4242 | 你好\n",
       "line 9: unknown receiver 4242"},
      {"[offline_notices]\n1001 | 1 | 100#1 | 标题 | 内容 | 部门 | 2026 | 1001\n",
       "line 8: [offline_notices] has 9 columns, the row has 8"},
      {"[offline_notices]\n1001 | | 100#1 | 标题 | 内容 | 部门 | 2026 | 1001 | 0\n", "line 8: notice_id is empty"},
      {"[offline_notices]\n1001 | 1 | 100#1 | 标题 | 内容 | 部门 | 2026 | me | 0\n",
       "line 8: sender_id is not a number: \"me\""},
      {"[offline_notices]\n77 | 1 | 100#1 | 标题 | 内容 | 部门 | 2026 | 1001 | 0\n", "line 8: unknown receiver 77"},
  };
  // Each case parses into a fresh CompanyData and error, so nothing left by one fault can affect
  // the next. The extra text is streamed to show which case failed.
  for (const Case& c : cases) {
    CompanyData data;
    std::string error;
    EXPECT_FALSE(ParseCompanyData(std::string(kBase) + c.extra, &data, &error)) << c.extra;
    EXPECT_EQ(error, c.error) << c.extra;
  }

  // Faults only the whole file shows: the line of the referring row, or the
  // end of the file when no line is to blame.
  CompanyData data;
  // Unlike in the loop, data and error are reused by the four parses below, so each failure has to
  // replace the previous message, not add to it.
  std::string error;
  EXPECT_FALSE(ParseCompanyData("1 | 2\n", &data, &error));
  EXPECT_EQ(error, "line 1: a row before the first section");
  EXPECT_FALSE(ParseCompanyData("[departments]\n10 | 总部 | 99\n[companies]\n1 | 100 | 甲 | 甲 | -1\n", &data, &error));
  EXPECT_EQ(error, "line 2: unknown parent department 99");
  EXPECT_FALSE(ParseCompanyData("# only a comment\n[companies]\n1 | 100 | 甲 | 甲 | 0\n", &data, &error));
  EXPECT_EQ(error, "line 3: no company with parent_id -1 (the own company)");
  EXPECT_FALSE(ParseCompanyData("[companies]\n1 | 100 | 甲 | 甲 | -1\n2 | 200 | 乙 | 乙 | -1\n", &data, &error));
  EXPECT_EQ(error, "line 3: a second company with parent_id -1");
}

TEST(CompanyData, OfflineSectionsKeepTheirOrderAndReadBack) {
  // Both sender ids are beyond 32 bits, and neither sender is a person in kBase: a receiver must
  // be known, a sender need not be. 4294968297 is 2^32 + 1001, so an id cut to 32 bits would turn
  // into the existing person 1001 unnoticed.
  const std::string text = std::string(kBase) +
                           "[offline_messages]\n"
                           "1001 | 100#1 | a | 2 | 5000000001 | b | 2026-01-05 18:20:00 | "
                           "60,16711680,0,-402653169,180,0,宋体,2,86 | 100#1 | 1001 | 你好\n"
                           "1001 | 100#1 | | 52 | 1001 | | 2026-01-05 19:00:00 | | 600001 | 1 | 群里好\n"
                           "[offline_notices]\n"
                           "1001 | n1 | 100#1 | 标题 | 内容 | 部门 | 2026-01-05 17:00:00 | 4294968297 | 0\n";
  CompanyData data;
  std::string error;
  ASSERT_TRUE(ParseCompanyData(text, &data, &error)) << error;
  ASSERT_EQ(data.offlineMessages.size(), 2u);
  // A reference into data, used again after the second parse; that parse fills back, so the
  // reference stays valid.
  const companydata::OfflineMessage& first = data.offlineMessages[0];
  EXPECT_EQ(first.receiverId, 1001);
  EXPECT_EQ(first.senderId, 5000000001LL);
  EXPECT_EQ(first.field2, "a");
  EXPECT_EQ(first.field5, "b");
  // The file joins the nine font values by commas; in memory each value, the last included, is
  // followed by <|||>. The fourth, -402653169, is the mask 0xE800000F read as a signed number.
  EXPECT_EQ(first.font, "60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>0<|||>宋体<|||>2<|||>86<|||>");
  EXPECT_EQ(first.text, "你好");
  EXPECT_EQ(data.offlineMessages[1].kind, 52);
  // An empty font stays empty; no default is filled in.
  EXPECT_EQ(data.offlineMessages[1].font, "");
  ASSERT_EQ(data.offlineNotices.size(), 1u);
  EXPECT_EQ(data.offlineNotices[0].senderId, 4294968297LL);
  EXPECT_EQ(data.offlineNotices[0].scope, "0");

  // The formatted text is compared with its own second pass, not with the input, whose layout need
  // not be kept. A field dropped in formatting would be missing from both passes, which is why the
  // font is also compared directly.
  const std::string formatted = companydata::FormatCompanyData(data);
  CompanyData back;
  ASSERT_TRUE(ParseCompanyData(formatted, &back, &error)) << error;
  EXPECT_EQ(companydata::FormatCompanyData(back), formatted);
  EXPECT_EQ(back.offlineMessages[0].font, first.font);
}

TEST(CompanyData, GeneratedCompanyIsLargeDeterministicAndReadsBack) {
  const CompanyData large = companydata::GenerateLargeCompany(7);
  size_t employees = 0;
  // Persons can include people who are not employees, so the size of the list would not do as the
  // count.
  for (const companydata::Person& p : large.persons) employees += p.employee ? 1 : 0;
  EXPECT_EQ(employees, 20000u);
  EXPECT_EQ(large.departments.size(), 2000u);
  EXPECT_EQ(large.groups.size(), 1000u);

  const std::string text = companydata::FormatCompanyData(large);
  // The company is generated anew, so state carried over from the first call would show as a
  // difference. The next check makes sure the argument has an effect at all.
  EXPECT_EQ(companydata::FormatCompanyData(companydata::GenerateLargeCompany(7)), text);
  EXPECT_NE(companydata::FormatCompanyData(companydata::GenerateLargeCompany(8)), text);

  CompanyData back;
  std::string error;
  // Reading back also puts the generated data through the reader's checks, such as those for
  // unknown references and duplicate ids.
  ASSERT_TRUE(ParseCompanyData(text, &back, &error)) << error;
  EXPECT_EQ(companydata::FormatCompanyData(back), text);
  ASSERT_NE(back.FindPerson("90001", "1"), nullptr);
  // at() throws on an empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(back.accounts.at(0).password, "demo");
}

}  // namespace
