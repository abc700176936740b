// Departments, companies, hover cards, searches and pickers on a real keyed
// per-user database.
#include <atomic>
#include <thread>

#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Seeds a small company and department tree and runs store commands against it, comparing result
// codes and rows with literal values. Run yields the result code and can hand back rows, Query
// yields the rows, and Exec and Count go round the commands with plain SQL to change or check the
// tables. The seed is put in by SetUp for each test, and several tests then write to it, so
// statement order within a test matters: later expectations count on rows inserted or renamed
// above them.
class OrganisationTest : public PersonStoreTest {
 protected:
  void SetUp() override {
    PersonStoreTest::SetUp();
    // Companies: 1 (top) > 2 > 3; 9 unrelated top. Departments of company 2:
    // root 20, 21 under it, 22 disabled. Persons: 100 online in 21, 101
    // offline in 20, 102 stopped (-2) in 20, 103 busy in 22 (disabled).
    Exec("INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, DWJC, TJDWID, DWDH) VALUES "
         "(1, 'B1', 'Top Co', 'Top', -1, 't1'), (2, 'B2', 'Mid_Co', 'Mid', 1, 't2'),"
         "(3, 'B3', 'Low 100%', 'Low', 2, 't3'), (9, 'B9', 'Else', 'E', -1, 't9');"
         "INSERT INTO DWXXXXB (BOSSID, LOGO, LOGOGGSJ, WBXXGGSJ) VALUES (2, 'logo2', 'l', 'w');"
         "INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC, CS, QYZT, CODE) VALUES "
         "(20, 2, -1, 'Root', 0, 0, 'c20'), (21, 2, 20, 'Sales', 1, 0, 'c21'),"
         "(22, 2, 20, 'Closed', 1, -1, 'c22');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM, YGXB, ZXZT, SOCKETID) VALUES "
         "(100, 'B2', 'Ann', 'f', 1, 0), (101, 'B2', 'Bob', 'm', 0, 0),"
         "(102, 'B2', 'Cy', 'm', 1, -2), (103, 'B2', 'Di', 'f', 2, 0);"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH, BMID, WLJSID) VALUES "
         "(100, 'B2', 'a100', 21, 5), (101, 'B2', 'b101', 20, 5), (102, 'B2', 'c102', 20, 5),"
         "(103, 'B2', 'd103', 22, 5);");
  }
};

TEST_F(OrganisationTest, RecursionBossidClimbsAndAlwaysEnds) {
  struct Case {
    const char* person;
    const char* company;
    int result;
  };
  // Person 100 belongs to B2, so the climb visits 2 and then 1. Company 9 is on another branch, 3
  // lies below the start rather than above it, and person 999 has no row, so these three give -1.
  for (const Case& c : {Case{"100", "2", 0}, Case{"100", "1", 0}, Case{"100", "9", -1},
                        Case{"100", "3", -1}, Case{"999", "2", -1}}) {
    EXPECT_EQ(c.result, Run(store_, SO_RecursionBossid, {c.person, c.company}))
        << c.person << " " << c.company;
  }
  // A cycle of parent links, and a parent without a row.
  Exec("UPDATE DWJBXXB SET TJDWID = 2 WHERE BOSSID = 1;");
  // The links now run 2, 1, 2 and never reach 9. A climb without its own stop would hang here
  // instead of failing the comparison.
  EXPECT_EQ(-1, Run(store_, SO_RecursionBossid, {"100", "9"}));
  Exec("UPDATE DWJBXXB SET TJDWID = 77 WHERE BOSSID = 1;");
  EXPECT_EQ(-1, Run(store_, SO_RecursionBossid, {"100", "9"}));
  EXPECT_EQ(-1, Run(store_, SO_RecursionBossid, {"100"}));
}

