// The login-time loaders, fed through the dispatch thread: the login reply
// of each kind, every data set parsed into the globals and written to a
// real keyed tnkPerson.db, the load steps, the codes that come in several
// messages, and the chat messages that come before the main window.
#include <filesystem>
#include <functional>

#include "client/session/tests/login/dispatch_fixture.h"
#include "protocol/user_id.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace dispatch_test {
namespace {

using SqlRows = std::vector<std::vector<std::string>>;

class LoaderTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    std::filesystem::create_directories(platform::fs::ToNative(PerUserFolder().str()));
    ASSERT_TRUE(OpenLocalDb("tnkPerson.db"));
  }

  static SqlRows Select(Dorvane& store, const std::string& sql) {
    int rc = 0;
    RecordSet* set = store.GetSqliteDb().ExeSelSqlMultithread(sql, rc);
    SqlRows rows;
    if (set == nullptr) return rows;
    for (const RecordRow& row : *set) {
      std::vector<std::string> texts;
      for (const CString& text : row) texts.push_back(text.str());
      rows.push_back(texts);
    }
    store.GetSqliteDb().FreeRecordSet(set);
    return rows;
  }

  bool StepSet(int step) { return WaitForSingleObject(dlg_->GetLoadStepEvent(step), 0) == WAIT_OBJECT_0; }
  std::vector<int> StepsSet() {
    std::vector<int> set;
    for (int step = 0; step < LoginLoaders::kLoadSteps; ++step) {
      if (StepSet(step)) set.push_back(step);
    }
    return set;
  }

  // Texts that are no id where a list must name a person, company,
  // department or group: kept, each would be a row nobody is ("abc" stored
  // as text, "0", "-0" and "" as 0, a number past 2^63 - 1 as a real or
  // clamped onto the largest id's row).
  static std::vector<std::string> NoIds() {
    return {"abc", "", "0", "-0", "-7", "+7", " 7", "7a", "1e3", "9223372036854775808", "99999999999999999999",
            "18446744073709551617"};
  }
  static constexpr char kLargest[] = "9223372036854775807";

  // One list of a family: a good row whose key (`keyField`) the test sets,
  // the fields that hold ids (each spoilt in turn by every text of NoIds),
  // fields that must differ between the rows (the key is appended after a
  // "-"), what the store keeps of the list (its keys, in order) and what
  // the lists hold (null: nothing), and a list to dispatch first.
  struct IdCase {
    const char* what;
    WORD code;
    std::vector<std::string> row;
    size_t keyField;
    std::vector<size_t> idFields;
    std::vector<size_t> distinct;
    std::string stored;
    std::function<std::vector<std::string>()> listed = nullptr;
    std::function<void()> before = nullptr;
  };

  // Dispatches the case's list, on a fresh sign-in: good rows keyed 7001
  // and the largest id, each followed by one row per spoilt field and text
  // (keyed 7002 where the key is not the spoilt field). Only the two good
  // rows are kept, in the store and in the lists.
  void ExpectRowsWithoutIdsLeftOut(const IdCase& c) {
    ResetGlobals();
    dlg_->Host().Receiver().Loaders().ResetLoadCounters();
    if (c.before) c.before();
    auto row = [&c](const std::string& key) {
      std::vector<std::string> r = c.row;
      r[c.keyField] = key;
      for (const size_t field : c.distinct) r[field] += "-" + key;
      return r;
    };
    std::vector<std::vector<std::string>> bad;
    for (const size_t field : c.idFields) {
      for (const std::string& noId : NoIds()) {
        bad.push_back(row(field == c.keyField ? noId : "7002"));
        bad.back()[field] = noId;
      }
    }
    std::vector<std::vector<std::string>> rows = {row("7001")};
    rows.insert(rows.end(), bad.begin(), bad.end());
    rows.push_back(row(kLargest));
    rows.insert(rows.end(), bad.begin(), bad.end());
    FromServer(c.code, Table(rows));
    EXPECT_EQ(Select(g_UserDb, c.stored), (SqlRows{{"7001"}, {kLargest}})) << c.what;
    if (c.listed) {
      EXPECT_EQ(c.listed(), (std::vector<std::string>{"7001", kLargest})) << c.what;
    }
  }
  static std::string Id(LONGLONG id) { return user_id::UserIdText(id).str(); }
  void SendEverySet(WORD leftOut);

  // A login reply's first record with result/id `first` and rights text.
  static std::string LoginReply(const std::string& first, const std::string& rights) {
    return Table({{first, "sig", G("张三").str(), "300", "Acme", "", "t6", "t7", "t8", "c9", "c10", "c11", "0",
                   "t13", "14", rights}});
  }
};

