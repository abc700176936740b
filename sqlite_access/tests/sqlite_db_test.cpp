/*
 * Runs CSqliteDb against real database files in temporary folders and compares the returned result
 * codes with the state left behind. The key, open and file-mode tests build their own folders and
 * connections; the other tests share a fixture that opens an unkeyed file and creates an empty
 * table T before each one. Steps within a test build on each other, so row counts and IDs depend
 * on the statements above them. Inner scopes matter as well: they close a connection before its
 * file is read or opened again.
 */
#include "sqlite_access/sqlite_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which is why the encryption test first asserts that it got some bytes.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // buffer; pattern.data() supplies one, and the returned pointer is copied into path_ before
    // pattern goes away.
    std::string pattern = (fs::temp_directory_path() / "pravik_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A plain (unkeyed) database with one table; most execution-way tests need no
// key and so skip the key derivation.
class SqliteDbTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without its table.
  void SetUp() override {
    ASSERT_EQ(0, db_.OpenDatabase(dir_.File("plain.db")));
    ASSERT_EQ(0, db_.ExeSql("create table T (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, NOTE TEXT);",
                            EXE_SQL_WAY_CREATE));
  }
  // GetRecordCount also gives 0 for a failing query, so a result of 0 alone does not prove that T
  // exists and is empty.
  int Count() { return db_.GetRecordCount("select count(*) from T"); }

  // Must stay declared before db_: members are destroyed in reverse order, so the connection
  // closes before its folder is deleted.
  TempDir dir_;
  CSqliteDb db_;
};

TEST(SqliteDbKeyTest, KeyedFileIsEncryptedAndNeedsItsKey) {
  TempDir dir;
  const std::string path = dir.File("keyed.db");
  {
    CSqliteDb db;
    ASSERT_EQ(0, db.OpenDatebase(path, "k1"));
    ASSERT_EQ(0, db.ExeSql("create table T (A TEXT); insert into T values ('clear-text-marker');",
                           EXE_SQL_WAY_BATCH));
  }
  // The scope above has closed the connection, so the file on disk is complete when it is read.
  const std::string bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  // rfind with position 0 can match at the very start or nowhere, so it works as a "starts with"
  // test: 0 would mean the plain SQLite header is there, and npos means it is not.
  EXPECT_NE(0u, bytes.rfind("SQLite format 3", 0));
  EXPECT_EQ(std::string::npos, bytes.find("clear-text-marker"));

  CSqliteDb right;
  ASSERT_EQ(0, right.OpenDatebase(path, "k1"));
  EXPECT_EQ(1, right.GetRecordCount("select count(*) from T"));

  // The open itself succeeds; the first statement reports "not a database".
  CSqliteDb wrong;
  ASSERT_EQ(0, wrong.OpenDatebase(path, "k2"));
  int rc = 0;
  RecordSet* set = wrong.ExeSelSqlMultithread("select A from T", rc);
  EXPECT_EQ(SQLITE_NOTADB, rc);
  ASSERT_NE(nullptr, set);
  EXPECT_TRUE(set->empty());
  wrong.FreeRecordSet(set);
  EXPECT_EQ(nullptr, set);

  CSqliteDb none;
  ASSERT_EQ(0, none.OpenDatebase(path, ""));  // empty key: opened without a key
  // The bare way adds no begin or rollback around the text, so the code seen here comes from the
  // statement itself.
  EXPECT_EQ(SQLITE_NOTADB, none.ExeSql("select * from T", EXE_SQL_WAY_TRANSACTION));
  EXPECT_EQ(-1, none.SetKey(""));
}

TEST(SqliteDbKeyTest, PlainFileAndRekey) {
  TempDir dir;
  {
    CSqliteDb plain;
    ASSERT_EQ(0, plain.OpenDatabase(dir.File("plain.db")));
    ASSERT_EQ(0, plain.ExeSql("create table T (A TEXT);", EXE_SQL_WAY_CREATE));
  }
  EXPECT_EQ(0u, ReadFile(dir.File("plain.db")).rfind("SQLite format 3", 0));

  const std::string path = dir.File("rekey.db");
  {
    CSqliteDb db;
    ASSERT_EQ(0, db.OpenDatebase(path, "old"));
    ASSERT_EQ(0, db.ExeSql("create table T (A TEXT); insert into T values ('x');", EXE_SQL_WAY_BATCH));
    // Re-keying happens on the open connection; the scope then ends, so both checks below start
    // from a fresh open of the rewritten file.
    ASSERT_EQ(0, db.ReSetKey("new"));
  }
  CSqliteDb by_new;
  ASSERT_EQ(0, by_new.OpenDatebase(path, "new"));
  EXPECT_EQ(1, by_new.GetRecordCount("select count(*) from T"));
  CSqliteDb by_old;
  ASSERT_EQ(0, by_old.OpenDatebase(path, "old"));
  EXPECT_EQ(SQLITE_NOTADB, by_old.ExeSql("select * from T", EXE_SQL_WAY_TRANSACTION));
}

