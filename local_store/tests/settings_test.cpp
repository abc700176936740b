// Settings of the signed-in user on a real keyed per-user database.
#include <map>

#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Each test starts from a fresh copy of the per-user database, so the defaults checked first still
// hold for every other test here, whatever the tests before it wrote.
class SettingsTest : public PersonStoreTest {};

TEST_F(SettingsTest, FreshFileHoldsTheDefaults) {
  const Table settings = Query(SO_GetSysSetInfo);
  // Stops the test on a wrong row count, because the loop below uses the row index to read the
  // expected values.
  ASSERT_EQ(13u, settings.size());
  // Entry i belongs to setting i + 1, so the "5" at index 10 is the default of setting 11, and
  // settings 8 and 10 start as empty text.
  const std::vector<std::string> values = {"1", "0", "1", "0", "0", "0", "0",
                                           "",  "0", "",  "5", "0", "0"};
  for (size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(std::to_string(i + 1), settings[i][0]);
    EXPECT_EQ(values[i], settings[i][2]) << i;
  }
  EXPECT_EQ(Table({{"82"}, {"66"}, {"0"}}), Query(SO_GetHotKeySet));
  EXPECT_EQ(Table({{""}}), Query(SO_GetChatFont));
  EXPECT_EQ(Table({{"8", ""}}), Query(SO_GetUserPower));
  EXPECT_TRUE(Query(SO_GetVoicePath).empty());
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetMaxReplyId));
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetCutType));
}

TEST_F(SettingsTest, EachSettingWriterWritesItsOwnRow) {
  // Each command is paired with the id of the row it must change. Two commands share row 9, and
  // rows 8 and 10 have no writer in this list.
  const std::vector<std::pair<SqlOrder, int>> writers = {
      {SO_CloseMainPlane, 1},    {SO_SendMsgHotKey, 2},  {SO_NoMouseMoveTime, 3},
      {SO_NoMouseChangeState, 4}, {SO_LeaveAutoReply, 5}, {SO_BusyAutoReply, 6},
      {SO_SysFaceTypeSet, 7},    {SO_AutoLogin, 9},      {SO_SaveAutoFlg, 9},
      {SO_MsgBoxShowTimeSet, 11}, {SO_SaveCutType, 12},  {SO_SavePromptWay, 13}};
  for (const auto& [order, setting] : writers) {
    SCOPED_TRACE(SqlOrderName(order));
    // The command's name makes the value unique, so on row 9 the second writer must really replace
    // the first one's text. The quote checks that a value reaches the row as data and does not
    // break the statement.
    const std::string value = std::string("v'") + SqlOrderName(order);
    ASSERT_EQ(0, Run(store_, order, {value.c_str()}));
    const Table rows = Query(SO_GetSysSetInfo);
    for (const auto& row : rows) {
      // Column 0 holds the setting's id, so the row is found by id and not by its position in the
      // result.
      if (row[0] == std::to_string(setting)) {
        EXPECT_EQ(value, row[2]);
      }
    }
    EXPECT_EQ(-1, Run(store_, order, {}));  // short list: nothing runs
  }
  // SO_GetCutType reads the same value that row 12 holds. The refused call without arguments and
  // the later write to row 13 have left it alone.
  EXPECT_EQ(Table({{"v'SO_SaveCutType"}}), Query(SO_GetCutType));

  // The two commands fill different columns of one row, which SO_GetUserPower reads together. A
  // fresh file has "8" and empty text there.
  ASSERT_EQ(0, Run(store_, SO_UserSysInfoSet, {"12"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateChatFont, {"font 'Song' 12"}));
  EXPECT_EQ(Table({{"12", "font 'Song' 12"}}), Query(SO_GetUserPower));
}

TEST_F(SettingsTest, HotKeysTakeAMap) {
  // The map goes from key index to key code. Index 0 changes from 82 to 70 and index 2 from 0 to
  // 13, while index 1 is missing from the map and keeps 66.
  std::map<int, int> keys = {{0, 70}, {2, 13}, {9, 1}};  // 9 has no row
  int result = -100;
  // Called directly because this command takes a pointer to a map, while the Run helper passes a
  // vector of CString.
  RecordSet* rows = store_.ExeOrder(SO_SetHotKey, &keys, result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(nullptr, rows);
  EXPECT_EQ(Table({{"70"}, {"66"}, {"13"}}), Query(SO_GetHotKeySet));
  std::map<int, int> none;
  store_.ExeOrder(SO_SetHotKey, &none, result);
  EXPECT_EQ(0, result);
  EXPECT_EQ(Table({{"70"}, {"66"}, {"13"}}), Query(SO_GetHotKeySet));
}

TEST_F(SettingsTest, RepliesAreAddedRenumberedAndRemoved) {
  ASSERT_EQ(0, Run(store_, SO_AddReply, {"3", "back at 5 o'clock"}));
  EXPECT_EQ(Table({{"back at 5 o'clock"}}), Query(SO_SetReplyEdit, {"3"}));
  // Changes only the text; the reply keeps id 3, so the highest id is still 3 on the next line.
  ASSERT_EQ(0, Run(store_, SO_RewriteReply, {"3", "later"}));
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetMaxReplyId));
  // An id in use is refused and its text is not replaced, which is why reply 3 still reads "later"
  // further down.
  EXPECT_NE(0, Run(store_, SO_AddReply, {"3", "taken"}));

  // Leaves replies 1 and 3, and the renumbering below closes that gap.
  ASSERT_EQ(0, Run(store_, SO_DeleteReply, {"2"}));
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetBehindReplyId, {"1"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateReplyId, {"3"}));  // 3 becomes 2
  EXPECT_EQ(Table({{"later", "2"}}), Table({Query(SO_GetStateReplyInfo)[1]}));
  // The command lowers an id by one, so 2 would have to become 1, which another reply holds. 19 is
  // SQLite's constraint error, and the rows read next show that reply 2 stayed as it was.
  EXPECT_EQ(19, Run(store_, SO_UpdateReplyId, {"2"}));  // 1 is taken
  const Table replies = Query(SO_GetSysReply);
  ASSERT_EQ(2u, replies.size());
  EXPECT_EQ((std::vector<std::string>{"2", "later"}), replies[1]);

  ASSERT_EQ(0, Run(store_, SO_DeleteReply, {"1"}));
  ASSERT_EQ(0, Run(store_, SO_DeleteReply, {"2"}));
  // With no replies left the query still gives one row, and its value reads as empty text, not
  // "0". Code that computes the next id from it has to handle that case.
  EXPECT_EQ(Table({{""}}), Query(SO_GetMaxReplyId));
}

