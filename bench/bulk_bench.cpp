// Login-time bulk write of a large company through Dorvane::ExeMoreData
// (the writers with their existence tests, presence rule and member pruning)
// against the same rows inserted directly with prepared statements in one
// SQLCipher transaction, in the same run, on copies of one fresh keyed
// per-user file.
//
//   bench_bulk --quick    (a smoke run: a hundredth of scale 1)
//   bench_bulk [scale]    (scale 1: 20,000 employees, 2,000 departments,
//                          1,000 groups with 40,000 members, 5,000 friends,
//                          50,000 chat messages)
//
// Prints the time and the peak resident memory added by each side (each run
// in a child process of its own) and their ratio. A driver, not a test: nothing here asserts a speed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local_store/dorvane.h"
#include "local_store/store_settings.h"

namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::string>;

struct Table {
  SqlOrder order;
  const char* name;
  std::vector<Fields> rows;
};

// The rows as the client hands them over: CString texts, row pointers.
class RowList {
 public:
  explicit RowList(const std::vector<Fields>& rows) {
    texts_.resize(rows.size());
    pointers_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      for (const std::string& field : rows[i]) texts_[i].emplace_back(field);
      for (CString& text : texts_[i]) pointers_[i].push_back(&text);
      list_.push_back(&pointers_[i]);
    }
  }
  void* get() { return &list_; }

 private:
  std::vector<std::vector<CString>> texts_;
  std::vector<std::vector<CString*>> pointers_;
  std::vector<std::vector<CString*>*> list_;
};

std::vector<Table> Company(int scale, int divisor) {
  const int departments = 2000 * scale / divisor, employees = 20000 * scale / divisor;
  const int groups = 1000 * scale / divisor;
  const int members_per_group = 40, friends = 5000 * scale / divisor, messages = 50000 * scale / divisor;
  std::vector<Table> tables;
  Table ad{SO_LoginWriteAD, "departments", {}};
  for (int d = 0; d < departments; ++d)
    ad.rows.push_back({"Dept " + std::to_string(d), std::to_string(d), d == 0 ? "-1" : "0", "1"});
  Table am{SO_LoginWriteAM, "employees", {}};
  for (int e = 0; e < employees; ++e) {
    const std::string id = std::to_string(100000 + e);
    am.rows.push_back({"Name " + id, "E" + id, id, std::to_string(e % departments), "B1",
                       std::to_string(e % 4), e % 2 ? "m" : "f", "rights", "0"});
  }
  Table gi{SO_LoginWriteGI, "groups", {}};
  for (int g = 0; g < groups; ++g) {
    gi.rows.push_back({"G" + std::to_string(g), "1", "Group " + std::to_string(g), "intro",
                       std::to_string(g + 1), "note"});
  }
  Table gm{SO_LoginWriteGM, "group members", {}};
  for (int g = 0; g < groups; ++g) {
    for (int m = 0; m < members_per_group; ++m) {
      const std::string id = std::to_string(100000 + (g * 7 + m * 13) % employees);
      gm.rows.push_back({"B1", id, "1", "Name " + id, std::to_string(g + 1), "1", "2",
                         "G" + std::to_string(g), "member", "E" + id, "Co", "1", "", "", "",
                         "0"});
    }
  }
  Table fi{SO_LoginWriteFI, "friends", {}};
  for (int f = 0; f < friends; ++f) {
    const std::string id = std::to_string(100000 + (f * 3) % employees);
    fi.rows.push_back({id, "Name " + id, "E" + id, "1", "B1", "friend " + id, "1", "0"});
  }
  Table msg{SO_WriteLiveMsg, "chat messages", {}};
  for (int i = 0; i < messages; ++i) {
    msg.rows.push_back({"B1", "B1", "2", std::to_string(100000 + i % employees), "100000",
                        "2024-01-01 10:00:00", "font", "", "", "message text " + std::to_string(i)});
  }
  tables = {ad, am, gi, gm, fi, msg};
  return tables;
}

