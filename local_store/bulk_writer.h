// The two templates of the login-time bulk writers (internal to the library).
//
// A writer is a table: what it empties first, and for every row one or more
// parts, each with a test that chooses between two lists of statements
// ("update when the key exists, else insert", "this table when field 2 is 1,
// else that one"). Every row field reaches SQLite bound; each statement is
// prepared once per call and rebound per row.
//
//   Script (one batch): every test is asked before any statement of the
//     call runs (rows of one call do not see each other); then the deletes
//     and the chosen statements run in one transaction, rolled back at the
//     first failure, whose code is the result (0 on success).
//   Prepared (row by row): one transaction; per row the test is asked and
//     the chosen statements stepped; the first step that is not SQLITE_DONE
//     stops the rows. Here a test may itself write (kUpdated). Committed when the last step was SQLITE_DONE, else
//     rolled back. Result: the last step's code (101 when every row was
//     written, -1 when no row was handled).
//
// A row that lacks a field the writer reads is refused: the script writes
// nothing (-1); the prepared way stops at that row as at a failed step.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/text/cstring.h"
#include "sqlite_access/sqlite_db.h"

namespace local_store {

using BulkRow = std::vector<CString*>;
using BulkRows = std::vector<BulkRow*>;

// A row field as bound: the text unchanged, or its leading decimal number.
struct Field {
  bool number;
  int index;
};
constexpr Field F(int index) { return {false, index}; }
constexpr Field N(int index) { return {true, index}; }

struct RowStatement {
  std::string sql;
  std::vector<Field> fields;  // in placeholder order
};

enum class RowTestKind {
  kAlways,        // always the first list
  kExists,        // the probe's first column (a count) is above 0
  kFieldIs,       // the field read as a number equals `value`
  kFieldNotZero,  // the field read as a number is not 0
  // The prepared way only: the probe is an UPDATE, stepped as the test; it
  // holds when the update matched a row. Where the update has no condition
  // beyond the key, this is kExists on the same key with the update in its
  // first list, in one step instead of two.
  kUpdated,
};

struct RowTest {
  RowTestKind kind = RowTestKind::kAlways;
  RowStatement probe;
  int field = 0;
  long long value = 0;
};

inline RowTest Always() { return {}; }
inline RowTest Exists(std::string sql, std::vector<Field> fields) {
  return {RowTestKind::kExists, {std::move(sql), std::move(fields)}, 0, 0};
}
inline RowTest FieldIs(int field, long long value) {
  return {RowTestKind::kFieldIs, {}, field, value};
}
inline RowTest FieldNotZero(int field) { return {RowTestKind::kFieldNotZero, {}, field, 0}; }
inline RowTest Updated(RowStatement update) { return {RowTestKind::kUpdated, std::move(update), 0, 0}; }

struct RowPart {
  RowTest test;
  std::vector<RowStatement> then_do;  // the test holds
  std::vector<RowStatement> else_do;  // it does not
  // The prepared way only. The part leaves the store as it is when run again
  // with the fields it last wrote, so a row whose fields of this part (those
  // its test and statements read) equal those the part last wrote for the
  // same `repeat_key` fields skips it. Only for parts whose statements touch
  // no rows but those their key fields pick (an empty key: the part's last
  // write at all), and that no other part of the writer touches. Long lists
  // name one person or company in many rows.
  bool skip_repeats = false;
  std::vector<int> repeat_key = {};
};

enum class BulkWay { kScript, kPrepared };

struct BulkWriter {
  BulkWay way = BulkWay::kScript;
  std::vector<std::string> clear;  // our own DELETE statements, run first (script only)
  std::vector<RowPart> parts;
  size_t header_rows = 0;  // leading list entries that are not data
};

// Called for every row the prepared way handled, after its parts; `written`
// is false for the row whose step failed (the last one visited).
using RowVisit = std::function<void(const BulkRow& row, bool written)>;

int RunBulkWriter(CSqliteDb& db, const BulkWriter& writer, const BulkRows& rows,
                  const RowVisit& visit = {});

// Helpers for statements written as column lists.
using Columns = std::vector<std::pair<std::string, Field>>;
RowStatement InsertRow(const std::string& table, const Columns& columns);
RowStatement UpdateRow(const std::string& table, const Columns& set, const Columns& where);
RowStatement CountRows(const std::string& table, const Columns& where);

// A transaction of our own, or a savepoint when the connection already holds
// one open (the caller's transaction is neither committed nor rolled back).
// Rolled back when it goes out of scope uncommitted.
class WriteTransaction {
 public:
  explicit WriteTransaction(CSqliteDb& db) : db_(db) {}
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  int Begin();
  int Commit();  // a failed commit is rolled back and reported
  void Rollback();

 private:
  CSqliteDb& db_;
  bool open_ = false;
  bool nested_ = false;
};

// A prepared statement, finalized on scope exit.
class PreparedStatement {
 public:
  explicit PreparedStatement(CSqliteDb& db) : db_(db) {}
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  int Prepare(const std::string& sql);
  sqlite3_stmt* get() const { return stmt_; }

 private:
  CSqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace local_store
