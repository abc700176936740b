// Saved logins, server addresses, update state, modules, edition and levels.
#include "local_store/tests/store_fixture.h"
#include "platform/settings.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Fixture for the commands of the saved-login file. The path is kept beside the open store because
// a test may need the same file again after closing it, to search its bytes or to open it through
// a second Dorvane.
class SaveLoginTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    path_ = OpenCopy(store_, StoreFile::kSaveLogin);
  }
  // The ten arguments of SO_SaveLogInfo / SO_UpdateLogInfo.
  static std::vector<CString> Login(const std::string& boss, const std::string& account,
                                    const std::string& password, const std::string& id,
                                    const std::string& time, const std::string& name = "name") {
    // Order: enterprise, account, password, avatar, user id, time, three flags, name. The last
    // flag ("0" here) is the one SO_UpdateAutoLog changes later.
    return {boss, account, password, "avatar", id, time, "1", "1", "0", name};
  }

  Dorvane store_;
  std::string path_;
};

// Follows one password through three views: the commands return it in clear, the column holds a
// protected form, and the file's bytes do not contain it.
TEST_F(SaveLoginTest, RememberedPasswordIsStoredProtected) {
  // Both kinds of quote are in the password, so text pasted into a statement without escaping
  // would break the save or change what is read back.
  const std::string password = "pa'ss\"word";
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B1", "E1", password, "42", "2024-01-01 10:00:00")));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_SelectLogInfo, {"B1", "E1"}, &rows));
  // The reply is not in argument order: the name is saved last but comes back right after the user
  // id, ahead of the time and the flags.
  EXPECT_EQ(Table({{"B1", "E1", password, "avatar", "42", "name", "2024-01-01 10:00:00", "1", "1",
                    "0"}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_GetKeepPasswordFlg, {"B1", "E1"}, &rows));
  EXPECT_EQ(Table({{password, "1"}}), rows);

  // Plain SQL goes round the commands that turn the password back into clear text, so this is the
  // column as stored. With start position 0, rfind can match only at the front, which makes the
  // next check a prefix test.
  const std::string stored = Sql(store_, "SELECT YGMM FROM DLYGXXB")[0][0];
  EXPECT_EQ(0u, stored.rfind("{dp1}", 0));
  EXPECT_EQ(std::string::npos, stored.find(password));
  store_.GetSqliteDb().CloseDatabase();
  EXPECT_EQ(std::string::npos, ReadBytes(path_).find(password));

  // Another user's key cannot read it: the password comes back empty.
  Dorvane again;
  ASSERT_EQ(0, Run(again, SO_CreateLogInfoDb, {path_, "1", "#1000"}));
  // The key file changes after the first key has been used in this process and after the file is
  // reopened. The check therefore holds only if the key in force at the time of reading is used,
  // not one remembered from earlier.
  platform::settings::SetValue("protect_key_file", dir_.File("other.key"));
  ASSERT_EQ(0, Run(again, SO_GetKeepPasswordFlg, {"B1", "E1"}, &rows));
  // An unreadable password is not an error: the command returns 0 and the row still says the
  // password is kept. A caller must be ready for flag "1" beside an empty password.
  EXPECT_EQ(Table({{"", "1"}}), rows);
}

TEST_F(SaveLoginTest, OldClearPasswordAndEmptyPasswordAreRead) {
  // Inserted by plain SQL, so YGMM holds text without the {dp1} mark. Such a value is handed back
  // unchanged.
  ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(
                   "INSERT INTO DLYGXXB (BOSSH, YGZH, YGMM, YGID, JZMM) VALUES ('B', 'old', 'clear1', 5, 1);",
                   EXE_SQL_WAY_INSERT));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetKeepPasswordFlg, {"B", "old"}, &rows));
  EXPECT_EQ(Table({{"clear1", "1"}}), rows);
  // The next save of that account writes it protected.
  ASSERT_EQ(0, Run(store_, SO_UpdateLogInfo, Login("B", "old", "clear1", "5", "2024-01-02 00:00:00")));
  EXPECT_EQ(0u, Sql(store_, "SELECT YGMM FROM DLYGXXB")[0][0].rfind("{dp1}", 0));
  // An empty password stays an empty column and gets no mark, so "nothing saved" can still be told
  // from a protected value.
  ASSERT_EQ(0, Run(store_, SO_UpdateLogInfo, Login("B", "old", "", "5", "2024-01-02 00:00:00")));
  EXPECT_EQ(Table({{""}}), Sql(store_, "SELECT YGMM FROM DLYGXXB"));
}