TEST_F(LoaderTest, LoginReplyOfEachKind) {
  // A previous account's rights must not survive a new sign-in.
  g_SelfInfo.rightsFlags = define_by_wmk::kRightManageOrg | define_by_wmk::kRightSendSystemMessage;
  g_SelfInfo.rightsText = "100,901";
  FromServer(6, LoginReply("-3", ""));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginResultCode(), -3);
  EXPECT_EQ(g_SelfInfo.rightsFlags, 0);
  FromServer(6, "");
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginResultCode(), -9);
  FromServer(6, "nCount=0|");
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginResultCode(), -9);
  EXPECT_FALSE(StepSet(0));

  g_SelfInfo.rightsFlags = define_by_wmk::kRightSendSystemMessage;
  FromServer(6, LoginReply("4242", " 100 "));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginResultCode(), 0);
  EXPECT_TRUE(StepSet(0));
  EXPECT_EQ(g_SelfInfo.userId, 4242);
  EXPECT_EQ(g_SelfInfo.signature, CString("sig"));
  EXPECT_EQ(startup_test::Utf8(g_SelfInfo.name.str()), "张三");
  EXPECT_EQ(g_SelfInfo.companyId, 300);
  EXPECT_EQ(g_SelfInfo.companyName, CString("Acme"));
  EXPECT_EQ(g_SelfInfo.orgRootName, CString("Acme"));  // field 5 empty
  EXPECT_EQ(g_SelfInfo.loginText6, CString("t6"));
  EXPECT_EQ(g_SelfInfo.loginText7, CString("t7"));
  EXPECT_EQ(g_SelfInfo.loginText8, CString("t8"));
  EXPECT_EQ(g_SelfInfo.companyBasicTime + g_SelfInfo.companyLogoTime + g_SelfInfo.companyDetailTime,
            CString("c9c10c11"));
  EXPECT_EQ(g_SelfInfo.friendVerification, 0);
  EXPECT_EQ(g_SelfInfo.loginText13, CString("t13"));
  EXPECT_EQ(g_SelfInfo.loginNumber14, 14);
  EXPECT_EQ(g_SelfInfo.mediaVersion, 2);
  EXPECT_EQ(g_MediaUI.GetSoftVersion(), 2);
  EXPECT_EQ(g_SelfInfo.rightsText, CString("100"));
  EXPECT_EQ(g_SelfInfo.rightsFlags, define_by_wmk::kRightManageOrg);  // bit 1 did not survive
}

