// Opening the database files and the schemas of new files.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "local_store/tests/bulk_rows.h"
#include "local_store/tests/store_fixture.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Makes database files in the test's own folder through the creation commands, then looks at them
// from two sides: the schema through sqlite_master, and the rows through plain SQL.
class FilesTest : public StoreTest {
 protected:
  // Gives the names of the given type, "table" or "index", without those SQLite makes for itself,
  // such as sqlite_sequence or the automatic indexes of unique columns. The type is pasted into
  // the SQL, so pass it a literal.
  std::set<std::string> Names(Dorvane& store, const char* type) {
    std::set<std::string> names;
    for (const auto& row : Sql(store, std::string("SELECT name FROM sqlite_master WHERE type = '") +
                                          type + "' AND name NOT LIKE 'sqlite_%'"))
      names.insert(row[0]);
    return names;
  }
  // A table name cannot be bound as a parameter, so it is joined to the statement as it stands;
  // callers pass names they hold themselves.
  int Count(Dorvane& store, const std::string& table) {
    return store.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM " + table);
  }
};

TEST_F(FilesTest, NewPersonFileHasItsTablesIndexesAndDefaultRows) {
  Dorvane store;
  const std::string path = OpenCopy(store, StoreFile::kPerson);
  // rfind with position 0 looks at the start of the text alone. An unencrypted SQLite file begins
  // with these words, so finding them at 0 would mean that the key was not applied.
  EXPECT_NE(0u, ReadBytes(path).rfind("SQLite format 3", 0));  // keyed on disk

  // The whole set is compared, so an extra table fails as surely as a missing one. A table added
  // to the schema must be added here, and it then also joins the row sum below.
  const std::set<std::string> tables = {
      "YGJBXX", "YGDLZHB", "DWJBXXB", "DWXXXXB", "BMBMB", "DWHYB", "KHFZB", "LMB", "LMCB",
      "XXGLB", "XXGLBFB", "XXTSY", "YGHYFZB", "YGHYXXB", "YGYCB", "YGZTBMB", "ZJLXDWB",
      "ZTTLB", "LSTLZCB", "LSTLZZB", "RJSZ", "STSZB", "YFSZB", "ZTHFXXB", "GYSFZB", "GYSB",
      "KHB", "GYSLXRXXB", "KHLXRXXB", "SWHBFZB", "SWHBLXRXXB", "bsgysfzb", "bskhfzb", "WDQQB",
      "DHQQB"};
  EXPECT_EQ(tables, Names(store, "table"));
  // The schema's, the lookup indexes, the asks' and the waiting requests' own.
  EXPECT_EQ(17u + 4u + 1u + 1u, Names(store, "index").size());
  EXPECT_EQ(1u, Names(store, "index").count("IDX_YGHYXXB"));
  EXPECT_EQ(1u, Names(store, "index").count("IDX_LMCB_GROUP"));

  const Table settings = Sql(store, "SELECT SZBZ, SZMC, SZZ FROM STSZB");
  ASSERT_EQ(13u, settings.size());
  const char* values[] = {"1", "0", "1", "0", "0", "0", "0", "", "0", "", "5", "0", "0"};
  // Row i must carry the number i + 1, so the values follow the setting numbers: values[10], which
  // is "5", belongs to setting 11.
  for (size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(std::to_string(i + 1), settings[i][0]);
    EXPECT_EQ(values[i], settings[i][2]) << i;
  }
  // Text is kept as GBK in the database while this source is UTF-8, so expected Chinese text has
  // to be converted before it is compared.
  EXPECT_EQ(platform::text::Utf8ToGbk("离开状态，自动回复"), settings[4][1]);
  // Sql gives a NULL as empty text, so the loop above cannot tell the two apart for setting 8;
  // this asks the database itself.
  EXPECT_EQ(Table({{"1"}}), Sql(store, "SELECT COUNT(*) FROM STSZB WHERE SZZ IS NULL AND SZBZ = 8"));

  EXPECT_EQ(Table({{platform::text::Utf8ToGbk("提取消息"), "82", "0"},
                   {platform::text::Utf8ToGbk("截屏"), "66", "1"},
                   {platform::text::Utf8ToGbk("发送消息"), "0", "2"}}),
            Sql(store, "SELECT MC, AJZ, RJBZ FROM RJSZ ORDER BY RJBZ"));
  EXPECT_EQ(Table({{"8", ""}}), Sql(store, "SELECT YHSZLR, LTZT FROM YFSZB"));
  EXPECT_EQ(Table({{"1", platform::text::Utf8ToGbk("你好，我现在有事不在，一会儿再和你联系")},
                   {"2", platform::text::Utf8ToGbk("工作中，请勿打扰")}}),
            Sql(store, "SELECT HFID, HFLR FROM ZTHFXXB"));
  int rows = 0;
  // Adds up all tables of the set: 13 settings, 3 rows of RJSZ, 1 of YFSZB and 2 of ZTHFXXB make
  // 19, so a stray row elsewhere shows as a larger sum.
  for (const std::string& table : tables) rows += Count(store, table);
  EXPECT_EQ(13 + 3 + 1 + 2, rows);  // every other table starts empty

  // The two-apostrophe default is the two-character text '', not an empty one.
  store.GetSqliteDb().ExeSql("INSERT INTO DWJBXXB (BOSSID) VALUES (7);", EXE_SQL_WAY_INSERT);
  // The insert names BOSSID alone, so both values read here are column defaults. Queries that fall
  // back from an unset company name have to reckon with the two apostrophes.
  EXPECT_EQ(Table({{"''", "1"}}), Sql(store, "SELECT DWMC, SHZT FROM DWJBXXB WHERE BOSSID = 7"));
}

// A file made before the lookup indexes and the tables of the user's asks
// and of the requests that await his answer gains them when opened, and
// keeps its rows.
TEST_F(FilesTest, ExistingPersonFileGainsTheLookupIndexes) {
  std::string path;
  {
    // The block closes this store before the file is opened again below, so the second store sees
    // it as a later start of the program would.
    Dorvane older;
    path = OpenCopy(older, StoreFile::kPerson);
    // Takes a fresh file back to the older state. Dropping the two tables also drops their own
    // indexes, so the 23 indexes of a new file less 4 and less 2 leave the 17 checked next. The
    // LMCB row is there to show that the upgrade keeps data.
    ASSERT_EQ(0, older.GetSqliteDb().ExeSql("DROP INDEX IDX_LMCB_GROUP; DROP INDEX IDX_LMCB_PERSON;"
                                            "DROP INDEX IDX_DWJBXXB_BOSSH; DROP INDEX IDX_LMB_GROUP;"
                                            "DROP TABLE WDQQB; DROP TABLE DHQQB;"
                                            "INSERT INTO LMCB (YGID, LMBZMC, LMH) VALUES (7, 'm', 'G');",
                                            EXE_SQL_WAY_BATCH));
    ASSERT_EQ(17u, Names(older, "index").size());
  }
  Dorvane store;
  ManageDb front(store);
  // The "1" marks the file as existing, so the creation script is not run; what appears below was
  // added by the opening itself.
  std::vector<CString> args = {path, "1", "#1000"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
  const std::set<std::string> indexes = Names(store, "index");
  for (const char* name :
       {"IDX_LMCB_GROUP", "IDX_LMCB_PERSON", "IDX_DWJBXXB_BOSSH", "IDX_LMB_GROUP", "IDX_WDQQB", "IDX_DHQQB"}) {
    EXPECT_EQ(1u, indexes.count(name)) << name;
  }
  EXPECT_EQ(1u, Names(store, "table").count("WDQQB"));
  EXPECT_EQ(1u, Names(store, "table").count("DHQQB"));
  // The insert gave no LWBBZ, so besides the row's survival this shows that the column reads as 0
  // and not as NULL.
  EXPECT_EQ(Table({{"7"}}), Sql(store, "SELECT YGID FROM LMCB WHERE LMH = 'G' AND LWBBZ = 0"));
}

// A writer killed at any moment leaves a whole file holding every call it
// committed, and of the call it was in, all or nothing.
TEST_F(FilesTest, KilledWriterLeavesAWholeFileWithWhatItCommitted) {
  // A child process writes in an endless loop and is killed with no chance to clean up; the parent
  // then opens the file and checks it. The moment of the kill differs from run to run, so the
  // checks at the end must hold for whatever point was reached.
  std::string path;
  {
    // Made and closed before the fork, because an open SQLite connection must not be carried over
    // into a child process.
    Dorvane made;
    path = OpenCopy(made, StoreFile::kPerson);
  }
  // Builds the member rows of one group, with person ids from 1000 upwards. The rows come back in
  // a unique_ptr; in members(...)->List() that temporary lives until the whole call has ended, so
  // the list stays valid while ExeMoreData reads it.
  auto members = [](const std::string& group, int count) {
    auto rows = std::make_unique<BulkRows>();
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(1000 + i);
      rows->Add({"B1", id, "1", "p" + id, "100", "1", "2", group, "m" + id, "E" + id, "Co", "1", "", "", "", "0"});
    }
    return rows;
  };
  // The pipe tells the parent when the first call is committed. Without it the kill could come
  // before anything was stored, and there would be nothing to check.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  // The child must not run on into the test framework. It leaves by _exit, which skips the exit
  // handlers and buffers copied from the parent, or it is killed in the loop.
  if (child == 0) {
    close(ready[0]);
    Dorvane store;
    ManageDb front(store);
    std::vector<CString> args = {path, "1", "#1000"};
    if (!front.ExeOrders(SO_CreateUserDb, &args)) _exit(1);
    store.ExeMoreData(SO_LoginWriteGM, members("FIRST", 300)->List());
    // The byte is sent after the result is known to be 0, so when the parent reads it the 300 rows
    // of FIRST are committed.
    if (store.LastMoreDataResult() != 0 || write(ready[1], "1", 1) != 1) _exit(1);
    // Killed somewhere in here: before, inside or after a call.
    for (int round = 0;; ++round) {
      // Rounds write G0, G1, G0 and so on. From the third round a call meets a group that has its
      // 2000 rows already, so a kill inside that call also tests the replacing of rows, and the
      // count must still be 2000.
      store.ExeMoreData(SO_LoginWriteGM, members("G" + std::to_string(round % 2), 2000)->List());
    }
  }
  // The parent has to close its copy of the write end: if the child exits early, read then returns
  // 0 at once instead of waiting for ever.
  close(ready[1]);
  char byte = 0;
  const ssize_t got = read(ready[0], &byte, 1);
  // SIGKILL cannot be caught, so no destructor and no rollback runs in the child; the file is left
  // just as it was at that moment.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, and its file locks with it, before the file is opened
  // again. The check of got comes after this, so a failure leaves no child running.
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_EQ(1, got) << "the writer did not commit its first call";

  Dorvane store;
  ManageDb front(store);
  std::vector<CString> args = {path, "1", "#1000"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
  // SQLite first undoes or completes what the killed writer left behind; a sound file then answers
  // with the single row "ok".
  EXPECT_EQ(Table({{"ok"}}), Sql(store, "PRAGMA integrity_check"));
  EXPECT_EQ(Table({{"FIRST", "300"}}), Sql(store, "SELECT LMH, COUNT(*) FROM LMCB WHERE LMH = 'FIRST' GROUP BY LMH"));
  // A group may be missing altogether if its first call was cut off, and the loop then has nothing
  // to check for it. One that is there must have all 2000 rows; 1200, say, would mean that a call
  // was stored in part.
  for (const auto& row : Sql(store, "SELECT LMH, COUNT(*) FROM LMCB WHERE LMH <> 'FIRST' GROUP BY LMH")) {
    EXPECT_EQ("2000", row[1]) << row[0];
  }
}

// The hosts are set before the file is made because the creation writes them into its rows.
TEST_F(FilesTest, NewSaveLoginFileHasNineTablesAndSixRows) {
  platform::settings::SetValue("chat_server_host", "chat.example");
  platform::settings::SetValue("search_server_host", "search.example");
  platform::settings::SetValue("service_address", "svc.example");
  Dorvane store;
  ManageDb front(store);
  std::vector<CString> args = {dir_.File("SaveLoginInfoDb.db"), "0", "#9000"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateLogInfoDb, &args));
  // Creating a file yields no rows, and the front's record set has to show that instead of the
  // rows of some earlier command.
  EXPECT_TRUE(Rows(front.GetRecordSet()).empty());
  EXPECT_EQ(std::set<std::string>({"DLYGXXB", "WLCSPZB", "GNBMB", "YGQXB", "URLPZB", "GSURLPZB",
                                   "TXLURLPZB", "WLYPURLPZB", "ZFCGBB"}),
            Names(store, "table"));
  EXPECT_EQ(Table({{"chat.example", "70000", "", "", "0"}}),
            Sql(store, "SELECT NBIP, NBDK, WBIP, WBDK, DLLX FROM WLCSPZB"));
  EXPECT_EQ(Table({{"search.example", "80"}}), Sql(store, "SELECT URL, DK FROM URLPZB"));
  // The one service address goes into three tables that differ in the port: 9092, 9093 and 9094.
  EXPECT_EQ(Table({{"svc.example", "9092"}}), Sql(store, "SELECT URL, DK FROM GSURLPZB"));
  EXPECT_EQ(Table({{"svc.example", "9093"}}), Sql(store, "SELECT URL, DK FROM TXLURLPZB"));
  EXPECT_EQ(Table({{"svc.example", "9094"}}), Sql(store, "SELECT URL, DK FROM WLYPURLPZB"));
  EXPECT_EQ(Table({{"Halvon"}}), Sql(store, "SELECT BB FROM ZFCGBB"));
  // Counts cannot be negative, so a sum of 0 proves each of the three empty. The other six tables
  // hold one row each, as compared above.
  EXPECT_EQ(0, Count(store, "DLYGXXB") + Count(store, "GNBMB") + Count(store, "YGQXB"));
}

TEST_F(FilesTest, NewServerConfigAndOfficeLevelFiles) {
  Dorvane config;
  OpenCopy(config, StoreFile::kServerConfig);
  EXPECT_EQ(Table({{"0", "0"}}), Sql(config, "SELECT bbzt, bbdx FROM bbztglb"));
  EXPECT_EQ(Table({{"20111111001", "2000"}}), Sql(config, "SELECT BBH, FWQDK FROM SJPZB"));
  EXPECT_EQ(0, Count(config, "SJFWQXXB"));
  EXPECT_TRUE(Names(config, "index").count("IDX_SJFWQXXB_SJFWQXXBID"));

  Dorvane office;
  OpenCopy(office, StoreFile::kOfficeLv);
  // The level is not the position of the row: the second row has level 3 and the third has 5.
  EXPECT_EQ(Table({{platform::text::Utf8ToGbk("省"), "1"},
                   {platform::text::Utf8ToGbk("市"), "3"},
                   {platform::text::Utf8ToGbk("县"), "5"}}),
            Sql(office, "SELECT name, lv FROM OFFICE_LV ORDER BY ID"));
}

// The files that hold the user's data are made readable by the user alone,
// whatever the umask.
TEST_F(FilesTest, NewFilesArePrivateToTheUser) {
  // With a umask of 0 the system takes no permission away, so the mode found below is the one the
  // store itself chose. The umask belongs to the whole process, so the destructor restores it even
  // when an ASSERT leaves the test early.
  struct UmaskGuard {
    mode_t old = umask(0);
    ~UmaskGuard() { umask(old); }
  } permissive;
  for (const auto& [file, name] : {std::pair{StoreFile::kPerson, "tnkPerson.db"},
                                   std::pair{StoreFile::kSaveLogin, "SaveLoginInfoDb.db"},
                                   std::pair{StoreFile::kServerConfig, "fwqxxpzb.db"}}) {
    const std::string path = dir_.File(name);
    Dorvane store;
    ASSERT_EQ(0, Run(store, CreationOrder(file), {path, "0", "#1000"})) << name;
    struct stat st{};
    ASSERT_EQ(0, stat(path.c_str(), &st)) << name;
    // The mask drops the bits for the kind of file and keeps the permissions with the set-id and
    // sticky bits; 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(0600u, st.st_mode & 07777u) << name;
  }
}

TEST_F(FilesTest, ExistingFileIsOpenedNotRebuilt) {
  std::string path;
  {
    Dorvane store;
    path = OpenCopy(store, StoreFile::kPerson);
    ASSERT_EQ(0, store.GetSqliteDb().ExeSql("INSERT INTO XXTSY (TSYLX, TSYLJ) VALUES (1, 'a.wav');",
                                            EXE_SQL_WAY_INSERT));
  }
  Dorvane again;
  // Two arguments are enough for the person file; the login file needs a third, as
  // OpenFailuresAndShortArguments shows.
  std::vector<CString> existing = {path, "1"};
  EXPECT_EQ(0, Run(again, SO_CreateUserDb, existing));
  EXPECT_EQ(1, Count(again, "XXTSY"));
  // Still 13 and not 26: the default rows are not inserted a second time.
  EXPECT_EQ(13, Count(again, "STSZB"));

  // Marked new although it has the tables: the script fails at its first
  // CREATE TABLE, is rolled back, and the content stays.
  Dorvane marked_new;
  EXPECT_EQ(1, Run(marked_new, SO_CreateUserDb, {path, "0"}));
  // Counted through the store whose creation command failed: after the rollback it still has the
  // file open and can be used.
  EXPECT_EQ(1, Count(marked_new, "XXTSY"));
  EXPECT_EQ(13, Count(marked_new, "STSZB"));

  // Marked existing although it is new: no tables, commands fail.
  Dorvane empty;
  // Opening succeeds although there was no file, since SQLite makes an empty one; the lack of
  // tables shows at the next command.
  EXPECT_EQ(0, Run(empty, SO_CreateServerConfigDb, {dir_.File("fresh.db"), "1"}));
  Table rows;
  EXPECT_EQ(1, Run(empty, SO_GetExeUpdateType, {}, &rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(FilesTest, WrongPassPhraseShowsAtTheFirstStatement) {
  Dorvane store;
  const std::string path = OpenCopy(store, StoreFile::kServerConfig);
  // The phrase is read when a file is opened, so the file above was made with the earlier one and
  // the store below opens it with this one.
  platform::settings::SetValue("db_pass_phrase", "not the pass phrase");
  Dorvane other;
  // Setting a key does not test it, so the opening still reports 0. The first statement that reads
  // the file cannot make sense of it and gives SQLITE_NOTADB. A result of 0 here is therefore no
  // proof that the phrase was right.
  EXPECT_EQ(0, Run(other, SO_CreateServerConfigDb, {path, "1"}));
  EXPECT_EQ(SQLITE_NOTADB, Run(other, SO_GetExeUpdateType, {}));
}

TEST_F(FilesTest, OpenFailuresAndShortArguments) {
  Dorvane store;
  // SQLite makes a missing file but not the folders above it, so this opening fails.
  EXPECT_NE(0, Run(store, SO_CreateUserDb, {dir_.File("no/such/folder/tnkPerson.db"), "0"}));
  EXPECT_NE(0, Run(store, SO_GetExeUpdateType, {}));  // not open: fails
  // Too few arguments give -1 before any file is touched: the person file needs two, the login
  // file three and the trail file one. That x.db does not exist afterwards shows the order of
  // these steps.
  EXPECT_EQ(-1, Run(store, SO_CreateUserDb, {dir_.File("x.db")}));
  EXPECT_EQ(-1, Run(store, SO_CreateLogInfoDb, {dir_.File("x.db"), "0"}));
  EXPECT_EQ(-1, Run(store, SO_CreateBossTrailDb, {}));
  EXPECT_FALSE(fs::exists(dir_.File("x.db")));

  // The shipped file is only opened: a missing one is created empty.
  EXPECT_EQ(0, Run(store, SO_CreateBossTrailDb, {dir_.File("bossConfig.db")}));
  EXPECT_TRUE(fs::exists(dir_.File("bossConfig.db")));
  Table rows;
  EXPECT_EQ(1, Run(store, SO_GetBossTrailNum, {}, &rows));
}

TEST_F(FilesTest, ExistingSaveLoginFileIsBroughtUpToDate) {
  platform::settings::SetValue("search_server_host", "search.example");
  platform::settings::SetValue("search_server_2826", "search2826.example");
  platform::settings::SetValue("service_address", "svc.example");
  platform::settings::SetValue("chat_server_host", "chat.example");
  std::string path;
  {
    Dorvane store;
    path = OpenCopy(store, StoreFile::kSaveLogin);
    // Ages the file: one table is missing, and the others hold values that tell a refreshed field
    // from one left alone. The value 'kept' marks a row that the opening must not change.
    ASSERT_EQ(0, store.GetSqliteDb().ExeSql(
                     "DROP TABLE WLYPURLPZB; UPDATE GSURLPZB SET URL = 'kept';"
                     "UPDATE URLPZB SET URL = 'old', DK = '1';"
                     "UPDATE WLCSPZB SET NBIP = 'stale', WBIP = 'outer', WBDK = '99', DLLX = '2';",
                     EXE_SQL_WAY_BATCH));
  }
  struct Case {
    const char* suffix;
    Table url;
  };
  // The suffix decides what happens to URLPZB: "#1000" and an empty one leave the row, "#2826" and
  // "#9000" write their own server and port. All cases open the same file in turn, so the two that
  // expect "old" have to come before the two that overwrite it.
  const Case cases[] = {
      {"#1000", {{"old", "1"}}},
      {"", {{"old", "1"}}},
      {"#2826", {{"search2826.example", "2004"}}},
      {"#9000", {{"search.example", "80"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    Dorvane store;
    EXPECT_EQ(0, Run(store, SO_CreateLogInfoDb, {path, "1", c.suffix}));
    EXPECT_EQ(c.url, Sql(store, "SELECT URL, DK FROM URLPZB"));
    // The chat host is taken from the settings at each opening, while the outer address, its port
    // and the login kind stay as stored.
    EXPECT_EQ(Table({{"chat.example", "outer", "99", "2"}}),
              Sql(store, "SELECT NBIP, WBIP, WBDK, DLLX FROM WLCSPZB"));
    // The dropped table is made again with its default row by the first case; the later cases find
    // it in place.
    EXPECT_EQ(Table({{"svc.example", "9094"}}), Sql(store, "SELECT URL, DK FROM WLYPURLPZB"));
    // A table that exists keeps its address even though it differs from the setting.
    EXPECT_EQ(Table({{"kept", "9092"}}), Sql(store, "SELECT URL, DK FROM GSURLPZB"));
    // Makes the host stale again, so that the next case has to refresh it itself and cannot pass
    // on the work of this one.
    store.GetSqliteDb().ExeSql("UPDATE WLCSPZB SET NBIP = 'stale';", EXE_SQL_WAY_UPDATE);
  }
}

}  // namespace
}  // namespace store_test