TEST_F(SaveLoginTest, UserIdIsKeptAsItsLow32Bits) {
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B", "E", "p", "4294967297", "t1")));
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B", "F", "p", "3000000000", "t2")));
  // 4294967297 is 2^32 + 1, which leaves 1. 3000000000 does not fit a signed 32-bit number and
  // becomes 3000000000 - 4294967296 = -1294967296.
  EXPECT_EQ(Table({{"E", "1"}, {"F", "-1294967296"}}),
            Sql(store_, "SELECT YGZH, YGID FROM DLYGXXB ORDER BY YGZH"));
  // The id to search for must be cut down the same way as the stored one: 4294967297 becomes 1 and
  // finds account E. Compared at full width it would match no row.
  ASSERT_EQ(0, Run(store_, SO_UpdateLogState, {"B", "4294967297", "3"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateLogoForLog, {"B", "3000000000", "face.png"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateLogState, {"B", "999", "4"}));  // no row: nothing, 0
  EXPECT_EQ(Table({{"E", "3", "avatar"}, {"F", "1", "face.png"}}),
            Sql(store_, "SELECT YGZH, ZXZT, YGTX FROM DLYGXXB ORDER BY YGZH"));

  // The row is found by enterprise and user id, not by account, so E is renamed to E2. The fourth
  // argument, "x", is not written: the avatar stays as saved, and SO_UpdateLogoForLog is what
  // changes it.
  ASSERT_EQ(0, Run(store_, SO_UpdateLogInfo, {"B", "E2", "q", "x", "4294967297", "t9", "2", "0", "1", "N2"}));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_SelectLogInfo, {"B", "E2"}, &rows));
  EXPECT_EQ(Table({{"B", "E2", "q", "avatar", "1", "N2", "t9", "2", "0", "1"}}), rows);
}