TEST(SqliteDbOpenTest, FailuresAndReopen) {
  TempDir dir;
  CSqliteDb db;
  EXPECT_EQ(-1, db.CloseDatabase());
  // SQLite creates a missing file but not a missing folder, which makes this open fail.
  EXPECT_NE(0, db.OpenDatabase(dir.File("missing-folder/x.db")));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_NE(0, db.ExeSql("select 1", EXE_SQL_WAY_TRANSACTION));  // closed: fails, no crash

  // Opening an open object moves it to the new file.
  ASSERT_EQ(0, db.OpenDatabase(dir.File("a.db")));
  ASSERT_EQ(0, db.ExeSql("create table A (X);", EXE_SQL_WAY_CREATE));
  ASSERT_EQ(0, db.OpenDatabase(dir.File("b.db")));
  // Table A was created in a.db, so its absence shows that the connection now reads b.db.
  EXPECT_FALSE(db.CheckTableExist("A"));
  EXPECT_EQ(0, db.CloseDatabase());
  EXPECT_FALSE(db.IsOpen());
}

// A new database file and the journal, WAL and shared-memory files beside it
// are private to the user whatever the umask: the keyed stores hold the
// user's messages and contacts.
TEST(SqliteDbOpenTest, NewFilesArePrivateToTheUser) {
  // The umask belongs to the whole process. The guard's destructor restores it even when an ASSERT
  // returns early, so later tests are not affected. With a mask of 0 no permission bits are
  // removed, so a result of 0600 cannot be owed to the environment.
  struct UmaskGuard {
    mode_t old = umask(0);
    ~UmaskGuard() { umask(old); }
  } permissive;
  // Keeps the permission bits and drops the file type. A missing file gives -1, so a journal or
  // WAL that was never made fails the comparison too.
  auto mode = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  TempDir dir;
  for (const std::string key : {"k1", ""}) {
    const std::string path = dir.File("private" + key + ".db");
    CSqliteDb db;
    ASSERT_EQ(0, db.OpenDatebase(path, key));
    EXPECT_EQ(0600, mode(path)) << key;
    // A rollback journal lives while a write transaction is open.
    ASSERT_EQ(0, db.ExeSql("begin; create table T (A TEXT); insert into T values ('x');",
                           EXE_SQL_WAY_TRANSACTION));
    EXPECT_EQ(0600, mode(path + "-journal")) << key;
    ASSERT_EQ(0, db.ExeSql("commit;", EXE_SQL_WAY_TRANSACTION));
    // The WAL and its index live while the connection is open.
    ASSERT_EQ(0, db.ExeSql("pragma journal_mode=WAL; insert into T values ('y');", EXE_SQL_WAY_TRANSACTION));
    EXPECT_EQ(0600, mode(path + "-wal")) << key;
    EXPECT_EQ(0600, mode(path + "-shm")) << key;
  }
  // A file that is already there keeps the mode its owner gave it.
  const std::string shared = dir.File("shared.db");
  // Leaves an empty file, which SQLite accepts as a new database. The chmod that follows sets
  // 0640, a mode that neither the open umask (0666) nor the class's own 0600 would produce.
  std::ofstream(shared).close();
  ASSERT_EQ(0, chmod(shared.c_str(), 0640));
  CSqliteDb db;
  ASSERT_EQ(0, db.OpenDatebase(shared, "k1"));
  ASSERT_EQ(0, db.ExeSql("create table T (A TEXT);", EXE_SQL_WAY_CREATE));
  EXPECT_EQ(0640, mode(shared));
}

