// The login-time bulk writers and the login reset, on a real keyed per-user
// database (and the saved-login database for the two module writers).
#include "local_store/tests/bulk_rows.h"
#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

class BulkTest : public PersonStoreTest {};

// AM row: name, number, id, department, enterprise, state, gender, rights, socket.
std::vector<std::string> Employee(const std::string& id, const std::string& state,
                                  const std::string& name = "n") {
  return {name, "E" + id, id, "7", "B1", state, "m", "r", "0"};
}

TEST_F(BulkTest, EmployeesKeepAKnownPresenceAndWriteInOneTransaction) {
  Exec("INSERT INTO YGJBXX (ID, SSBOSSH, YGXM, ZXZT) VALUES (1, 'B1', 'old', 2);"
       "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (1, 'B1', 'x');"
       "INSERT INTO YGJBXX (ID, SSBOSSH, YGXM, ZXZT) VALUES (2, 'B1', 'old', 0);"
       "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (2, 'B1', 'x');"
       "INSERT INTO YGJBXX (ID, SSBOSSH, YGXM, ZXZT) VALUES (4, 'OTHER', 'kept', 0);");
  BulkRows rows{Employee("1", "0", "it's"), Employee("2", "1"), Employee("3", "3"),
                Employee("4", "1", "changed")};
  EXPECT_EQ(101, WriteBulk(store_, SO_LoginWriteAM, rows));
  EXPECT_EQ(Table({{"1", "it's", "2"}, {"2", "n", "1"}, {"3", "n", "3"}, {"4", "kept", "0"}}),
            Sql(store_, "SELECT ID, YGXM, ZXZT FROM YGJBXX ORDER BY ID"));
  EXPECT_EQ(Table({{"1", "E1", "7"}, {"2", "E2", "7"}, {"3", "E3", "7"}}),
            Sql(store_, "SELECT YGID, YGZH, BMID FROM YGDLZHB ORDER BY YGID"));

  // A row that lacks a field stops the rows and rolls the call back.
  BulkRows broken{Employee("5", "1"), {"short", "row"}};
  EXPECT_EQ(-1, WriteBulk(store_, SO_LoginWriteAM, broken));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM YGJBXX WHERE ID = 5"));

  // An empty list: nothing handled.
  BulkRows empty;
  EXPECT_EQ(-1, WriteBulk(store_, SO_LoginWriteAM, empty));

  // A large organisation: thousands of rows in one call.
  BulkRows many;
  for (int i = 0; i < 5000; ++i) many.Add(Employee(std::to_string(10000 + i), "1"));
  EXPECT_EQ(101, WriteBulk(store_, SO_LoginWriteAM, many));
  EXPECT_EQ(5000, Count("SELECT COUNT(*) FROM YGDLZHB WHERE YGID >= 10000"));
}

TEST_F(BulkTest, LoginResetDisablesWhatTheServerNoLongerLists) {
  BulkRows departments{{"Sales", "10", "-1", "1"}, {"Old", "11", "-1", "1"}};
  EXPECT_EQ(101, WriteBulk(store_, SO_LoginWriteAD, departments));
  BulkRows groups{{"G1", "1", "group", "intro", "100", "note"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGI, groups));
  Exec("INSERT INTO YGJBXX (ID, SSBOSSH, ZXZT, SOCKETID) VALUES (1, 'B1', 1, 0);");

  EXPECT_EQ(0, Run(store_, SO_UpdataAllState, {"0"}));
  EXPECT_EQ(Table({{"0", "0"}}), Sql(store_, "SELECT ZXZT, SOCKETID FROM YGJBXX"));
  EXPECT_EQ(0, Run(store_, SO_UpdataAllState, {"1"}));
  EXPECT_EQ(Table({{"0", "-1"}}), Sql(store_, "SELECT ZXZT, SOCKETID FROM YGJBXX"));
  EXPECT_EQ(Table({{"-1"}, {"-1"}}), Sql(store_, "SELECT QYZT FROM BMBMB"));

  BulkRows listed{{"Sales 2", "10", "5", "1"}};
  EXPECT_EQ(101, WriteBulk(store_, SO_GetFriendDepartmentInfos, listed));  // same writer as AD
  EXPECT_EQ(Table({{"10", "Sales 2", "5", "0"}, {"11", "Old", "-1", "-1"}}),
            Sql(store_, "SELECT BMID, BMMC, FJDID, QYZT FROM BMBMB ORDER BY BMID"));

  BulkRows renamed{{"G1", "1", "renamed", "i2", "101", "n2"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGI, renamed));
  EXPECT_EQ(Table({{"101", "renamed", "0"}}), Sql(store_, "SELECT LMID, LMMC, QYZT FROM LMB"));
  EXPECT_EQ(-1, Run(store_, SO_UpdataAllState, {}));
}

