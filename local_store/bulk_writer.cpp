#include "local_store/bulk_writer.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace local_store {

WriteTransaction::~WriteTransaction() {
  if (open_) Rollback();
}

int WriteTransaction::Begin() {
  nested_ = db_.InTransaction();
  const int rc = db_.ExeSql(nested_ ? "savepoint bulk_write;" : "begin transaction;",
                            EXE_SQL_WAY_TRANSACTION);
  open_ = rc == SQLITE_OK;
  return rc;
}

int WriteTransaction::Commit() {
  if (!open_) return -1;
  if (nested_) {
    open_ = false;
    return db_.ExeSql("release bulk_write;", EXE_SQL_WAY_TRANSACTION);
  }
  const int rc = db_.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
  if (rc != SQLITE_OK) {
    Rollback();
    return rc;
  }
  open_ = false;
  return SQLITE_OK;
}

void WriteTransaction::Rollback() {
  if (!open_) return;
  open_ = false;
  db_.ExeSql(nested_ ? "rollback to bulk_write; release bulk_write;" : "rollback transaction;",
             EXE_SQL_WAY_TRANSACTION);
}

PreparedStatement::~PreparedStatement() {
  if (stmt_ != nullptr) db_.FinalizeStmt(stmt_);
}

int PreparedStatement::Prepare(const std::string& sql) {
  if (stmt_ != nullptr) db_.FinalizeStmt(stmt_);
  stmt_ = nullptr;
  return db_.ComplieSql(sql, stmt_);
}

namespace {

std::string Join(const Columns& columns, const char* suffix, const char* separator) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += separator;
    out += columns[i].first + suffix;
  }
  return out;
}

std::vector<Field> FieldsOf(const Columns& columns) {
  std::vector<Field> fields;
  for (const auto& column : columns) fields.push_back(column.second);
  return fields;
}

bool HasField(const BulkRow& row, int index) {
  return index >= 0 && static_cast<size_t>(index) < row.size() && row[index] != nullptr;
}

long long FieldNumber(const BulkRow& row, int index) {
  return sqlite_access::LeadingNumber(row[static_cast<size_t>(index)]->GetString());
}

// One call's prepared statements, each prepared on first use.
class StatementCache {
 public:
  explicit StatementCache(CSqliteDb& db) : db_(db) {}

  // Prepares (once), resets and binds `statement` for `row`; null with `rc`
  // set when it cannot be prepared or the row lacks a field.
  sqlite3_stmt* Bind(const RowStatement& statement, const BulkRow& row, int* rc) {
    for (const Field& field : statement.fields) {
      if (!HasField(row, field.index)) {
        *rc = -1;
        return nullptr;
      }
    }
    auto& slot = cache_[&statement];
    if (!slot) {
      slot = std::make_unique<PreparedStatement>(db_);
      *rc = slot->Prepare(statement.sql);
      if (*rc != SQLITE_OK) {
        slot.reset();
        cache_.erase(&statement);
        return nullptr;
      }
    }
    sqlite3_stmt* stmt = slot->get();
    db_.ResetVm(stmt);
    sqlite3_clear_bindings(stmt);
    int index = 1;
    for (const Field& field : statement.fields) {
      if (field.number) {
        const long long number = FieldNumber(row, field.index);
        db_.BindValue(index, number, stmt);
      } else {
        // Bound in place: the row outlives the call, and the statement is
        // reset before the next row binds.
        sqlite3_bind_text(stmt, index, row[static_cast<size_t>(field.index)]->GetString(), -1, SQLITE_STATIC);
      }
      ++index;
    }
    *rc = SQLITE_OK;
    return stmt;
  }

  // Steps a write; SQLITE_DONE (101) on success.
  int Step(const RowStatement& statement, const BulkRow& row) {
    int rc = SQLITE_OK;
    sqlite3_stmt* stmt = Bind(statement, row, &rc);
    if (stmt == nullptr) return rc;
    rc = db_.StepStmt(stmt);
    db_.ResetVm(stmt);
    return rc;
  }

  // The rows the last completed write changed.
  int Changes() const { return db_.Changes(); }

