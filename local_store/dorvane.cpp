/*
 * Runs numbered store commands on one SQLite connection. ExeOrder, ExeOrderBatch and ExeMoreData
 * look the number up in StoreCommands and take the recursive lock. The first two then go through
 * RunCommand, which sends the command to RunQuery, RunWrite or a member handler; ExeMoreData calls
 * a bulk writer or handler itself. Arguments become a PreparedCall before they are bound to a kept
 * statement. ManageDb sits on top and owns the rows of its latest command until the next one
 * replaces them.
 */
#include "local_store/dorvane.h"

#include "local_store/bulk_writer.h"
#include "local_store/command_table.h"
#include "local_store/password_protection.h"

using local_store::Command;
using local_store::CommandCall;
using local_store::CommandKind;
using local_store::Statement;
using local_store::BoundValue;
using local_store::PreparedCall;
using local_store::StoreCommands;

namespace {

void BindAll(CSqliteDb& db, const PreparedCall& call, sqlite3_stmt* stmt) {
  // SQLite numbers its parameters from 1, so the first value goes to index 1; the order of
  // call.values must match the placeholders in the SQL.
  int index = 1;
  for (const BoundValue& value : call.values) {
    switch (value.type) {
      case BoundValue::Type::kText:
        db.BindValue(index, value.text, stmt);
        break;
      case BoundValue::Type::kInt64:
        db.BindValue(index, value.number, stmt);
        break;
      case BoundValue::Type::kInt32: {
        const int number = static_cast<int>(value.number);
        db.BindValue(index, number, stmt);
        break;
      }
    }
    ++index;
  }
}

const std::vector<CString>& NoArgs() {
  // Static because RunCommand keeps a reference to the result for the whole call.
  static const std::vector<CString> empty;
  return empty;
}

}  // namespace

Dorvane::Dorvane() = default;

Dorvane::~Dorvane() = default;

CSqliteDb& Dorvane::GetSqliteDb() { return db_; }