TEST_F(LoaderTest, EveryDataSetFillsTheListsTheStoreAndItsStep) {
  g_LoginStatus = 3;  // away
  ASSERT_NE(dlg_->MakeWaitingWnd(CRect(0, 0, 300, 400)), nullptr);
  int waitingClosed = 0;
  dlg_->GetWaitingWnd()->OnMessage(WM_CLOSE, [&waitingClosed](WPARAM, LPARAM) {
    ++waitingClosed;
    return LRESULT{0};
  });
  FromServer(6, LoginReply("4242", "901"));
  FromServer(2091, Table({{"11", G("同事").str()}, {"12", "friends"}}));
  FromServer(2092, Table({{"501", "Li", "e501", "1", "8002#9000", "Lee", "11", "d1", "b", "a", "c", "0"},
                        {"502", "Wu", "e502", "9", "8002#9000", "", "12", "d1", "b", "a", "c", "0"},
                        {"503", "Ma", "e503", "1", "8002#9000", "", "12", "d1", "b", "a", "c", "-2"}}));
  FromServer(2093, Table({{"21", "31", "1", "Rem", "41"}}));
  FromServer(2093, Table({{"x", "", "", "t3", "41", "8005#9000", "Beta", "b", "l", "d"}}));
  FromServer(2094, Table({{"61", "Suppliers", "2"}, {"62", "Other", "1"}}));
  FromServer(2095, Table({{"0", "1", "41", "8005#9000", "701", "", "", "", "", "1"}}));  // binding message
  FromServer(2095, Table({{"0", "1", "2", "3", "701", "Zhao", "e701", "1", "8005#9000", "p", "m", "@", "b", "a",
                         "c", "sig", "m", "job"}}));
  FromServer(2096, Table({{"D1", "Sales", "-1"}}));
  FromServer(2097, Table({{"4242", "e7", "Me", "m", "1", "D1", "ac", "av", "ba", "s9", "0"},
                        {"601", "e8", "Ma", "f", "0", "D1", "ac", "av", "ba", "s9", "-2"}}));
  FromServer(2163, Table({{"8001#9000", "Acme#Root", "300", "-1", "AC"}, {"8006#9000", "Sub", "301", "300", "S"}}));
  FromServer(2164, "departments-text");
  FromServer(2165, "members-text");
  FromServer(2349, Table({{"G1", "1", "Team", "intro", "91", ""}}));
  // A member whose id is no positive number within the 64-bit range is
  // left out, from the store and the list.
  auto member = [](const std::string& id) {
    return std::vector<std::string>{"8001#9000", id, "1", "Me", "91", "1", "0", "G1", "Me", "e7", "AC", "300", "b", "a",
                                    "c", "0"};
  };
  FromServer(2350, Table({member("4242"), member("0"), member("abc"), member(""), member("-5"),
                        member("99999999999999999999"), member("9223372036854775808")}));
  FromServer(2432, Table({{"0", "8007#9000", "801", "8001#9000", "4242", "2024-01-01"}}));
  EXPECT_EQ(StepsSet(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(WaitForSingleObject(dlg_->Host().Receiver().Loaders().GetAllLoadedEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(waitingClosed, 1);  // by the last step only

  // In memory.
  ASSERT_EQ(g_FriendGroups.size(), 2u);
  EXPECT_EQ(g_FriendGroups.front()->groupId, 11);
  ASSERT_EQ(g_Friends.size(), 3u);
  EXPECT_EQ(g_Friends.front()->remark, CString("Lee"));
  EXPECT_EQ(g_Friends.front()->friendGroupId, 11);
  EXPECT_EQ((*std::next(g_Friends.begin()))->state, define_by_wmk::kStatusOffline);
  EXPECT_EQ(g_Friends.back()->state, define_by_wmk::kStateStopped);
  ASSERT_EQ(g_CompanyFriends.size(), 1u);
  EXPECT_EQ(g_CompanyFriends.front()->kind, 1);
  EXPECT_EQ(g_CompanyFriends.front()->companyName, CString("Beta"));
  EXPECT_EQ(g_CompanyFriends.front()->enterpriseNumber, CString("8005#9000"));
  ASSERT_EQ(g_BusinessGroups.size(), 1u);  // kind 2 only
  EXPECT_EQ(g_BusinessGroups.front()->name, CString("Suppliers"));
  ASSERT_EQ(g_PartnerContacts.count("8005#9000"), 1u);
  EXPECT_EQ(g_PartnerContacts["8005#9000"]->front()->personId, 701);
  ASSERT_EQ(g_Departments.size(), 1u);
  EXPECT_EQ(g_Departments.front()->slot[DepartmentInfo::kName], CString("Sales"));
  ASSERT_EQ(g_OrgMembers.size(), 2u);
  EXPECT_EQ(g_OrgMembers[0]->slot[define_by_wmk::CMemberInfo::kPresence], CString("3"));  // g_LoginStatus
  EXPECT_EQ(g_OrgMembers[1]->slot[define_by_wmk::CMemberInfo::kPresence], CString("5"));
  EXPECT_EQ(g_OrgMembers[1]->accountMarker, -2);
  EXPECT_EQ(g_SelfInfo.ownDepartmentId, CString("D1"));
  EXPECT_EQ(g_CompanyIdTexts, (std::list<CString>{"300", "301"}));
  EXPECT_EQ(g_OwnCompany.slot[OwnCompanyInfo::kCompanyName], CString("#Root"));
  EXPECT_EQ(g_OwnCompany.slot[OwnCompanyInfo::kField0], CString("8001#9000"));
  ASSERT_NE(g_AllDepartmentsText, nullptr);
  EXPECT_EQ(*g_AllDepartmentsText, "departments-text");
  ASSERT_NE(g_AllMembersText, nullptr);
  ASSERT_EQ(g_Groups.size(), 1u);
  EXPECT_EQ(g_Groups.front()->groupId, 91);
  EXPECT_EQ(g_Groups.front()->groupNumber, CString("G1"));
  ASSERT_EQ(g_GroupMembers.count(CString("G1") + kFieldSeparator + "1"), 1u);
  EXPECT_EQ(g_GroupMembers[CString("G1") + kFieldSeparator + "1"]->size(), 1u);

  // In tnkPerson.db.
  EXPECT_EQ(Select(g_UserDb, "SELECT YGHYFZID, YGHYFZMC FROM YGHYFZB ORDER BY YGHYFZID"),
            (SqlRows{{"11", G("同事").str()}, {"12", "friends"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT HYYGID, HYBZMC FROM YGHYXXB ORDER BY HYYGID"), (SqlRows{{"501", "Lee"}, {"502", ""}, {"503", ""}}));
  // A presence above 7 reached the store as offline.
  EXPECT_EQ(Select(g_UserDb, "SELECT ZXZT FROM YGJBXX WHERE ID = 502"), (SqlRows{{"5"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT GYSID, GYSBOSSID FROM GYSB"), (SqlRows{{"31", "41"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT BOSSID, DWMC FROM DWJBXXB WHERE BOSSH = '8005#9000'"), (SqlRows{{"41", "Beta"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT KHFZID, FLBZ FROM SWHBFZB ORDER BY KHFZID"), (SqlRows{{"61", "2"}, {"62", "1"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT SWHBYGID FROM SWHBLXRXXB"), (SqlRows{{"701"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT YGXM FROM YGJBXX WHERE ID = 701"), (SqlRows{{"Zhao"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT BOSSH FROM DWJBXXB WHERE BOSSID = 300"), (SqlRows{{"8001#9000"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT LMMC, LMID FROM LMB WHERE LMH = 'G1'"), (SqlRows{{"Team", "91"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT YGID FROM LMCB WHERE LMH = 'G1'"), (SqlRows{{"4242"}}));
  // The signed-in user is never stored as the second party.
  EXPECT_EQ(Select(g_UserDb, "SELECT DXBZ1, DXBZ2 FROM ZJLXDWB"), (SqlRows{{"8007#9000", "801"}}));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetBusinessLevel(), 0);
}

TEST_F(LoaderTest, CodesInSeveralMessagesSetTheirStepsAsTheyComplete) {
  // Friends: a first message with an empty enterprise number is incomplete;
  // the second updates the same friend by id and completes it.
  FromServer(2092, Table({{"501", "Li", "e1", "0", " ", "", "11", "", "", "", "", "0"}}));
  EXPECT_FALSE(StepSet(4));
  ASSERT_EQ(g_Friends.size(), 1u);
  EXPECT_EQ(g_Friends.front()->state, define_by_wmk::kStatusOffline);
  g_Friends.front()->updateMark = 9;
  FromServer(2092, Table({{"501", "Li Si", "e1", "2", "8002#9000", "", "11", "", "b2", "a2", "c2", "0"}}));
  EXPECT_TRUE(StepSet(4));
  ASSERT_EQ(g_Friends.size(), 1u);
  EXPECT_EQ(g_Friends.front()->name, CString("Li Si"));
  EXPECT_EQ(g_Friends.front()->state, 2);
  EXPECT_EQ(g_Friends.front()->updateMark, 0);
  EXPECT_EQ(g_Friends.front()->enterpriseNumber, CString("8002#9000"));

  // Company friends: the step comes with the second message; an empty one
  // sets it at once.
  FromServer(2093, Table({{"21", "31", "0", "Rem", "41"}, {"22", "32", "0", "Rem2", "41"}}));
  EXPECT_FALSE(StepSet(1));
  FromServer(2093, Table({{"x", "", "", "t3", "41", "8005#9000", "Beta", "b", "l", "d"},
                        {"x", "", "", "t3", "99", "8009#9000", "None", "b", "l", "d"}}));
  EXPECT_TRUE(StepSet(1));
  for (CompanyFriendInfo* company : g_CompanyFriends) EXPECT_EQ(company->companyName, CString("Beta"));

  // Partner contacts: the 10-field binding message does not set step 13.
  FromServer(2095, Table({{"0", "1", "41", "8005#9000", "701", "", "", "", "", "1"}}));
  EXPECT_FALSE(StepSet(13));
  FromServer(2095, "");
  EXPECT_TRUE(StepSet(13));

  // Partner texts: the first message of a sign-in, then the details.
  FromServer(2522, "companies");
  FromServer(2522, "details");
  FromServer(2522, "details2");
  FromServer(2524, "contacts");
  EXPECT_EQ(*g_PartnerCompaniesText, "companies");
  EXPECT_EQ(*g_PartnerCompanyDetailsText, "details2");
  EXPECT_EQ(*g_PartnerContactsText, "contacts");
  EXPECT_EQ(g_PartnerContactDetailsText, nullptr);
  dlg_->Host().Receiver().Loaders().ResetLoadCounters();  // a new sign-in
  FromServer(2522, "companies again");
  EXPECT_EQ(*g_PartnerCompaniesText, "companies again");

  // An empty set still sets its step and leaves the store as it was.
  FromServer(2091, Table({{"11", "kept"}}));
  FromServer(2091, "");
  EXPECT_TRUE(StepSet(3));
  EXPECT_EQ(Select(g_UserDb, "SELECT YGHYFZMC FROM YGHYFZB"), (SqlRows{{"kept"}}));
}

TEST_F(LoaderTest, SmallAnswersLimitsModulesDealsAndLevel) {
  FromServer(2488, Table({{"PS_FN", "50"}, {"PS_FN", "70"}, {"PS_TFN", "9"}}));
  EXPECT_EQ(g_ParamLimits, (std::map<CString, int>{{"PS_FN", 50}, {"PS_TFN", 9}}));
  FromServer(2166, Table({{"1", "0"}}));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetBusinessLevel(), 2);
  EXPECT_FALSE(g_SelfInfo.businessFlag);
  FromServer(2166, Table({{"0", "1"}}));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetBusinessLevel(), 1);
  EXPECT_TRUE(g_SelfInfo.businessFlag);
  FromServer(2166, "");
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetBusinessLevel(), 0);
  FromServer(2423, Table({{"JqBUY", "Buy", "http://b", "t"}, {"OztKB", "KB", "http://k", "t"}}));
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetModuleListText(), CString("'JqBUY','OztKB'"));
  EXPECT_EQ(Select(g_LogInfoDb, "SELECT GNBM FROM GNBMB WHERE GNBM IN ('JqBUY', 'OztKB') ORDER BY GNBM"),
            (SqlRows{{"JqBUY"}, {"OztKB"}}));
  FromServer(2422, Table({{"4242", "JqBUY"}}));
  EXPECT_EQ(Select(g_LogInfoDb, "SELECT YGID, GNBM FROM YGQXB"), (SqlRows{{"4242", "JqBUY"}}));
  FromServer(2476, Table({{"a", "b", "c"}, {"d", "e"}}));
  ASSERT_EQ(g_DealInfoRows.size(), 2u);
  EXPECT_EQ(g_DealInfoRows.back()[0] + g_DealInfoRows.back()[1] + g_DealInfoRows.back()[2], CString("de"));
  FromServer(2459, Table({{"Dept", "9", "-1", "300"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT BMMC FROM BMBMB WHERE BMID = 9"), (SqlRows{{"Dept"}}));
  FromServer(2460, Table({{"8010#9000", "Gamma", "310", "300", "G"}}));
  EXPECT_EQ(Select(g_UserDb, "SELECT DWMC FROM DWJBXXB WHERE BOSSH = '8010#9000'"), (SqlRows{{"Gamma"}}));
  // A company name without "#" is kept whole.
  FromServer(2163, Table({{"8001#9000", "Acme", "300", "-1", "AC"}}));
  EXPECT_EQ(g_OwnCompany.slot[OwnCompanyInfo::kCompanyName], CString("Acme"));
}

// Companies (2163, 2460) and departments (2459) whose ids are no ids are
// left out; a department's parent may also be "-1" (the top).
TEST_F(LoaderTest, CompanyAndDepartmentRowsWhoseIdsAreNoIdsAreLeftOut) {
  const IdCase cases[] = {
      {"2163 companies", 2163, {"8001#9000", "Acme", "", "-1", "AC"}, 2, {2}, {0},
       "SELECT BOSSID FROM DWJBXXB WHERE BOSSH LIKE '8001#9000%' ORDER BY BOSSID",
       [] {
         std::vector<std::string> ids;
         for (const CString& id : g_CompanyIdTexts) ids.push_back(id.str());
         return ids;
       }},
      // A company id is stored once: the companies above go first.
      {"2460 company rows", 2460, {"8010#9000", "Gamma", "", "300", "G"}, 2, {2}, {0},
       "SELECT BOSSID FROM DWJBXXB WHERE BOSSH LIKE '8010#9000%' ORDER BY BOSSID", nullptr,
       [] { ASSERT_EQ(g_UserDb.GetSqliteDb().ExeSql("DELETE FROM DWJBXXB", EXE_SQL_WAY_BATCH), 0); }},
      {"2459 department rows", 2459, {"Dept", "", "-1", "300"}, 1, {1, 2}, {}, "SELECT BMID FROM BMBMB ORDER BY BMID"},
  };
  for (const IdCase& c : cases) ExpectRowsWithoutIdsLeftOut(c);
}

// Friend groups (2091) and friends (2092) whose ids are no ids are left
// out.
TEST_F(LoaderTest, FriendRowsWhoseIdsAreNoIdsAreLeftOut) {
  const IdCase cases[] = {
      {"2091 friend groups", 2091, {"", "friends"}, 0, {0}, {}, "SELECT YGHYFZID FROM YGHYFZB ORDER BY YGHYFZID",
       [] {
         std::vector<std::string> ids;
         for (const auto* group : g_FriendGroups) ids.push_back(Id(group->groupId));
         return ids;
       }},
      {"2092 friends", 2092, {"", "Li", "e501", "1", "8002#9000", "Lee", "11", "10", "b", "a", "c", "0"}, 0, {0}, {},
       "SELECT ID FROM YGJBXX UNION SELECT HYYGID FROM YGHYXXB ORDER BY 1",
       [] {
         std::vector<std::string> ids;
         for (const FriendInfo* person : g_Friends) ids.push_back(Id(person->personId));
         return ids;
       }},
  };
  for (const IdCase& c : cases) ExpectRowsWithoutIdsLeftOut(c);
}

// Company friends (2093, both messages), their groups (2094) and their
// contact persons (2095, bindings and person data) whose ids are no ids
// are left out.
TEST_F(LoaderTest, CompanyFriendRowsWhoseIdsAreNoIdsAreLeftOut) {
  const IdCase cases[] = {
      {"2093 company friends", 2093, {"21", "", "1", "Rem", "41"}, 1, {1, 4}, {}, "SELECT GYSID FROM GYSB ORDER BY 1",
       [] {
         std::vector<std::string> ids;
         for (const CompanyFriendInfo* company : g_CompanyFriends) ids.push_back(Id(company->relationId));
         return ids;
       }},
      {"2093 company details", 2093, {"x", "", "", "t3", "", "8005#9000", "Beta", "b", "l", "d"}, 4, {4}, {5},
       "SELECT BOSSID FROM DWJBXXB ORDER BY 1",
       // The enterprise number each company friend took, from the row of
       // its company id.
       [] {
         std::vector<std::string> keys;
         for (const CompanyFriendInfo* company : g_CompanyFriends) {
           const std::string number = company->enterpriseNumber.str();
           keys.push_back(number.substr(number.find('-') + 1));
         }
         return keys;
       },
       [this] {
         FromServer(2093, Table({{"21", "31", "1", "Rem", "7001"}, {"21", "32", "1", "Rem", kLargest}}));
       }},
      {"2094 company-friend groups", 2094, {"", "Suppliers", "2"}, 0, {0}, {}, "SELECT KHFZID FROM SWHBFZB ORDER BY 1",
       [] {
         std::vector<std::string> ids;
         for (const auto* group : g_BusinessGroups) ids.push_back(Id(group->groupId));
         return ids;
       }},
      {"2095 contact bindings", 2095, {"0", "1", "41", "300", "", "", "", "", "", "1"}, 4, {2, 4}, {},
       "SELECT SWHBYGID FROM SWHBLXRXXB ORDER BY 1"},
      {"2095 contact persons", 2095,
       {"0", "1", "2", "3", "", "Zhao", "e701", "1", "8005#9000", "p", "m", "@", "b", "a", "c", "sig", "m", "job"}, 4,
       {4}, {}, "SELECT ID FROM YGJBXX ORDER BY 1",
       [] {
         std::vector<std::string> ids;
         for (const auto& [company, contacts] : g_PartnerContacts) {
           for (const PartnerContactInfo* contact : *contacts) ids.push_back(Id(contact->personId));
         }
         return ids;
       }},
  };
  for (const IdCase& c : cases) ExpectRowsWithoutIdsLeftOut(c);
}

// The user's groups (2349) and recent contacts (2432) whose ids are no ids
// are left out: a group by its id, a person row (kind 0) by its person.
TEST_F(LoaderTest, GroupAndRecentContactRowsWhoseIdsAreNoIdsAreLeftOut) {
  const IdCase cases[] = {
      {"2349 groups", 2349, {"G", "1", "Team", "", "", ""}, 4, {4}, {0}, "SELECT LMID FROM LMB ORDER BY 1",
       [] {
         std::vector<std::string> ids;
         for (const GroupItemInfo* group : g_Groups) ids.push_back(Id(group->groupId));
         return ids;
       }},
      {"2432 recent contacts", 2432, {"0", "8007#9000", "801", "8002#9000", "", "2024-01-01"}, 4, {4}, {},
       "SELECT DXBZ2 FROM ZJLXDWB ORDER BY 1"},
  };
  for (const IdCase& c : cases) ExpectRowsWithoutIdsLeftOut(c);
}

TEST_F(LoaderTest, GroupsReachTheGroupPanelOnceTheMainWindowExists) {
  DispatchMainWnd& wnd = ShowMainWnd();
  FromServer(2349, Table({{"G1", "1", "Team", "", "91", ""}, {"G2", "2", "Other", "", "92", ""}}));
  EXPECT_EQ(g_Groups.size(), 2u);
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{"AddGroupListItem(G1)", "AddGroupListItem(G2)"}));
}

// Every load step's set, each as small as sets it; `leftOut` is not sent.
void LoaderTest::SendEverySet(WORD leftOut) {
  const std::vector<std::pair<WORD, std::string>> sets = {
      {2091, ""},   {2092, ""},   {2093, ""},   {2094, ""},   {2095, ""},
      {2096, ""},   {2097, ""},   {2163, ""},   {2164, "d"},  {2165, "m"},
      {2349, Table({{"G1", "1", "Team", "intro", "91", ""}})}, {2350, ""}, {2432, ""}};
  for (const auto& [code, body] : sets) {
    if (code != leftOut) FromServer(code, body);
  }
}

// The main window may exist before a sign-in's last set is handled (the
// login thread sees the steps before the dispatch thread is done with the
// last one): the sign-in's lists are the loader thread's all the same, and
// only a re-login reloads them, once, and then hands over what it held.
TEST_F(LoaderTest, OnlyAReLoginReloadsTheListsWhateverTheMainWindowsTiming) {
  DispatchMainWnd& wnd = ShowMainWnd();
  FromServer(6, LoginReply("4242", ""));
  SendEverySet(0);
  ASSERT_EQ(StepsSet().size(), static_cast<size_t>(LoginLoaders::kLoadSteps));
  EXPECT_EQ(wnd.reloads.load(), 0);

  // A re-login: the link goes, the lists start afresh, a text comes while
  // its sets do.
  LoginLoaders& loaders = dlg_->Host().Receiver().Loaders();
  Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 1);
  loaders.ResetLoadCounters();
  loaders.ResetLoadSteps();
  FromServer(6, LoginReply("4242", ""));
  Dispatch(14, ChatText("held"));
  EXPECT_EQ(wnd.reloads.load(), 0);
  SendEverySet(0);
  EXPECT_EQ(wnd.reloads.load(), 1);
  EXPECT_EQ(wnd.Calls().back(), "StorePersonMessage(held,1,1)");
}

// A re-login's server need not send every set again: its wait ends once no
// set has come for a while after its answer, or after its bound, whichever
// is first; the lists refresh with what came and the held text is handed
// over. A refused answer signs nobody in and the hold stays.
TEST_F(LoaderTest, AReLoginThatBringsFewerSetsEndsItsWaitInBoundedTime) {
  struct Case {
    const char* what;
    DWORD quietMs;
    DWORD boundMs;
  } cases[] = {{"a quiet while", 1000, 600000}, {"the bound", 600000, 2000}};
  DispatchMainWnd& wnd = ShowMainWnd();
  LoginLoaders& loaders = dlg_->Host().Receiver().Loaders();
  int reloads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::settings::SetTimeoutMs("relogin_sets_quiet", c.quietMs);
    platform::settings::SetTimeoutMs("relogin_data_wait", c.boundMs);
    Dispatch(new MsgPacket, static_cast<WORD>(MSG_USER_LINKLOST), 1);
    loaders.ResetLoadCounters();
    loaders.ResetLoadSteps();
    FromServer(6, LoginReply("-9", ""));
    Dispatch(14, ChatText(c.what));
    FromServer(6, LoginReply("4242", ""));
    SendEverySet(2432);
    EXPECT_EQ(wnd.reloads.load(), reloads);
    ++reloads;
    const DWORD start = ::GetTickCount();
    // The dispatch thread hands the held text to this one then.
    const std::string handed = std::string("StorePersonMessage(") + c.what + ",1,1)";
    HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    while (wnd.Calls().back() != handed && ::GetTickCount() - start < 10000) platform::ui::PumpingWait(never, 20);
    ::CloseHandle(never);
    EXPECT_EQ(wnd.Calls().back(), handed);
    EXPECT_EQ(wnd.reloads.load(), reloads);
    EXPECT_LT(::GetTickCount() - start, 5000u);
  }
}

TEST_F(LoaderTest, EarlyChatMessagesAreKeptAndHandedOver) {
  const std::string person = ChatText("hello");
  const std::string group = "0" + kSep + "G1" + kSep + "1" + kSep + ChatText("to the group");
  Dispatch(14, person);
  Dispatch(2348, group);
  ASSERT_EQ(dlg_->Host().Receiver().Early().m_PendingChats.size(), 1u);
  EXPECT_EQ(dlg_->Host().Receiver().Early().m_PendingChats.front()->peerKey, CString("8002#9000?77"));
  EXPECT_EQ(dlg_->Host().Receiver().Early().m_PendingChats.front()->msg.message, CString("hello"));
  EXPECT_EQ(dlg_->Host().Receiver().Early().m_PendingChats.front()->msg.kind, CString("2"));
  ASSERT_EQ(dlg_->Host().Receiver().Early().m_PendingGroupChats.size(), 1u);

  // The main window appears but has not replayed its offline messages:
  // group messages still wait; the early person message waits for the
  // replay, which takes both queues.
  DispatchMainWnd& wnd = ShowMainWnd();
  wnd.offline_msg_loaded = false;
  Dispatch(2348, "0" + kSep + "G2" + kSep + "2" + kSep + ChatText("second"));
  EXPECT_TRUE(wnd.Calls().empty());
  auto take = [this](UINT message) {
    auto* queue = reinterpret_cast<std::list<PendingChatMsg*>*>(dlg_->SendMessage(message));
    std::vector<std::string> taken;
    for (PendingChatMsg* item : *queue) {
      taken.push_back(std::string(item->peerKey.GetString()) + ":" + item->msg.message.GetString());
      delete item;
    }
    queue->clear();
    return taken;
  };
  EXPECT_EQ(take(WM_GET_PENDING_CHATS), (std::vector<std::string>{"8002#9000?77:hello"}));
  EXPECT_EQ(take(WM_GET_PENDING_ITEMS), (std::vector<std::string>{"G1?1:to the group", "G2?2:second"}));
  // A group message while the replay finishes is queued for it.
  Dispatch(2348, "0" + kSep + "G3" + kSep + "1" + kSep + ChatText("third"));
  EXPECT_EQ(dlg_->Host().Receiver().Early().m_PendingGroupChats.size(), 1u);
  // Once the replay is done, person messages go straight to the window and
  // the dispatcher hands over what is still queued before the next group
  // message.
  wnd.offline_msg_loaded = true;
  Dispatch(2414, person);
  Dispatch(2348, "0" + kSep + "G4" + kSep + "2" + kSep + ChatText("fourth"));
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{
                             "Sent(544,8002#9000?77,hello,8002#9000,77,68)", "StorePersonMessage(hello,1,1)",
                             "NotifyChatMsg(third,G3,1)", "StoreGroupMessage(third,G3,1,1)",
                             "NotifyChatMsg(fourth,G4,2)", "StoreGroupMessage(fourth,G4,2,1)"}));
  EXPECT_TRUE(dlg_->Host().Receiver().Early().m_PendingGroupChats.empty());
}

// A message the main window refuses (a trade text from someone who is no
// partner contact) is not filed; the next one is.
TEST_F(LoaderTest, AChatMessageTheWindowRefusesIsNotFiled) {
  DispatchMainWnd& wnd = ShowMainWnd();
  wnd.refusedText = "0not a partner";
  Dispatch(2414, ChatText("0not a partner"));
  Dispatch(2414, ChatText("0a partner"));
  EXPECT_EQ(wnd.Calls(), (std::vector<std::string>{"Sent(544,8002#9000?77,0not a partner,8002#9000,77,68)",
                                                   "Sent(544,8002#9000?77,0a partner,8002#9000,77,68)",
                                                   "StorePersonMessage(0a partner,1,1)"}));
}

// The main window takes the early person messages on the UI thread while
// the dispatch thread may still be queueing more: none is lost or taken
// twice.
TEST_F(LoaderTest, EarlyChatsTakenWhileMoreArriveAreEachTakenOnce) {
  constexpr int kMessages = 300;
  size_t taken = 0;
  auto take = [&] {
    auto* handed = reinterpret_cast<std::list<PendingChatMsg*>*>(dlg_->SendMessage(WM_GET_PENDING_CHATS));
    taken += handed->size();
    for (PendingChatMsg* item : *handed) delete item;
    handed->clear();
  };
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_NE(::PostThreadMessage(Session().Thread()->m_nThreadID, WM_USER + 14,
                                  reinterpret_cast<WPARAM>(Received(14, ChatText("m"), kPeer, kPeerId)), 0),
              FALSE);
    if (i % 25 == 0) take();
  }
  // Messages are handled in order: once the lookup answer behind them is
  // counted, every chat message has been queued.
  ASSERT_NE(::PostThreadMessage(Session().Thread()->m_nThreadID, WM_USER + 2075,
                                reinterpret_cast<WPARAM>(Received(2075, "", kServer, kServerId)), 0),
            FALSE);
  for (int spin = 0; spin < 500 && dlg_->Host().Receiver().AnswerCount(2075) == 0; ++spin) {
    platform::ui::PumpingWait(dlg_->GetReplyEvent(), 10);
  }
  ASSERT_EQ(dlg_->Host().Receiver().AnswerCount(2075), 1);
  take();
  EXPECT_EQ(taken, static_cast<size_t>(kMessages));
}

// Whatever peers send before the main window can take it, each queue of
// waiting chat messages keeps only its newest within its bounds: of one
// sender, about 8 MiB of large messages, or 1,024 small ones. Each message that goes is
// said once on standard error; none goes while the bounds hold.
TEST_F(LoaderTest, EarlyChatMessagesWaitWithinTheirBoundsTheOldestGoing) {
  struct Case {
    const char* what;
    WORD code;
    size_t messages;
    size_t textBytes;
  };
  const Case cases[] = {
      {"person messages of 1 MiB", 14, 40, 1u << 20},
      {"group messages of 1 MiB", 2348, 40, 1u << 20},
      {"small trade messages", 2414, WaitingChats::kMaxMessages + 2, 8},
  };
  const std::string groupHead = "0" + kSep + "G1" + kSep + "1" + kSep;
  for (const Case& c : cases) {
    const WaitingChats& queue = c.code == 2348 ? dlg_->Host().Receiver().Early().m_PendingGroupChats
                                               : dlg_->Host().Receiver().Early().m_PendingChats;
    // The queue as the main window takes it: empty.
    auto* taken = reinterpret_cast<std::list<PendingChatMsg*>*>(
        dlg_->SendMessage(c.code == 2348 ? WM_GET_PENDING_ITEMS : WM_GET_PENDING_CHATS));
    for (PendingChatMsg* item : *taken) delete item;
    taken->clear();
    ASSERT_EQ(queue.Bytes(), 0u);
    // Message i's text: "m<i>-" and filling up to its size.
    auto text = [&c](size_t i) {
      std::string t = "m" + std::to_string(i) + "-";
      t.resize(std::max(t.size(), c.textBytes), 'x');
      return t;
    };
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.messages; ++i) {
      const std::string chat = ChatText(text(i).c_str());
      Dispatch(c.code, c.code == 2348 ? groupHead + chat : chat);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(queue.empty()) << c.what;
    const size_t kept = queue.size();
    EXPECT_LT(kept, c.messages) << c.what;
    EXPECT_LE(kept, WaitingChats::kMaxMessages) << c.what;
    EXPECT_LE(queue.Bytes(), WaitingChats::kMaxBytes) << c.what;
    // Full, not emptier: one more of the kept would pass a bound (of one
    // sender, all of them here).
    EXPECT_TRUE(kept == WaitingChats::kMaxMessagesPerSender ||
                queue.Bytes() + queue.Bytes() / kept > WaitingChats::kMaxBytesPerSender)
        << c.what;
    EXPECT_EQ(queue.front()->msg.message, CString(text(c.messages - kept).c_str())) << c.what;
    EXPECT_EQ(queue.back()->msg.message, CString(text(c.messages - 1).c_str())) << c.what;
    const std::string line = "early chat messages: the oldest waiting, code " + std::to_string(c.code);
    size_t said = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++said;
    EXPECT_EQ(said, c.messages - kept) << c.what;
    EXPECT_NE(log.find("from \"8002#9000\" id 77, " + std::to_string(c.textBytes) + " bytes, dropped"),
              std::string::npos)
        << c.what << log.substr(0, 400);
  }
}

// One sender's flood before the main window can take it pushes out only his
// own waiting messages, past every bound: another sender's few, sent before,
// amid and after it, are all handed to the main window in order, and the
// flood keeps within its sender's share. Group messages are shared out by
// the member who sent them.
TEST_F(LoaderTest, EarlyChatFloodOfOneSenderLeavesTheOthersMessagesWaiting) {
  struct Case {
    const char* what;
    WORD code;
    UINT take;
    size_t messages;
    size_t textBytes;
  };
  const Case cases[] = {
      {"small person messages", 14, WM_GET_PENDING_CHATS, WaitingChats::kMaxMessages + 2, 8},
      {"group messages of 1 MiB", 2348, WM_GET_PENDING_ITEMS, 40, 1u << 20},
  };
  constexpr char kOther[] = "8003#9001";
  constexpr LONG kOtherId = 78;
  const std::string groupHead = "0" + kSep + "G1" + kSep + "1" + kSep;
  for (const Case& c : cases) {
    auto send = [&](const std::string& text, const char* from, LONG fromId) {
      const std::string chat = ChatText(text.c_str());
      Dispatch(c.code, c.code == 2348 ? groupHead + chat : chat, from, fromId);
    };
    const std::vector<size_t> otherBefore = {0, c.messages / 2, c.messages - 1, c.messages};
    std::vector<std::string> others;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i <= c.messages; ++i) {
      if (std::find(otherBefore.begin(), otherBefore.end(), i) != otherBefore.end()) {
        others.push_back("other " + std::to_string(others.size()));
        send(others.back(), kOther, kOtherId);
      }
      if (i == c.messages) break;
      std::string flood = "m" + std::to_string(i) + "-";
      flood.resize(std::max(flood.size(), c.textBytes), 'x');
      send(flood, kPeer, kPeerId);
    }
    const std::string log = testing::internal::GetCapturedStderr();

    auto* taken = reinterpret_cast<std::list<PendingChatMsg*>*>(dlg_->SendMessage(c.take));
    std::vector<std::string> fromOther;
    size_t flooded = 0;
    std::string newestFlooded;
    for (PendingChatMsg* item : *taken) {
      if (item->msg.senderAccount == CString(kOther)) {
        fromOther.push_back(item->msg.message.str());
      } else {
        ++flooded;
        const std::string text = item->msg.message.str();
        newestFlooded = text.substr(0, text.find('-') + 1);
      }
      delete item;
    }
    taken->clear();
    EXPECT_EQ(fromOther, others) << c.what;
    EXPECT_GT(flooded, 0u) << c.what;
    EXPECT_LE(flooded, WaitingChats::kMaxMessagesPerSender) << c.what;
    EXPECT_LE(flooded * c.textBytes, WaitingChats::kMaxBytesPerSender) << c.what;
    EXPECT_EQ(newestFlooded, "m" + std::to_string(c.messages - 1) + "-") << c.what;
    // Each flooded message that went is said once, as over its sender's
    // share; nothing of the other sender's is.
    auto said = [&log](const std::string& line) {
      size_t times = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
      return times;
    };
    EXPECT_EQ(said("early chat messages: the oldest waiting, code " + std::to_string(c.code)), c.messages - flooded)
        << c.what;
    EXPECT_EQ(said("from \"8002#9000\" id 77, " + std::to_string(c.textBytes) +
                   " bytes, dropped: its sender had more than"),
              c.messages - flooded)
        << c.what;
    EXPECT_EQ(log.find(kOther), std::string::npos) << c.what;
  }
}

// Past the bounds of all (several senders each within their share), the
// oldest of whoever keeps the most goes: never the one message of a sender
// who keeps little, however old, nor the newest.
TEST(WaitingChatsTest, PastTheBoundsOfAllWhoeverKeepsTheMostMakesRoom) {
  WaitingChats queue;
  auto add = [&queue](const std::string& account, size_t n) {
    auto item = std::make_unique<PendingChatMsg>();
    item->msg.senderAccount = account.c_str();
    item->msg.senderId = "1";
    item->msg.message = (account + "-" + std::to_string(n)).c_str();
    std::vector<std::string> dropped;
    for (const WaitingChats::Dropped& gone : queue.Add(std::move(item))) {
      EXPECT_FALSE(gone.overShare);
      dropped.push_back(gone.item->msg.message.str());
    }
    return dropped;
  };
  EXPECT_TRUE(add("A", 0).empty());
  for (const char* account : {"B", "C", "D"}) {
    for (size_t n = 0; n < WaitingChats::kMaxMessagesPerSender; ++n) ASSERT_TRUE(add(account, n).empty());
  }
  for (size_t n = 0; n + 1 < WaitingChats::kMaxMessagesPerSender; ++n) ASSERT_TRUE(add("E", n).empty());
  ASSERT_EQ(queue.size(), WaitingChats::kMaxMessages);
  EXPECT_EQ(add("E", WaitingChats::kMaxMessagesPerSender - 1), (std::vector<std::string>{"B-0"}));
  EXPECT_EQ(add("F", 0), (std::vector<std::string>{"C-0"}));
  EXPECT_EQ(queue.size(), WaitingChats::kMaxMessages);
  EXPECT_EQ(queue.front()->msg.message, CString("A-0"));
  EXPECT_EQ(queue.back()->msg.message, CString("F-0"));
}

}  // namespace
}  // namespace dispatch_test