// GM row: enterprise, id, state, name, LMID, kind, type, LMH, member name,
// number, short name, company id, -, -, -, socket.
std::vector<std::string> Member(const std::string& group, const std::string& id) {
  return {"B1", id, "1", "p" + id, "100", "1", "2", group, "m" + id, "E" + id,
          "Co",  "1", "",  "",      "",    "0"};
}

TEST_F(BulkTest, GroupMembersKeepExactlyTheListedMembers) {
  BulkRows first{Member("G", "1"), Member("G", "2"), Member("G", "3"), Member("H", "1")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, first));
  EXPECT_EQ(4, Count("SELECT COUNT(*) FROM LMCB"));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM YGJBXX"));
  EXPECT_EQ(Table({{"B1", "Co", "1"}}), Sql(store_, "SELECT BOSSH, DWJC, BOSSID FROM DWJBXXB"));

  BulkRows second{Member("G", "1"), Member("G", "2")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, second));
  EXPECT_EQ(Table({{"G", "1"}, {"G", "2"}, {"H", "1"}}),
            Sql(store_, "SELECT LMH, YGID FROM LMCB ORDER BY LMH, YGID"));
  // A listed member's type and name are updated in place.
  std::vector<std::string> owner = Member("G", "1");
  owner[6] = "0";
  owner[8] = "boss";
  BulkRows third{owner, Member("G", "2")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, third));
  EXPECT_EQ(Table({{"1", "0", "boss"}, {"2", "2", "m2"}}),
            Sql(store_, "SELECT YGID, CYLX, LMBZMC FROM LMCB WHERE LMH = 'G' ORDER BY YGID"));

  // A group of more members than SQLite binds in one statement.
  BulkRows big;
  for (int i = 0; i < 1500; ++i) big.Add(Member("BIG", std::to_string(1000 + i)));
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, big));
  BulkRows fewer;
  for (int i = 100; i < 1500; ++i) fewer.Add(Member("BIG", std::to_string(1000 + i)));
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, fewer));
  EXPECT_EQ(1400, Count("SELECT COUNT(*) FROM LMCB WHERE LMH = 'BIG'"));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM LMCB WHERE LMH = 'BIG' AND YGID < 1100"));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM LMCB WHERE LMH <> 'BIG'"));
}

// One person in many groups: the person and the company are written once per
// distinct set of their fields, so a later row that changes them still lands.
TEST_F(BulkTest, GroupMembersWriteEveryChangeOfARepeatedPerson) {
  std::vector<std::string> renamed = Member("H", "1");
  renamed[3] = "new name";
  renamed[10] = "New Co";
  BulkRows rows{Member("G", "1"), Member("H", "1"), renamed, Member("K", "1")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, rows));
  // The last row repeats the first, which is no longer what is stored.
  EXPECT_EQ(Table({{"1", "p1"}}), Sql(store_, "SELECT ID, YGXM FROM YGJBXX"));
  EXPECT_EQ(Table({{"Co"}}), Sql(store_, "SELECT DWJC FROM DWJBXXB"));
  EXPECT_EQ(Table({{"G"}, {"H"}, {"K"}}), Sql(store_, "SELECT LMH FROM LMCB ORDER BY LMH"));
}

// The rows and the prune are separate steps: a failed row rolls the rows
// back, and the prune of the groups it listed still runs.
TEST_F(BulkTest, GroupMembersPruneAfterRolledBackRows) {
  BulkRows first{Member("G", "1"), Member("G", "2"), Member("H", "5")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, first));
  BulkRows broken{Member("G", "1"), Member("G", "3"), {"B1", "4"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteGM, broken));
  EXPECT_EQ(Table({{"G", "1"}, {"H", "5"}}), Sql(store_, "SELECT LMH, YGID FROM LMCB ORDER BY LMH, YGID"));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM YGJBXX WHERE ID = 3"));
}

// FI row: id, name, number, state, enterprise, remark, friend group, department.
std::vector<std::string> Friend(const std::string& id) {
  return {id, "f" + id, "E" + id, "1", "B1", "r'" + id, "3", "7"};
}

