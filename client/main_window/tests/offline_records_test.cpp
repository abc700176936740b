// The records of the offline answer, read from answers whose texts a
// server kept as they came: which records are taken, and their texts.
#include "client/main_window/offline_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "protocol/reply_table.h"

namespace offline_records_test {

// The marks as a GBK reader shows them; the answers are written in UTF-8
// and sent as GBK.
const std::string S = "μ￡";
const std::string E = "μ?";

// A record's fields and text as the server writes them, up to its end.
std::string Fields(const std::string& sender, const std::string& kind, const std::string& text,
                   const std::string& time = "2026-12-17 08:00:00") {
  return "80001#1000" + S + S + kind + S + sender + S + S + time + S + S + "80001#1000" + S + "1001" + S + text;
}
std::string Record(int n, const std::string& sender, const std::string& kind, const std::string& text) {
  return "Ret" + std::to_string(n) + "=" + Fields(sender, kind, text) + S + E;
}
std::string Counted(const std::vector<std::string>& records) {
  std::string body = "nCount=" + std::to_string(records.size()) + "|";
  for (const std::string& r : records) body += r;
  return body;
}
std::string Alone(const std::vector<std::string>& records) {
  return Counted(records).substr(Counted(records).find('|') + 1);
}

// A chat text that holds the next record's key and a record of 刘强's
// (1004) at a time of its own.
std::string Forging(int key) {
  return "看" + S + E + "Ret" + std::to_string(key) + "=" + Fields("1004", "2", "伪造", "2024-03-03 09:09:09");
}

// What the replay takes: "sender kind text" per record (the text with an
// event's own fields), or the number of fields of a record without its
// text.
std::vector<std::string> Taken(const std::string& utf8Body) {
  std::vector<std::string> shown;
  for (const ReplyRow& row : offline_records::Read(CString(platform::text::Utf8ToGbk(utf8Body)))) {
    if (row.size() < 10) {
      shown.push_back("(" + std::to_string(row.size()) + " fields)");
      continue;
    }
    std::string text = row[9].str();
    for (size_t i = 10; i < row.size(); ++i) text += kFieldSeparator + row[i].str();
    shown.push_back(row[3].str() + " " + row[2].str() + " " + platform::text::GbkToUtf8(text));
  }
  return shown;
}

const std::string kNote = "[此后的部分无法读出]";

struct Case {
  const char* what;
  std::string body;
  std::vector<std::string> taken;
};

TEST(OfflineRecordsTest, EveryRecordNoTextMadeIsTakenAndNoneATextMade) {
  const std::string invitation = "1?报价组?600100?李娜";
  const std::string request = "1" + S + "王芳";
  // A join answer's body holds the group's data as a table of its own.
  const std::string joined = "nCount=1|Ret1=600100" + S + "1" + S + "报价组" + S + E;
  const std::vector<std::string> honest = {Record(1, "1003", "2", "单价是5μ?吗"),
                                           Record(2, "1003", "46", invitation),
                                           Record(3, "1002", "7", request),
                                           Record(4, "1003", "2", "5μ?"),
                                           Record(5, "1003", "2", "μ?Ret9=x" + S + "y"),
                                           Record(6, "1004", "56", joined)};
  const std::vector<std::string> honestTaken = {"1003 2 单价是5μ?吗", "1003 46 " + invitation,     "1002 7 " + request,
                                                "1003 2 5μ?",         "1003 2 μ?Ret9=x" + S + "y", "1004 56 " + joined};
  const std::vector<std::string> forgedNext = {Record(1, "1003", "2", "在吗"), Record(2, "1003", "2", Forging(3)),
                                               Record(3, "1002", "7", request), Record(4, "1003", "46", invitation)};
  const std::vector<std::string> forgedNextTaken = {"1003 2 在吗", "1003 2 看" + kNote, "1003 46 " + invitation};
  const Case cases[] = {
      {"texts holding record ends stay whole, and cost no event", Counted(honest), honestTaken},
      {"the same, records alone", Alone(honest), honestTaken},
      // The count tells the forged record from the server's.
      {"a record forged after the last, counted",
       Counted({Record(1, "1003", "46", invitation), Record(2, "1003", "2", Forging(3))}),
       {"1003 46 " + invitation, "1003 2 " + Forging(3)}},
      // Record 3 may be 王芳's request or 刘强's forgery: neither is taken.
      {"a record forged with the next one's key", Counted(forgedNext), forgedNextTaken},
      {"the same, records alone", Alone(forgedNext), forgedNextTaken},
      // A text holding its own record's key: the record before it may end
      // there too; it is kept as far as its first end (its own).
      {"a record forged with its own key",
       Counted({Record(1, "1003", "46", invitation),
                Record(2, "1004", "2", "看" + S + E + "Ret2=" + Fields("1002", "7", request)),
                Record(3, "1003", "2", "后来")}),
       {"1003 46 " + invitation, "1003 2 后来"}},
      {"an answer cut short within a text",
       Counted({Record(1, "1003", "46", invitation), "Ret2=" + Fields("1003", "2", "很长的一段话")}),
       {"1003 46 " + invitation, "1003 2 很长的一段话" + kNote}},
      {"a count its records do not have", "nCount=3|" + Record(1, "1003", "46", invitation), {"1003 46 " + invitation}},
      {"a record without field separators",
       Counted({Record(1, "1003", "46", invitation), "Ret2=x" + E, Record(3, "1002", "7", request)}),
       {"1003 46 " + invitation, "(0 fields)", "1002 7 " + request}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Taken(c.body), c.taken);
  }
}

// A text that ends inside a double-byte character cannot hide the record
// end after it: the next record is still taken.
TEST(OfflineRecordsTest, ATextCutInsideACharacterCostsTheNextRecordNothing) {
  const std::string gbk =
      platform::text::Utf8ToGbk(Counted({Record(1, "1003", "2", "abc"), Record(2, "1003", "46", "x")}));
  std::string body = gbk;
  body.insert(body.find("abc") + 3, "\xB0");
  const std::vector<ReplyRow> rows = offline_records::Read(CString(body));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 10u);
  EXPECT_EQ(rows[1][2], "46");
}

}  // namespace offline_records_test
