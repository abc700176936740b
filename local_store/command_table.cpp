/*
 * Looks up numeric order values and prepares their statements for execution. One table, generated
 * from the order list, says which values exist and their file, kind and name; a second, built from
 * the command families, maps a value to its command or bulk command and checks each entry against
 * the first. Both are built on first use and stay unchanged afterwards. PrepareCall then turns a
 * statement and its text arguments into final SQL and typed values in binding order.
 */
#include "local_store/command_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "local_store/password_protection.h"

namespace {

struct OrderInfo {
  // Stays false for values in the range that the order list does not name, which tells these gaps
  // from real orders.
  bool exists = false;
  StoreFile file = StoreFile::kPerson;
  OrderKind kind = OrderKind::kOrder;
  const char* name = "";
};

const std::array<OrderInfo, kSqlOrderCount>& Orders() {
  static const std::array<OrderInfo, kSqlOrderCount> orders = [] {
    std::array<OrderInfo, kSqlOrderCount> table{};
    using enum StoreFile;
    using enum OrderKind;
// Each list entry fills the slot at its own value, so values must lie in 0 to kSqlOrderCount - 1.
// The two using declarations above let the list write bare enumerator names.
#define SQL_ORDER(value, name, file, kind) table[value] = OrderInfo{true, file, kind, #name};
#include "local_store/sql_orders.inc"
#undef SQL_ORDER
    return table;
  }();
  return orders;
}

}  // namespace

bool IsSqlOrder(int value) {
  return value >= 0 && value < kSqlOrderCount && Orders()[value].exists;
}

// The order indexes the table unchecked, here and in SqlOrderKind: a number from outside has to
// pass IsSqlOrder first. A gap would read as the defaults, kPerson and kOrder.
StoreFile SqlOrderFile(SqlOrder order) { return Orders()[order].file; }

OrderKind SqlOrderKind(SqlOrder order) { return Orders()[order].kind; }

const char* SqlOrderName(int value) { return IsSqlOrder(value) ? Orders()[value].name : ""; }

