/*
 * Feeds ReplyTable texts of the form "nCount=N|" followed by numbered records "Ret1=...", and
 * compares the rows it builds. One case table drives both the CString and the std::string parser,
 * which differ when the count key is absent. Later tests call the static helpers directly and
 * check both the value read and the position left behind, since callers loop on that position.
 * Many cases rest on GBK text being walked by character, not by byte.
 */
#include "protocol/reply_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/gbk.h"

namespace {

// Held as std::string so that the texts below can be joined with + starting from a literal.
const std::string S = kFieldSeparator;
const std::string E = kRecordEnd;

using Rows = std::vector<std::vector<std::string>>;

// Copies the table into plain strings, so that rows of differing length can be compared with one
// EXPECT_EQ.
Rows RowsOf(const ReplyTable& t) {
  Rows rows;
  for (int r = 0; r < t.GetSize(); ++r) {
    std::vector<std::string> row;
    for (const CString& f : t.GetRow(r)) row.push_back(f.str());
    rows.push_back(row);
  }
  return rows;
}

// One input with the rows that both parsers must give for it; the name labels a failure through
// SCOPED_TRACE.
struct ParseCase {
  const char* name;
  std::string text;
  Rows rows;
};

std::vector<ParseCase> ParseCases() {
  // GBK characters whose bytes, read one by one, contain a separator or a
  // record end: 81 A6 | CC A1 | EA 40 and 81 A6 | CC 3F.
  const std::string fake_sep = "\x81\xA6\xCC\xA1\xEA\x40";
  // A byte search would find the record end A6 CC 3F at offset 1, cutting the first character in
  // half.
  const std::string fake_end = "\x81\xA6\xCC\x3F";
  // A '|' and the key's letters as trail bytes of GBK characters.
  const std::string fake_bar = "\xB1|\x81Ret2=";
  const std::string name = GBK("张三");
  // The count is an upper bound: parsing stops at the first record that is missing or has no end,
  // so Ret3 is not read when Ret2 is absent. A field counts once its separator has been seen,
  // which is why "b" is dropped in trailing_text_is_not_a_field, and a record without a separator
  // still gives one empty row.
  return {
      {"empty_text", "", {}},
      {"count_zero", "nCount=0|", {}},
      {"two_records", "nCount=2|Ret1=a" + S + "b" + S + E + "Ret2=c" + S + E, {{"a", "b"}, {"c"}}},
      {"count_larger_than_records", "nCount=3|Ret1=a" + S + E + "Ret2=b" + S + E, {{"a"}, {"b"}}},
      {"count_that_overflows", "nCount=99999999999999|Ret1=a" + S + E, {{"a"}}},
      {"count_smaller_than_records", "nCount=1|Ret1=a" + S + E + "Ret2=b" + S + E, {{"a"}}},
      {"negative_count", "nCount=-2|Ret1=a" + S + E, {}},
      {"count_not_a_number", "nCount=x|Ret1=a" + S + E, {}},
      {"trailing_text_is_not_a_field", "nCount=1|Ret1=a" + S + "b" + E, {{"a"}}},
      {"record_without_separator", "nCount=1|Ret1=" + E, {{}}},
      {"empty_fields", "nCount=1|Ret1=" + S + S + "x" + S + E, {{"", "", "x"}}},
      {"record_end_missing", "nCount=2|Ret1=a" + S + E + "Ret2=b" + S, {{"a"}}},
      {"no_record_end_at_all", "nCount=1|Ret1=abc", {}},
      {"record_missing_in_sequence", "nCount=3|Ret1=a" + S + E + "Ret3=c" + S + E, {{"a"}}},
      {"gbk_fields", "nCount=1|Ret1=" + name + S + "8000" + S + E, {{name, "8000"}}},
      {"separator_lookalike_inside_gbk",
       "nCount=1|Ret1=" + fake_sep + S + "x" + S + E, {{fake_sep, "x"}}},
      {"record_end_lookalike_inside_gbk",
       "nCount=2|Ret1=" + fake_end + S + E + "Ret2=y" + S + E, {{fake_end}, {"y"}}},
      {"bar_and_key_as_trail_bytes",
       "nCount=2|Ret1=" + fake_bar + S + E + "Ret2=z" + S + E, {{fake_bar}, {"z"}}},
      {"lone_lead_byte_at_end", "nCount=1|Ret1=a" + S + "\xA6", {}},
      {"count_key_later_in_text", "junk nCount=1|Ret1=a" + S + E, {}},
  };
}

TEST(ReplyTableTest, ParsesTablesOfBothForms) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    // A separate copy for each parser, because parsing strips the count prefix from the text it is
    // given.
    CString text(c.text);
    ReplyTable table;
    table.Parse(text);
    EXPECT_EQ(RowsOf(table), c.rows);

