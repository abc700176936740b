#include "sqlite_access/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/settings.h"

namespace sqlite_access {

long long LeadingNumber(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  unsigned long long value = 0;
  const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1
                                            : static_cast<unsigned long long>(LLONG_MAX);
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value >= limit) {
      value = limit;
      while (p[1] >= '0' && p[1] <= '9') ++p;
    }
  }
  if (negative) return value == limit ? LLONG_MIN : -static_cast<long long>(value);
  return static_cast<long long>(value);
}

}  // namespace sqlite_access

namespace {

// How long a statement waits for a lock that the other program (the client
// and the updater share two files) holds before it reports SQLITE_BUSY.
constexpr unsigned kDefaultBusyTimeoutMs = 5000;

int CollectRecordRow(void* target, int columns, char** values, char** /*names*/) {
  auto* set = static_cast<RecordSet*>(target);
  RecordRow row;
  row.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) row.emplace_back(values[i] != nullptr ? values[i] : "");
  set->push_back(std::move(row));
  return 0;
}

int CollectStdRow(void* target, int columns, char** values, char** /*names*/) {
  auto* set = static_cast<StdRecordSet*>(target);
  if (set == nullptr) return 0;  // no stored set given: the rows are dropped
  std::vector<std::string> row;
  row.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) row.emplace_back(values[i] != nullptr ? values[i] : "");
  set->push_back(std::move(row));
  return 0;
}

// Every row sets the count to its first column; the last row wins.
int CollectCount(void* target, int columns, char** values, char** /*names*/) {
  auto* count = static_cast<int*>(target);
  long long value = columns > 0 ? sqlite_access::LeadingNumber(values[0]) : 0;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  *count = static_cast<int>(value);
  return 0;
}

// Makes a missing database file, empty and readable by the user alone,
// before SQLite opens it: SQLite would make it 0644 less the umask, and it
// gives the journal, WAL and shared-memory files beside a database the
// database file's own mode. True when this call made the file. Names that
// are no file (":memory:", the empty temporary name, URIs) are left alone.
bool CreatePrivateFile(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // there already, or not makeable: SQLite reports the latter
  fchmod(fd, 0600);           // the umask may have taken the owner's bits
  close(fd);
  return true;
}

}  // namespace

CSqliteDb::CSqliteDb() { SetExeSqlTipMsg(); }

CSqliteDb::~CSqliteDb() { CloseDatabase(); }

void CSqliteDb::SetExeSqlTipMsg() {
  way_prefixes_ = {"EXE_SQL_WAY_SELECT:", "EXE_SQL_WAY_INSERT:", "EXE_SQL_WAY_UPDATE:",
                   "EXE_SQL_WAY_DELETE:", "EXE_SQL_WAY_CREATE:", "EXE_SQL_WAY_BATCH:",
                   "EXE_SQL_WAY_TRANSACTION"};
}

std::string CSqliteDb::ErrorText() const {
  if (db_ == nullptr) return "database not open";
  const char* message = sqlite3_errmsg(db_);
  return message != nullptr ? message : "";
}

namespace {

// LIKE over GBK texts. SQLite's own LIKE reads its texts as UTF-8, which GBK
// bytes are not: every Chinese character then reads as one and the same
// replacement character, and "%李%" matched every Chinese name. Here a
// character is a GBK double-byte character (a lead byte 0x81-0xFE and the
// byte after it) or one byte; ASCII letters match either case; "%" matches
// any run of characters, "_" one, and the escape character (ESCAPE) makes
// the next character literal.
size_t GbkCharLength(const unsigned char* text, size_t at, size_t length) {
  return text[at] >= 0x81 && text[at] <= 0xFE && at + 1 < length ? 2 : 1;
}

bool SameGbkChar(const unsigned char* a, size_t a_length, const unsigned char* b, size_t b_length) {
  if (a_length != b_length) return false;
  if (a_length == 1) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    return lower(a[0]) == lower(b[0]);
  }
  return a[0] == b[0] && a[1] == b[1];
}

