/*
 * Turns condition and key text into checked values, stores lists in temporary tables and supplies
 * the matching SQL. A parsed condition goes one of two ways: a list is written by FillIdList and
 * read back through the subselect from ConditionSql, while a comparison leaves one placeholder for
 * its single id. Both fill functions share FillList, which replaces the former rows inside a
 * transaction. The table must therefore be filled before the statement that reads it runs, on the
 * same connection.
 */
#include "local_store/bound_list.h"

#include <cctype>

#include "local_store/bulk_writer.h"

namespace local_store {

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An optional sign and at least one digit, nothing else.
bool ParseInteger(const std::string& text, long long* value) {
  const std::string item = Trim(text);
  const size_t sign = (!item.empty() && (item[0] == '-' || item[0] == '+')) ? 1 : 0;
  // A lone sign has no digits and is refused. Up to 18 digits fit a long long whatever they are,
  // while 19 may not, so longer items are refused before conversion.
  if (item.size() == sign || item.size() - sign > 18) return false;
  for (size_t i = sign; i < item.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(item[i]))) return false;
  }
  *value = sqlite_access::LeadingNumber(item.c_str());
  return true;
}

// Appends to `ids` without clearing it. An empty item fails, so "1,,2" and "1," are both refused;
// the items before the bad one stay in `ids`, which means something only when the result is true.
bool ParseIntegerItems(const std::string& text, std::vector<long long>* ids) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    long long value = 0;
    if (!ParseInteger(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start),
                      &value))
      return false;
    ids->push_back(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// `word` must be given in capitals, since only `text` is converted. The character after the word
// may not be a letter or digit: "in(1)" matches IN, "INNER" does not.
bool StartsWithWord(const std::string& text, const std::string& word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

// Returns SQLITE_OK once committed, otherwise the code of the step that failed. The early returns
// after Begin leave the rollback to the transaction's destructor, which also undoes the delete:
// the table then holds the previous list again, so the caller must not go on to query it.
int FillList(CSqliteDb& db, const char* create, const char* clear, const char* insert,
             size_t count, const std::function<void(sqlite3_stmt*, size_t)>& bind) {
  int rc = db.ExeSql(create, EXE_SQL_WAY_TRANSACTION);
  if (rc != SQLITE_OK) return rc;
  WriteTransaction transaction(db);
  rc = transaction.Begin();
  if (rc != SQLITE_OK) return rc;
  rc = db.ExeSql(clear, EXE_SQL_WAY_TRANSACTION);
  if (rc != SQLITE_OK) return rc;
  PreparedStatement statement(db);
  rc = statement.Prepare(insert);
  if (rc != SQLITE_OK) return rc;
  for (size_t i = 0; i < count; ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the bind.
    db.ResetVm(statement.get());
    bind(statement.get(), i);
    rc = db.StepStmt(statement.get());
    if (rc != SQLITE_DONE) return rc;
  }
  return transaction.Commit();
}

}  // namespace

// `out` can be partly filled when the result is false: "IN (1, x)" leaves op "IN" and the id 1.
// "IN ()" is refused too, because its one item is empty.
bool ParseIdCondition(const std::string& text, IdCondition* out) {
  out->op.clear();
  out->ids.clear();
  std::string rest = Trim(text);
  if (rest.empty()) return false;
  bool list = false;
  if (StartsWithWord(rest, "NOT")) {
    rest = Trim(rest.substr(3));
    if (!StartsWithWord(rest, "IN")) return false;
    out->op = "NOT IN";
    rest = Trim(rest.substr(2));
    list = true;
  } else if (StartsWithWord(rest, "IN")) {
    out->op = "IN";
    rest = Trim(rest.substr(2));
    list = true;
  }
  if (list) {
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
    return ParseIntegerItems(rest.substr(1, rest.size() - 2), &out->ids);
  }
  // Two-character operators come first: if "<" were tried before "<=", "<= 5" would leave "= 5",
  // which is no integer.
  static const char* const kOperators[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
  for (const char* op : kOperators) {
    const std::string sign(op);
    if (rest.compare(0, sign.size(), sign) == 0) {
      long long value = 0;
      if (!ParseInteger(rest.substr(sign.size()), &value)) return false;
      out->op = sign == "!=" ? "<>" : sign;
      out->ids.push_back(value);
      return true;
    }
  }
  out->op = "IN";  // a bare list
  return ParseIntegerItems(rest, &out->ids);
}

bool ParseMemberKeys(const std::string& text, std::vector<std::string>* keys) {
  keys->clear();
  if (Trim(text).empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    std::string key = Trim(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (key.size() >= 2 && key.front() == '\'' && key.back() == '\'')
      key = key.substr(1, key.size() - 2);
    // The last question mark separates the id, so earlier ones belong to the part before it. That
    // part may not be empty.
    const size_t mark = key.rfind('?');
    if (mark == std::string::npos || mark == 0) return false;
    const std::string boss = key.substr(0, mark);
    if (boss.find('\'') != std::string::npos) return false;
    long long id = 0;
    const std::string digits = key.substr(mark + 1);
    // Blanks next to the id are refused here, although ParseInteger would accept them. The id is
    // written back from its number, so "'12?007'" becomes "12?7" and compares equal to a key
    // stored in that form.
    if (digits.empty() || digits != Trim(digits) || !ParseInteger(digits, &id)) return false;
    keys->push_back(boss + "?" + std::to_string(id));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Duplicates are stored as they come, which does not change an IN test. An empty vector leaves an
// empty table: IN then matches no row and NOT IN matches all.
int FillIdList(CSqliteDb& db, const std::vector<long long>& ids) {
  return FillList(db, "CREATE TEMP TABLE IF NOT EXISTS store_ids (v INTEGER);",
                  "DELETE FROM temp.store_ids;", "INSERT INTO temp.store_ids (v) VALUES (?)",
                  ids.size(), [&](sqlite3_stmt* stmt, size_t i) {
                    db.BindValue(1, ids[i], stmt);
                  });
}

int FillKeyList(CSqliteDb& db, const std::vector<std::string>& keys) {
  return FillList(db, "CREATE TEMP TABLE IF NOT EXISTS store_keys (k TEXT);",
                  "DELETE FROM temp.store_keys;", "INSERT INTO temp.store_keys (k) VALUES (?)",
                  keys.size(), [&](sqlite3_stmt* stmt, size_t i) {
                    db.BindValue(1, keys[i], stmt);
                  });
}

// `column` enters the SQL as it is, so it must be a column name written in code. With column "id",
// "!= 5" gives "id <> ?" and a list gives "id IN (SELECT v FROM temp.store_ids)".
std::string ConditionSql(const std::string& column, const IdCondition& condition) {
  if (condition.IsList()) return column + " " + condition.op + " (SELECT v FROM temp.store_ids)";
  return column + " " + condition.op + " ?";
}

// The backslash is escaped as well, or one in the text would act on the character after it.
// "50%_a" becomes "50\%\_a". SQLite has no default escape character, so the statement needs the
// ESCAPE clause.
std::string EscapeLike(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string ContainsPattern(const std::string& text) { return "%" + EscapeLike(text) + "%"; }

}  // namespace local_store