TEST_F(OrganisationTest, DepartmentsAndTheirPersons) {
  EXPECT_EQ(Table({{"20", "Root", "-1", "0"}, {"21", "Sales", "20", "1"}}),
            Query(SO_GetLocalDepartment, {"2"}));
  EXPECT_EQ(Table({{"21", "Sales", "20"}}), Query(SO_GetFristDepartInfo, {"2"}));
  EXPECT_EQ(Table({{"21", "Sales", "20", "2"}}), Query(SO_GetDepartBottomDepartInfo, {"20", "2"}));
  // The root's active persons, offline first; the stopped account is left out.
  EXPECT_EQ(Table({{"101", "Bob", "m", "20", "b101", "B2", "0", "0"}}),
            Query(SO_GetFristPersonInfo, {"2"}));
  EXPECT_EQ(Table({{"100", "Ann", "f", "21", "a100", "B2", "1", "0"}}),
            Query(SO_GetDepartBottomPersonInfo, {"21", "2"}));
  // Person 103 is active, so the empty result comes from department 22 being disabled.
  EXPECT_TRUE(Query(SO_GetDepartBottomPersonInfo, {"22", "2"}).empty());

  Table rows;
  bool had_set = false;
  // Unlike the person lists above, this one keeps the stopped account: the three rows are 100, 101
  // and 102.
  EXPECT_EQ(0, Run(store_, SO_GetLocalMemberInfo, {"2"}, &rows, &had_set));
  EXPECT_TRUE(had_set);
  EXPECT_EQ(3u, rows.size());  // 103's department is disabled
  EXPECT_EQ(0, Run(store_, SO_GetLocalMemberInfo, {"9"}, &rows, &had_set));
  EXPECT_FALSE(had_set);  // no persons: no record set at all

  // Hover card: scope "-1" counts every enabled department, otherwise the
  // one department whatever its state.
  EXPECT_EQ(Table({{"Root", "3", "2"}}), Query(SO_GetDepartFloatInfo, {"20", "2", "-1"}));
  // The two numbers are persons and those not offline. Under Root, 100, 101 and 102 make 3, and
  // 101 is offline, which leaves 2. Here 103 is busy, which counts as present, so both are 1.
  EXPECT_EQ(Table({{"Closed", "1", "1"}}), Query(SO_GetDepartFloatInfo, {"22", "2", "22"}));

  // The last argument picks what the first one means: "1" a department with a company id, "0" a
  // person with a company number. Both calls arrive at 21 and its parent 20.
  EXPECT_EQ(Table({{"21", "20"}}), Query(SO_GetDepartmentIds, {"21", "2", "1"}));
  EXPECT_EQ(Table({{"21", "20"}}), Query(SO_GetDepartmentIds, {"100", "B2", "0"}));
  EXPECT_EQ(Table({{"f", "21", "Sales"}}), Query(SO_GetBaseDepartInfo, {"100"}));
  EXPECT_EQ(Table({{"21", "20", "2"}}), Query(SO_GetDepartMeeting, {"B2", "100"}));
  EXPECT_EQ(Table({{"22", "20", "2"}}), Query(SO_GetParentDepartMeeting, {"2", "22"}));

  ASSERT_EQ(0, Run(store_, SO_InsertNewDepartInfo, {"23", "2", "20", "c23", "Sales", "n"}));
  // The name arrives in two pieces that are joined, "Sal" and "es". Departments 21 and 23 are both
  // called Sales at this point, and only 23 comes back; once 23 is renamed, the same name finds
  // 21.
  EXPECT_EQ(Table({{"23", "c23"}}), Query(SO_GetUpdateDepartInfo, {"2", "Sal", "es"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateDepartInfo, {"It's new", "note", "23", "2"}));
  EXPECT_EQ(Table({{"21", "c21"}}), Query(SO_GetUpdateDepartInfo, {"2", "Sales", ""}));
  ASSERT_EQ(0, Run(store_, SO_DeleteDepartInfo, {"23", "2"}));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM BMBMB WHERE BMID = 23"));
  // 1 equals SQLite's general error code, which a missing table raises; it differs from the -1
  // expected for refused arguments.
  EXPECT_EQ(1, Run(store_, SO_GetPurviewInfo, {}));  // the schema has no rights table
}

TEST_F(OrganisationTest, CompaniesAndInsertWhenMissing) {
  EXPECT_EQ(Table({{"2", "Mid_Co", "''", "B2"}}), Query(SO_GetFristBossInfo, {"1"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetParentBossidMeeting, {"2"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetLastParentBossId, {"2"}));
  // Only the part before the question mark is used as the company number.
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetBossidMeeting, {"B2?100"}));
  EXPECT_EQ(Table({{"''", "l", "w"}}), Query(SO_GetChgDateForBus, {"B2"}));
  EXPECT_EQ(Table({{"''"}}), Query(SO_GetCompTime, {"B2"}));  // the two-apostrophe default
  EXPECT_TRUE(Query(SO_GetCompTime, {"B3"}).empty());
  const Table details = Query(SO_GetBusInfo, {"B2"});
  ASSERT_EQ(1u, details.size());
  EXPECT_EQ(29u + 27u, details[0].size());

  EXPECT_EQ(Table({{"Mid_Co", "t2", "''", "''", "logo2", "3", "2"}}),
            Query(SO_GetBusinessFloatInfo, {"2", "0"}));
  // With "0" the card counts the company's own persons, 3 with 2 not offline. With "1" it counts
  // those bound in SWHBLXRXXB, so this single row turns both numbers into 1.
  Exec("INSERT INTO SWHBLXRXXB (SWHBYGID) VALUES (100);");
  EXPECT_EQ(Table({{"Mid_Co", "t2", "''", "''", "logo2", "1", "1"}}),
            Query(SO_GetBusinessFloatInfo, {"2", "1"}));

  EXPECT_EQ(0, Run(store_, SO_InsertBossNumBossName, {"B7", "Seven"}));
  EXPECT_EQ(-1, Run(store_, SO_InsertBossNumBossName, {"B7", "Seven"}));
  EXPECT_EQ(0, Run(store_, SO_InsertBossNumBossName, {"B8", "Eight", "88"}));
  EXPECT_EQ(Table({{"88"}}), Sql(store_, "SELECT BOSSID FROM DWJBXXB WHERE BOSSH = 'B8'"));
  // Succeeds although company 3 is already in DWJBXXB, so the second call is refused because of
  // what the first one wrote, not because of the company record.
  EXPECT_EQ(0, Run(store_, SO_InserBossid, {"3", "name"}));
  EXPECT_EQ(-1, Run(store_, SO_InserBossid, {"3", "name"}));

  // Many threads asking to insert the same company: exactly one row.
  std::atomic<int> inserted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread has its own ManageDb over the shared store. The lambda captures locals by
    // reference, so the joins must come before those locals are read or destroyed.
    threads.emplace_back([&] {
      ManageDb front(store_);
      std::vector<CString> args = {"RACE", "Race Co"};
      if (front.ExeOrders(SO_InsertBossNumBossName, &args)) ++inserted;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, inserted.load());
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = 'RACE'"));
}

TEST_F(OrganisationTest, CompanySearchMatchesLiterallyAndPages) {
  // An underscore is a LIKE wildcard; unescaped it would match all four companies instead of just
  // Mid_Co.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCompanyCountByKeyword, {"_"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCompanyCountByKeyword, {"%"}));
  // No company name contains a B, so the four matches come from the numbers B1, B2, B3 and B9.
  EXPECT_EQ(Table({{"4"}}), Query(SO_GetCompanyCountByKeyword, {"B"}));
  EXPECT_EQ(Table({{"2", "Mid_Co", "B2", "logo2"}}),
            Query(SO_GetCompanyInfoByKeyword, {"_", "20", "0"}));
  // The arguments are keyword, page size and page index from 0. Page 1 of size 2 skips companies 1
  // and 2; an index taken as a row offset would return 2 and 3. Neither company has a DWXXXXB row,
  // hence the empty logo.
  EXPECT_EQ(Table({{"3", "Low 100%", "B3", ""}, {"9", "Else", "B9", ""}}),
            Query(SO_GetCompanyInfoByKeyword, {"B", "2", "1"}));
  EXPECT_TRUE(Query(SO_GetCompanyInfoByKeyword, {"B", "2", "2"}).empty());
}

TEST_F(OrganisationTest, PickersAndConditions) {
  // Active persons with an account in an enabled department: 100 and 101.
  EXPECT_EQ(Table({{"100", "Ann", "a100", "Sales", "Mid_Co", "2", "B2", "f"}}),
            Query(SO_GetAllOnlinePerson, {}));
  EXPECT_EQ(1u, Query(SO_GetAllOnlinePerson, {"%", "zzz", "0"}).size());  // keyword ignored
  EXPECT_EQ(1u, Query(SO_GetAllOnlinePerson, {"%", "Mid_"}).size());
  EXPECT_TRUE(Query(SO_GetAllOnlinePerson, {"%", "Mid%Co"}).empty());  // "%" typed is literal
  EXPECT_EQ(Table({{"1", "2"}}), Query(SO_GetMeetingManCount, {"%", "a10"}));
  // No match still gives one row, with count 0 and an empty second value, so callers can't use an
  // empty table as the sign of no match.
  EXPECT_EQ(Table({{"0", ""}}), Query(SO_GetMeetingManCount, {"%", "_x"}));

  struct Case {
    std::string condition;
    int result;
    size_t rows;
  };
  // The condition is SQL text from the caller, so only a comparison or list of whole numbers
  // passes, in either letter case, and a bare "2" means equality. Result 0 with no rows is a valid
  // condition that matches nobody; -1 is a refused one.
  for (const Case& c : std::vector<Case>{{"IN (2, 3)", 0, 1},
                                         {"= 2", 0, 1},
                                         {"<> 2", 0, 0},
                                         {" not in (2)", 0, 0},
                                         {"2", 0, 1},
                                         {"2) OR (1=1", -1, 0},
                                         {"IN (2) OR 1=1", -1, 0},
                                         {"= 2; DROP TABLE YGJBXX", -1, 0},
                                         {"LIKE '%'", -1, 0},
                                         {"", -1, 0}}) {
    SCOPED_TRACE(c.condition);
    Table rows;
    EXPECT_EQ(c.result,
              Run(store_, SO_GetMeetingManInfo, {"%", "", c.condition.c_str(), "10", "0"}, &rows));
    EXPECT_EQ(c.rows, rows.size());
    // The same rows variable is passed again, so the size check also shows that a call replaces
    // old rows rather than adding to them.
    EXPECT_EQ(c.result, Run(store_, SO_GetGroupMemberIds, {c.condition.c_str()}, &rows));
    EXPECT_EQ(c.rows, rows.size());
  }
  // All four persons remain, so the DROP TABLE text was never executed.
  EXPECT_EQ(4, Count("SELECT COUNT(*) FROM YGJBXX"));

  // A list longer than SQLite binds in one statement.
  std::string many = "IN (";
  // The filler ids 1000 to 2499 match nobody, and the two real ids stand last, so a list cut short
  // or only partly processed would lose them.
  for (int i = 0; i < 1500; ++i) many += std::to_string(1000 + i) + ", ";
  many += "100, 101)";
  EXPECT_EQ(2u, Query(SO_GetMeettingUser, {many.c_str()}).size());
  // Companies 2 and 3 also satisfy the condition but have a parent, so only the top companies 1
  // and 9 are listed.
  EXPECT_EQ(Table({{"1", "Top Co", "''", "B1"}, {"9", "Else", "''", "B9"}}),
            Query(SO_GetTopBossInfo, {"< 10"}));
  EXPECT_EQ(-1, Run(store_, SO_GetTopBossInfo, {"1 OR 1=1"}));
}

}  // namespace
}  // namespace store_test
