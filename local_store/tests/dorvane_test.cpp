// The command table, the executor and the ExeOrders / ExeMoreData entries.
#include <atomic>
#include <set>
#include <thread>

#include "local_store/command_table.h"
#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

using local_store::Command;
using local_store::CommandKind;
using local_store::StoreCommands;

// 290 values pass the filter, which with the gaps at 195 and 252 fits a range of 0 to 291. A new
// command or a filled gap changes the totals, so they have to be updated together with the enum.
TEST(SqlOrderTest, EveryValueButTwoNamesACommand) {
  int commands = 0;
  int bulk = 0;
  for (int value = 0; value < kSqlOrderCount; ++value) {
    if (!IsSqlOrder(value)) continue;
    ++commands;
    if (SqlOrderKind(static_cast<SqlOrder>(value)) == OrderKind::kBulk) ++bulk;
  }
  EXPECT_EQ(290, commands);
  EXPECT_EQ(29, bulk);
  EXPECT_FALSE(IsSqlOrder(195));
  EXPECT_FALSE(IsSqlOrder(252));
  EXPECT_FALSE(IsSqlOrder(292));
  // These numbers are pinned on purpose: inserting a command in the middle of the enum shifts the
  // later values and fails here, even if the totals were adjusted.
  EXPECT_EQ(281, SO_UpdateSocketid);
  EXPECT_EQ(284, SO_EndOwnAsk);
  EXPECT_EQ(286, SO_CountNoticesOfId);
  EXPECT_EQ(289, SO_EndWaitingRequest);
  EXPECT_EQ(290, SO_GetReceivedTextsAt);
  EXPECT_EQ(291, SO_TakeBackSentText);
  EXPECT_STREQ("SO_GetAllIp", SqlOrderName(SO_GetAllIp));
  EXPECT_EQ(StoreFile::kSaveLogin, SqlOrderFile(SO_InsertPicInfo));
  EXPECT_EQ(StoreFile::kServerConfig, SqlOrderFile(SO_UpdateIpFD));
}

class CommandTableTest : public StoreTest {};

// Every entry belongs to an ExeOrders value, once; every statement prepares
// against a fresh file of its kind and has exactly one placeholder per bound
// value.
TEST_F(CommandTableTest, EveryStatementPreparesAgainstItsFreshSchema) {
  // One store per file kind, opened when the first command for that file turns up and then reused,
  // so the schemas are not created again for each command.
  std::map<StoreFile, std::unique_ptr<Dorvane>> stores;
  std::set<int> seen;
  for (const Command& command : StoreCommands::All()) {
    SCOPED_TRACE(SqlOrderName(command.order));
    ASSERT_TRUE(IsSqlOrder(command.order));
    EXPECT_EQ(OrderKind::kOrder, SqlOrderKind(command.order));
    EXPECT_TRUE(seen.insert(command.order).second) << "listed twice";
    // Handler and kind have to agree in both directions: a custom command without a handler fails,
    // and so does a handler on a command of another kind.
    EXPECT_EQ(command.kind == CommandKind::kCustom, command.handler != nullptr);
    const StoreFile file = SqlOrderFile(command.order);
    auto& store = stores[file];
    if (!store) {
      store = std::make_unique<Dorvane>();
      OpenCopy(*store, file);
    }
    // The argument "1" passes as a text, as a number and as a list of one item, so one argument
    // vector serves each statement whatever its conversions are.
    for (const local_store::Statement& statement : command.statements) {
      // One item per list, long enough for any argument position.
      std::vector<CString> args(32, CString("1"));
      local_store::PreparedCall call;
      ASSERT_TRUE(local_store::PrepareCall(statement, args, &call));
      // A statement that binds nothing and contains a semicolon counts as a script and is not
      // prepared here. With at least one bound value it is still checked, semicolon or not.
      if (call.values.empty() && statement.sql.find(';') != std::string::npos) continue;  // script
      sqlite3_stmt* stmt = nullptr;
      CSqliteDb& db = store->GetSqliteDb();
      ASSERT_EQ(0, db.ComplieSql(call.sql, stmt)) << call.sql;
      EXPECT_EQ(static_cast<int>(call.values.size()), db.GetBindCount(stmt)) << call.sql;
      // The handle belongs to this loop pass and has to be released before the store that compiled
      // it goes away.
      db.FinalizeStmt(stmt);
    }
  }
}

TEST(PrepareCallTest, ArgumentsAreConvertedNeverSpliced) {
  using namespace local_store;
  // Each {list} grows to one placeholder per item, so the bound values after it move: their index
  // in call.values is not the argument index.
  const Statement statement{"SELECT 1 WHERE A IN ({list}) AND B = ? AND C = ? AND D LIKE ? AND E IN ({list})",
                            {List(0), Number(1), Low32(2), Like(3), List(4)}};
  struct Case {
    std::vector<CString> args;
    bool ok;
    std::string sql;
  };
  // List items may have a sign and spaces around them. A blank list becomes NULL, which matches no
  // row, but an empty item between commas or an item that is not a number refuses the whole call.
  const Case cases[] = {
      {{"1, -2 ,3", "12abc", "4294967297", "it's", "7"}, true,
       "SELECT 1 WHERE A IN (?,?,?) AND B = ? AND C = ? AND D LIKE ? AND E IN (?)"},
      {{"", "x", "3000000000", "%", " "}, true,
       "SELECT 1 WHERE A IN (NULL) AND B = ? AND C = ? AND D LIKE ? AND E IN (NULL)"},
      {{"1) OR (1=1", "1", "1", "a", "1"}, false, ""},
      {{"1,,2", "1", "1", "a", "1"}, false, ""},
      {{"1", "1", "1", "a", "1;DROP TABLE T"}, false, ""},
      {{"1", "1", "1", "a"}, false, ""},  // argument 4 missing
  };
  for (const Case& c : cases) {
    PreparedCall call;
    ASSERT_EQ(c.ok, PrepareCall(statement, c.args, &call)) << c.args[0].GetString();
    if (c.ok) {
      EXPECT_EQ(c.sql, call.sql);
    }
  }
  PreparedCall call;
  ASSERT_TRUE(PrepareCall(statement, cases[0].args, &call));
  // Three items from the first list, one value each for the number, the low 32 bits and the LIKE
  // text, and one item from the last list: 3 + 1 + 1 + 1 + 1 = 7.
  ASSERT_EQ(7u, call.values.size());
  EXPECT_EQ(-2, call.values[1].number);
  EXPECT_EQ(12, call.values[3].number);
  EXPECT_EQ(1, call.values[4].number);  // low 32 bits of 2^32 + 1
  EXPECT_EQ(BoundValue::Type::kInt32, call.values[4].type);
  EXPECT_EQ("%it's%", call.values[5].text);
  // Both lists are blank here and bind nothing, so the plain number moves up to index 0 and the
  // 32-bit value to index 1. 3000000000 does not fit a signed int and wraps to -1294967296.
  ASSERT_TRUE(PrepareCall(statement, cases[1].args, &call));
  EXPECT_EQ(0, call.values[0].number);  // no digits
  EXPECT_EQ(static_cast<int>(3000000000u), call.values[1].number);
}

class ExeOrdersTest : public StoreTest {};

TEST_F(ExeOrdersTest, ValuesWithoutACommandRunNothing) {
  Dorvane store;
  OpenCopy(store, StoreFile::kServerConfig);
  for (int value : {195, 252, 5, 221, 300, -1}) {
    SCOPED_TRACE(value);
    // 77 is a marker: finding it unchanged after the call shows that ExeOrder left before it
    // touched the result.
    int result = 77;
    std::vector<CString> args = {"x"};
    EXPECT_EQ(nullptr, store.ExeOrder(static_cast<SqlOrder>(value), &args, result));
    EXPECT_EQ(77, result);
    // ManageDb differs from the store here: it reports false but still holds a record set, empty
    // and not null, so callers can read it without a check.
    ManageDb front(store);
    EXPECT_FALSE(front.ExeOrders(static_cast<SqlOrder>(value), &args));
    ASSERT_NE(nullptr, front.GetRecordSet());
    EXPECT_TRUE(Rows(front.GetRecordSet()).empty());
  }
  // ExeMoreData takes a plain void pointer, hence the casts. An empty row list succeeds, and so
  // does an order from the command table, even with null data.
  const std::vector<std::vector<CString*>*> no_rows;
  EXPECT_TRUE(store.ExeMoreData(SO_InsertPicInfo, const_cast<void*>(static_cast<const void*>(&no_rows))));
  EXPECT_TRUE(store.ExeMoreData(SO_GetAllIp, nullptr));
  EXPECT_EQ(Table({{"20111111001"}}), Sql(store, "SELECT BBH FROM SJPZB"));
}

