// Lists and conditions that callers pass as text, parsed so that every item
// is bound (internal to the library).
//
// An id condition is what a caller puts after an id column:
//   "IN (1, 2, 3)", "NOT IN (1, 2)", "= 5", "<> 5", "!= 5", "< 5", "<= 5",
//   "> 5", ">= 5", or a bare list "1, 2, 3" (read as IN).
// A member-key list holds keys "enterprise number?person id" separated by
// commas, each key optionally in apostrophes. Anything else does not parse
// and the command refuses it (-1).
//
// Lists of any length are held in a temporary table of the connection, so
// SQLite's limit of 999 bound variables never applies.
#pragma once

#include <string>
#include <vector>

#include "sqlite_access/sqlite_db.h"

namespace local_store {

struct IdCondition {
  std::string op;  // "IN", "NOT IN", "=", "<>", "<", "<=", ">", ">="
  std::vector<long long> ids;  // one for a comparison
  bool IsList() const { return op == "IN" || op == "NOT IN"; }
};

bool ParseIdCondition(const std::string& text, IdCondition* out);

// Keys normalised to "enterprise number?decimal id".
bool ParseMemberKeys(const std::string& text, std::vector<std::string>* keys);

// The temporary tables temp.store_ids (v INTEGER) and temp.store_keys
// (k TEXT), emptied and filled for one command. The caller holds the
// store's lock, so one command's list never meets another's.
int FillIdList(CSqliteDb& db, const std::vector<long long>& ids);
int FillKeyList(CSqliteDb& db, const std::vector<std::string>& keys);

// The SQL text that follows `column` for a parsed condition: a list refers to
// temp.store_ids (filled by FillIdList), a comparison to one placeholder
// bound with the condition's id.
std::string ConditionSql(const std::string& column, const IdCondition& condition);

// "%" + text + "%" with the user's own "%", "_" and "\" escaped for
// LIKE ... ESCAPE '\'.
std::string ContainsPattern(const std::string& text);
// `text` with "%", "_" and "\" escaped.
std::string EscapeLike(const std::string& text);

}  // namespace local_store