TEST_F(BulkTest, FriendsAreReplacedOncePerLogin) {
  Exec("INSERT INTO YGHYXXB (HYBZMC, HYYGID) VALUES ('stale', 99);"
       "INSERT INTO YGJBXX (ID, SSBOSSH, SOCKETID, ZXZT) VALUES (1, 'B0', -1, 2);"
       "INSERT INTO YGDLZHB (YGID, SSBOSSH) VALUES (1, 'B0');");
  BulkRows first{Friend("1"), Friend("2")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteFI, first));
  EXPECT_EQ(Table({{"1", "r'1", "B1"}, {"2", "r'2", "B1"}}),
            Sql(store_, "SELECT HYYGID, HYBZMC, bossh FROM YGHYXXB ORDER BY HYYGID"));
  EXPECT_EQ(Table({{"1", "0", "2", "B1"}}),
            Sql(store_, "SELECT ID, SOCKETID, ZXZT, SSBOSSH FROM YGJBXX WHERE ID = 1"));

  BulkRows second{Friend("3")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteFI, second));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM YGHYXXB"));
  // The same list again before the next reset (a sign-in made twice on a
  // lossy link): each friend stays stored once.
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteFI, first));
  EXPECT_EQ(Table({{"1", "1"}, {"2", "1"}, {"3", "1"}}),
            Sql(store_, "SELECT HYYGID, COUNT(*) FROM YGHYXXB GROUP BY HYYGID ORDER BY HYYGID"));

  // A second sign-in in the same process starts over.
  EXPECT_EQ(0, Run(store_, SO_UpdataAllState, {"1"}));
  BulkRows again{Friend("1")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteFI, again));
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM YGHYXXB"));
}

TEST_F(BulkTest, ScriptWritersSeeTheDatabaseAsItWasBeforeTheCall) {
  // Person basics: fields 0-22; the password (5) is not stored.
  auto person = [](const std::string& id) {
    std::vector<std::string> row(23, "v");
    row[0] = id;
    row[1] = "B1";
    row[5] = "secret";
    row[7] = "0";
    return row;
  };
  BulkRows duplicate{person("1"), person("1")};
  EXPECT_EQ(19, WriteBulk(store_, SO_LoginWriteUBI, duplicate));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM YGJBXX"));
  BulkRows once{person("1")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteUBI, once));
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteUBI, once));  // now an update
  EXPECT_EQ(Table({{"1", "B1", ""}}), Sql(store_, "SELECT ID, SSBOSSH, YGMM FROM YGJBXX"));

  // Logos: nothing for an unknown enterprise; insert, then update.
  BulkRows unknown{{"NOBODY", "logo"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBL, unknown));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM DWXXXXB"));
  Exec("INSERT INTO DWJBXXB (BOSSID, BOSSH) VALUES (5, 'B1');");
  BulkRows logo{{"B1", "L1"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBL, logo));
  BulkRows logo2{{"B1", "L2"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBL, logo2));
  EXPECT_EQ(Table({{"5", "L2"}}), Sql(store_, "SELECT BOSSID, LOGO FROM DWXXXXB"));

  // Offline messages: a group message names the group in fields 7 and 8.
  BulkRows messages{{"U1", "U2", "52", "7", "8", "2020-01-01 10:00:00", "font", "G", "9", "it's"},
                    {"U1", "U2", "2", "7", "8", "2020-01-01 10:00:01", "font", "G", "9", "hi"}};
  messages.AddNull();
  EXPECT_EQ(0, WriteBulk(store_, SO_WriteLiveMsg, messages));
  EXPECT_EQ(Table({{"52", "G", "9", "it's"}, {"2", "U2", "8", "hi"}}),
            Sql(store_, "SELECT XXLX, JSDWID, JSRID, XXLR FROM XXGLB ORDER BY XXWYBZ"));

  // Presence of colleagues: the first entry is a header.
  BulkRows header_only{{"header"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_UpdateLocalMemberStates, header_only));
  BulkRows states{{"header"}, {"1", "3"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_UpdateLocalMemberStates, states));
  BulkRows contact{{"B1", "1", "2"}, {"B9", "1", "1"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_UpdateLineStates, contact));
  EXPECT_EQ(Table({{"2"}}), Sql(store_, "SELECT ZXZT FROM YGJBXX"));
}