bool GbkLike(const unsigned char* pattern, size_t p_length, const unsigned char* text, size_t t_length,
             int escape) {
  size_t p = 0;
  size_t t = 0;
  size_t star_p = SIZE_MAX;  // after the last '%' met, and where its run ends now
  size_t star_t = 0;
  while (t < t_length) {
    if (p < p_length) {
      const bool escaped = escape >= 0 && pattern[p] == escape && p + 1 < p_length;
      if (!escaped && pattern[p] == '%') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      const size_t t_char = GbkCharLength(text, t, t_length);
      if (!escaped && pattern[p] == '_') {
        ++p;
        t += t_char;
        continue;
      }
      // The pattern's character; escaping works on bytes, so the second
      // byte of a double-byte character may come escaped as well.
      unsigned char unit[2] = {pattern[escaped ? p + 1 : p], 0};
      size_t unit_length = 1;
      size_t next = escaped ? p + 2 : p + 1;
      if (unit[0] >= 0x81 && unit[0] <= 0xFE && next < p_length) {
        const bool trail_escaped = escape >= 0 && pattern[next] == escape && next + 1 < p_length;
        unit[1] = pattern[trail_escaped ? next + 1 : next];
        unit_length = 2;
        next += trail_escaped ? 2 : 1;
      }
      if (SameGbkChar(unit, unit_length, text + t, t_char)) {
        p = next;
        t += t_char;
        continue;
      }
    }
    if (star_p == SIZE_MAX) return false;
    star_t += GbkCharLength(text, star_t, t_length);  // the '%' takes one character more
    p = star_p;
    t = star_t;
  }
  while (p < p_length && pattern[p] == '%') ++p;
  return p == p_length;
}

// like(pattern, text) and like(pattern, text, escape), as "text LIKE pattern [ESCAPE escape]".
void GbkLikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* pattern = sqlite3_value_text(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  if (pattern == nullptr || text == nullptr) return;  // NULL
  int escape = -1;
  if (argc == 3) {
    const auto* e = sqlite3_value_text(argv[2]);
    if (e == nullptr || sqlite3_value_bytes(argv[2]) != 1) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = e[0];
  }
  sqlite3_result_int(context, GbkLike(pattern, static_cast<size_t>(sqlite3_value_bytes(argv[0])), text,
                                      static_cast<size_t>(sqlite3_value_bytes(argv[1])), escape)
                                  ? 1
                                  : 0);
}

void UseGbkLike(sqlite3* db) {
  for (int args : {2, 3}) {
    sqlite3_create_function(db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &GbkLikeFunction,
                            nullptr, nullptr);
  }
}

}  // namespace

int CSqliteDb::OpenDatebase(const std::string& path, const std::string& key) {
  if (db_ != nullptr) CloseDatabase();
  const bool made = CreatePrivateFile(path);
  int rc = sqlite3_open(path.c_str(), &db_);
  if (rc != SQLITE_OK) {
    WriteLog(std::string(key.empty() ? "open database fail without key: "
                                     : "open database fail with key: ") + ErrorText(),
             rc);
    sqlite3_close(db_);
    db_ = nullptr;
    if (made) unlink(path.c_str());
    return rc;
  }
  sqlite3_busy_timeout(db_, static_cast<int>(platform::settings::TimeoutMs(
                                "sqlite_busy_timeout", kDefaultBusyTimeoutMs)));
  UseGbkLike(db_);
  if (key.empty()) return rc;
  rc = SetKey(key);
  if (rc != SQLITE_OK) {
    // Never leave a handle that could write the file without its key.
    sqlite3_close(db_);
    db_ = nullptr;
    if (made) unlink(path.c_str());
  }
  return rc;
}

int CSqliteDb::OpenDatabase(const std::string& path) { return OpenDatebase(path, std::string()); }

