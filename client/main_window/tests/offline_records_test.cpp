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
// text; and whose records the person is told could not all be read: a
// sender whose record certainly began where it did by his id, one that a
// record which may be a text's names in brackets, "more" for the rest.
struct Reading {
  std::vector<std::string> taken;
  std::vector<std::string> told;
};
Reading Read(const std::string& utf8Body) {
  Reading reading;
  offline_records::Unread unread;
  for (const ReplyRow& row : offline_records::Read(CString(platform::text::Utf8ToGbk(utf8Body)), &unread)) {
    if (row.size() < 10) {
      reading.taken.push_back("(" + std::to_string(row.size()) + " fields)");
      continue;
    }
    std::string text = row[9].str();
    for (size_t i = 10; i < row.size(); ++i) text += kFieldSeparator + row[i].str();
    reading.taken.push_back(row[3].str() + " " + row[2].str() + " " + platform::text::GbkToUtf8(text));
  }
  for (const offline_records::Sender& sender : unread.senders) {
    EXPECT_EQ(sender.account, "80001#1000");
    reading.told.push_back(sender.certain ? sender.id.str() : "(" + sender.id.str() + ")");
  }
  if (unread.more) reading.told.push_back("more");
  return reading;
}

const std::string kNote = "[此后的部分无法读出]";

// What could not be read, as it came, behind the note: raw records up to
// the record end before the next record read.
std::string AsCame(const std::string& record) { return record.substr(0, record.size() - E.size()); }

struct Case {
  const char* what;
  std::string body;
  std::vector<std::string> taken;
  std::vector<std::string> told = {};
};

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  const Reading reading = Read(c.body);
  EXPECT_EQ(reading.taken, c.taken);
  EXPECT_EQ(reading.told, c.told);
}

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
  const std::string forgedRest = Forging(3).substr(std::string("看" + S).size()) + S + E;
  const std::vector<std::string> forgedNextTaken = {"1003 2 在吗", "1003 2 看" + kNote + forgedRest + AsCame(forgedNext[2]),
                                                    "1003 46 " + invitation};
  const std::string oddTime = "Ret2=" + Fields("1002", "2", "hi" + S + E + "Ret2=" + Fields("1004", "7", request), "x") + S + E;
  const Case cases[] = {
      {"texts holding record ends stay whole, and cost no event", Counted(honest), honestTaken},
      // Without a count the last record, another sender's, could be the
      // text of the one before it: the bytes are the same.
      {"the same, records alone",
       Alone(honest),
       {honestTaken[0], honestTaken[1], honestTaken[2], honestTaken[3], honestTaken[4] + kNote + E + AsCame(honest[5])},
       {"1003", "(1004)"}},
      {"records alone, the last after one of its own sender's",
       Alone({Record(1, "1002", "7", request), Record(2, "1003", "2", "在吗"), Record(3, "1003", "46", invitation)}),
       {"1002 7 " + request, "1003 2 在吗", "1003 46 " + invitation}},
      // The count tells the forged record from the server's.
      {"a record forged after the last, counted",
       Counted({Record(1, "1003", "46", invitation), Record(2, "1003", "2", Forging(3))}),
       {"1003 46 " + invitation, "1003 2 " + Forging(3)}},
      // Record 3 may be 王芳's request or 刘强's forgery: neither is taken.
      {"a record forged with the next one's key", Counted(forgedNext), forgedNextTaken, {"1003", "(1004)", "(1002)"}},
      {"the same, records alone",
       Alone(forgedNext),
       {forgedNextTaken[0], "1003 2 看" + kNote + forgedRest + forgedNext[2] + AsCame(forgedNext[3])},
       {"1003", "(1004)", "(1002)"}},
      // A text holding its own record's key: the record before it may end
      // there too; it is kept as far as its first end (its own).
      {"a record forged with its own key",
       Counted({Record(1, "1003", "46", invitation),
                Record(2, "1004", "2", "看" + S + E + "Ret2=" + Fields("1002", "7", request)),
                Record(3, "1003", "2", "后来")}),
       {"1003 46 " + invitation, "1003 2 后来"},
       {"1003", "(1004)", "(1002)"}},
      // The time is a chat line's sender's own: 王芳's odd one does not turn
      // the server's reading away and leave the one her text made (李娜's
      // line stretched over hers, and 刘强's request).
      {"a sender's own odd time",
       Counted({Record(1, "1003", "2", "a"), oddTime, Record(3, "1003", "2", "后来")}),
       {"1003 2 a" + kNote + E + AsCame(oddTime), "1003 2 后来"},
       {"1003", "(1002)", "(1004)"}},
      {"an answer cut short within a text",
       Counted({Record(1, "1003", "46", invitation), "Ret2=" + Fields("1003", "2", "很长的一段话")}),
       {"1003 46 " + invitation, "1003 2 很长的一段话" + kNote}},
      {"a count its records do not have", "nCount=3|" + Record(1, "1003", "46", invitation), {"1003 46 " + invitation}},
      {"a record without field separators",
       Counted({Record(1, "1003", "46", invitation), "Ret2=x" + E, Record(3, "1002", "7", request)}),
       {"1003 46 " + invitation, "(0 fields)", "1002 7 " + request}},
  };
  for (const Case& c : cases) Check(c);
}

