// Employees: person and account records, their lookups and the searches.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "local_store/tests/store_fixture.h"
#include "platform/text/gbk.h"

using Table = std::vector<std::vector<std::string>>;
using platform::text::Utf8ToGbk;

namespace store_test {
namespace {

// Would close a string literal and drop a table if it were pasted into SQL. The tests expect it to
// be stored and read back unchanged, or to match nothing.
const std::string kHostile = "x'); DROP TABLE YGJBXX; --";

// Company 1 "B1" (departments 11 Sales, 12 disabled) and company 2 "B2"
// (department 21). Persons 1, 2 active; 3 unconfirmed (-1); 4 stopped (-2)
// in the disabled department; 5 of B2, member of a group.
std::string World() {
  // The store holds its texts as GBK, so the whole script is converted before it runs. Expected
  // values with Chinese characters need the same conversion or the bytes differ.
  return Utf8ToGbk(R"SQL(
INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, DWCZ) VALUES (1, 'B1', 'Own', 'fax1'), (2, 'B2', 'Other', 'fax2');
INSERT INTO BMBMB (BMID, BOSSID, BMMC, QYZT, FJDID) VALUES
  (11, 1, 'Sales', 0, -1), (12, 1, 'Closed', -1, 11), (21, 2, 'Ops', 0, -1);
INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, YGXB, ZXZT, SOCKETID, LOGO, YGGXQM, GZDH, YDDH, DZYJ,
                    CSRQ, XL, BYYX, ZY, WBXXGGSJ, LOGOGGSJ) VALUES
  (1, 'Me', 'B1', '男', 1, 0, 'logo1', 'sig1', 'gz1', 'yd1', 'mail1', 'c1', 'xl1', 'by1', 'zy1', 'w1', 'l1'),
  (2, 'Ann', 'B1', '女', 2, 0, 'logo2', 'sig2', 'gz2', 'yd2', 'mail2', 'c2', 'xl2', 'by2', 'zy2', 'w2', 'l2'),
  (3, 'Bob', 'B1', 'x', 0, -1, '', '', '', '', '', '', '', '', '', '', ''),
  (4, 'Cid', 'B1', 'x', 0, -2, '', '', '', '', '', '', '', '', '', '', ''),
  (5, 'Dan', 'B2', 'x', 0, 0, '', '', '', '', '', '', '', '', '', '', '');
INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID, ZW, YGQX, WBXXGGSJ) VALUES
  (1, 'e1', 'B1', 11, 'boss', 'r1', 'a1'), (2, 'e2', 'B1', 11, 'clerk', 'r2', 'a2'),
  (3, 'e3', 'B1', 11, '', '', ''), (4, 'e4', 'B1', 12, '', '', ''), (5, 'e5', 'B2', 21, '', '', '');
INSERT INTO LMCB (YGID, LMID, CYLX, LMBZMC) VALUES (5, 1, 0, 'Dan');
)SQL");
}

class EmployeesTest : public PersonStoreTest {
 protected:
  // The base class has to run first, since Exec needs the store to be ready before the rows are
  // inserted.
  void SetUp() override {
    PersonStoreTest::SetUp();
    Exec(World());
  }
  // An active person with an account in department 11 of B1.
  void AddColleague(int id, const std::string& name, const std::string& account, int state) {
    // Name and account go into the SQL text as they are, so they must not contain a single quote.
    // Both statements together have to fit into 512 bytes, or snprintf cuts the script off.
    char sql[512];
    std::snprintf(sql, sizeof(sql),
                  "INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, ZXZT) VALUES (%d, '%s', 'B1', %d);"
                  "INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID) VALUES (%d, '%s', 'B1', 11);",
                  id, name.c_str(), state, id, account.c_str());
    Exec(sql);
  }
  // Returns the cell only for exactly one row with one column. Otherwise it returns a text such as
  // "<2 rows>", so a failed comparison also shows how many rows came back.
  std::string One(const std::string& sql) {
    const Table rows = Sql(store_, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0]
                                                   : "<" + std::to_string(rows.size()) + " rows>";
  }
};