int CSqliteDb::SetKey(const std::string& key) {
  if (key.empty()) return -1;
  if (db_ == nullptr) {
    WriteLog("set key fail: database not open", SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  int rc = sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) WriteLog("set key fail: " + ErrorText(), rc);
  return rc;
}

int CSqliteDb::ReSetKey(const std::string& key) {
  if (db_ == nullptr) {
    WriteLog("reset key fail: database not open", SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  int rc = key.empty() ? sqlite3_rekey(db_, nullptr, 0)
                       : sqlite3_rekey(db_, key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) WriteLog("reset key fail: " + ErrorText(), rc);
  return rc;
}

int CSqliteDb::CloseDatabase() {
  if (db_ == nullptr) return -1;
  FinalizeKept();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) WriteLog("close database fail: " + ErrorText(), rc);
  db_ = nullptr;
  return rc;
}

void CSqliteDb::SetLogFilePath(const std::string& path) { log_path_ = path; }

void CSqliteDb::SetRecordSet(StdRecordSet* set) { stored_set_ = set; }

bool CSqliteDb::InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

int CSqliteDb::Changes() const { return db_ != nullptr ? sqlite3_changes(db_) : 0; }

// Ways 1 to 5: the text runs in a transaction of its own, or, when the caller
// already holds one open, in a savepoint, so that the caller's transaction is
// neither committed nor rolled back here. The error text is taken before the
// rollback can replace it.
int CSqliteDb::RunInTransaction(const std::string& sql, const std::string& prefix) {
  const bool nested = InTransaction();
  sqlite3_exec(db_, nested ? "savepoint exe_sql;" : "begin transaction;", nullptr, nullptr, nullptr);
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  std::string error;
  if (rc == SQLITE_OK) {
    if (nested) {
      sqlite3_exec(db_, "release exe_sql;", nullptr, nullptr, nullptr);
    } else {
      rc = sqlite3_exec(db_, "commit transaction;", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        error = ErrorText();
        sqlite3_exec(db_, "rollback transaction;", nullptr, nullptr, nullptr);
      }
    }
  } else {
    error = ErrorText();
    sqlite3_exec(db_, nested ? "rollback to exe_sql; release exe_sql;" : "rollback transaction;",
                 nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) WriteLog(prefix + error + ": " + sql, rc);
  return rc;
}

int CSqliteDb::ExeSql(const std::string& sql, const ExeSqlWay& way) {
  if (way < EXE_SQL_WAY_SELECT || way > EXE_SQL_WAY_TRANSACTION) return -1;
  if (db_ == nullptr) {
    WriteLog(way_prefixes_[way] + "database not open: " + sql, SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  int rc;
  if (way == EXE_SQL_WAY_SELECT) {
    if (stored_set_ != nullptr) stored_set_->clear();
    rc = sqlite3_exec(db_, sql.c_str(), CollectStdRow, stored_set_, nullptr);
  } else if (way == EXE_SQL_WAY_TRANSACTION) {
    rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  } else {
    return RunInTransaction(sql, way_prefixes_[way]);
  }
  if (rc != SQLITE_OK) WriteLog(way_prefixes_[way] + ErrorText() + ": " + sql, rc);
  return rc;
}

RecordSet* CSqliteDb::ExeSelSqlMultithread(const std::string& sql, int& rc) {
  auto* set = new RecordSet();
  if (db_ == nullptr) {
    rc = SQLITE_MISUSE;
    WriteLog("EXE_SQL_WAY_SELECT:database not open: " + sql, rc);
    return set;
  }
  rc = sqlite3_exec(db_, sql.c_str(), CollectRecordRow, set, nullptr);
  if (rc != SQLITE_OK) WriteLog("EXE_SQL_WAY_SELECT:" + ErrorText() + ": " + sql, rc);
  return set;
}

void CSqliteDb::FreeRecordSet(RecordSet*& set) {
  if (set == nullptr) return;
  delete set;
  set = nullptr;
}

int CSqliteDb::GetRecordCount(const std::string& sql) {
  int count = 0;
  if (db_ == nullptr) {
    WriteLog("get count fail : database not open: " + sql, SQLITE_MISUSE);
    return 0;
  }
  int rc = sqlite3_exec(db_, sql.c_str(), CollectCount, &count, nullptr);
  if (rc != SQLITE_OK) WriteLog("get count fail : " + ErrorText() + ": " + sql, rc);
  return count;
}

bool CSqliteDb::CheckTableExist(const std::string& name) {
  sqlite3_stmt* stmt = nullptr;
  if (ComplieSql("select count(*) from sqlite_master where type = 'table' and name = ?", stmt) !=
      SQLITE_OK)
    return false;
  BindValue(1, name, stmt);
  int count = StepStmt(stmt) == SQLITE_ROW ? GetIntField(0, stmt) : 0;
  FinalizeStmt(stmt);
  return count != 0;
}

int CSqliteDb::ExeSelectSqlQuick(const std::string& /*sql*/) { return -1; }

void CSqliteDb::FinalizeKept() {
  for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
  kept_.clear();
}

sqlite3_stmt* CSqliteDb::KeptStatement(const std::string& sql, int* rc) {
  // Commands whose texts are built per call would keep growing the set.
  constexpr size_t kMostKept = 512;
  const auto found = kept_.find(sql);
  if (found != kept_.end()) {
    sqlite3_reset(found->second);
    sqlite3_clear_bindings(found->second);
    *rc = SQLITE_OK;
    return found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  *rc = ComplieSql(sql, stmt);
  if (*rc != SQLITE_OK) return nullptr;
  if (kept_.size() >= kMostKept) FinalizeKept();
  kept_.emplace(sql, stmt);
  return stmt;
}

int CSqliteDb::ComplieSql(const std::string& sql, sqlite3_stmt*& stmt) {
  stmt = nullptr;
  if (db_ == nullptr) {
    WriteLog("get data error :database not open: " + sql, SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    WriteLog("get data error :" + ErrorText() + ": " + sql, rc);
    stmt = nullptr;
  }
  return rc;
}

void CSqliteDb::BindValue(const int& index, const int& value, sqlite3_stmt* stmt) {
  int rc = sqlite3_bind_int(stmt, index, value);
  if (rc != SQLITE_OK) WriteLog("bind int error :" + ErrorText(), rc);
}

void CSqliteDb::BindValue(const int& index, const long long& value, sqlite3_stmt* stmt) {
  int rc = sqlite3_bind_int64(stmt, index, value);
  if (rc != SQLITE_OK) WriteLog("bind int64 error :" + ErrorText(), rc);
}

void CSqliteDb::BindValue(const int& index, const double& value, sqlite3_stmt* stmt) {
  int rc = sqlite3_bind_double(stmt, index, value);
  if (rc != SQLITE_OK) WriteLog("bind double error :" + ErrorText(), rc);
}

void CSqliteDb::BindValue(const int& index, const std::string& text, sqlite3_stmt* stmt) {
  int rc = sqlite3_bind_text(stmt, index, text.c_str(), -1, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) WriteLog("bind double error :" + ErrorText(), rc);
}

void CSqliteDb::BindValue(const int& index, const unsigned char* data, const int& length,
                          sqlite3_stmt* stmt) {
  int rc = sqlite3_bind_blob(stmt, index, data, length, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) WriteLog("bind double error :" + ErrorText(), rc);
}

int CSqliteDb::ExeCompliedSql(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) WriteLog("exe complie error :" + ErrorText(), rc);
  return rc;
}

int CSqliteDb::GetRowData(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    WriteLog("get one row data error :" + ErrorText(), rc);
    sqlite3_finalize(stmt);
  }
  return rc;
}

int CSqliteDb::StepStmt(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) WriteLog("exe complie error :" + ErrorText(), rc);
  return rc;
}

int CSqliteDb::ResetVm(sqlite3_stmt* stmt) {
  int rc = sqlite3_reset(stmt);
  if (rc != SQLITE_OK) WriteLog("reset complie error :" + ErrorText(), rc);
  return rc;
}

int CSqliteDb::FinalizeStmt(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return -1;
  int rc = sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) WriteLog("finalize stmt error :" + ErrorText(), rc);
  return rc;
}

int CSqliteDb::GetColumnCount(sqlite3_stmt* stmt) { return sqlite3_column_count(stmt); }

int CSqliteDb::GetBindCount(sqlite3_stmt* stmt) { return sqlite3_bind_parameter_count(stmt); }

bool CSqliteDb::IsNullField(const int& column, sqlite3_stmt* stmt) {
  return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

int CSqliteDb::GetIntField(const int& column, sqlite3_stmt* stmt) {
  return sqlite3_column_int(stmt, column);
}

long long CSqliteDb::GetInt64Field(const int& column, sqlite3_stmt* stmt) {
  return sqlite3_column_int64(stmt, column);
}

double CSqliteDb::GetFloatField(const int& column, sqlite3_stmt* stmt) {
  return sqlite3_column_double(stmt, column);
}

std::string CSqliteDb::GetStringField(const int& column, sqlite3_stmt* stmt) {
  // A NULL column reads as an empty text here too.
  return GetValueField(column, stmt);
}

std::string CSqliteDb::GetValueField(const int& column, sqlite3_stmt* stmt) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

const unsigned char* CSqliteDb::GetBlobField(const int& column, sqlite3_stmt* stmt) {
  return static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
}

unsigned int CSqliteDb::GetBolobLen(const int& column, sqlite3_stmt* stmt) {
  return static_cast<unsigned int>(sqlite3_column_bytes(stmt, column));
}

int CSqliteDb::GetFieldIndex(const std::string& name, sqlite3_stmt* stmt) {
  if (name.empty() || stmt == nullptr) return -1;
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    const char* column = sqlite3_column_name(stmt, i);
    if (column != nullptr && name == column) return i;
  }
  return -1;
}

// The by-name getters give the empty value (0, empty text, null) for a name
// that no result column has.
int CSqliteDb::GetIntField(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? 0 : GetIntField(index, stmt);
}

double CSqliteDb::GetFloatField(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? 0.0 : GetFloatField(index, stmt);
}

std::string CSqliteDb::GetStringField(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? std::string() : GetStringField(index, stmt);
}

std::string CSqliteDb::GetValueField(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? std::string() : GetValueField(index, stmt);
}

const unsigned char* CSqliteDb::GetBlobField(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? nullptr : GetBlobField(index, stmt);
}

unsigned int CSqliteDb::GetBolobLen(const std::string& name, sqlite3_stmt* stmt) {
  int index = GetFieldIndex(name, stmt);
  return index < 0 ? 0u : GetBolobLen(index, stmt);
}

// Two lines per entry: the code and the local time, then the message.
int CSqliteDb::WriteLog(const std::string& message, const int& code) {
  if (log_path_.empty()) return -1;
  FILE* file = std::fopen(log_path_.c_str(), "a");
  if (file == nullptr) return -1;
  std::time_t now = std::time(nullptr);
  char when[64] = {0};
  ctime_r(&now, when);
  std::fprintf(file, "Error Code: %d   %s%s\n", code, when, message.c_str());
  std::fclose(file);
  return 0;
}