TEST_F(ExeOrdersTest, StubsReportMinusOneAndWriteNothing) {
  Dorvane store;
  OpenCopy(store, StoreFile::kPerson);
  for (SqlOrder order : {SO_AddFriend, SO_AddGroup, SO_DeleteGroup, SO_Tessal, SO_SetRemrk}) {
    SCOPED_TRACE(SqlOrderName(order));
    std::vector<CString> args(12, CString("1"));
    // Starts as true so that the false expected below must have been written by Run.
    bool had_set = true;
    EXPECT_EQ(-1, Run(store, order, args, nullptr, &had_set));
    EXPECT_FALSE(had_set);
  }
  const std::vector<std::vector<CString*>*> no_rows;
  EXPECT_TRUE(store.ExeMoreData(SO_LoginWriteDI, const_cast<void*>(static_cast<const void*>(&no_rows))));
  EXPECT_EQ(0, store.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM YGHYXXB"));
  EXPECT_EQ(0, store.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM YGHYFZB"));
}

TEST_F(ExeOrdersTest, FrontKeepsTheRowsOfItsLastCommand) {
  Dorvane store;
  OpenCopy(store, StoreFile::kServerConfig);
  ManageDb front(store);
  // A query without rows: true and an empty set.
  ASSERT_TRUE(front.ExeOrders(SO_GetUpdateServerInfo, nullptr));
  ASSERT_NE(nullptr, front.GetRecordSet());
  EXPECT_TRUE(Rows(front.GetRecordSet()).empty());
  // A write: true and an empty set (a caller reading it unchecked is safe).
  std::vector<CString> version = {"20300101001"};
  ASSERT_TRUE(front.ExeOrders(SO_UpdateSucessVersion, &version));
  ASSERT_NE(nullptr, front.GetRecordSet());
  EXPECT_TRUE(Rows(front.GetRecordSet()).empty());
  ASSERT_TRUE(front.ExeOrders(SO_GetExeUpdateType, nullptr));
  EXPECT_EQ(Table({{"20300101001"}}), Rows(front.GetRecordSet()));
  // A query against a file without its table: false (1) and an empty set.
  EXPECT_FALSE(front.ExeOrders(SO_GetSearchUrl, nullptr));
  ASSERT_NE(nullptr, front.GetRecordSet());
  EXPECT_TRUE(Rows(front.GetRecordSet()).empty());
  // Called on the store directly, the command gives the raw result code that the front only shows
  // as false. The returned set then belongs to the caller, who has to free it.
  int result = 0;
  RecordSet* rows = store.ExeOrder(SO_GetSearchUrl, nullptr, result);
  EXPECT_EQ(1, result);
  store.GetSqliteDb().FreeRecordSet(rows);
  // A short argument list: nothing runs.
  std::vector<CString> none;
  EXPECT_FALSE(front.ExeOrders(SO_UpdateSucessVersion, &none));
  // The version written earlier is still there, so the refused call did not overwrite it with an
  // empty value.
  EXPECT_EQ(Table({{"20300101001"}}), Sql(store, "SELECT BBH FROM SJPZB"));
}

TEST_F(ExeOrdersTest, CommandsOnOneStoreRunWhole) {
  Dorvane store;
  OpenCopy(store, StoreFile::kSaveLogin);
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ManageDb front(store);
        // Unique as long as kEach stays below 1000: thread 3 in pass 24 uses 3024. A shared
        // account could make the final row count too small.
        const std::string account = std::to_string(t * 1000 + i);
        std::vector<CString> save = {"B", account, "", "", account, "2020-01-01 00:00:00",
                                     "1", "0", "0", "n"};
        std::vector<CString> key = {"B", account};
        // The select has to find exactly the row this thread just saved, while the other threads
        // write through the same store.
        if (!front.ExeOrders(SO_SaveLogInfo, &save) || !front.ExeOrders(SO_SelectLogInfo, &key) ||
            Rows(front.GetRecordSet()).size() != 1)
          ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kThreads * kEach, store.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM DLYGXXB"));
}

}  // namespace
}  // namespace store_test