TEST_F(SettingsTest, SoundsAreReplacedAsAWhole) {
  // Builds the 18 arguments of SO_SetVoicePath: six pairs of id and path, then the six states
  // together. For prefix "a" the list begins with "1" and "a\sound\0's.wav", and the states run 1,
  // 0, 1, 0, 1, 0.
  auto sounds = [](const std::string& prefix) {
    std::vector<CString> args;
    for (int k = 0; k < 6; ++k) {
      args.emplace_back(std::to_string(k + 1));
      args.emplace_back((prefix + "\\sound\\" + std::to_string(k) + "'s.wav").c_str());
    }
    for (int k = 0; k < 6; ++k) args.emplace_back(k % 2 == 0 ? "1" : "0");
    return args;
  };
  ASSERT_EQ(0, Run(store_, SO_SetVoicePath, sounds("a")));
  // The second call uses the same six ids. Six rows holding only its own paths show that the
  // earlier set was replaced, not added to.
  ASSERT_EQ(0, Run(store_, SO_SetVoicePath, sounds("b")));
  Table rows = Query(SO_GetVoicePath);
  ASSERT_EQ(6u, rows.size());
  EXPECT_EQ(Table({{"1", "b\\sound\\0's.wav", "1"}}), Table({rows[0]}));
  // Both update commands take the new value first and the id second. Sound 2 started with state
  // "0", so the "1" read back comes from the second update.
  ASSERT_EQ(0, Run(store_, SO_UpdateVoicePath, {"c.wav", "2"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateVoicState, {"1", "2"}));
  rows = Query(SO_GetVoicePath);
  EXPECT_EQ(Table({{"2", "c.wav", "1"}}), Table({rows[1]}));
  std::vector<CString> short_list = sounds("c");
  // With 17 of the 18 arguments the call is refused before the stored sounds are touched, so six
  // rows remain.
  short_list.pop_back();
  EXPECT_EQ(-1, Run(store_, SO_SetVoicePath, short_list));
  EXPECT_EQ(6u, Query(SO_GetVoicePath).size());
}

}  // namespace
}  // namespace store_test