// The keyed writers of company and person records: an existing key is
// updated in place (columns the writer does not name keep their values),
// a new one inserted.
TEST_F(BulkTest, KeyedWritersUpdateOrInsert) {
  auto numbered = [](size_t count, const std::string& tag) {
    std::vector<std::string> row;
    for (size_t i = 0; i < count; ++i) row.push_back(tag + std::to_string(i));
    return row;
  };
  std::vector<std::string> company = numbered(21, "c");
  company[0] = "5";
  company[10] = "B5";
  BulkRows basics{company};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBBI, basics));
  company[11] = "renamed";
  BulkRows renamed{company};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBBI, renamed));
  EXPECT_EQ(Table({{"5", "B5", "renamed", "c20", ""}}),
            Sql(store_, "SELECT BOSSID, BOSSH, DWMC, WBXXGGSJ, THSQYY FROM DWJBXXB"));

  Exec("INSERT INTO DWXXXXB (BOSSID, LOGO) VALUES (5, 'kept logo');");
  std::vector<std::string> details = numbered(28, "d");
  details[0] = "5";
  BulkRows detail_rows{details, [&] {
                         auto other = details;
                         other[0] = "6";
                         return other;
                       }()};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteBDI, detail_rows));
  EXPECT_EQ(Table({{"5", "d1", "d27", "kept logo"}, {"6", "d1", "d27", ""}}),
            Sql(store_, "SELECT BOSSID, JYMS, JYYXQ, LOGO FROM DWXXXXB ORDER BY BOSSID"));

  std::vector<std::string> account = numbered(13, "a");
  account[0] = "9";
  account[1] = "B5";
  BulkRows accounts{account};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteULI, accounts));
  account[8] = "E9";
  BulkRows changed{account};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteULI, changed));
  EXPECT_EQ(Table({{"9", "B5", "E9", "a12"}}),
            Sql(store_, "SELECT YGID, SSBOSSH, YGZH, WBXXGGSJ FROM YGDLZHB"));

  // Person logos: a stored person of that enterprise is confirmed; a new one added.
  Exec("INSERT INTO YGJBXX (ID, SSBOSSH, SOCKETID) VALUES (9, 'B5', -1);");
  BulkRows logos{{"B5", "9", "face"}, {"B5", "10", "new face"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWriteUL, logos));
  EXPECT_EQ(Table({{"9", "face", "0"}, {"10", "new face", "0"}}),
            Sql(store_, "SELECT ID, LOGO, SOCKETID FROM YGJBXX ORDER BY ID"));
}