TEST_F(SqliteDbTest, WriteWaysCommitOnSuccessAndRollBackOnFailure) {
  // rc is the code expected from ExeSql, and rows_after is the size of T once the case has run,
  // including what earlier cases left.
  struct Case {
    ExeSqlWay way;
    const char* sql;
    int rc;
    int rows_after;
  };
  // The cases share one table and must run in this order. The row count goes 1, 1, 3, stays 3
  // through both constraint failures, then drops to 2 with the delete. The last three fail without
  // touching it: T already exists, and 7 and -1 lie outside the ways 0 to 6, so their delete text
  // is not run.
  const Case cases[] = {
      {EXE_SQL_WAY_INSERT, "insert into T (ID, NAME) values (1, 'a');", 0, 1},
      {EXE_SQL_WAY_UPDATE, "update T set NAME = 'b' where ID = 1;", 0, 1},
      {EXE_SQL_WAY_BATCH, "insert into T (ID, NAME) values (2, 'c'); insert into T (ID, NAME) values (3, 'd');", 0, 3},
      // The second insert violates NOT NULL: the whole text is rolled back.
      {EXE_SQL_WAY_BATCH, "insert into T (ID, NAME) values (4, 'e'); insert into T (ID) values (5);",
       SQLITE_CONSTRAINT, 3},
      {EXE_SQL_WAY_INSERT, "insert into T (ID, NAME) values (1, 'dup');", SQLITE_CONSTRAINT, 3},
      {EXE_SQL_WAY_DELETE, "delete from T where ID = 3;", 0, 2},
      {EXE_SQL_WAY_CREATE, "create table T (X);", SQLITE_ERROR, 2},
      {7, "delete from T;", -1, 2},
      {-1, "delete from T;", -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(c.rc, db_.ExeSql(c.sql, c.way));
    EXPECT_EQ(c.rows_after, Count());
    // A transaction left open would make the next case run in a savepoint and so test a different
    // path.
    EXPECT_FALSE(db_.InTransaction());
  }
}

TEST_F(SqliteDbTest, FailedCommitIsRolledBackAndReported) {
  ASSERT_EQ(0, db_.ExeSql("pragma foreign_keys = ON;", EXE_SQL_WAY_TRANSACTION));
  ASSERT_EQ(0, db_.ExeSql("create table C (P INTEGER REFERENCES T(ID) DEFERRABLE INITIALLY DEFERRED);",
                          EXE_SQL_WAY_CREATE));
  // The statement itself passes; the deferred check fails the COMMIT.
  EXPECT_EQ(SQLITE_CONSTRAINT, db_.ExeSql("insert into C values (99);", EXE_SQL_WAY_INSERT));
  // SQLite keeps the transaction open when a deferred foreign key fails the COMMIT, so ExeSql has
  // to roll back itself. Without that, every later write would be nested in the failed
  // transaction.
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(0, db_.GetRecordCount("select count(*) from C"));
}

TEST_F(SqliteDbTest, ExplicitTransactionWayAndNestedWrites) {
  ASSERT_EQ(0, db_.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION));
  EXPECT_TRUE(db_.InTransaction());
  // SQLite refuses a BEGIN inside an open transaction, so this write depends on the savepoint
  // path.
  EXPECT_EQ(0, db_.ExeSql("insert into T (ID, NAME) values (1, 'a');", EXE_SQL_WAY_INSERT));
  // A failing write inside the outer transaction undoes only itself.
  EXPECT_EQ(SQLITE_CONSTRAINT, db_.ExeSql("insert into T (ID, NAME) values (2, 'b'); insert into T (ID) values (3);",
                                          EXE_SQL_WAY_BATCH));
  EXPECT_TRUE(db_.InTransaction());
  // Row 2 was inserted before the NOT NULL failure and is undone with it, while row 1 from the
  // earlier savepoint stays.
  EXPECT_EQ(1, Count());
  ASSERT_EQ(0, db_.ExeSql("rollback transaction;", EXE_SQL_WAY_TRANSACTION));
  // Row 1's own write had succeeded, but a released savepoint is still part of the outer
  // transaction and goes with its rollback.
  EXPECT_EQ(0, Count());

  ASSERT_EQ(0, db_.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION));
  EXPECT_EQ(0, db_.ExeSql("insert into T (ID, NAME) values (1, 'a');", EXE_SQL_WAY_INSERT));
  ASSERT_EQ(0, db_.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION));
  EXPECT_EQ(1, Count());
}