// One query: the rows read before a failure stay in the set.
int Dorvane::RunQuery(const Statement& statement, const Args& args, RecordSet*& rows) {
  // Allocated before anything can fail, so RunCommand may dereference rows even when this method
  // returns -1 or an error code.
  if (rows == nullptr) rows = new RecordSet();
  PreparedCall call;
  if (!PrepareCall(statement, args, &call)) return -1;
  int rc = SQLITE_OK;
  sqlite3_stmt* stmt = db_.KeptStatement(call.sql, &rc);
  if (stmt == nullptr) return rc;
  BindAll(db_, call, stmt);
  const int columns = db_.GetColumnCount(stmt);
  while ((rc = db_.StepStmt(stmt)) == SQLITE_ROW) {
    RecordRow row;
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) row.emplace_back(db_.GetValueField(c, stmt));
    rows->push_back(std::move(row));
  }
  // SQLite refuses to bind to a statement that was stepped and not reset, so the next BindAll on
  // this kept statement depends on this call.
  sqlite3_reset(stmt);  // kept for the next call; a failure is logged once, above
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Statements of one write, in one transaction of their own (or in a
// savepoint when the caller holds a transaction open). Every argument is
// converted before anything runs; the first failing statement rolls the
// whole write back and its code is the result; a failed COMMIT is rolled
// back and reported.
int Dorvane::RunWrite(const std::vector<Statement>& statements, const Args& args) {
  std::vector<PreparedCall> calls(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    if (!PrepareCall(statements[i], args, &calls[i])) return -1;
  }
  // SQLite does not allow a BEGIN inside an open transaction, so a nested write uses a savepoint
  // and leaves the final commit to whoever opened the transaction.
  const bool nested = db_.InTransaction();
  int rc = db_.ExeSql(nested ? "savepoint store_write;" : "begin transaction;",
                      EXE_SQL_WAY_TRANSACTION);
  if (rc != SQLITE_OK) return rc;
  for (const PreparedCall& call : calls) {
    if (call.values.empty()) {
      rc = db_.ExeSql(call.sql, EXE_SQL_WAY_TRANSACTION);  // may hold a whole script
    } else {
      sqlite3_stmt* stmt = db_.KeptStatement(call.sql, &rc);
      if (stmt != nullptr) {
        BindAll(db_, call, stmt);
        // Rows that a write yields are dropped; stepping goes on until the statement is done or
        // fails.
        while ((rc = db_.StepStmt(stmt)) == SQLITE_ROW) {
        }
        // Completion is turned into SQLITE_OK so that the check below stops only on a real
        // failure. With SO_SetVoicePath, a failure in the third INSERT ends the loop, and the
        // rollback also brings back the rows its DELETE removed.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_reset(stmt);
      }
    }
    if (rc != SQLITE_OK) break;
  }
  if (rc == SQLITE_OK) {
    if (nested) {
      db_.ExeSql("release store_write;", EXE_SQL_WAY_TRANSACTION);
      return SQLITE_OK;
    }
    rc = db_.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
    if (rc == SQLITE_OK) return SQLITE_OK;
  }
  // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it.
  db_.ExeSql(nested ? "rollback to store_write; release store_write;" : "rollback transaction;",
             EXE_SQL_WAY_TRANSACTION);
  return rc;
}

// The caller holds lock_ and has checked that Find knows the value, because command is
// dereferenced without a test. For every order but SO_SetHotKey a non-null raw must point to an
// Args list.
int Dorvane::RunCommand(int value, const void* raw, RecordSet*& rows) {
  const Command* command = StoreCommands::Find(value);
  // The usual argument list; SO_SetHotKey's map is read by its own method.
  const Args& args = (raw != nullptr && value != SO_SetHotKey)
                         ? *static_cast<const Args*>(raw)
                         : NoArgs();
  switch (command->kind) {
    case CommandKind::kStub:
      return -1;
    case CommandKind::kWrite:
      return RunWrite(command->statements, args);
    case CommandKind::kCustom: {
      const CommandCall call{static_cast<SqlOrder>(value), raw, args};
      return (this->*(command->handler))(call, rows);
    }
    case CommandKind::kQuery: {
      const int rc = RunQuery(command->statements.front(), args, rows);
      // A negative column means that nothing is to be unsealed. Rows read before a failed step are
      // converted too, since they are still returned.
      if (command->unprotect_column >= 0) {
        const auto column = static_cast<size_t>(command->unprotect_column);
        for (RecordRow& row : *rows) {
          if (column < row.size()) {
            const CString& stored = row[column];
            row[column] = CString(local_store::UnprotectPassword(
                std::string(stored.GetString(), static_cast<size_t>(stored.GetLength()))));
          }
        }
      }
      return rc;
    }
  }
  return -1;
}

// The returned set passes to the caller, who releases it with FreeRecordSet, as ManageDb does.
RecordSet* Dorvane::ExeOrder(const SqlOrder& order, void* args, int& result) {
  const int value = static_cast<int>(order);
  if (StoreCommands::Find(value) == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  RecordSet* rows = nullptr;
  result = RunCommand(value, args, rows);
  return rows;
}

void Dorvane::ExeOrderBatch(const SqlOrder& order, std::vector<Args>& calls, std::vector<int>* results) {
  const int value = static_cast<int>(order);
  if (StoreCommands::Find(value) == nullptr || calls.empty()) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const bool nested = db_.InTransaction();
  int rc = db_.ExeSql(nested ? "savepoint store_batch;" : "begin transaction;", EXE_SQL_WAY_TRANSACTION);
  std::vector<int> codes;
  for (Args& args : calls) {
    RecordSet* rows = nullptr;
    // The batch transaction is already open here, so RunWrite works in a savepoint and a failing
    // call undoes only itself: if the second of three fails, the codes are 0, its error, 0. If the
    // batch could not be opened, no call runs and each gets that error.
    codes.push_back(rc == SQLITE_OK ? RunCommand(value, &args, rows) : rc);
    db_.FreeRecordSet(rows);
  }
  // rc holds only the outcome of opening the batch, not the codes of the calls, so the commit goes
  // ahead even when some calls failed.
  if (rc == SQLITE_OK) {
    rc = db_.ExeSql(nested ? "release store_batch;" : "commit transaction;", EXE_SQL_WAY_TRANSACTION);
    if (rc != SQLITE_OK) {
      db_.ExeSql(nested ? "rollback to store_batch; release store_batch;" : "rollback transaction;",
                 EXE_SQL_WAY_TRANSACTION);
      codes.assign(codes.size(), rc);
    }
  }
  // Codes are appended, so anything already in results stays in front of them.
  if (results != nullptr) results->insert(results->end(), codes.begin(), codes.end());
}

bool Dorvane::ExeMoreData(const SqlOrder& order, void* rows) {
  const local_store::BulkCommand* command = StoreCommands::FindBulk(static_cast<int>(order));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Leaves more_data_result_ as the previous bulk writer set it.
  if (command == nullptr || (command->handler == nullptr && command->writer == nullptr))
    return true;
  static const std::vector<std::vector<CString*>*> kNoRows;
  const auto& list = rows != nullptr
                         ? *static_cast<const std::vector<std::vector<CString*>*>*>(rows)
                         : kNoRows;
  // A declarative writer takes precedence over a member handler when a command has both.
  more_data_result_ = command->writer != nullptr
                          ? local_store::RunBulkWriter(db_, *command->writer, list)
                          : (this->*(command->handler))(list);
  return true;
}

// The value belongs to the store and not to a caller: the latest bulk writer on any thread sets
// it.
int Dorvane::LastMoreDataResult() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return more_data_result_;
}

ManageDb::ManageDb(Dorvane& store) : store_(store) {}

// Uses the store to free the rows, so the store must outlive this front.
ManageDb::~ManageDb() { store_.GetSqliteDb().FreeRecordSet(record_set_); }

bool ManageDb::ExeOrders(const SqlOrder& order, void* args) {
  // ExeOrder leaves result alone for an unknown order; starting at -1 makes that case return
  // false.
  int result = -1;
  RecordSet* rows = store_.ExeOrder(order, args, result);
  // Pointers obtained earlier from GetRecordSet may dangle from here on.
  store_.GetSqliteDb().FreeRecordSet(record_set_);
  record_set_ = rows;
  return result == 0;
}

void* ManageDb::GetRecordSet() {
  if (record_set_ != nullptr) return record_set_;
  // Callers get a writable pointer, so rows they may have added to the empty set are removed
  // first.
  no_rows_.clear();
  return &no_rows_;
}