TEST_F(BulkTest, ReplacingWritersEmptyTheirTablesFirst) {
  struct Case {
    SqlOrder order;
    std::vector<std::vector<std::string>> rows;
    std::string check;  // rows in the target after the call
    Table expected;
  };
  const std::vector<Case> cases = {
      {SO_WriteResentRelation, {{"1", "", "", "G1", "1", "2020-01-01 10:00:00"}},
       "SELECT LXLX, DXBZ1, DXBZ2, ZJLXSJ FROM ZJLXDWB", {{"1", "G1", "1", "2020-01-01 10:00:00"}}},
      {SO_LoginWriteFG, {{"3", "mates"}}, "SELECT YGHYFZID, YGHYFZMC FROM YGHYFZB", {{"3", "mates"}}},
      {SO_LoginWirteCFG, {{"4", "partners", "1"}},
       "SELECT KHFZID, SWHBFZMC, CODE, FLBZ FROM SWHBFZB", {{"4", "partners", " ", "1"}}},
      {SO_LoginWriteCGI, {{"1", "20", "1", "sup", "30"}, {"2", "21", "0", "fr", "31"}},
       "SELECT GYSID, GYSBOSSID, GYSBZMC, GYSFZID FROM GYSB UNION ALL "
       "SELECT DWHYID, HYBOSSID, HYBZMC, KHFZID FROM DWHYB",
       {{"20", "30", "sup", "1"}, {"21", "31", "fr", "2"}}},
      {SO_LoginWriteCUR, {{"", "", "5", "6", "7", "", "", "", "", "1"}},
       "SELECT DWHYID, FQRBOSSID, SWHBYGID, LXRXH FROM SWHBLXRXXB", {{"5", "6", "7", "1"}}},
      {SO_LoginWirteBsGroup, {{"1", "cus", "2"}, {"2", "sup", "0"}},
       "SELECT khfzid, khbzmc FROM bskhfzb UNION ALL SELECT gysfzid, gysbzmc FROM bsgysfzb",
       {{"1", "cus"}, {"2", "sup"}}},
      {SO_LoginWriteBsFriend, {{"1", "2", "3", "cus", "1"}, {"4", "5", "6", "sup", "0"}},
       "SELECT KHID, KHFZID, KHBOSSID, KHBZMC FROM KHB UNION ALL "
       "SELECT GYSID, GYSFZID, GYSBOSSID, GYSBZMC FROM GYSB",
       {{"1", "2", "3", "cus"}, {"4", "5", "6", "sup"}}},
      {SO_LoginWirteBsFirendUser, {{"1", "2", "3", "0", "1"}, {"4", "5", "6", "1", "0"}},
       "SELECT YGID, BOSSID, KHID, BZ FROM KHLXRXXB UNION ALL "
       "SELECT YGID, BOSSID, GYSID, BZ FROM GYSLXRXXB",
       {{"1", "2", "3", "0"}, {"4", "5", "6", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SqlOrderName(c.order));
    BulkRows rows;
    for (const auto& row : c.rows) rows.Add(row);
    EXPECT_EQ(0, WriteBulk(store_, c.order, rows));
    EXPECT_EQ(0, WriteBulk(store_, c.order, rows));  // replaced, not doubled
    EXPECT_EQ(c.expected, Sql(store_, c.check));
    BulkRows empty;
    EXPECT_EQ(0, WriteBulk(store_, c.order, empty));
    EXPECT_TRUE(Sql(store_, c.check).empty());
  }
}

TEST_F(BulkTest, PartnerCompaniesAndPersons) {
  // CFI: field 0 enterprise for the detail test, 4 id, 5 enterprise, 6 name.
  BulkRows companies{{"P1", "", "", "", "31", "P1", "Partner"},
                     {"P2", "", "", "", "32", "P2", "Other"}};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWirteCFI, companies));
  EXPECT_EQ(Table({{"31", "P1", "Partner", "Partner"}, {"32", "P2", "Other", "Other"}}),
            Sql(store_, "SELECT BOSSID, BOSSH, DWMC, DWJC FROM DWJBXXB ORDER BY BOSSID"));
  EXPECT_EQ(Table({{"31"}, {"32"}}), Sql(store_, "SELECT BOSSID FROM DWXXXXB ORDER BY BOSSID"));
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWirteCFI, companies));  // details exist now
  EXPECT_EQ(2, Count("SELECT COUNT(*) FROM DWXXXXB"));

  // CBI: a known person (any enterprise) is updated and confirmed; an
  // account row is added only when missing.
  Exec("INSERT INTO YGJBXX (ID, SSBOSSH, YGXM, SOCKETID) VALUES (7, 'X', 'known', -1);");
  auto contact = [](const std::string& id) {
    std::vector<std::string> row(18, "");
    row[4] = id;
    row[5] = "name" + id;
    row[6] = "E" + id;
    row[7] = "1";
    row[8] = "P1";
    row[9] = "tel";
    return row;
  };
  BulkRows persons{contact("7"), contact("8")};
  EXPECT_EQ(0, WriteBulk(store_, SO_LoginWirteCBI, persons));
  EXPECT_EQ(Table({{"7", "known", "X", "0", "tel", "1"}, {"8", "name8", "P1", "0", "tel", "1"}}),
            Sql(store_, "SELECT ID, YGXM, SSBOSSH, SOCKETID, GZDH, ZXZT FROM YGJBXX ORDER BY ID"));
  EXPECT_EQ(Table({{"7", "E7"}, {"8", "E8"}}),
            Sql(store_, "SELECT YGID, YGZH FROM YGDLZHB ORDER BY YGID"));
}