    std::string std_text = c.text;
    ReplyTable std_table;
    std_table.ParseStd(std_text);
    EXPECT_EQ(RowsOf(std_table), c.rows);
  }
}

TEST(ReplyTableTest, OnlyCStringFormReadsCountWithoutKey) {
  // The text has a number before the bar but no "nCount=". The CString form still takes 1 as the
  // count; the std form finds no rows and leaves its text untouched.
  const std::string text = "x=1|Ret1=a" + S + E;
  CString c_text(text);
  ReplyTable table;
  table.Parse(c_text);
  EXPECT_EQ(RowsOf(table), (Rows{{"a"}}));

  std::string std_text = text;
  ReplyTable std_table;
  std_table.ParseStd(std_text);
  EXPECT_EQ(std_table.GetSize(), 0);
  EXPECT_EQ(std_text, text);
}

TEST(ReplyTableTest, CountStripsPrefixFromCallersText) {
  CString empty;
  // -1 sets an empty text apart from a count of 0.
  EXPECT_EQ(ReplyTable::GetCount(empty), -1);

  CString zero("nCount=0|");
  ReplyTable table;
  table.Parse(zero);
  EXPECT_TRUE(zero.IsEmpty());

  CString text(("nCount=12|Ret1=a" + S + E).c_str());
  EXPECT_EQ(ReplyTable::GetCount(text), 12);
  EXPECT_EQ(text.str(), "Ret1=a" + S + E);

  // The key has to stand at the very start; found later it gives 0 and nothing is stripped.
  std::string later = "a nCount=3|";
  EXPECT_EQ(ReplyTable::GetCountStd(later), 0);
  EXPECT_EQ(later, "a nCount=3|");
}

TEST(ReplyTableTest, ParseAppendsUntilCleared) {
  ReplyTable table;
  CString first(("nCount=1|Ret1=a" + S + E).c_str());
  CString second(("nCount=1|Ret1=b" + S + "c" + S + E).c_str());
  // The texts are named variables because Parse changes its argument. It returns the table, so
  // calls can be chained, and the second call adds its row after the first.
  table.Parse(first).Parse(second);
  EXPECT_EQ(RowsOf(table), (Rows{{"a"}, {"b", "c"}}));
  EXPECT_EQ(table.FieldAt(1, 1), CString("c"));
  // Row and column numbers out of range read as empty, so callers need no bounds check of their
  // own.
  EXPECT_EQ(table.FieldAt(1, 2), CString(""));
  EXPECT_EQ(table.FieldAt(7, 0), CString(""));
  EXPECT_TRUE(table.GetRow(-1).empty());
  table.Clear();
  EXPECT_EQ(table.GetSize(), 0);
}

