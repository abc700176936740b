/*
 * Prepares the databases that the store tests run on and turns query results into plain strings.
 * TemplateFile builds one file per kind and remembers its path; OpenCopy duplicates that file into
 * the test's folder and opens the duplicate with the same command that created it. Run and Sql
 * then work on the opened store, copy the rows out and free the record set, so tests never own
 * one. The PersonStoreTest methods apply this to the fixture's own store, which its SetUp has to
 * open first.
 */
#include "local_store/tests/store_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/settings.h"

namespace fs = std::filesystem;

namespace store_test {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
  // constant string.
  std::string pattern = (fs::temp_directory_path() / "dorvane_XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code reports a failed removal in ec; an exception leaving a
  // destructor would end the program.
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

SqlOrder CreationOrder(StoreFile file) {
  switch (file) {
    case StoreFile::kPerson: return SO_CreateUserDb;
    case StoreFile::kSaveLogin: return SO_CreateLogInfoDb;
    case StoreFile::kServerConfig: return SO_CreateServerConfigDb;
    case StoreFile::kBossConfig: return SO_CreateBossTrailDb;
    case StoreFile::kOfficeLv: return SO_CreateOfficeLvDb;
  }
  // Reached only for a value that none of the cases names.
  return SO_CreateUserDb;
}

const std::string& TemplateFile(StoreFile file) {
  static TempDir folder;  // removed when the program ends
  static std::mutex lock;
  static std::map<StoreFile, std::string> made;
  // Held until the file is finished, so two threads asking for the same kind cannot both create
  // it. The returned reference stays valid afterwards, because adding entries to a std::map does
  // not move the existing ones.
  std::lock_guard<std::mutex> guard(lock);
  auto it = made.find(file);
  if (it != made.end()) return it->second;
  const std::string path = folder.File("template_" + std::to_string(static_cast<int>(file)) + ".db");
  Dorvane store;
  ManageDb front(store);
  // This kind is created from the path alone, and its BOSSHPZ table is then added with plain SQL.
  if (file == StoreFile::kBossConfig) {
    std::vector<CString> args = {path};
    EXPECT_TRUE(front.ExeOrders(SO_CreateBossTrailDb, &args));
    EXPECT_EQ(0, store.GetSqliteDb().ExeSql(
                     "CREATE TABLE BOSSHPZ (BOSSWH VARCHAR(32), BZ VARCHAR(32));"
                     "INSERT INTO BOSSHPZ VALUES ('#9000', 'shipped');",
                     EXE_SQL_WAY_BATCH));
  } else {
    // The "0" asks for a new file; OpenCopy passes "1" in the same place to open an existing one.
    std::vector<CString> args = {path, "0", "#9000"};
    EXPECT_TRUE(front.ExeOrders(CreationOrder(file), &args));
  }
  return made[file] = path;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<std::string>> Rows(const void* record_set) {
  std::vector<std::vector<std::string>> out;
  // A null set and a set without rows both come out empty; Run's had_set tells them apart.
  if (record_set == nullptr) return out;
  for (const RecordRow& row : *static_cast<const RecordSet*>(record_set)) {
    std::vector<std::string> texts;
    // Passing the length keeps text that contains zero bytes whole.
    for (const CString& text : row) texts.emplace_back(text.GetString(), text.GetLength());
    out.push_back(std::move(texts));
  }
  return out;
}

void StoreTest::SetUp() {
  // The remembered-password key of the tests, never the user's own.
  platform::settings::SetValue("protect_key_file", dir_.File("protect.key"));
}

void StoreTest::TearDown() { platform::settings::ClearOverrides(); }

std::string StoreTest::OpenCopy(Dorvane& store, StoreFile file) {
  // Counts across all tests of the program, so a test can open several copies in its folder.
  // copy_file fails if the target already exists.
  static int serial = 0;
  const std::string path = dir_.File("copy" + std::to_string(++serial) + ".db");
  fs::copy_file(TemplateFile(file), path);
  ManageDb front(store);
  std::vector<CString> args = {path, "1", "#1000"};
  EXPECT_TRUE(front.ExeOrders(CreationOrder(file), &args));
  return path;
}

int StoreTest::Run(Dorvane& store, SqlOrder order, std::vector<CString> args,
                   std::vector<std::vector<std::string>>* rows, bool* had_set) {
  // A start value that differs from the results the tests expect, so a command that never sets its
  // result is noticed.
  int result = -100;
  RecordSet* set = store.ExeOrder(order, &args, result);
  if (rows != nullptr) *rows = Rows(set);
  if (had_set != nullptr) *had_set = set != nullptr;
  // Must come after the rows are copied out, since the set cannot be read once it is freed.
  store.GetSqliteDb().FreeRecordSet(set);
  return result;
}

std::vector<std::vector<std::string>> StoreTest::Sql(Dorvane& store, const std::string& sql) {
  int rc = 0;
  RecordSet* set = store.GetSqliteDb().ExeSelSqlMultithread(sql, rc);
  EXPECT_EQ(0, rc) << sql;
  auto rows = Rows(set);
  store.GetSqliteDb().FreeRecordSet(set);
  return rows;
}

void PersonStoreTest::SetUp() {
  // Comes first so that the test's own key file is set before a store is opened.
  StoreTest::SetUp();
  OpenCopy(store_, StoreFile::kPerson);
}

void PersonStoreTest::Exec(const std::string& sql) {
  // A failed ASSERT leaves only this function; the calling test continues.
  ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH)) << sql;
}

std::vector<std::vector<std::string>> PersonStoreTest::Query(SqlOrder order,
                                                             std::vector<CString> args) {
  std::vector<std::vector<std::string>> rows;
  // EXPECT is used because gtest's ASSERT macros cannot return from a function that gives a value.
  // After a failure the caller still gets whatever rows there were, so check the size before
  // indexing.
  EXPECT_EQ(0, Run(store_, order, std::move(args), &rows)) << SqlOrderName(order);
  return rows;
}

int PersonStoreTest::Count(const std::string& sql) {
  return store_.GetSqliteDb().GetRecordCount(sql);
}

}  // namespace store_test