TEST_F(SqliteDbTest, QueriesGiveTextRowsWithNullAsEmpty) {
  ASSERT_EQ(0, db_.ExeSql("insert into T values (1, 'a', NULL); insert into T values (2, 'b', 'n');",
                          EXE_SQL_WAY_BATCH));
  // Starts at a value no successful call reports, so the check for 0 proves that the call wrote
  // rc.
  int rc = -5;
  RecordSet* set = db_.ExeSelSqlMultithread("select ID, NAME, NOTE from T order by ID", rc);
  ASSERT_EQ(0, rc);
  ASSERT_EQ(2u, set->size());
  EXPECT_EQ("1", (*set)[0][0]);
  EXPECT_EQ("a", (*set)[0][1]);
  EXPECT_EQ("", (*set)[0][2]);
  EXPECT_EQ("n", (*set)[1][2]);
  db_.FreeRecordSet(set);
  // FreeRecordSet takes the pointer by reference and nulls it, so this second call gets null.
  db_.FreeRecordSet(set);  // null: nothing

  set = db_.ExeSelSqlMultithread("select * from MISSING", rc);
  EXPECT_EQ(SQLITE_ERROR, rc);
  ASSERT_NE(nullptr, set);
  EXPECT_TRUE(set->empty());
  // A failed query still hands out an empty set, which the caller has to free like a full one.
  db_.FreeRecordSet(set);

  // The stored set of the select way.
  StdRecordSet stored = {{"stale"}};
  // The object keeps this pointer to a local list, so it is detached below before the list goes
  // away. The stale row shows that a select replaces old content: two rows are expected
  // afterwards, not three.
  db_.SetRecordSet(&stored);
  EXPECT_EQ(0, db_.ExeSql("select NAME, NOTE from T order by ID", EXE_SQL_WAY_SELECT));
  ASSERT_EQ(2u, stored.size());
  EXPECT_EQ("a", stored[0][0]);
  EXPECT_EQ("", stored[0][1]);
  db_.SetRecordSet(nullptr);
  EXPECT_EQ(0, db_.ExeSql("select NAME from T", EXE_SQL_WAY_SELECT));  // rows dropped

  EXPECT_EQ(2, db_.GetRecordCount("select ID from T order by ID"));  // last row wins
  EXPECT_EQ(0, db_.GetRecordCount("select ID from T where ID > 5"));
  EXPECT_EQ(0, db_.GetRecordCount("select NOTE from T where ID = 1"));  // NULL
  // A failing query gives the same 0 as an empty result, so callers cannot tell the two apart by
  // the count.
  EXPECT_EQ(0, db_.GetRecordCount("select count(*) from MISSING"));
  EXPECT_EQ(-1, db_.ExeSelectSqlQuick("select 1"));

  // SQLite's schema table lists indexes beside tables, so the check for IX shows that
  // CheckTableExist also looks at the kind of entry.
  ASSERT_EQ(0, db_.ExeSql("create index IX on T (NAME);", EXE_SQL_WAY_CREATE));
  EXPECT_TRUE(db_.CheckTableExist("T"));
  EXPECT_FALSE(db_.CheckTableExist("IX"));
  // The quotes are part of the name being looked up; pasted into the SQL text they would form a
  // condition that is true for every entry.
  EXPECT_FALSE(db_.CheckTableExist("T' or '1'='1"));
}

TEST_F(SqliteDbTest, LikeComparesGbkCharacters) {
  // 张伟, 李娜, 李四 in GBK, an English name and a GBK character whose
  // second byte is the ASCII "_" of the pattern's wildcard.
  ASSERT_EQ(0, db_.ExeSql("insert into T (ID, NAME) values (1, cast(x'D5C5CEB0' as text)), "
                          "(2, cast(x'C0EEC4C8' as text)), (3, cast(x'C0EECBC4' as text)), (4, 'Tom_x'), "
                          "(5, cast(x'815F' as text));",
                          EXE_SQL_WAY_BATCH));
  // ids lists the matching IDs in ascending order, joined by commas as group_concat does.
  struct Case {
    const char* pattern;  // hex of the GBK pattern
    const char* escape;
    const char* ids;
  };
  for (const Case& c : {Case{"25C0EE25", "", "2,3"},                // %李%
                        Case{"25C4C825", "", "2"},                  // %娜%
                        Case{"C0EE5F", "", "2,3"},                  // 李_ : one character, not one byte
                        Case{"25746F6D25", "", "4"},                // %tom%: ASCII in either case
                        Case{"255C5F25", "'\\'", "4"},            // %\_% escaped: the underscore itself
                        Case{"5F", "", "5"}}) {                     // _ : the one double-byte character
    // c.escape already carries its SQL quotes, so the clause reads escape '\'. SQLite passes the
    // escape character to its like function as a third argument, so the table covers both the two-
    // and three-argument forms.
    const std::string escape = *c.escape != '\0' ? std::string(" escape ") + c.escape : "";
    int rc = -5;
    RecordSet* set = db_.ExeSelSqlMultithread(
        "select group_concat(ID) from (select ID from T where NAME like cast(x'" + std::string(c.pattern) +
            "' as text)" + escape + " order by ID)",
        rc);
    ASSERT_EQ(0, rc) << c.pattern;
    // An aggregate without GROUP BY gives one row even when nothing matches; the text is then NULL
    // and reads as empty.
    ASSERT_EQ(1u, set->size());
    EXPECT_EQ(CString(c.ids), (*set)[0][0]) << c.pattern;
    db_.FreeRecordSet(set);
  }
}

TEST_F(SqliteDbTest, PreparedStatementsBindStepAndRead) {
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(0, db_.ComplieSql("insert into T (ID, NAME, NOTE) values (?, ?, ?)", stmt));
  EXPECT_EQ(3, db_.GetBindCount(stmt));
  const std::string hostile = "it's'); DROP TABLE T; --";
  for (int id = 1; id <= 3; ++id) {
    db_.BindValue(1, id, stmt);
    db_.BindValue(2, hostile, stmt);
    // The leading zero byte shows that the blob is stored by its given length: read as a C string
    // it would be empty, yet 3 bytes are expected back below.
    const unsigned char blob[3] = {0, 1, 2};
    db_.BindValue(3, blob, 3, stmt);
    EXPECT_EQ(SQLITE_DONE, db_.ExeCompliedSql(stmt));
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so without
    // this the second pass could not bind its ID.
    EXPECT_EQ(0, db_.ResetVm(stmt));
  }
  // ID 1 was taken by the first pass of the loop, so this step breaks the primary key.
  db_.BindValue(1, 1, stmt);
  EXPECT_EQ(SQLITE_CONSTRAINT, db_.ExeCompliedSql(stmt));
  // sqlite3_finalize repeats the error of the last failed step; resetting first clears it, so the
  // finalize below can be expected to give 0.
  db_.ResetVm(stmt);
  EXPECT_EQ(0, db_.FinalizeStmt(stmt));
  EXPECT_EQ(-1, db_.FinalizeStmt(nullptr));

  ASSERT_EQ(0, db_.ComplieSql("select ID, NAME, NOTE, 2.5 as F, 5000000000 as B from T where ID = ?", stmt));
  // Bind indexes start at 1, while the column indexes used by the getters below start at 0. The LL
  // suffix selects the long long overload.
  db_.BindValue(1, 2LL, stmt);
  ASSERT_EQ(SQLITE_ROW, db_.GetRowData(stmt));
  EXPECT_EQ(5, db_.GetColumnCount(stmt));
  EXPECT_EQ(2, db_.GetIntField(0, stmt));
  EXPECT_EQ(hostile, db_.GetValueField(1, stmt));
  EXPECT_EQ(hostile, db_.GetStringField("NAME", stmt));
  EXPECT_EQ(3u, db_.GetBolobLen("NOTE", stmt));
  EXPECT_EQ(2, db_.GetBlobField(2, stmt)[2]);
  EXPECT_DOUBLE_EQ(2.5, db_.GetFloatField("F", stmt));
  // 5000000000 is above the 32-bit limit of 2147483647, so a getter that narrowed the value would
  // fail here.
  EXPECT_EQ(5000000000LL, db_.GetInt64Field(4, stmt));
  EXPECT_EQ(2, db_.GetFieldIndex("NOTE", stmt));
  EXPECT_EQ(-1, db_.GetFieldIndex("note", stmt));  // case counts
  EXPECT_EQ(-1, db_.GetFieldIndex("", stmt));
  // An unknown column name gives 0, the same as a stored zero; GetFieldIndex tells them apart with
  // its -1.
  EXPECT_EQ(0, db_.GetIntField("NOPE", stmt));
  // No second row: GetRowData finalizes the statement itself.
  EXPECT_EQ(SQLITE_DONE, db_.GetRowData(stmt));
  // The old pointer names a finalized statement and must not be used again. Clearing it also lets
  // the check below show that a failed ComplieSql leaves no statement behind.
  stmt = nullptr;

  EXPECT_NE(0, db_.ComplieSql("select * from MISSING", stmt));
  EXPECT_EQ(nullptr, stmt);
  // Three rows show that the quoted text was stored as data: T still exists, and the duplicate
  // insert added nothing.
  EXPECT_EQ(3, Count());
}

TEST_F(SqliteDbTest, FailuresAreLoggedOnlyWhenALogFileIsSet) {
  const std::string log = dir_.File("db.log");
  EXPECT_EQ(SQLITE_ERROR, db_.ExeSql("update MISSING set A = 1", EXE_SQL_WAY_UPDATE));
  EXPECT_FALSE(fs::exists(log));

  db_.SetLogFilePath(log);
  EXPECT_EQ(SQLITE_ERROR, db_.ExeSql("update MISSING set A = 1", EXE_SQL_WAY_UPDATE));
  const std::string text = ReadFile(log);
  // An entry takes two lines, the code with the time and then the message. Comparing all the text
  // after the first break also proves that one failure writes exactly one entry.
  const size_t first_break = text.find('\n');
  ASSERT_NE(std::string::npos, first_break);
  const std::string first = text.substr(0, first_break);
  const std::string second = text.substr(first_break + 1);
  EXPECT_EQ(0u, first.rfind("Error Code: 1   ", 0)) << first;
  // The prefix checked above is 16 characters long, so more than 20 means that further text
  // follows it.
  EXPECT_GT(first.size(), 20u);  // the ctime text follows
  EXPECT_EQ("EXE_SQL_WAY_UPDATE:no such table: MISSING: update MISSING set A = 1\n", second);
}

}  // namespace

// A kept statement comes back reset and unbound for each use, survives a
// failing step, and closing or reopening the connection with statements kept
// closes cleanly.
TEST_F(SqliteDbTest, KeptStatementsAreReusedAndClosedWithTheConnection) {
  int rc = -1;
  sqlite3_stmt* insert = db_.KeptStatement("insert into T (ID, NAME) values (?, ?)", &rc);
  ASSERT_NE(nullptr, insert);
  db_.BindValue(1, 1LL, insert);
  db_.BindValue(2, std::string("a"), insert);
  EXPECT_EQ(SQLITE_DONE, db_.StepStmt(insert));
  // The same pointer comes back because statements are kept by their SQL text. The caller has not
  // reset it since the step above, so the reset happens when it is handed out.
  EXPECT_EQ(insert, db_.KeptStatement("insert into T (ID, NAME) values (?, ?)", &rc));
  // The mask keeps the primary result code in case an extended one is returned:
  // SQLITE_CONSTRAINT_NOTNULL is 1299, and 1299 & 0xff is 19, SQLITE_CONSTRAINT.
  EXPECT_EQ(SQLITE_CONSTRAINT, db_.StepStmt(insert) & 0xff);  // NAME unbound again: NOT NULL fails
  EXPECT_EQ(insert, db_.KeptStatement("insert into T (ID, NAME) values (?, ?)", &rc));
  db_.BindValue(1, 2LL, insert);
  db_.BindValue(2, std::string("b"), insert);
  EXPECT_EQ(SQLITE_DONE, db_.StepStmt(insert));
  sqlite3_reset(insert);
  EXPECT_EQ(2, Count());

  EXPECT_EQ(nullptr, db_.KeptStatement("select nothing from nowhere", &rc));
  EXPECT_NE(SQLITE_OK, rc);

  ASSERT_NE(nullptr, db_.KeptStatement("select NAME from T", &rc));
  // sqlite3_close answers SQLITE_BUSY while statements are unfinalized, so OK here depends on the
  // kept ones being finalized first. The insert pointer is dead from this line on.
  EXPECT_EQ(SQLITE_OK, db_.CloseDatabase());
  ASSERT_EQ(0, db_.OpenDatabase(dir_.File("plain.db")));
  sqlite3_stmt* select = db_.KeptStatement("select count(*) from T", &rc);
  ASSERT_NE(nullptr, select);
  ASSERT_EQ(SQLITE_ROW, db_.StepStmt(select));
  // Both rows were committed to the file, so the new connection counts IDs 1 and 2.
  EXPECT_EQ(2, db_.GetIntField(0, select));
  // The statement is still standing on its row; the reset ends that read, as KeptStatement asks of
  // its callers, and finalizing is left to the connection.
  sqlite3_reset(select);
}