TEST(ReplyTableTest, RetAndFieldMovePosition) {
  const CString text(("Ret1=a" + S + E + "Ret2=b" + S + E).c_str());
  CString value;
  int pos = 0;
  ASSERT_EQ(ReplyTable::GetRet(text, value, 1, pos), 1);
  // The value keeps its closing separator, without which GetField could not read the last field.
  EXPECT_EQ(value.str(), "a" + S);
  // 6 bytes of "Ret1=a", 4 of field separator and 3 of record end make 13, the start of Ret2.
  EXPECT_EQ(pos, 13);
  // The search runs forward from pos, so a record already passed is not found again. The failed
  // call must leave pos where Ret2 can still be reached.
  EXPECT_EQ(ReplyTable::GetRet(text, value, 1, pos), 0);
  ASSERT_EQ(ReplyTable::GetRet(text, value, 2, pos), 1);
  EXPECT_EQ(value.str(), "b" + S);

  CString field("keep");
  int q = 0;
  const CString no_sep("abc");
  EXPECT_EQ(ReplyTable::GetField(no_sep, field, q), 0);
  // A failed read leaves the caller's old value in place, so the return value has to be checked.
  EXPECT_EQ(field, CString("keep"));

  std::string std_field = "keep";
  const std::string std_text = "a" + S;
  int p = static_cast<int>(std_text.size());
  EXPECT_EQ(ReplyTable::GetFieldStd(std_text, std_field, p), 0);
  p = 0;
  EXPECT_EQ(ReplyTable::GetFieldStd(std_text, std_field, p), 1);
  EXPECT_EQ(std_field, "a");
  // Positions out of range read nothing.
  p = 1000;
  EXPECT_EQ(ReplyTable::GetFieldStd(std_text, std_field, p), 0);
  int bad = -4;
  EXPECT_EQ(ReplyTable::GetRet(text, value, 1, bad), 0);
}

TEST(ReplyTableTest, TokenOperations) {
  const CString xy(("x" + S + "y").c_str());
  CString token;
  int pos = 0;
  EXPECT_EQ(ReplyTable::GetToken(xy, token, kFieldSeparator, 4, pos), 1);
  EXPECT_EQ(token, CString("x"));
  EXPECT_EQ(pos, 5);
  // The last token has no separator after it and takes the rest. The position ends at 6, the
  // text's length, which is what stops a loop like the one below.
  ReplyTable::GetToken(xy, token, kFieldSeparator, 4, pos);
  EXPECT_EQ(token, CString("y"));
  EXPECT_EQ(pos, 6);

  // Rows split by the row separator; a lookalike inside GBK is no separator.
  const std::string gbk_row = "\x81\xA6\xCC\xA1\xE8\x40";
  const CString rows((gbk_row + kRowSeparator + "r2").c_str());
  std::vector<std::string> tokens;
  for (int p = 0; p < rows.GetLength();) {
    ReplyTable::GetToken(rows, token, kRowSeparator, kRowSeparatorLength, p);
    tokens.push_back(token.str());
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{gbk_row, "r2"}));

  // A separator length below 1 still moves the position on.
  int p0 = 0;
  const CString ab("a,b");
  ReplyTable::GetToken(ab, token, ",", 0, p0);
  EXPECT_EQ(token, CString("a"));
  // The length counts as at least 1: one byte of "a" plus one gives 2. Stopping at 1 would make a
  // loop read an empty token at the comma forever.
  EXPECT_EQ(p0, 2);

  const CString ab_sep(("a" + S + "b").c_str());
  const CString lead_sep((S + "b").c_str());
  EXPECT_EQ(ReplyTable::GetAfter(ab_sep, kFieldSeparator), CString("b"));
  // A separator at offset 0 gives an empty result even though "b" follows it.
  EXPECT_EQ(ReplyTable::GetAfter(lead_sep, kFieldSeparator), CString(""));
  EXPECT_EQ(ReplyTable::GetAfter(CString(""), kFieldSeparator), CString(""));
  EXPECT_EQ(ReplyTable::GetBefore(ab_sep, kFieldSeparator), CString("a"));
  EXPECT_EQ(ReplyTable::GetBefore(lead_sep, kFieldSeparator), CString(""));
}

TEST(ReplyTableTest, SplitFieldsRepeatsLastField) {
  std::vector<CString> out;
  ReplyTable::SplitFields(out, CString(("a" + S + "b" + S).c_str()), 4);
  // A count of 4 gives three entries here, and the one with no field left repeats the last value
  // read. With no separator at all there is nothing to repeat, so the entries are empty.
  EXPECT_EQ(out, (std::vector<CString>{"a", "b", "b"}));
  out.clear();
  ReplyTable::SplitFields(out, CString("no separators"), 3);
  EXPECT_EQ(out, (std::vector<CString>{"", ""}));
  out.clear();
  ReplyTable::SplitFields(out, CString("x"), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace
