// SqlOrder: the numbered commands of the local data store.
#pragma once

// The database file a command works on.
enum class StoreFile { kPerson, kSaveLogin, kServerConfig, kBossConfig, kOfficeLv };

// How a command is run: ExeOrders commands through ManageDb, bulk writers
// through Dorvane::ExeMoreData.
enum class OrderKind { kOrder, kBulk };

enum SqlOrder : int {
#define SQL_ORDER(value, name, file, kind) name = value,
#include "local_store/sql_orders.inc"
#undef SQL_ORDER
};

constexpr int kSqlOrderCount = 292;  // values 0 to 291

// True for the values that name a command (every value but 195 and 252).
bool IsSqlOrder(int value);
// The file and kind of a value that names a command.
StoreFile SqlOrderFile(SqlOrder order);
OrderKind SqlOrderKind(SqlOrder order);
// The enumerator's text ("SO_GetAllIp"); "" for a value without a command.
const char* SqlOrderName(int value);