// The direct inserts: one prepared statement per target table, one
// transaction for everything; the same values bound as texts.
struct Direct {
  const char* sql;
  std::vector<int> fields;
};
std::vector<std::vector<Direct>> DirectStatements() {
  return {
      {{"INSERT INTO BMBMB (BMMC, BMID, FJDID, BOSSID, QYZT) VALUES (?, ?, ?, ?, 0)", {0, 1, 2, 3}}},
      {{"INSERT INTO YGJBXX (YGXM, ZXZT, ID, SSBOSSH, YGXB, SOCKETID) VALUES (?, ?, ?, ?, ?, ?)",
        {0, 5, 2, 4, 6, 8}},
       {"INSERT INTO YGDLZHB (YGID, YGZH, BMID, SSBOSSH, YGQX) VALUES (?, ?, ?, ?, ?)",
        {2, 1, 3, 4, 7}}},
      {{"INSERT INTO LMB (LMH, LWBBZ, LMMC, LMJJ, LMID, BZ) VALUES (?, ?, ?, ?, ?, ?)",
        {0, 1, 2, 3, 4, 5}}},
      {{"INSERT INTO LMCB (BOSSH, YGID, LMID, CYLX, LMH, LWBBZ, LMBZMC) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {0, 1, 4, 6, 7, 5, 8}}},
      {{"INSERT INTO YGHYXXB (HYBZMC, HYYGID, YGHYFZID, bossh, QYZT) VALUES (?, ?, ?, ?, 0)",
        {5, 0, 6, 4}}},
      {{"INSERT INTO XXGLB (FSDWID, JSDWID, XXLX, FSRID, JSRID, FSSJ, XXJLZT, XXLR) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {0, 1, 2, 3, 4, 5, 6, 9}}},
  };
}

long Kilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return 0;
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;  // peak resident memory above the resident size at the start
};

// Runs `open` then `run` in a child process of its own (each side's peak
// memory is its own, and no connection crosses the fork); only `run` counts.
template <typename Open, typename Run>
Measure Measured(Open open, Run run) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    open();
    const long start = Kilobytes("VmRSS:");
    const auto begin = std::chrono::steady_clock::now();
    run();
    Measure measure{std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                    Kilobytes("VmHWM:") - start};
    const ssize_t written = write(pipe_ends[1], &measure, sizeof measure);
    _exit(written == sizeof measure ? 0 : 1);
  }
  close(pipe_ends[1]);
  Measure measure;
  if (read(pipe_ends[0], &measure, sizeof measure) != sizeof measure) measure = {};
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  return measure;
}

void OpenCopy(Dorvane& store, const std::string& path) {
  ManageDb front(store);
  std::vector<CString> args = {path.c_str(), "1"};
  front.ExeOrders(SO_CreateUserDb, &args);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int scale = argc > 1 && !quick ? std::max(1, std::atoi(argv[1])) : 1;
  std::string pattern = (fs::temp_directory_path() / "bench_bulk_XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const std::string blank = (folder / "template.db").string();
  {
    Dorvane store;
    ManageDb front(store);
    std::vector<CString> args = {blank.c_str(), "0"};
    if (!front.ExeOrders(SO_CreateUserDb, &args)) {
      std::fprintf(stderr, "cannot create %s\n", blank.c_str());
      return 1;
    }
  }
  const std::vector<Table> tables = Company(scale, quick ? 100 : 1);
  std::vector<RowList> lists;
  lists.reserve(tables.size());
  for (const Table& table : tables) lists.emplace_back(table.rows);

  // Through the store.
  fs::copy_file(blank, folder / "engine.db");
  Dorvane engine;
  std::printf("login-time bulk write, scale %d\n", scale);
  std::fflush(stdout);
  const Measure through_store = Measured(
      [&] {
        OpenCopy(engine, (folder / "engine.db").string());
        engine.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM sqlite_master");
      },
                                         [&] {
    for (size_t i = 0; i < tables.size(); ++i) {
      const auto begin = std::chrono::steady_clock::now();
      engine.ExeMoreData(tables[i].order, lists[i].get());
      std::printf("  %-14s %7zu rows  %8.3f s  (result %d)\n", tables[i].name,
                  tables[i].rows.size(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                  engine.LastMoreDataResult());
    }
    std::fflush(stdout);
  });

  // The next login: the same lists again after the login reset, on a file
  // that holds the first login (mostly updates of unchanged rows). Reported
  // alone, outside the comparison.
  fs::copy_file(blank, folder / "second.db");
  Dorvane second;
  const Measure next_login = Measured(
      [&] {
        OpenCopy(second, (folder / "second.db").string());
        for (size_t i = 0; i < tables.size(); ++i) second.ExeMoreData(tables[i].order, lists[i].get());
      },
      [&] {
        std::vector<CString> reset = {"1"};
        ManageDb(second).ExeOrders(SO_UpdataAllState, &reset);
        for (size_t i = 0; i < tables.size(); ++i) {
          const auto begin = std::chrono::steady_clock::now();
          second.ExeMoreData(tables[i].order, lists[i].get());
          std::printf("  again %-14s %8.3f s\n", tables[i].name,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        std::fflush(stdout);
      });

  // Directly, one transaction.
  fs::copy_file(blank, folder / "direct.db");
  CSqliteDb direct;
  const auto statements = DirectStatements();
  const Measure plain = Measured(
      [&] {
        direct.OpenDatebase((folder / "direct.db").string(), local_store::DatabasePassPhrase());
        direct.GetRecordCount("SELECT COUNT(*) FROM sqlite_master");  // the key derivation
      },
      [&] {
    direct.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION);
    for (size_t i = 0; i < tables.size(); ++i) {
      const auto begin = std::chrono::steady_clock::now();
      for (const Direct& statement : statements[i]) {
        sqlite3_stmt* stmt = nullptr;
        direct.ComplieSql(statement.sql, stmt);
        for (const Fields& row : tables[i].rows) {
          direct.ResetVm(stmt);
          int index = 1;
          for (int field : statement.fields) direct.BindValue(index++, row[field], stmt);
          direct.StepStmt(stmt);
        }
        direct.FinalizeStmt(stmt);
      }
      std::printf("  direct %-14s %8.3f s\n", tables[i].name,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::fflush(stdout);
    direct.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
  });

  std::printf("through the store: %8.3f s, peak +%ld KiB\n", through_store.seconds,
              through_store.peak_kb);
  std::printf("direct inserts:    %8.3f s, peak +%ld KiB\n", plain.seconds, plain.peak_kb);
  std::printf("ratio (store / direct): %.2f\n", through_store.seconds / plain.seconds);
  std::printf("second login through the store: %8.3f s, peak +%ld KiB\n", next_login.seconds,
              next_login.peak_kb);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