TEST_F(SaveLoginTest, AccountListsAndForgetting) {
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B1", "a", "", "1", "2024-01-01 10:00:00", "A")));
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B2", "b", "", "2", "2024-03-01 10:00:00", "Bn")));
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo, Login("B1", "c", "", "3", "2024-02-01 10:00:00", "C")));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetAllLogBossh, {}, &rows));
  // One row for each enterprise with its latest time: B1 has logins in January and February, and
  // February is returned.
  EXPECT_EQ(Table({{"B1", "2024-02-01 10:00:00"}, {"B2", "2024-03-01 10:00:00"}}), rows);
  // The first argument picks the scope. "1" lists accounts of all enterprises, newest first, with
  // the enterprise as a fifth column; "0" needs the enterprise as second argument and leaves that
  // column out. "0" alone is refused with -1.
  ASSERT_EQ(0, Run(store_, SO_GetAccountByBossh, {"1"}, &rows));
  EXPECT_EQ(Table({{"b", "avatar", "1", "Bn", "B2"}, {"c", "avatar", "1", "C", "B1"},
                   {"a", "avatar", "1", "A", "B1"}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_GetAccountByBossh, {"0", "B1"}, &rows));
  EXPECT_EQ(Table({{"c", "avatar", "1", "C"}, {"a", "avatar", "1", "A"}}), rows);
  EXPECT_EQ(-1, Run(store_, SO_GetAccountByBossh, {"0"}, &rows));

  ASSERT_EQ(0, Run(store_, SO_UpdateAutoLog, {"1", "B1", "a"}));
  ASSERT_EQ(0, Run(store_, SO_GetAutoLog, {"B1", "a"}, &rows));
  EXPECT_EQ(Table({{"1"}}), rows);

  // Employee number first, enterprise number second.
  ASSERT_EQ(0, Run(store_, SO_DeleteLogAccount, {"B1", "a"}));
  // The swapped pair matches no row, yet the result was 0. The code alone does not tell a caller
  // whether an account was removed.
  EXPECT_EQ(3, store_.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM DLYGXXB"));
  ASSERT_EQ(0, Run(store_, SO_DeleteLogAccount, {"a", "B1"}));
  EXPECT_EQ(2, store_.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM DLYGXXB"));
  EXPECT_EQ(-1, Run(store_, SO_DeleteLogAccount, {"b"}));
}

TEST_F(SaveLoginTest, ServerAddressesAndModules) {
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_SaveSysConfig, {"10.0.0.1", "8000", "1"}));
  ASSERT_EQ(0, Run(store_, SO_GetAllIp, {}, &rows));
  // The first address and port come with the new file; saving fills only the three columns after
  // them.
  EXPECT_EQ(Table({{"127.0.0.1", "70000", "10.0.0.1", "8000", "1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetDn, {}, &rows));
  EXPECT_EQ(Table({{"127.0.0.1", "1"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetSearchUrl, {}, &rows));
  EXPECT_EQ(Table({{"127.0.0.1", "80"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetGsUrl, {}, &rows));
  EXPECT_EQ(Table({{"127.0.0.1", "9092"}}), rows);
  // Starts at a value no check expects, so the 0 below must have been set by the call.
  int result = -5;
  RecordSet* set = store_.ExeOrder(SO_GetAddressUrl, nullptr, result);
  EXPECT_EQ(0, result);
  // The number of arguments selects the address, not their content: a null list and an empty one
  // both give port 9093, one argument of any text gives 9094.
  EXPECT_EQ(Table({{"127.0.0.1", "9093"}}), Rows(set));
  // The caller owns the record set and gives it back to the database it came from, after the rows
  // have been copied out.
  store_.GetSqliteDb().FreeRecordSet(set);
  ASSERT_EQ(0, Run(store_, SO_GetAddressUrl, {}, &rows));
  EXPECT_EQ(Table({{"127.0.0.1", "9093"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetAddressUrl, {"anything"}, &rows));
  EXPECT_EQ(Table({{"127.0.0.1", "9094"}}), rows);

  ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(
                   "INSERT INTO GNBMB (GNBM, GNMC, URLDZ, GGSJ) VALUES ('m1', 'Mail', 'u1', 't1');"
                   "INSERT INTO GNBMB (GNBM, GNMC, URLDZ, GGSJ) VALUES ('m2', 'Disk', 'u2', 't2');"
                   "INSERT INTO YGQXB VALUES (7, 'm2');",
                   EXE_SQL_WAY_BATCH));
  ASSERT_EQ(0, Run(store_, SO_UpdatePicInfo, {"icon-data", "m2"}));
  ASSERT_EQ(0, Run(store_, SO_GetPicInfo, {"7"}, &rows));
  // Both modules exist, but YGQXB grants person 7 only m2, so m1 is absent. Person 8 has no grant
  // and gets an empty list with result 0.
  EXPECT_EQ(Table({{"Disk", "u2", "t2", "icon-data", "m2"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_GetPicInfo, {"8"}, &rows));
  EXPECT_TRUE(rows.empty());
}

// Quotes, statement breakers and GBK bytes reach the file as they are, and
// the schema survives them.
TEST_F(SaveLoginTest, HostileTextsRoundTripVerbatim) {
  // Holds a quote, a statement end, a comment start, a double quote, GBK bytes, a backslash and a
  // closing quote. The digit or letter added to each use keeps the fields distinct, so a swapped
  // column would show.
  const std::string hostile = "x'); DROP TABLE DLYGXXB; -- \"\xD6\xD0\xCE\xC4\\'";
  ASSERT_EQ(0, Run(store_, SO_SaveLogInfo,
                   {hostile, hostile + "1", hostile + "2", hostile + "3", "11", hostile + "5", "1",
                    "1", "0", hostile + "9"}));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_SelectLogInfo, {hostile, hostile + "1"}, &rows));
  EXPECT_EQ(Table({{hostile, hostile + "1", hostile + "2", hostile + "3", "11", hostile + "9",
                    hostile + "5", "1", "1", "0"}}),
            rows);
  ASSERT_EQ(0, Run(store_, SO_UpdateLogoForLog, {hostile, "11", hostile + "t"}));
  ASSERT_EQ(0, Run(store_, SO_SaveSysConfig, {hostile, hostile, hostile}));
  ASSERT_EQ(0, Run(store_, SO_GetAllIp, {}, &rows));
  EXPECT_EQ(hostile, rows[0][2]);
  EXPECT_EQ(hostile, rows[0][4]);
  ASSERT_EQ(0, Run(store_, SO_GetAccountByBossh, {"0", hostile}, &rows));
  EXPECT_EQ(Table({{hostile + "1", hostile + "t", "1", hostile + "9"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_UpdateLogInfo,
                   {hostile, hostile + "1", hostile + "p", "x", "11", hostile + "d", "2", "1", "1",
                    hostile + "n"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateAutoLog, {"0", hostile, hostile + "1"}));
  ASSERT_EQ(0, Run(store_, SO_SelectLogInfo, {hostile, hostile + "1"}, &rows));
  // The avatar still ends in "t" from SO_UpdateLogoForLog, since the update skipped its "x". The
  // last flag went from "1" in the update to "0" through SO_UpdateAutoLog.
  EXPECT_EQ(Table({{hostile, hostile + "1", hostile + "p", hostile + "t", "11", hostile + "n",
                    hostile + "d", "2", "1", "0"}}),
            rows);
  ASSERT_EQ(0, store_.GetSqliteDb().ExeSql("INSERT INTO GNBMB (GNBM) VALUES ('m');"
                                           "INSERT INTO YGQXB VALUES (11, 'm');",
                                           EXE_SQL_WAY_BATCH));
  ASSERT_EQ(0, Run(store_, SO_UpdatePicInfo, {hostile, "m"}));
  ASSERT_EQ(0, Run(store_, SO_GetPicInfo, {"11"}, &rows));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(hostile, rows[0][3]);
  // Taken as plain text, this names no account and the row stays. Pasted into the statement, its
  // OR would make the condition true for other rows.
  ASSERT_EQ(0, Run(store_, SO_DeleteLogAccount, {"' OR '1'='1", hostile}));
  EXPECT_EQ(1, store_.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM DLYGXXB"));
  ASSERT_EQ(0, Run(store_, SO_DeleteLogAccount, {hostile + "1", hostile}));
  EXPECT_EQ(0, store_.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM DLYGXXB"));
  EXPECT_TRUE(store_.GetSqliteDb().CheckTableExist("DLYGXXB"));
}

class ServerConfigTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    OpenCopy(store_, StoreFile::kServerConfig);
  }
  Dorvane store_;
};

// Follows the update state from a new file, which has a version but no update server yet, through
// a failed update, a new server, and changes of version and address.
TEST_F(ServerConfigTest, UpdateStateAndVersion) {
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetUpdateServerInfo, {}, &rows));
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(0, Run(store_, SO_GetExeUpdateType, {}, &rows));
  EXPECT_EQ(Table({{"20111111001"}}), rows);

  ASSERT_EQ(0, Run(store_, SO_WriteUpdateFail, {}));
  EXPECT_EQ(Table({{"-1"}}), Sql(store_, "SELECT bbzt FROM bbztglb"));
  ASSERT_EQ(0, Run(store_, SO_SaveServerInfo, {"first.example", "7000", "100"}));
  // The second save replaces the first instead of adding a row. The port keeps only its leading
  // digits ("7001abc" becomes 7001), while the size keeps its fraction. Saving also sets the state
  // from -1 back to 0.
  ASSERT_EQ(0, Run(store_, SO_SaveServerInfo, {"x'); DELETE FROM SJPZB; --", "7001abc", "2048.5"}));
  ASSERT_EQ(0, Run(store_, SO_GetUpdateServerInfo, {}, &rows));
  EXPECT_EQ(Table({{"x'); DELETE FROM SJPZB; --", "7001", ""}}), rows);
  EXPECT_EQ(Table({{"0"}}), Sql(store_, "SELECT bbzt FROM bbztglb"));
  ASSERT_EQ(0, Run(store_, SO_GetUpdateFileInfo, {}, &rows));
  EXPECT_EQ(Table({{"2048.5"}}), rows);
  EXPECT_EQ(-1, Run(store_, SO_SaveServerInfo, {"only", "two"}));

  ASSERT_EQ(0, Run(store_, SO_UpdateSucessVersion, {"20250101001"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateMysql, {"up.example", "2100"}));
  ASSERT_EQ(0, Run(store_, SO_GetUpdateInfo, {}, &rows));
  EXPECT_EQ(Table({{"20250101001", "up.example", "2100"}}), rows);
  const std::string hostile = "'); DROP TABLE SJPZB; --\xD6\xD0";
  // Changes the address alone: the version and port 2100 set before must survive.
  ASSERT_EQ(0, Run(store_, SO_UpdateIpFD, {"'quoted'"}));
  ASSERT_EQ(0, Run(store_, SO_GetUpdateInfo, {}, &rows));
  EXPECT_EQ(Table({{"20250101001", "'quoted'", "2100"}}), rows);
  ASSERT_EQ(0, Run(store_, SO_UpdateSucessVersion, {hostile + "v"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateMysql, {hostile + "a", hostile + "p"}));
  ASSERT_EQ(0, Run(store_, SO_GetUpdateInfo, {}, &rows));
  EXPECT_EQ(Table({{hostile + "v", hostile + "a", hostile + "p"}}), rows);

  // A command of another file fails with the missing-table code.
  EXPECT_EQ(1, Run(store_, SO_GetAllIp, {}, &rows));
  EXPECT_TRUE(rows.empty());
}

// Built on the plain fixture because it needs two different files, each opened in its own store.
TEST_F(StoreTest, EditionAndOfficeLevels) {
  Dorvane boss;
  OpenCopy(boss, StoreFile::kBossConfig);
  int result = -5;
  RecordSet* set = boss.ExeOrder(SO_GetBossTrailNum, nullptr, result);  // no argument list at all
  EXPECT_EQ(0, result);
  EXPECT_EQ(Table({{"#9000"}}), Rows(set));
  boss.GetSqliteDb().FreeRecordSet(set);

  Dorvane office;
  OpenCopy(office, StoreFile::kOfficeLv);
  ASSERT_EQ(0, office.GetSqliteDb().ExeSql("INSERT INTO OFFICE_LV (name, lv) VALUES ('x', 2);",
                                           EXE_SQL_WAY_INSERT));
  Table rows;
  ASSERT_EQ(0, Run(office, SO_GetOfficeLv, {}, &rows));
  // Three levels come with the new file and one was added. The added row, level 2, is expected
  // second, between level 1 and the rest, so the list is ordered by level and not by insertion.
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ("1", rows[0][1]);
  EXPECT_EQ("x", rows[1][0]);
  EXPECT_EQ("5", rows[3][1]);
}

}  // namespace
}  // namespace store_test
