// Insert and select rate of the store's command engine (ManageDb::ExeOrders
// with its lock, argument conversion, prepare, bind and RecordSet) against
// the same statements prepared once and run directly on SQLCipher.
//
//   bench_store --benchmark_min_time=1
//
// Each insert is one row in its own transaction, as a store write is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_store/dorvane.h"
#include "local_store/store_settings.h"

namespace fs = std::filesystem;

namespace {

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "bench_store_XXXXXX").string();
    // mkdtemp overwrites the X's in place and creates the folder, so pattern has to be writable.
    path_ = mkdtemp(pattern.data());
  }
  ~BenchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// The columns, the ten placeholders and the order in LoginArgs must agree, because values are
// bound by position.
constexpr char kInsert[] =
    "INSERT INTO DLYGXXB (BOSSH, YGZH, YGMM, YGTX, YGID, YGXM, DLSJ, ZXZT, JZMM, ZDDL) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char kSelect[] =
    "SELECT BOSSH, YGZH, YGMM, YGTX, YGID, YGXM, DLSJ, ZXZT, JZMM, ZDDL FROM DLYGXXB "
    "WHERE BOSSH = ? AND YGZH = ?";

// Row i differs from the others in YGZH and YGID: LoginArgs(7) puts "7" in both. BOSSH is "B" in
// every row, so "B" and the number together pick out one row.
std::vector<CString> LoginArgs(long long i) {
  const std::string n = std::to_string(i);
  return {"B", n, "", "avatar", n, "2024-01-01 10:00:00", "1", "0", "0", "name"};
}

// The direct benchmarks make their file here too, so both sides work on the same schema.
void OpenStore(Dorvane& store, const std::string& path) {
  ManageDb front(store);
  std::vector<CString> args = {path, "0", "#9000"};
  front.ExeOrders(SO_CreateLogInfoDb, &args);
}

void BM_EngineInsert(benchmark::State& state) {
  BenchFolder folder;
  Dorvane store;
  OpenStore(store, folder.File("engine.db"));
  long long i = 0;
  for (auto _ : state) {
    // The front and the arguments are built inside the loop, so their cost is part of the engine's
    // figure.
    ManageDb front(store);
    std::vector<CString> args = LoginArgs(++i);
    if (!front.ExeOrders(SO_SaveLogInfo, &args)) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// The file made by the store, reopened on a raw SQLCipher connection.
sqlite3* OpenDirect(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string key = local_store::DatabasePassPhrase();
  // The key has to be set before the first statement touches the file, or SQLCipher cannot read
  // its pages.
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  return db;
}

void BindLogin(sqlite3_stmt* stmt, const std::vector<CString>& args) {
  for (int p = 0; p < 10; ++p) {
    const CString& text = args[static_cast<size_t>(p)];
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, which is needed
    // because BM_DirectInsert passes a temporary that is gone before sqlite3_step runs.
    sqlite3_bind_text(stmt, p + 1, text.GetString(), text.GetLength(), SQLITE_TRANSIENT);
  }
}

void BM_DirectInsert(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = folder.File("direct.db");
  {
    // The store lives only in this block, so it is destroyed before the raw connection opens the
    // file.
    Dorvane store;
    OpenStore(store, path);
  }
  sqlite3* db = OpenDirect(path);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
  long long i = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
    BindLogin(stmt, LoginArgs(++i));
    if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("insert failed");
    // Without the reset, binding the next row would fail with SQLITE_MISUSE.
    sqlite3_reset(stmt);
    sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

constexpr long long kRows = 1000;

void Fill(Dorvane& store) {
  CSqliteDb& raw = store.GetSqliteDb();
  // One transaction around all rows spares the setup a commit per row; the index is built once,
  // after them.
  raw.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION);
  sqlite3_stmt* stmt = nullptr;
  raw.ComplieSql(kInsert, stmt);
  for (long long i = 1; i <= kRows; ++i) {
    const std::vector<CString> args = LoginArgs(i);
    for (int p = 0; p < 10; ++p) {
      raw.BindValue(p + 1, std::string(args[static_cast<size_t>(p)].GetString()), stmt);
    }
    raw.ExeCompliedSql(stmt);
    raw.ResetVm(stmt);
  }
  raw.FinalizeStmt(stmt);
  raw.ExeSql("create index IX_LOGIN on DLYGXXB (BOSSH, YGZH);", EXE_SQL_WAY_TRANSACTION);
  raw.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
}

void BM_EngineSelect(benchmark::State& state) {
  BenchFolder folder;
  Dorvane store;
  OpenStore(store, folder.File("engine.db"));
  Fill(store);
  long long i = 0;
  for (auto _ : state) {
    ManageDb front(store);
    // The keys cycle through the filled rows: i = 0 asks for "1", 999 for "1000" and 1000 for "1"
    // again, so each lookup has a match.
    std::vector<CString> args = {"B", std::to_string(i++ % kRows + 1)};
    if (!front.ExeOrders(SO_SelectLogInfo, &args)) state.SkipWithError("select failed");
    benchmark::DoNotOptimize(front.GetRecordSet());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectSelect(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = folder.File("direct.db");
  {
    Dorvane store;
    OpenStore(store, path);
    Fill(store);
  }
  sqlite3* db = OpenDirect(path);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
  long long i = 0;
  for (auto _ : state) {
    const std::string account = std::to_string(i++ % kRows + 1);
    sqlite3_bind_text(stmt, 1, "B", 1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, account.data(), static_cast<int>(account.size()), SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < 10; ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        // The text is copied because SQLite's pointer is valid only until the next step or reset;
        // a NULL column becomes an empty string.
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EngineInsert);
BENCHMARK(BM_DirectInsert);
BENCHMARK(BM_EngineSelect);
BENCHMARK(BM_DirectSelect);

}  // namespace

BENCHMARK_MAIN();