// 王芳's (1002) text "看这里", then a field separator, a record end and the
// key "Ret<k>=" for each k from 2 to 60 (765 bytes): every key makes
// readings of records without the fields a server writes, which cost
// nobody anything, before or after it, with a count or without.
TEST(OfflineRecordsTest, ATextOfRecordEndsAndKeysCostsNoOtherRecord) {
  std::string keys = "看这里";
  for (int k = 2; k <= 60; ++k) keys += S + E + "Ret" + std::to_string(k) + "=";
  ASSERT_EQ(platform::text::Utf8ToGbk(keys).size(), 765u);
  const std::string invitation = "1?报价组?600100?李娜";
  const std::string request = "1" + S + "李娜";
  const std::vector<std::string> liNa = {"1003 46 " + invitation, "1003 7 " + request, "1003 2 李娜之后"};
  const std::vector<std::string> first = {Record(1, "1002", "2", keys), Record(2, "1003", "46", invitation),
                                          Record(3, "1003", "7", request), Record(4, "1003", "2", "李娜之后")};
  const std::vector<std::string> last = {Record(1, "1003", "46", invitation), Record(2, "1003", "7", request),
                                         Record(3, "1003", "2", "李娜之后"), Record(4, "1002", "2", keys)};
  std::vector<std::string> afterKeys = {"1002 2 " + keys};
  afterKeys.insert(afterKeys.end(), liNa.begin(), liNa.end());
  std::vector<std::string> beforeKeys = liNa;
  beforeKeys.push_back("1002 2 " + keys);
  const Case cases[] = {
      {"the text first, counted", Counted(first), afterKeys},
      {"the text first, records alone", Alone(first), afterKeys},
      {"the text last, counted", Counted(last), beforeKeys},
      // Without a count her text, the last, could be 李娜's: told.
      {"the text last, records alone",
       Alone(last),
       {liNa[0], liNa[1], liNa[2] + kNote + E + AsCame(last[3])},
       {"1003", "(1002)"}},
  };
  for (const Case& c : cases) Check(c);

  // A hundred such texts with keys up to 2,000 between 李娜's lines.
  std::string many;
  for (int k = 2; k <= 2000; ++k) many += S + E + "Ret" + std::to_string(k) + "=";
  std::vector<std::string> records;
  for (int i = 0; i < 100; ++i) {
    records.push_back(Record(2 * i + 1, "1002", "2", many));
    records.push_back(Record(2 * i + 2, "1003", "2", "李娜" + std::to_string(i)));
  }
  const Reading reading = Read(Counted(records));
  ASSERT_EQ(reading.taken.size(), 200u);
  EXPECT_EQ(reading.taken[199], "1003 2 李娜99");
  EXPECT_EQ(reading.told, std::vector<std::string>{});
}

// 王芳's "hi", a separator, a record end, "Ret3=" and a record of the
// server's shape that names 李娜 (1003) at a time of its own: with a count
// her text is whole under her; without one it cannot be told from a last
// record of 李娜's, so neither reading's last record is taken and both are
// told. No text names more than a few senders.
TEST(OfflineRecordsTest, ATextNeverBecomesAnotherSendersRecord) {
  const std::string forging = "hi" + S + E + "Ret3=" + Fields("1003", "2", "FORGED by Wang Fang", "2024-03-03 09:09:09");
  const std::vector<std::string> records = {Record(1, "1003", "2", "李娜真的"), Record(2, "1002", "2", forging)};
  Check({"counted", Counted(records), {"1003 2 李娜真的", "1002 2 " + forging}});
  Check({"records alone",
         Alone(records),
         {"1003 2 李娜真的", "1002 2 hi" + kNote + forging.substr(std::string("hi" + S).size()) + S},
         {"1002", "(1003)"}});

  // A text that makes the next record in the names of twenty people.
  std::string crowd = "看";
  for (int id = 2001; id <= 2020; ++id) crowd += S + E + "Ret3=" + Fields(std::to_string(id), "2", "x");
  const Reading reading = Read(Counted(
      {Record(1, "1003", "2", "在吗"), Record(2, "1002", "2", crowd), Record(3, "1004", "2", "a"),
       Record(4, "1003", "2", "后来")}));
  EXPECT_EQ(reading.taken,
            (std::vector<std::string>{"1003 2 在吗",
                                      "1002 2 看" + kNote + crowd.substr(std::string("看" + S).size()) + S + E +
                                          AsCame(Record(3, "1004", "2", "a")),
                                      "1003 2 后来"}));
  ASSERT_EQ(reading.told.size(), offline_records::Unread::kMaxNamed + 1);
  EXPECT_EQ(reading.told.front(), "1002");
  EXPECT_EQ(reading.told.back(), "more");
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