namespace local_store {

namespace {

// The arrays point into the vectors beside them, so the vectors must not grow or be copied once
// the pointers are taken. Moving the whole struct keeps the pointers valid, because a moved vector
// hands over its storage.
struct Tables {
  std::vector<Command> commands;
  std::array<const Command*, kSqlOrderCount> by_value{};
  std::vector<BulkCommand> bulk;
  std::array<const BulkCommand*, kSqlOrderCount> bulk_by_value{};
};

// Each family adds its entries here; a value may have one entry only, and
// only in the table of its kind.
const Tables& BuildTables() {
  static const Tables tables = [] {
    Tables t;
    for (auto family : {StoreCommands::Stubs, StoreCommands::Files, StoreCommands::Config,
                        StoreCommands::Partners, StoreCommands::Employees,
                        StoreCommands::LoginReset, StoreCommands::Settings, StoreCommands::Messages,
                        StoreCommands::Organisation, StoreCommands::Groups}) {
      for (Command& command : family()) t.commands.push_back(std::move(command));
    }
    t.bulk = StoreCommands::Bulk();
    for (BulkCommand& command : StoreCommands::BulkWriters()) t.bulk.push_back(command);
    // Indexing waits until both vectors are complete, since a later push_back could move the
    // elements. For a repeated value the first entry wins; a repeat, or an entry of the wrong
    // kind, stays in the vector but cannot be found by value.
    for (const Command& command : t.commands) {
      if (IsSqlOrder(command.order) && SqlOrderKind(command.order) == OrderKind::kOrder &&
          t.by_value[command.order] == nullptr)
        t.by_value[command.order] = &command;
    }
    for (const BulkCommand& command : t.bulk) {
      if (IsSqlOrder(command.order) && SqlOrderKind(command.order) == OrderKind::kBulk &&
          t.bulk_by_value[command.order] == nullptr)
        t.bulk_by_value[command.order] = &command;
    }
    return t;
  }();
  return tables;
}

}  // namespace

// Null means out of range, a gap, or a value without an ordinary command, which includes bulk
// orders; those are found through FindBulk.
const Command* StoreCommands::Find(int value) {
  if (value < 0 || value >= kSqlOrderCount) return nullptr;
  return BuildTables().by_value[value];
}

const BulkCommand* StoreCommands::FindBulk(int value) {
  if (value < 0 || value >= kSqlOrderCount) return nullptr;
  return BuildTables().bulk_by_value[value];
}

const std::vector<Command>& StoreCommands::All() { return BuildTables().commands; }

// Commands kept for their value that do nothing and report -1.
std::vector<Command> StoreCommands::Stubs() {
  return {Stub(SO_AddFriend), Stub(SO_AddGroup), Stub(SO_DeleteGroup), Stub(SO_Tessal),
          Stub(SO_SetRemrk)};
}

// The login-time bulk writers. An entry without a handler does nothing.
std::vector<BulkCommand> StoreCommands::Bulk() { return {{SO_LoginWriteDI, nullptr}}; }

// Argument conversion of the executor.
namespace {

// The caller checks `index` first. Copying by length keeps zero bytes inside a text argument.
std::string ArgText(const std::vector<CString>& args, int index) {
  const CString& arg = args[static_cast<size_t>(index)];
  return std::string(arg.GetString(), static_cast<size_t>(arg.GetLength()));
}

// Splits a comma-separated list of integers (blanks around items allowed);
// a blank text is an empty list; false for any other item.
bool ParseIntegerList(const std::string& text, std::vector<long long>* items) {
  items->clear();
  if (text.find_first_not_of(" \t") == std::string::npos) return true;
  size_t start = 0;
  while (true) {
    // Capping at the text size makes the end act as a final comma. In "1," the last item starts at
    // the end, is empty and is refused.
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const size_t first = item.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const size_t last = item.find_last_not_of(" \t");
    const std::string number = item.substr(first, last - first + 1);
    const size_t sign = (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (sign == number.size()) return false;
    for (size_t i = sign; i < number.size(); ++i) {
      if (number[i] < '0' || number[i] > '9') return false;
    }
    items->push_back(sqlite_access::LeadingNumber(number.c_str()));
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

}  // namespace

// Converts every parameter of `statement`; false when an argument is missing
// or refused (nothing of the command may run then).
bool PrepareCall(const Statement& statement, const std::vector<CString>& args, PreparedCall* out) {
  // Values are appended in parameter order, so `params` must follow the order of the placeholders
  // in the SQL. `out` may be partly filled when the result is false.
  out->sql.clear();
  out->values.clear();
  size_t cursor = 0;  // where the next "{list}" marker is looked for
  for (const Param& param : statement.params) {
    if (param.arg < 0 || static_cast<size_t>(param.arg) >= args.size()) return false;
    const std::string text = ArgText(args, param.arg);
    switch (param.kind) {
      case ParamKind::kText:
        out->values.push_back({BoundValue::Type::kText, text});
        break;
      case ParamKind::kNumber:
        out->values.push_back(
            {BoundValue::Type::kInt64, {}, sqlite_access::LeadingNumber(text.c_str())});
        break;
      // Keeps the low 32 bits and reads them as signed: 4294967297 becomes 1 and 4294967295
      // becomes -1.
      case ParamKind::kLow32: {
        const auto id = static_cast<std::uint64_t>(sqlite_access::LeadingNumber(text.c_str()));
        out->values.push_back({BoundValue::Type::kInt32, {},
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(id))});
        break;
      }
      // "5%" becomes "%5\%%", which finds the literal text only if the statement names the
      // backslash in its ESCAPE clause.
      case ParamKind::kLike: {  // the user's own wildcards match literally
        std::string pattern = "%";
        for (char c : text) {
          if (c == '%' || c == '_' || c == '\\') pattern += '\\';
          pattern += c;
        }
        out->values.push_back({BoundValue::Type::kText, pattern + "%"});
        break;
      }
      case ParamKind::kProtect: {
        std::string stored;
        if (!local_store::ProtectPassword(text, &stored)) return false;
        out->values.push_back({BoundValue::Type::kText, stored});
        break;
      }
      case ParamKind::kList: {
        std::vector<long long> items;
        if (!ParseIntegerList(text, &items)) return false;
        // Searching from the cursor gives each list parameter the next marker in the SQL. "a = ?
        // AND b IN ({list})" with "5" and "1, 2" becomes "a = ? AND b IN (?,?)" with the values 5,
        // 1, 2. Each item takes a bound variable, so SQLite's variable limit applies to these
        // lists.
        const size_t marker = statement.sql.find("{list}", cursor);
        if (marker == std::string::npos) return false;
        std::string placeholders;
        for (size_t i = 0; i < items.size(); ++i) placeholders += i == 0 ? "?" : ",?";
        // With NULL as the only item the SQL stays valid and IN matches no row. NOT IN matches
        // none either, because comparing with NULL is never true.
        if (items.empty()) placeholders = "NULL";
        out->sql += statement.sql.substr(cursor, marker - cursor) + placeholders;
        cursor = marker + 6;
        for (long long item : items) out->values.push_back({BoundValue::Type::kInt64, {}, item});
        break;
      }
    }
  }
  // Adds the text after the last marker, or the whole statement when there was no list parameter.
  out->sql += statement.sql.substr(cursor);
  return true;
}

}  // namespace local_store
