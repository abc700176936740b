// CSqliteDb: one keyed connection to one SQLite (SQLCipher) database file.
//
// Four ways of running SQL:
//   - ExeSql(sql, way): plain statement text by an execution way; ways 1 to 5
//     wrap the text in a transaction (a savepoint when a transaction is
//     already open), way 6 runs it bare (explicit begin/commit/rollback).
//   - ExeSelSqlMultithread(sql, rc): a query whose rows come back in a new
//     RecordSet that the caller frees with FreeRecordSet.
//   - GetRecordCount(sql): a query whose first column is a number.
//   - Prepared statements: ComplieSql, BindValue, ExeCompliedSql/GetRowData,
//     the typed getters, ResetVm, FinalizeStmt.
//
// Every failure is reported by SQLite's result code (-1 is this class's own
// code for "nothing done") and, when a log file is set, appended to it.
// Texts are passed through unchanged (GBK in this system), and LIKE compares
// them as GBK characters (a double-byte character is one character; ASCII
// letters in either case), not as the UTF-8 that SQLite's own LIKE reads.
// The class holds no lock: one object is used by one thread at a time.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "platform/text/cstring.h"

// Result rows of a query: one row per result row, one text per column in the
// statement's column order; NULL reads as an empty text.
typedef std::vector<CString> RecordRow;
typedef std::vector<RecordRow> RecordSet;

// Rows gathered by ExeSql's select way into a caller-owned list.
typedef std::vector<std::vector<std::string>> StdRecordSet;

// The execution way of ExeSql.
typedef short ExeSqlWay;
constexpr ExeSqlWay EXE_SQL_WAY_SELECT = 0;
constexpr ExeSqlWay EXE_SQL_WAY_INSERT = 1;
constexpr ExeSqlWay EXE_SQL_WAY_UPDATE = 2;
constexpr ExeSqlWay EXE_SQL_WAY_DELETE = 3;
constexpr ExeSqlWay EXE_SQL_WAY_CREATE = 4;
constexpr ExeSqlWay EXE_SQL_WAY_BATCH = 5;
constexpr ExeSqlWay EXE_SQL_WAY_TRANSACTION = 6;

class CSqliteDb {
 public:
  CSqliteDb();
  virtual ~CSqliteDb();

  CSqliteDb(const CSqliteDb&) = delete;
  CSqliteDb& operator=(const CSqliteDb&) = delete;

  // Opens (creating when missing) and, for a non-empty key, keys the file.
  // A file made here, and the journal and WAL files SQLite makes beside it,
  // are readable by the user alone (0600); a file that is there keeps its
  // mode. An object that is already open is closed first. When the key cannot be
  // set the handle is closed, so nothing can write an unencrypted file.
  // A wrong key shows only at the first statement (SQLITE_NOTADB, 26).
  int OpenDatebase(const std::string& path, const std::string& key);
  int OpenDatabase(const std::string& path);
  int SetKey(const std::string& key);
  // Re-keys the open file; an empty key removes the encryption.
  int ReSetKey(const std::string& key);
  int CloseDatabase();
  bool IsOpen() const { return db_ != nullptr; }

  void SetLogFilePath(const std::string& path);
  void SetRecordSet(StdRecordSet* set);

  int ExeSql(const std::string& sql, const ExeSqlWay& way);
  RecordSet* ExeSelSqlMultithread(const std::string& sql, int& rc);
  void FreeRecordSet(RecordSet*& set);
  int GetRecordCount(const std::string& sql);
  bool CheckTableExist(const std::string& name);
  int ExeSelectSqlQuick(const std::string& sql);

  // Prepared statements. The statement belongs to the caller until
  // FinalizeStmt (or a GetRowData that found no row, which finalizes it).
  int ComplieSql(const std::string& sql, sqlite3_stmt*& stmt);
  void BindValue(const int& index, const int& value, sqlite3_stmt* stmt);
  void BindValue(const int& index, const long long& value, sqlite3_stmt* stmt);
  void BindValue(const int& index, const double& value, sqlite3_stmt* stmt);
  void BindValue(const int& index, const std::string& text, sqlite3_stmt* stmt);
  void BindValue(const int& index, const unsigned char* data, const int& length,
                 sqlite3_stmt* stmt);
  // One step: 101 (done) is success; anything else, 100 included, is logged.
  int ExeCompliedSql(sqlite3_stmt* stmt);
  // One step: 100 (a row) is returned; anything else finalizes the statement.
  int GetRowData(sqlite3_stmt* stmt);
  // One step that logs only real failures (neither 100 nor 101).
  int StepStmt(sqlite3_stmt* stmt);
  int ResetVm(sqlite3_stmt* stmt);
  int FinalizeStmt(sqlite3_stmt* stmt);

  int GetColumnCount(sqlite3_stmt* stmt);
  int GetBindCount(sqlite3_stmt* stmt);
  bool IsNullField(const int& column, sqlite3_stmt* stmt);
  int GetIntField(const int& column, sqlite3_stmt* stmt);
  long long GetInt64Field(const int& column, sqlite3_stmt* stmt);
  double GetFloatField(const int& column, sqlite3_stmt* stmt);
  std::string GetStringField(const int& column, sqlite3_stmt* stmt);
  std::string GetValueField(const int& column, sqlite3_stmt* stmt);
  const unsigned char* GetBlobField(const int& column, sqlite3_stmt* stmt);
  unsigned int GetBolobLen(const int& column, sqlite3_stmt* stmt);

  int GetFieldIndex(const std::string& name, sqlite3_stmt* stmt);
  int GetIntField(const std::string& name, sqlite3_stmt* stmt);
  double GetFloatField(const std::string& name, sqlite3_stmt* stmt);
  std::string GetStringField(const std::string& name, sqlite3_stmt* stmt);
  std::string GetValueField(const std::string& name, sqlite3_stmt* stmt);
  const unsigned char* GetBlobField(const std::string& name, sqlite3_stmt* stmt);
  unsigned int GetBolobLen(const std::string& name, sqlite3_stmt* stmt);

  // True while a transaction is open on the connection.
  bool InTransaction() const;
  // The rows the connection's last completed INSERT, UPDATE or DELETE
  // changed (0 when no database is open).
  int Changes() const;

  // A statement prepared once and kept with the connection for reuse, reset
  // and with no bindings when handed out; null with `rc` set when it cannot
  // be prepared. The caller resets it after use and never finalizes it; the
  // kept statements are finalized when the connection closes (or when too
  // many texts have been kept). For callers that serialise their use of the
  // connection, as the store's lock does.
  sqlite3_stmt* KeptStatement(const std::string& sql, int* rc);

 private:
  void SetExeSqlTipMsg();
  int WriteLog(const std::string& message, const int& code);
  std::string ErrorText() const;
  int RunInTransaction(const std::string& sql, const std::string& prefix);

  void FinalizeKept();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> kept_;  // by SQL text; see KeptStatement
  std::array<std::string, 7> way_prefixes_;
  std::string log_path_;
  StdRecordSet* stored_set_ = nullptr;
};

namespace sqlite_access {
// Leading decimal number of a text, as the store reads numbers: optional
// blanks, an optional sign, then digits; no digits give 0. Saturates instead
// of overflowing.
long long LeadingNumber(const char* text);
}  // namespace sqlite_access