TEST_F(BulkTest, ModuleWritersWorkOnTheSavedLoginFile) {
  Dorvane logins;
  OpenCopy(logins, StoreFile::kSaveLogin);
  BulkRows powers{{"1", "M1"}, {"1", "M2"}};
  EXPECT_EQ(0, WriteBulk(logins, SO_InsertUserPower, powers));
  EXPECT_EQ(0, WriteBulk(logins, SO_InsertUserPower, powers));
  EXPECT_EQ(2, logins.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM YGQXB"));

  ASSERT_EQ(0, logins.GetSqliteDb().ExeSql(
                   "INSERT INTO GNBMB (GNBM, GNMC, GNTB) VALUES ('M1', 'old', 'icon');",
                   EXE_SQL_WAY_BATCH));
  BulkRows modules{{"M1", "mail", "http://m", "t1"}, {"M2", "disk", "http://d", "t2"}};
  EXPECT_EQ(0, WriteBulk(logins, SO_InsertPicInfo, modules));
  EXPECT_EQ(Table({{"M1", "mail", "http://m", "t1", "icon"}, {"M2", "disk", "http://d", "t2", ""}}),
            Sql(logins, "SELECT GNBM, GNMC, URLDZ, GGSJ, GNTB FROM GNBMB ORDER BY GNBM"));
}

// The row-by-row writers insert a row only when none has its key, else
// update the one found: a key already stored, a key stored under another
// enterprise (found by id alone, left as it is), and a key listed twice in
// one call (the second row updates the first) each end with one row.
TEST_F(BulkTest, RowWritersInsertOnlyWhatTheKeyDoesNotFind) {
  struct Case {
    SqlOrder order;
    const char* stored;
    BulkRows rows;
    int result;
    const char* check;
    Table expected;
  };
  std::vector<std::string> friend_again = Friend("2");
  friend_again[1] = "renamed";
  Case cases[] = {
      {SO_LoginWriteAD, "INSERT INTO BMBMB (BMID, BMMC, QYZT) VALUES (10, 'old', -1);",
       {{"A", "10", "-1", "1"}, {"B", "11", "-1", "1"}, {"C", "11", "5", "1"}}, 101,
       "SELECT BMID, BMMC, FJDID, QYZT FROM BMBMB ORDER BY BMID",
       {{"10", "A", "-1", "0"}, {"11", "C", "5", "0"}}},
      {SO_LoginWriteAB, "INSERT INTO DWJBXXB (BOSSH, DWMC, BOSSID) VALUES ('B9', 'old', 9);",
       {{"B9", "Co", "9", "-1", "c"}, {"B8", "X", "8", "-1", "x"}, {"B8", "Y", "8", "-1", "y"}}, 101,
       "SELECT BOSSH, DWMC, DWJC FROM DWJBXXB ORDER BY BOSSH", {{"B8", "Y", "y"}, {"B9", "Co", "c"}}},
      {SO_LoginWriteAM, "INSERT INTO YGJBXX (ID, SSBOSSH, YGXM) VALUES (4, 'OTHER', 'kept');",
       {Employee("4", "1", "changed"), Employee("5", "1", "a"), Employee("5", "1", "b")}, 101,
       "SELECT ID, SSBOSSH, YGXM, (SELECT COUNT(*) FROM YGDLZHB WHERE YGID = ID) FROM YGJBXX ORDER BY ID",
       {{"4", "OTHER", "kept", "0"}, {"5", "B1", "b", "1"}}},
      {SO_LoginWriteFI, "INSERT INTO YGJBXX (ID, SSBOSSH, YGXM) VALUES (1, 'B0', 'old');",
       {Friend("1"), Friend("2"), friend_again}, 0,
       "SELECT ID, SSBOSSH, YGXM, (SELECT COUNT(*) FROM YGDLZHB WHERE YGID = ID) FROM YGJBXX ORDER BY ID",
       {{"1", "B1", "f1", "0"}, {"2", "B1", "renamed", "1"}}},
      {SO_LoginWirteCFI, "INSERT INTO DWJBXXB (BOSSH, DWMC, BOSSID) VALUES ('P1', 'old', 30);",
       {{"P1", "", "", "", "31", "P1", "Partner"}, {"P2", "", "", "", "32", "P2", "Other"},
        {"P2", "", "", "", "33", "P2", "Again"}}, 0,
       "SELECT BOSSH, BOSSID, DWMC FROM DWJBXXB ORDER BY BOSSH",
       {{"P1", "31", "Partner"}, {"P2", "33", "Again"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.check);
    Exec("DELETE FROM BMBMB; DELETE FROM DWJBXXB; DELETE FROM YGJBXX; DELETE FROM YGDLZHB;");
    Exec(c.stored);
    EXPECT_EQ(c.result, WriteBulk(store_, c.order, c.rows));
    EXPECT_EQ(c.expected, Sql(store_, c.check));
  }
}

TEST_F(BulkTest, HostileTextIsStoredAsGiven) {
  const std::string hostile = "x'); DROP TABLE YGJBXX; --";
  BulkRows companies{{hostile, hostile, "1", "-1", "'"}};
  EXPECT_EQ(101, WriteBulk(store_, SO_LoginWriteAB, companies));
  EXPECT_EQ(Table({{hostile, hostile, "'"}}), Sql(store_, "SELECT BOSSH, DWMC, DWJC FROM DWJBXXB"));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM YGJBXX"));  // the table is still there
}

}  // namespace
}  // namespace store_test