  // The probe's first column as a number; a failing probe reads as 0.
  long long Count(const RowStatement& statement, const BulkRow& row, int* rc) {
    sqlite3_stmt* stmt = Bind(statement, row, rc);
    if (stmt == nullptr) return 0;
    long long count = 0;
    if (db_.StepStmt(stmt) == SQLITE_ROW) count = db_.GetInt64Field(0, stmt);
    db_.ResetVm(stmt);
    return count;
  }

 private:
  CSqliteDb& db_;
  std::unordered_map<const RowStatement*, std::unique_ptr<PreparedStatement>> cache_;
};

// Which list of a part the row takes; -1 in `rc` when the row lacks a field.
const std::vector<RowStatement>& Choose(StatementCache& cache, const RowPart& part,
                                        const BulkRow& row, int* rc) {
  *rc = SQLITE_OK;
  bool holds = true;
  switch (part.test.kind) {
    case RowTestKind::kAlways:
      break;
    case RowTestKind::kExists: {
      int probe_rc = SQLITE_OK;
      holds = cache.Count(part.test.probe, row, &probe_rc) > 0;
      if (probe_rc == -1) *rc = -1;  // missing field; a failing probe reads as 0
      break;
    }
    case RowTestKind::kUpdated: {
      const int step = cache.Step(part.test.probe, row);
      if (step != SQLITE_DONE) {
        *rc = step;
        break;
      }
      holds = cache.Changes() > 0;  // the rows the update matched
      break;
    }
    case RowTestKind::kFieldIs:
    case RowTestKind::kFieldNotZero:
      if (!HasField(row, part.test.field)) {
        *rc = -1;
        break;
      }
      holds = part.test.kind == RowTestKind::kFieldIs
                  ? FieldNumber(row, part.test.field) == part.test.value
                  : FieldNumber(row, part.test.field) != 0;
      break;
  }
  return holds ? part.then_do : part.else_do;
}

int RunScript(CSqliteDb& db, const BulkWriter& writer, const BulkRows& rows) {
  // Its tests are all asked before the transaction: none may write.
  for (const RowPart& part : writer.parts) {
    if (part.test.kind == RowTestKind::kUpdated) return -1;
  }
  StatementCache cache(db);
  // Every test first: the rows of one call do not see each other.
  std::vector<std::pair<const BulkRow*, const std::vector<RowStatement>*>> plan;
  for (size_t i = writer.header_rows; i < rows.size(); ++i) {
    if (rows[i] == nullptr) continue;
    for (const RowPart& part : writer.parts) {
      int rc = SQLITE_OK;
      const std::vector<RowStatement>& chosen = Choose(cache, part, *rows[i], &rc);
      if (rc != SQLITE_OK) return rc;
      if (!chosen.empty()) plan.emplace_back(rows[i], &chosen);
    }
  }
  WriteTransaction transaction(db);
  int rc = transaction.Begin();
  if (rc != SQLITE_OK) return rc;
  for (const std::string& sql : writer.clear) {
    rc = db.ExeSql(sql, EXE_SQL_WAY_TRANSACTION);
    if (rc != SQLITE_OK) return rc;  // rolled back by the transaction
  }
  for (const auto& [row, statements] : plan) {
    for (const RowStatement& statement : *statements) {
      rc = cache.Step(statement, *row);
      if (rc != SQLITE_DONE) return rc;
    }
  }
  return transaction.Commit();
}

// The fields a part reads, for telling a repeated row apart.
std::vector<int> PartFields(const RowPart& part) {
  std::vector<int> fields;
  auto add = [&fields](int index) {
    for (int known : fields) {
      if (known == index) return;
    }
    fields.push_back(index);
  };
  if (part.test.kind == RowTestKind::kFieldIs || part.test.kind == RowTestKind::kFieldNotZero) {
    add(part.test.field);
  }
  for (const Field& field : part.test.probe.fields) add(field.index);
  for (const auto* list : {&part.then_do, &part.else_do}) {
    for (const RowStatement& statement : *list) {
      for (const Field& field : statement.fields) add(field.index);
    }
  }
  return fields;
}

// What a skip_repeats part last wrote per key: the texts of the fields it
// reads (each length-prefixed) by the texts of its key fields.
class RepeatFilter {
 public:
  explicit RepeatFilter(const RowPart& part) : fields_(PartFields(part)), key_fields_(part.repeat_key) {}