struct Case {
  SqlOrder order;
  std::vector<CString> args;
  // 0 stands for success, also when a query finds nothing. -1 is a refusal by the command itself,
  // as for a missing person or a short argument list.
  int result;
  Table rows;
  // Left empty for pure look-ups; the loop then skips the follow-up query and check_rows has no
  // effect.
  std::string check = {};  // a query run afterwards (writes)
  Table check_rows = {};
};

// The cases share one store and run in order, so a case sees what the earlier ones wrote. Person 1
// gets state 3 and person 2 still has 2 before SO_UpdateUserState brings the sum from 5 to 0. The
// second SO_InsertUserInfo is refused because the first one already stored person 9. Moving a case
// can break those after it.
TEST_F(EmployeesTest, EachCommandOnTheSeededWorld) {
  const std::string female = Utf8ToGbk("女");
  const std::vector<Case> cases = {
      {SO_CheckUserExistFromId, {"2"}, 0, {}},
      {SO_CheckUserExistFromId, {"3"}, -1, {}},  // not active
      {SO_CheckUserExistFromId, {"99"}, -1, {}},
      {SO_GetUserNameA, {"B1", "2"}, 0, {{"Ann"}}},
      {SO_GetUserNameA, {"B2", "2"}, 0, {}},
      {SO_GetUserNAL, {"2", "B1"}, 0, {{"Ann", "logo2", "e2"}}},
      {SO_GetUserNSAB, {"2", "B1"}, 0, {{"Ann", female, "e2", "Own"}}},
      {SO_GetNASDO, {"2"}, 0, {{"Ann", "e2", female, "11", "2"}}},
      {SO_GetUserNATMEL,
       {"B1", "2"},
       0,
       {{"Ann", "e2", "gz2", "yd2", "mail2", "logo2", "2", "sig2"}}},
      {SO_GetChatUserInfo, {"ignored", "B1", "2"}, 0, {{"2", "2", "Ann", "sig2", "logo2", "B1"}}},
      {SO_GetUserLogoSignature, {"2", "B1"}, 0, {{"logo2", "sig2", "2"}}},
      {SO_GetUserLogoSignature, {"3", "B1"}, 0, {}},  // not active
      {SO_GetChgDateForUserid, {"2", "B1"}, 0, {{"w2", "l2", "a2"}}},
      {SO_GetUserSetInfo,
       {"2", "B1"},
       0,
       {{"Ann", "sig2", female, "c2", "xl2", "by2", "zy2", "gz2", "yd2", "mail2", "logo2", "e2"}}},
      {SO_GetUserCompInfo, {"B1", "2"}, 0, {{"Own", "Sales", "clerk"}}},
      {SO_GetUserCompInfo, {"B1", "4"}, 0, {}},  // disabled department
      {SO_GetUserLimit, {kHostile, "1"}, 0, {{"r1"}}},
      {SO_UserChangeDepart,
       {"21", "2", "B1"},
       0,
       {},
       "SELECT BMID FROM YGDLZHB WHERE YGID = 2",
       {{"21"}}},
      {SO_UpdateSelfInfo,
       {"s", "g", "c", "x", "b", "z", "w", "m", "@", "2", "B1"},
       0,
       {},
       "SELECT YGGXQM, YGXB, CSRQ, XL, BYYX, ZY, GZDH, YDDH, DZYJ, YGXM FROM YGJBXX WHERE ID = 2",
       {{"s", "g", "c", "x", "b", "z", "w", "m", "@", "Ann"}}},
      {SO_UpdateLogo,
       {"B1", "2", kHostile},
       0,
       {},
       "SELECT LOGO FROM YGJBXX WHERE ID = 2",
       {{kHostile}}},
      {SO_UpdateSignalText,
       {kHostile, "B1", "1"},
       0,
       {},
       "SELECT YGGXQM FROM YGJBXX WHERE ID = 1",
       {{kHostile}}},
      {SO_UpdateSignalText,
       {"no", "B2", "1"},
       0,
       {},
       "SELECT YGGXQM FROM YGJBXX WHERE ID = 1",
       {{kHostile}}},  // another enterprise number: unchanged
      {SO_UserLoginIn, {"3", "B1", "1"}, 0, {}, "SELECT ZXZT FROM YGJBXX WHERE ID = 1", {{"3"}}},
      {SO_UpdateUserState, {}, 0, {}, "SELECT SUM(ZXZT) FROM YGJBXX", {{"0"}}},
      {SO_SwUserInAch, {"5", "-2"}, 0, {}, "SELECT SOCKETID FROM YGJBXX WHERE ID = 5", {{"-2"}}},
      {SO_UpdateUserLimit,
       {"ignored", "1", "r9"},
       0,
       {},
       "SELECT YGQX FROM YGDLZHB WHERE YGID = 1",
       {{"r9"}}},
      {SO_UpdateAllTime,
       {"1", "w9", "l9", "a9"},
       0,
       {},
       "SELECT A.WBXXGGSJ, A.LOGOGGSJ, B.WBXXGGSJ FROM YGJBXX A, YGDLZHB B WHERE A.ID = 1 AND "
       "B.YGID = 1",
       {{"w9", "l9", "a9"}}},
      {SO_DeleteUser,
       {"5"},
       0,
       {},
       "SELECT (SELECT COUNT(*) FROM YGJBXX WHERE ID = 5), (SELECT COUNT(*) FROM YGDLZHB WHERE "
       "YGID = 5),"
       " (SELECT COUNT(*) FROM LMCB)",
       {{"0", "0", "0"}}},
      {SO_InsertUserInfo,
       {"9", "e9", "B9"},
       0,
       {},
       "SELECT YGZH, SSBOSSH FROM YGDLZHB WHERE YGID = 9",
       {{"e9", "B9"}}},
      {SO_InsertUserInfo,
       {"9", "other", "B9"},
       -1,
       {},
       "SELECT YGZH FROM YGDLZHB WHERE YGID = 9",
       {{"e9"}}},
      {SO_AddNewEmployeeInfo,
       {"7", "Eve", "g", "gz", "yd", "em", "cs", "lg", "7", "0", "zw", "qx", "rz", "e7", "11", "3",
        "4", "B1"},
       0,
       {},
       "SELECT A.YGXM, A.YGXB, A.GZDH, A.YDDH, A.DZYJ, A.CSRQ, A.LOGO, A.SSBOSSh, B.MANAGEBZ, B.ZW,"
       " B.YGQX, B.RZSJ, B.YGZH, B.BMID, B.YGZTID, B.WLJSID, B.SSBOSSH"
       " FROM YGJBXX A, YGDLZHB B WHERE A.ID = 7 AND B.YGID = 7",
       {{"Eve", "g", "gz", "yd", "em", "cs", "lg", "B1", "0", "zw", "qx", "rz", "e7", "11", "3",
         "4", "B1"}}},
      // A short list runs nothing.
      {SO_UpdateLogo, {"B1", "2"}, -1, {}, "SELECT LOGO FROM YGJBXX WHERE ID = 2", {{kHostile}}},
      {SO_GetUserNameA, {"B1"}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SqlOrderName(c.order));
    Table rows;
    // Run fills rows before they are compared. For a write the expected table is empty, so a write
    // that returned rows would fail too.
    EXPECT_EQ(c.result, Run(store_, c.order, c.args, &rows));
    EXPECT_EQ(c.rows, rows);
    if (!c.check.empty()) {
      EXPECT_EQ(c.check_rows, Sql(store_, c.check));
    }
  }
}

TEST_F(EmployeesTest, AccountStates) {
  // The id at index 1 is left blank and filled in per person below. Index 2 becomes the account
  // name (YGZH) and index 3 the person's name (YGXM).
  const std::vector<CString> rewrite = {"B1", "",  "k",  "N",  "g",  "c",  "zw",
                                        "rz", "1", "gz", "yd", "dz", "qx", "2"};
  for (const char* id : {"3", "4"}) {
    std::vector<CString> args = rewrite;
    args[1] = id;
    ASSERT_EQ(0, Run(store_, SO_RewriteEmployeeInfo, args));
  }
  // Rewriting confirms person 3, whose SOCKETID goes from -1 to 0, but does not bring back person
  // 4, who stays at -2. The other fields are written for both.
  EXPECT_EQ(Table({{"3", "N", "0", "k", "zw", "qx", "1", "2"},
                   {"4", "N", "-2", "k", "zw", "qx", "1", "2"}}),
            Sql(store_,
                "SELECT A.ID, A.YGXM, A.SOCKETID, B.YGZH, B.ZW, B.YGQX, B.YGZTID, B.WLJSID "
                "FROM YGJBXX A, YGDLZHB B WHERE B.YGID = A.ID AND A.ID IN (3, 4) ORDER BY A.ID"));

  // SO_UpdateSocketid works as a switch: 0 becomes -2 and -2 becomes 0 again. An unconfirmed -1
  // also goes to -2, so switching twice from there ends at 0 and not at -1.
  const std::string socket_of_1 = "SELECT SOCKETID FROM YGJBXX WHERE ID = 1";
  ASSERT_EQ(0, Run(store_, SO_UpdateSocketid, {"1"}));
  EXPECT_EQ("-2", One(socket_of_1));
  ASSERT_EQ(0, Run(store_, SO_UpdateSocketid, {"1"}));
  EXPECT_EQ("0", One(socket_of_1));
  ASSERT_EQ(0, Run(store_, SO_SwUserInAch, {"1", "-1"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateSocketid, {"1"}));
  EXPECT_EQ("-2", One(socket_of_1));
}

// The check and the insert of SO_InsertUserInfo run under the store's lock:
// of many callers at once exactly one writes.
TEST_F(EmployeesTest, ConcurrentInsertsOfOneAccountWriteOnce) {
  std::atomic<int> written{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own front, because a front keeps the rows of its last command. Only
      // the store is shared.
      ManageDb front(store_);
      // The person id is the same in all eight threads while the account name differs, so it is
      // the id that decides the refusal.
      std::vector<CString> args = {"77", "e77-" + std::to_string(t), "B1"};
      if (front.ExeOrders(SO_InsertUserInfo, &args)) {
        ++written;
      } else {
        ++refused;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, written.load());
  EXPECT_EQ(7, refused.load());
  // The counters only show what the callers were told; this confirms that the table agrees.
  EXPECT_EQ("1", One("SELECT COUNT(*) FROM YGDLZHB WHERE YGID = 77"));
}

// The order takes the person's id at index 0 and the account's id at index 8. With 8 and 2 the
// person record can be written but the account collides with an existing one, and SQLite answers
// 19, its constraint error.
TEST_F(EmployeesTest, TwoRowWritesAreWholeOrNothing) {
  // Account 2 exists: the person record of the new employee is undone too.
  EXPECT_EQ(19, Run(store_, SO_AddNewEmployeeInfo,
                    {"8", "Gil", "g", "", "", "", "", "", "2", "1", "", "", "", "e8", "11", "0",
                     "0", "B1"}));
  EXPECT_EQ("0", One("SELECT COUNT(*) FROM YGJBXX WHERE ID = 8"));
}

// #0 department name, #1 department id, #2 person, #3 name, #4 gender, #9
// enterprise number, #10 company id, #11 employee number, #12 company name,
// #13 short name.
TEST_F(EmployeesTest, StoringAPersonFoundBySearch) {
  // The employee number is built from the person id, so "2" gives "e2", the account seeded for
  // Ann, and "30" gives a new "e30". The slots from 5 to 8 hold only a dash.
  auto args = [](const std::string& person, const std::string& dept, const std::string& boss,
                 const std::string& company) -> std::vector<CString> {
    return {"Dept", dept, person, "Hal",   "g",          "-",    "-",
            "-",    "-",  boss,   company, "e" + person, "Corp", "C"};
  };
  // Four table sizes in one row, so a single comparison shows whether a person, account,
  // department or company was added.
  const std::string snapshot =
      "SELECT (SELECT COUNT(*) FROM YGJBXX), (SELECT COUNT(*) FROM YGDLZHB), (SELECT COUNT(*) FROM "
      "BMBMB),"
      " (SELECT COUNT(*) FROM DWJBXXB)";
  const Table before = Sql(store_, snapshot);
  ASSERT_EQ(0, Run(store_, SO_InsertSearchPer, args("2", "11", "B1", "1")));  // all known
  EXPECT_EQ(before, Sql(store_, snapshot));
  // The search result called her "Hal", but a person who is already stored keeps the stored name.
  EXPECT_EQ("Ann", One("SELECT YGXM FROM YGJBXX WHERE ID = 2"));

  // Nothing of this result is known yet, so one call creates all four records. They are linked by
  // the enterprise number B3, the department id 31 and the company id 3.
  ASSERT_EQ(0, Run(store_, SO_InsertSearchPer, args("30", "31", "B3", "3")));
  EXPECT_EQ(Table({{"Hal", "B3", "g"}}),
            Sql(store_, "SELECT YGXM, SSBOSSh, YGXB FROM YGJBXX WHERE ID = 30"));
  EXPECT_EQ(Table({{"e30", "B3", "31"}}),
            Sql(store_, "SELECT YGZH, SSBOSSH, BMID FROM YGDLZHB WHERE YGID = 30"));
  EXPECT_EQ(Table({{"Dept", "0"}}),
            Sql(store_, "SELECT BMMC, QYZT FROM BMBMB WHERE BMID = 31 AND BOSSID = 3"));
  EXPECT_EQ(Table({{"3", "Corp", "C"}}),
            Sql(store_, "SELECT BOSSID, DWMC, DWJC FROM DWJBXXB WHERE BOSSH = 'B3'"));

  // A new department of a known company: only the department is added.
  ASSERT_EQ(0, Run(store_, SO_InsertSearchPer, args("2", "13", "B1", "1")));
  EXPECT_EQ("1", One("SELECT COUNT(*) FROM BMBMB WHERE BMID = 13"));
  // The search result placed her in department 13, but her existing account is not moved there.
  EXPECT_EQ("11", One("SELECT BMID FROM YGDLZHB WHERE YGID = 2"));
}

// The title depends on the stored gender and appears twice: after the name and two spaces in
// column 0, and alone in column 14.
TEST_F(EmployeesTest, HoverCardTitlesByGender) {
  const std::string mr = Utf8ToGbk("先生");
  const std::string ms = Utf8ToGbk("女士");
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"1"}, &rows));
  EXPECT_EQ(Table({{"Me  " + mr, "gz1", "fax1", "yd1", "mail1", "Me(e1)", "sig1", "1", "Me",
                    "Sales", "boss", "0", "1", "e1", mr, "1", "Own", "logo1"}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"2"}, &rows));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("Ann  " + ms, rows[0][0]);
  EXPECT_EQ(ms, rows[0][14]);
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"3"}, &rows));
  ASSERT_EQ(1u, rows.size());
  // Bob's gender is "x", so there is no title, and the two separating spaces are left out as well.
  EXPECT_EQ("Bob", rows[0][0]);
  EXPECT_EQ("", rows[0][14]);
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"4"}, &rows));  // disabled department
  EXPECT_TRUE(rows.empty());
}

// A contact of another company (a friend's account names a department the
// store does not hold; a partner's contact has no account at all) shows
// what the store has for him, the company by his enterprise number.
TEST_F(EmployeesTest, HoverCardOfAContactOutsideTheOrganisation) {
  // Person 90 has a company record and an account, but department 977 does not exist. Person 91
  // has neither an account nor a record for his company B8, so the two cover different missing
  // joins.
  Exec(Utf8ToGbk(
      "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, DWCZ) VALUES (9, 'B9', 'East', 'fax9');"
      "INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, YGXB, ZXZT, SOCKETID, LOGO, YGGXQM, GZDH, YDDH, DZYJ) VALUES "
      "(90, 'Ma', 'B9', '男', 1, 0, 'logo9', 'sig9', 'gz9', 'yd9', 'mail9'),"
      "(91, 'Lu', 'B8', '女', 0, 0, '', 'sig8', 'gz8', 'yd8', 'mail8');"
      "INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID) VALUES (90, 'm9', 'B9', 977);"));
  const std::string mr = Utf8ToGbk("先生");
  const std::string ms = Utf8ToGbk("女士");
  Table rows;
  // Unlike the calls with the id alone, this one also passes the contact's enterprise number.
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"90", "B9"}, &rows));
  EXPECT_EQ(Table({{"Ma  " + mr, "gz9", "fax9", "yd9", "mail9", "Ma(m9)", "sig9", "1", "Ma", "", "", "0", "90",
                    "m9", mr, "9", "East", "logo9"}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"91", "B8"}, &rows));
  // Missing parts come back as empty texts and do not remove the row. The name with account keeps
  // its brackets, which gives "Lu()", and the account's person id is empty too.
  EXPECT_EQ(Table({{"Lu  " + ms, "gz8", "", "yd8", "mail8", "Lu()", "sig8", "0", "Lu", "", "", "0", "", "", ms,
                    "", "", ""}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_GetPersonFloatInfo, {"92", "B8"}, &rows));  // nobody
  EXPECT_TRUE(rows.empty());

  // The chat window's look-ups find him too: his contact data without an
  // account (91), his company and duty without a department (90).
  ASSERT_EQ(0, Run(store_, SO_GetUserNATMEL, {"B8", "91"}, &rows));
  EXPECT_EQ(Table({{"Lu", "", "gz8", "yd8", "mail8", "", "0", "sig8"}}), rows);
  Exec("UPDATE YGDLZHB SET ZW = 'mgr' WHERE YGID = 90;");
  // An unknown department leaves its column empty here, whereas a known but disabled one, as for
  // person 4, removes the whole row.
  ASSERT_EQ(0, Run(store_, SO_GetUserCompInfo, {"B9", "90"}, &rows));
  EXPECT_EQ(Table({{"East", "", "mgr"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetUserNATMEL, {"B8", "92"}, &rows));  // nobody
  EXPECT_TRUE(rows.empty());
}

TEST_F(EmployeesTest, PersonSearchPagesHidesAndCounts) {
  // Gives P01 to P35 the ids 1001 to 1035 and the states 101 to 135. All of them rise together, so
  // the page check below proves a descending order but not which column it sorts by.
  for (int i = 1; i <= 35; ++i) {
    char name[8];
    char account[8];
    std::snprintf(name, sizeof(name), "P%02d", i);
    std::snprintf(account, sizeof(account), "k%02d", i);
    AddColleague(1000 + i, name, account, 100 + i);
  }
  // P01 is hidden from person 1; P02 is also a friend (two joined rows).
  Exec(
      "INSERT INTO YGYCB VALUES (1, 1, 1001, 1, 1);"
      "INSERT INTO YGHYXXB (HYBZMC, HYYGID, QYZT) VALUES ('f', 1002, 0);");

  Table rows;
  // Page size 10 and page 2, counted from zero: P35 to P26 are page 0, P25 to P16 page 1, and P15
  // to P06 page 2. The small "p" also shows that case is ignored.
  ASSERT_EQ(0, Run(store_, SO_GetPersonInfoByKeyword, {"2", "p", "10", "2"}, &rows));
  ASSERT_EQ(10u, rows.size());
  EXPECT_EQ(
      (std::vector<std::string>{"1015", "P15", "k15", "", "115", "Own", "Sales", "-1", "B1", "1"}),
      rows.front());
  EXPECT_EQ("P06", rows.back()[1]);

  ASSERT_EQ(0, Run(store_, SO_GetPersonInfoByKeyword, {"1", "P01", "10", "0"}, &rows));
  EXPECT_TRUE(rows.empty());
  // The same search by person 2 finds P01, so hiding applies to the one who hid the entry and not
  // to others.
  ASSERT_EQ(0, Run(store_, SO_GetPersonInfoByKeyword, {"2", "P01", "10", "0"}, &rows));
  EXPECT_EQ(1u, rows.size());
  ASSERT_EQ(0,
            Run(store_, SO_GetPersonInfoByKeyword, {"2", "k02", "10", "0"}, &rows));  // by account
  EXPECT_EQ(1u, rows.size());
  ASSERT_EQ(0, Run(store_, SO_GetPersonCountByKeyword, {"2", "k02"}, &rows));
  // The count works on the joined rows, so P02 counts twice as a person who is also a friend,
  // while the list shows that person once.
  EXPECT_EQ(Table({{"2"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetPersonCountByKeyword, {"2", "P"}, &rows));
  // 35 colleagues plus the second joined row of P02. For person 1 the hidden P01 drops out, which
  // leaves 35.
  EXPECT_EQ(Table({{"36"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetPersonCountByKeyword, {"1", "P"}, &rows));
  EXPECT_EQ(Table({{"35"}}), rows);
  // Inactive persons and disabled departments are never found.
  ASSERT_EQ(0, Run(store_, SO_GetPersonCountByKeyword, {"2", "e"}, &rows));
  EXPECT_EQ(Table({{"3"}}), rows);  // 1, 2 and 5 of B2; not 3 (unconfirmed) nor 4 (stopped)
}

// "%", "_" and "\" typed by the user match only themselves, also inside
// GBK characters whose second byte is one of them. (Matching is by bytes, as
// the texts are GBK: a lone "_" also finds such a character.)
TEST_F(EmployeesTest, KeywordsMatchLiterally) {
  // Most special names have a twin that a wildcard would also match: "0%o" would find "50xoff" and
  // "a_b" would find "axb". Expecting exactly one row is what proves the escaping.
  AddColleague(2001, "50%off", "s1", 1);
  AddColleague(2002, "50xoff", "s2", 1);
  AddColleague(2003, "a_b", "s3", 1);
  AddColleague(2004, "axb", "s4", 1);
  AddColleague(2005, "c\\d", "s5", 1);
  AddColleague(2007, Utf8ToGbk("筥"), "s7", 1);  // second byte "_"
  AddColleague(2008, Utf8ToGbk("筡"), "s8", 1);  // second byte "\"
  AddColleague(2010, Utf8ToGbk("李娜"), "s10", 1);
  AddColleague(2011, Utf8ToGbk("张伟"), "s11", 1);  // GBK bytes that SQLite's own LIKE misreads

  struct Search {
    std::string keyword;
    std::string id;
  };
  for (const Search& s : std::vector<Search>{{"0%o", "2001"},
                                             {"%", "2001"},
                                             {"a_b", "2003"},
                                             {"_b", "2003"},
                                             {"\\d", "2005"},
                                             {Utf8ToGbk("筥"), "2007"},
                                             {Utf8ToGbk("筡"), "2008"},
                                             {Utf8ToGbk("李"), "2010"},
                                             {Utf8ToGbk("娜"), "2010"}}) {
    SCOPED_TRACE(s.id);
    Table rows;
    // Each keyword goes through four orders, the list and the count of both searches, since each
    // of them has to escape it. The page size of 50 is larger than the number of persons, so
    // paging cannot hide a second match.
    ASSERT_EQ(0, Run(store_, SO_GetPersonInfoByKeyword, {"1", s.keyword, "50", "0"}, &rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(s.id, rows[0][0]);
    ASSERT_EQ(0, Run(store_, SO_GetPersonCountByKeyword, {"1", s.keyword}, &rows));
    EXPECT_EQ(Table({{"1"}}), rows);
    ASSERT_EQ(0, Run(store_, SO_GetLocalInfoByKeyword, {"B1", s.keyword, "50", "0"}, &rows));
    ASSERT_EQ(1u, rows.size());
    // The colleague search returns the person id in column 3, the person search in column 0.
    EXPECT_EQ(s.id, rows[0][3]);
    ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B1", s.keyword}, &rows));
    EXPECT_EQ(Table({{"1"}}), rows);
  }
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B1", kHostile}, &rows));
  EXPECT_EQ(Table({{"0"}}), rows);
  // Five seeded persons and nine added above: the table named in the hostile keyword is still
  // complete.
  EXPECT_EQ("14", One("SELECT COUNT(*) FROM YGJBXX"));
}

TEST_F(EmployeesTest, ColleagueSearch) {
  // State 0 does not keep a person out of this search, as the results below show.
  AddColleague(20, "Ann2", "z20", 0);
  Exec(
      "INSERT INTO YGJBXX (ID, YGXM, SSBOSSh) VALUES (21, 'Ann3', 'B9');"  // company without record
      "INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) VALUES (21, 'z21', 'B9');"
      "INSERT INTO YGJBXX (ID, YGXM, SSBOSSh) VALUES (22, 'Ann4', 'B1');");  // no account
  Table rows;
  // Name or employee number: (20, B1) is found by both and listed once.
  ASSERT_EQ(0, Run(store_, SO_GetLocalInfoByKeyword, {"B1", "2", "10", "0"}, &rows));
  // "2" matches Ann only by her number e2, but Ann2 by name and by number z20.
  EXPECT_EQ(Table({{"Ann", "e2", "Own", "2", "B1"}, {"Ann2", "z20", "Own", "20", "B1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B1", "2"}, &rows));
  EXPECT_EQ(Table({{"2"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetLocalInfoByKeyword, {"B1", "n", "10", "0"}, &rows));
  // Person 22 also has an "n" in the name but is not listed, because the list needs an account.
  EXPECT_EQ(Table({{"Ann", "e2", "Own", "2", "B1"}, {"Ann2", "z20", "Own", "20", "B1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetLocalInfoByKeyword, {"B1", "n", "1", "1"}, &rows));
  // With page size 1, page 1 is the second row of the result above.
  EXPECT_EQ(Table({{"Ann2", "z20", "Own", "20", "B1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B1", "n"}, &rows));
  EXPECT_EQ(Table({{"3"}}), rows);  // 2, 20 and 22 (no further condition)
  // The list takes the company name from the company record, and B9 has none, so person 21 is left
  // out. The count does not need that record and gives 1.
  ASSERT_EQ(0, Run(store_, SO_GetLocalInfoByKeyword, {"B9", "Ann", "10", "0"}, &rows));
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B9", "Ann"}, &rows));
  EXPECT_EQ(Table({{"1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetLocalCntByKeyword, {"B1", "e3"}, &rows));  // unconfirmed person
  EXPECT_EQ(Table({{"0"}}), rows);
}

// Entries "person id?sort order?enterprise number", all or none.
TEST_F(EmployeesTest, DutyOrderEntriesAreParsed) {
  const std::string orders = "SELECT YGID, ZBSX FROM YGDLZHB WHERE YGID IN (1, 2, 5) ORDER BY YGID";
  // Spaces around the id are accepted. The last entry names the wrong enterprise for person 5; it
  // changes no row, yet the call still succeeds, because only the form of an entry can make it
  // fail.
  ASSERT_EQ(0, Run(store_, SO_UpdateDutyOrder, {"1?7?B1", " 2 ?8?B1", "5?9?B1"}));
  EXPECT_EQ(Table({{"1", "7"}, {"2", "8"}, {"5", "0"}}), Sql(store_, orders));  // 5 is of B2

  // Too few fields, too many fields, an id or sort order that is not a plain number, and a missing
  // id.
  for (const char* bad :
       {"1?3", "1?3?B1?x", "1 OR 1=1?3?B1", "1?3;DROP TABLE YGDLZHB?B1", "?3?B1", "1?x?B1"}) {
    SCOPED_TRACE(bad);
    // The valid entry comes first and would set person 2 to 1. Finding 8 afterwards shows that the
    // entries are checked before a change is kept.
    EXPECT_EQ(-1, Run(store_, SO_UpdateDutyOrder, {"2?1?B1", bad}));
    EXPECT_EQ(Table({{"1", "7"}, {"2", "8"}, {"5", "0"}}), Sql(store_, orders));
  }
  // The third field is plain text, so the hostile value is accepted as an enterprise number that
  // matches nobody, and the entry after it still takes effect.
  ASSERT_EQ(0, Run(store_, SO_UpdateDutyOrder, {"5?4?" + kHostile, "5?4?B2"}));
  EXPECT_EQ(Table({{"1", "7"}, {"2", "8"}, {"5", "4"}}), Sql(store_, orders));
  // An empty list is no error: there is nothing to update.
  EXPECT_EQ(0, Run(store_, SO_UpdateDutyOrder, {}));
}

}  // namespace
}  // namespace store_test
