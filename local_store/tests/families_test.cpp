// Across the families of bulk writers, settings, messages, organisation and
// groups: every value has its command, keyword statements escape the user's
// wildcards, and hostile text through every argument changes no statement.
#include "local_store/command_table.h"
#include "local_store/tests/bulk_rows.h"
#include "local_store/tests/store_fixture.h"

namespace store_test {
namespace {

using local_store::Command;
using local_store::ParamKind;
using local_store::StoreCommands;

// Numbers of the commands that take a list of rows through ExeMoreData. The table test and the
// hostile text test both walk this list, so a bulk command becomes covered by both once its number
// is added here and the count below is raised. The list is a static built at the first call, so
// the reference stays valid.
const std::vector<int>& BulkValues() {
  static const std::vector<int> values = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,
                                          10,  11,  12,  13,  14,  15,  174, 175, 199, 200,
                                          201, 202, 203, 218, 221, 222, 265, 266, 267};
  return values;
}

// Numbers of the commands that ExeOrder runs with one list of arguments. The five groups hold 1,
// 33, 49, 34 and 41 numbers, the terms of the sum checked in EveryValueHasItsCommand. A number
// added to a group must raise its term too.
const std::vector<int>& OrderValues() {
  static const std::vector<int> values = {
      // login reset
      140,
      // settings
      66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88,
      168, 169, 170, 171, 181, 182, 191, 235, 236, 244,
      // messages and history
      17, 18, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
      43, 44, 45, 46, 47, 48, 49, 50, 51, 109, 150, 151, 152, 184, 185, 228, 229, 251, 257, 258,
      259, 260, 261, 262, 263, 264,
      // organisation and companies
      52, 53, 54, 56, 57, 58, 59, 64, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 105, 107,
      141, 158, 159, 164, 224, 227, 233, 234, 243, 255, 256, 276,
      // groups and friends
      19, 20, 21, 104, 108, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 132, 133,
      134, 135, 136, 137, 138, 142, 143, 146, 149, 153, 156, 157, 160, 165, 186, 188, 197, 230,
      238, 247, 277, 280};
  return values;
}

TEST(FamiliesTableTest, EveryValueHasItsCommand) {
  for (int value : BulkValues()) {
    EXPECT_NE(nullptr, StoreCommands::FindBulk(value)) << SqlOrderName(value);
    // A bulk number must be absent from the ordinary lookup, so each of these can be reached by
    // one route.
    EXPECT_EQ(nullptr, StoreCommands::Find(value)) << SqlOrderName(value);
  }
  for (int value : OrderValues()) {
    EXPECT_NE(nullptr, StoreCommands::Find(value)) << SqlOrderName(value);
  }
  // Fixed sizes guard the lists themselves: a number lost in an edit would otherwise just shorten
  // the loops above and still pass.
  EXPECT_EQ(29u, BulkValues().size());
  EXPECT_EQ(1u + 33u + 49u + 34u + 41u, OrderValues().size());
}

// A keyword bound with Like has its "%", "_" and "\" escaped; the statement
// must name the escape character.
TEST(FamiliesTableTest, LikeParametersNameTheirEscape) {
  for (const Command& command : StoreCommands::All()) {
    for (const local_store::Statement& statement : command.statements) {
      bool like = false;
      for (const auto& param : statement.params) like |= param.kind == ParamKind::kLike;
      // Statements without a kLike parameter are passed over, so a pattern written out in the SQL
      // needs no escape clause here.
      if (!like) continue;
      size_t likes = 0;
      size_t escapes = 0;
      // Each hit is sought from one character past the last one. A statement with two keyword
      // columns gives two "LIKE ?" and must give two ESCAPE clauses; in the SQL the clause reads
      // ESCAPE '\' with one backslash.
      for (size_t at = statement.sql.find("LIKE ?"); at != std::string::npos;
           at = statement.sql.find("LIKE ?", at + 1))
        ++likes;
      for (size_t at = statement.sql.find("ESCAPE '\\'"); at != std::string::npos;
           at = statement.sql.find("ESCAPE '\\'", at + 1))
        ++escapes;
      EXPECT_EQ(likes, escapes) << SqlOrderName(command.order) << ": " << statement.sql;
    }
  }
}

class HostileTextTest : public StoreTest {};

// Runs every listed command with each hostile text in all its argument places, then checks that
// the schema still has as many objects as before.
TEST_F(HostileTextTest, EveryArgumentIsBound) {
  Dorvane store;
  OpenCopy(store, StoreFile::kPerson);
  // sqlite_master has one row for each table and index, so a dropped or an added one changes this
  // count.
  const std::string count_schema = "SELECT COUNT(*) FROM sqlite_master";
  const int objects = store.GetSqliteDb().GetRecordCount(count_schema);
  const std::vector<std::string> hostile = {
      "x'); DROP TABLE YGJBXX; --", "1; DELETE FROM LMB", "' OR '1'='1", "\xd6\xd0'\xce\xc4",
      "%_\\"};
  for (const std::string& text : hostile) {
    SCOPED_TRACE(text);
    for (int value : OrderValues()) {
      if (value == SO_SetHotKey) continue;  // takes a map of numbers
      // Built anew for each command, since ExeOrder gets a pointer to the list. The result is not
      // checked, because a command may well refuse such text as a number or a key list.
      std::vector<CString> args(20, CString(text.c_str()));
      int result = 0;
      RecordSet* rows = store.ExeOrder(static_cast<SqlOrder>(value), &args, result);
      store.GetSqliteDb().FreeRecordSet(rows);
    }
    for (int value : BulkValues()) {
      BulkRows rows;
      rows.Add(std::vector<std::string>(20, text));
      store.ExeMoreData(static_cast<SqlOrder>(value), rows.List());
    }
    // Checked after each text and not once at the end, so that the trace names the text that
    // changed the schema.
    EXPECT_EQ(objects, store.GetSqliteDb().GetRecordCount(count_schema));
  }
  // Stored as given: the chat message and the offline message of each text.
  EXPECT_EQ(2, store.GetSqliteDb().GetRecordCount(
                   "SELECT COUNT(*) FROM XXGLB WHERE XXLR = ''' OR ''1''=''1' AND XXLX = XXLR"));
}

}  // namespace
}  // namespace store_test