  // True when the part last wrote these fields for the row's key; a row
  // lacking a field is never a repeat (the part reports it).
  bool Seen(const BulkRow& row) {
    if (!Texts(row, key_fields_, &key_) || !Texts(row, fields_, &value_)) return false;
    const auto found = last_.find(key_);
    return found != last_.end() && found->second == value_;
  }
  // Notes the row last asked about as written.
  void Written() { last_[key_] = value_; }

 private:
  static bool Texts(const BulkRow& row, const std::vector<int>& fields, std::string* out) {
    out->clear();
    for (int index : fields) {
      if (!HasField(row, index)) return false;
      const CString& text = *row[static_cast<size_t>(index)];
      *out += std::to_string(text.GetLength());
      *out += ':';
      out->append(text.GetString(), static_cast<size_t>(text.GetLength()));
    }
    return true;
  }

  std::vector<int> fields_, key_fields_;
  std::string key_, value_;
  std::unordered_map<std::string, std::string> last_;
};

int RunPrepared(CSqliteDb& db, const BulkWriter& writer, const BulkRows& rows,
                const RowVisit& visit) {
  WriteTransaction transaction(db);
  int rc = transaction.Begin();
  if (rc != SQLITE_OK) return rc;
  int last = -1;
  {
    StatementCache cache(db);
    std::vector<std::unique_ptr<RepeatFilter>> repeats;
    for (const RowPart& part : writer.parts) {
      repeats.push_back(part.skip_repeats ? std::make_unique<RepeatFilter>(part) : nullptr);
    }
    bool stopped = false;
    for (size_t i = writer.header_rows; i < rows.size() && !stopped; ++i) {
      if (rows[i] == nullptr) continue;
      const BulkRow& row = *rows[i];
      for (size_t p = 0; p < writer.parts.size(); ++p) {
        const RowPart& part = writer.parts[p];
        RepeatFilter* repeat = repeats[p].get();
        if (repeat != nullptr && repeat->Seen(row)) {
          last = SQLITE_DONE;
          continue;
        }
        int choose_rc = SQLITE_OK;
        const std::vector<RowStatement>& chosen = Choose(cache, part, row, &choose_rc);
        if (choose_rc != SQLITE_OK) {
          last = choose_rc;
          break;
        }
        if (part.test.kind == RowTestKind::kUpdated) last = SQLITE_DONE;  // its update was stepped
        for (const RowStatement& statement : chosen) {
          last = cache.Step(statement, row);
          if (last != SQLITE_DONE) break;
        }
        if (last != SQLITE_DONE) break;
        if (repeat != nullptr) repeat->Written();
      }
      stopped = last != SQLITE_DONE;
      if (visit) visit(row, !stopped);
    }
  }  // statements finalized before the commit
  if (last == SQLITE_DONE) {
    rc = transaction.Commit();
    return rc == SQLITE_OK ? last : rc;
  }
  transaction.Rollback();
  return last;
}

}  // namespace

RowStatement InsertRow(const std::string& table, const Columns& columns) {
  std::string marks;
  for (size_t i = 0; i < columns.size(); ++i) marks += i == 0 ? "?" : ", ?";
  return {"INSERT INTO " + table + " (" + Join(columns, "", ", ") + ") VALUES (" + marks + ")",
          FieldsOf(columns)};
}

RowStatement UpdateRow(const std::string& table, const Columns& set, const Columns& where) {
  std::vector<Field> fields = FieldsOf(set);
  for (const Field& field : FieldsOf(where)) fields.push_back(field);
  return {"UPDATE " + table + " SET " + Join(set, " = ?", ", ") + " WHERE " +
              Join(where, " = ?", " AND "),
          fields};
}

RowStatement CountRows(const std::string& table, const Columns& where) {
  return {"SELECT COUNT(*) FROM " + table + " WHERE " + Join(where, " = ?", " AND "),
          FieldsOf(where)};
}

int RunBulkWriter(CSqliteDb& db, const BulkWriter& writer, const BulkRows& rows,
                  const RowVisit& visit) {
  return writer.way == BulkWay::kScript ? RunScript(db, writer, rows)
                                        : RunPrepared(db, writer, rows, visit);
}

}  // namespace local_store
