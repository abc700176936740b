// The store's command table (internal to the library).
//
// A command is a table entry, not a method: its statements, how each
// argument text reaches a statement parameter, and what it returns. One
// executor (Dorvane::RunQuery / Dorvane::RunWrite) prepares, binds, steps,
// commits or rolls back and fills the RecordSet for every entry. Code is
// written only for commands with real logic (a Custom entry names the
// Dorvane method that carries it out; it uses the same executor).
//
// Adding a command:
//
//   Query(SO_GetSearchUrl, "select URL, DK from URLPZB")
//   Query(SO_GetAutoLog, "select ZDDL from DLYGXXB where BOSSH = ? and YGZH = ?",
//         {Text(0), Text(1)})
//   Write(SO_UpdateLogState, "update DLYGXXB set ZXZT = ? where BOSSH = ? and YGID = ?",
//         {Number(2), Text(0), Low32(1)})
//   Write(SO_SaveServerInfo, {{"delete from SJFWQXXB", {}},
//                             {"insert into SJFWQXXB (FWQIP, FWQDK) values (?, ?)",
//                              {Text(0), Number(1)}}})          // one transaction
//   Custom(SO_GetAccountByBossh, &Dorvane::GetAccountByBossh)
//   Stub(SO_AddFriend)                                          // -1, nothing runs
//
// Parameters are bound in the order they appear in the statement. The
// statement text is our own; nothing from outside is ever spliced into it.
// A List parameter stands for the marker "{list}" in the text, which becomes
// one "?" per item (or NULL for an empty list) so that every item is bound.
//
// Adding a family: a static function of StoreCommands returning its entries
// (in a commands_<family>.cpp of its own), listed in BuildTables
// (command_table.cpp). A Custom entry's method is a private member of
// Dorvane named after the enumerator without "SO_", with the signature
// int (const Call&, RecordSet*& rows); it builds Statements and calls
// RunQuery / RunWrite. A bulk writer is a BulkCommand entry of
// StoreCommands::Bulk() whose method takes the row list. The table test
// prepares every listed statement against a fresh file of its kind.
#pragma once

#include <string>
#include <vector>

#include "local_store/dorvane.h"

namespace local_store {

// How an argument text becomes a bound value.
enum class ParamKind {
  kText,     // the text unchanged
  kNumber,   // leading decimal digits (optional sign) as a 64-bit integer; none -> 0
  kLow32,    // a 64-bit id's low 32 bits as a signed 32-bit integer
  kLike,     // "%" + text + "%" with the text's "%", "_", "\" escaped: write LIKE ? ESCAPE '\'
  kProtect,  // the text in protected form (remembered passwords)
  kList,     // comma-separated integers, each bound; any other item refuses the command
};

struct Param {
  ParamKind kind;
  int arg;  // position in the argument list
};

constexpr Param Text(int arg) { return {ParamKind::kText, arg}; }
constexpr Param Number(int arg) { return {ParamKind::kNumber, arg}; }
constexpr Param Low32(int arg) { return {ParamKind::kLow32, arg}; }
constexpr Param Like(int arg) { return {ParamKind::kLike, arg}; }
constexpr Param Protect(int arg) { return {ParamKind::kProtect, arg}; }
constexpr Param List(int arg) { return {ParamKind::kList, arg}; }

// One SQL statement and its parameters. A statement without parameters may
// hold several statements (a script); it is run as one text.
struct Statement {
  std::string sql;
  std::vector<Param> params;
};

enum class CommandKind {
  kQuery,   // one statement; rows returned (also when it fails)
  kWrite,   // statements run in one transaction; no rows
  kStub,    // runs nothing, reports -1
  kCustom,  // a Dorvane method
};

struct CommandCall;
struct BulkWriter;  // bulk_writer.h
using CommandHandler = int (Dorvane::*)(const CommandCall& call, RecordSet*& rows);
using BulkHandler = int (Dorvane::*)(const std::vector<std::vector<CString*>*>& rows);

struct Command {
  SqlOrder order;
  CommandKind kind;
  std::vector<Statement> statements;
  CommandHandler handler = nullptr;
  int unprotect_column = -1;  // a query column handed back in clear (remembered passwords)
};

struct BulkCommand {
  SqlOrder order;
  BulkHandler handler;  // null: the value does nothing (unless `writer` is set)
  const BulkWriter* writer = nullptr;  // a table-driven writer (bulk_writer.h), run in place of a handler
};

// What a Custom handler is given: the raw argument pointer (a std::map for
// SO_SetHotKey) and, for the usual list of texts, that list (empty for null).
struct CommandCall {
  SqlOrder order;
  const void* raw;
  const std::vector<CString>& args;

  bool Has(size_t count) const { return args.size() >= count; }
  std::string Arg(size_t index) const {
    return index < args.size() ? std::string(args[index].GetString(), args[index].GetLength())
                               : std::string();
  }
};

inline Command Query(SqlOrder order, std::string sql, std::vector<Param> params = {}) {
  return Command{order, CommandKind::kQuery, {Statement{std::move(sql), std::move(params)}}};
}
inline Command Write(SqlOrder order, std::string sql, std::vector<Param> params = {}) {
  return Command{order, CommandKind::kWrite, {Statement{std::move(sql), std::move(params)}}};
}
inline Command Write(SqlOrder order, std::vector<Statement> statements) {
  return Command{order, CommandKind::kWrite, std::move(statements)};
}
inline Command Custom(SqlOrder order, CommandHandler handler) {
  return Command{order, CommandKind::kCustom, {}, handler};
}
inline Command Stub(SqlOrder order) { return Command{order, CommandKind::kStub, {}}; }
// A query whose column `column` holds a protected value, returned in clear.
inline Command UnprotectColumn(Command command, int column) {
  command.unprotect_column = column;
  return command;
}

// The command families, one function per family (a friend of Dorvane, so
// that Custom entries can name its private methods).
struct StoreCommands {
  static std::vector<Command> Stubs();   // values that do nothing (-1)
  static std::vector<Command> Files();   // opening and creating the files
  static std::vector<Command> Config();  // saved logins, servers, update state, modules
  static std::vector<Command> Partners();   // business partners, suppliers, customers
  static std::vector<Command> Employees();  // persons, their lookups and searches
  static std::vector<BulkCommand> Bulk();
  // store2 families: bulk writers, settings, messages, organisation, groups.
  static std::vector<BulkCommand> BulkWriters();  // the login-time bulk writers
  static std::vector<Command> LoginReset();       // SO_UpdataAllState
  static std::vector<Command> Settings();         // the signed-in user's settings
  static std::vector<Command> Messages();         // message log and chat history
  static std::vector<Command> Organisation();     // departments and companies
  static std::vector<Command> Groups();           // groups, members and friends

  // The entry of a value, or null (no command yet, or a bulk value).
  static const Command* Find(int value);
  static const BulkCommand* FindBulk(int value);
  // Every entry, for tests that prepare each statement.
  static const std::vector<Command>& All();
};


// A value ready to bind, and a statement after its arguments were converted
// and its lists expanded.
struct BoundValue {
  enum class Type { kText, kInt64, kInt32 } type;
  std::string text;
  long long number = 0;
};

struct PreparedCall {
  std::string sql;
  std::vector<BoundValue> values;  // in placeholder order
};

// Converts every parameter of `statement` from `args`; false when an
// argument is missing or refused (then nothing of the command may run).
bool PrepareCall(const Statement& statement, const std::vector<CString>& args, PreparedCall* out);

}  // namespace local_store
