// The message log and chat history on a real keyed per-user database.
#include <set>

#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Fills the log through the same command the program uses, or by plain SQL where a row needs
// columns that command does not take, and then reads it back through the history queries.
class MessagesTest : public PersonStoreTest {
 protected:
  // The gaps in these rows matter. Person 3 has no row in YGDLZHB, so the histories that show an
  // account leave his lines out, and group 51 is disabled. The expected counts in the tests below
  // depend on both.
  void SetUp() override {
    PersonStoreTest::SetUp();
    // Ann (1, unit U1) and Bob (2, unit U2) are known; 3 has no account.
    Exec("INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (1, 'U1', 'Ann');"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (1, 'U1', 'a1');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (2, 'U2', 'Bob');"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (2, 'U2', 'b2');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (3, 'U3', 'Cy');"
         "INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ, QYZT) VALUES (50, 'Team', 'G50', 1, 0);"
         "INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ, QYZT) VALUES (51, 'Gone', 'G51', 1, -1);"
         "INSERT INTO LMCB (YGID, LMID, LMBZMC, LMH, LWBBZ) VALUES (1, 50, 'a', 'G50', 1);");
  }
  // FSDWID, FSRID, JSDWID, JSRID, XXJLZT, FSSJ, XXLR, XXLX, SFYD[, force]
  int Write(std::vector<CString> args) { return Run(store_, SO_WriteChatMsg, std::move(args)); }
  // Logs one line between two persons whose units are named after their ids: person 1 belongs to
  // U1. The default type "2" is an ordinary message. The ASSERT ends this helper and not the test
  // that called it, so a failure here is reported and the test goes on.
  void Chat(const std::string& from, const std::string& to, const std::string& time,
            const std::string& text, const std::string& type = "2") {
    const std::string from_unit = "U" + from;
    const std::string to_unit = "U" + to;
    ASSERT_EQ(0, Write({from_unit.c_str(), from.c_str(), to_unit.c_str(), to.c_str(), "font",
                        time.c_str(), text.c_str(), type.c_str(), "1"}));
  }
};

TEST_F(MessagesTest, WriteChatMsgStoresAsGivenAndKeepsOneReplayedNotice) {
  Chat("1", "2", "2020-01-01 10:00:00", "it's 'quoted'");
  EXPECT_EQ(Table({{"it's 'quoted'", "font", "1"}}),
            Sql(store_, "SELECT XXLR, XXJLZT, SFYD FROM XXGLB"));

  // A notice, type 3, has its key in the ninth place, where a message has its read mark. The tenth
  // argument "0" says that it is a replay, which must be checked against the keys already stored.
  const std::vector<CString> replayed = {"S", "0", "U1", "1", "", "2020-01-01 11:00:00",
                                         "notice", "3", "key-7", "0"};
  EXPECT_EQ(0, Write(replayed));
  EXPECT_EQ(0, Write(replayed));  // already stored: nothing, success
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM XXGLB WHERE XXLX = 3"));
  std::vector<CString> live = replayed;
  // With "1" the notice is stored without regard to its key, so there are now two rows with key-7.
  live[9] = "1";
  EXPECT_EQ(0, Write(live));
  EXPECT_EQ(2, Count("SELECT COUNT(*) FROM XXGLB WHERE XXLX = 3"));

  // Only notices count against a replayed notice's key.
  ASSERT_EQ(0, Write({"U1", "1", "U2", "2", "", "2020-01-01 12:00:00", "x", "2", "key-8"}));
  std::vector<CString> other = replayed;
  // key-8 stands in the log already, but on a message of type 2. The search for a replayed key
  // looks at notices, so this one is stored.
  other[8] = "key-8";
  EXPECT_EQ(0, Write(other));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM XXGLB WHERE XXLX = 3"));

  EXPECT_EQ(-1, Write({"U1", "1", "U2", "2", "", "t", "x", "2"}));  // eight arguments
  // Nine arguments are enough for a message but not for a notice, which would then not say whether
  // it is a replay. It is refused before anything is written, as the next check shows.
  EXPECT_EQ(-1, Write({"S", "0", "U1", "1", "", "t", "n", "3", "key-9"}));  // a notice needs ten
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM XXGLB WHERE SFYD = 'key-9'"));
}

// A batch of rows in one transaction: each call runs as alone (a refused
// one leaves the others, a replayed notice is still kept once), also
// inside a transaction the caller holds open, which then decides.
TEST_F(MessagesTest, ChatRowBatchWritesEachCallAsAlone) {
  const std::vector<CString> notice = {"S", "0", "U1", "1", "", "t", "notice", "3", "key-1", "0"};
  // The batch puts a call with too few arguments and a repeated notice between good calls, so that
  // the effect of each on its neighbours can be seen.
  std::vector<std::vector<CString>> batch = {{"U1", "1", "U2", "2", "f", "t1", "one", "2", "1"},
                                             {"U1", "1", "U2", "2", "", "t", "x", "2"},  // eight arguments
                                             notice,
                                             notice,
                                             {"U2", "2", "U1", "1", "f", "t2", "two", "2", "0"}};
  std::vector<int> results;
  store_.ExeOrderBatch(SO_WriteChatMsg, batch, &results);
  // One result for each call, in the order of the batch. The second notice also gives 0 although
  // it stores nothing, so five calls with one -1 among them leave three rows; a 0 does not prove
  // that a row was written.
  EXPECT_EQ(results, (std::vector<int>{0, -1, 0, 0, 0}));
  EXPECT_EQ(Table({{"one"}, {"notice"}, {"two"}}), Sql(store_, "SELECT XXLR FROM XXGLB ORDER BY XXWYBZ"));

  // Inside the caller's transaction the rows go with it.
  CSqliteDb& db = store_.GetSqliteDb();
  // The caller opens this transaction himself. SQLite does not nest them, so the batch must notice
  // it and work inside it.
  ASSERT_EQ(0, db.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION));
  std::vector<std::vector<CString>> more = {{"U1", "1", "U2", "2", "f", "t3", "three", "2", "1"}};
  // The results may be left out by passing a null pointer.
  store_.ExeOrderBatch(SO_WriteChatMsg, more, nullptr);
  // The batch must neither commit nor roll back a transaction it did not open; the rollback below
  // would otherwise come too late to remove the row.
  EXPECT_TRUE(db.InTransaction());
  ASSERT_EQ(0, db.ExeSql("rollback transaction;", EXE_SQL_WAY_TRANSACTION));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM XXGLB WHERE XXLR = 'three'"));
  store_.ExeOrderBatch(SO_WriteChatMsg, more, nullptr);
  // Without an open transaction the same batch is stored for good on its own.
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM XXGLB WHERE XXLR = 'three'"));
}

// The history of two persons comes from the log and from the archive table XXGLBFB together, in
// both directions. Counting, paging and deleting are checked on the same few rows.
TEST_F(MessagesTest, PersonHistorySelectsTypeBoundsAndPages) {
  Chat("1", "2", "2020-01-01 10:00:00", "m1");
  Chat("2", "1", "2020-01-01 10:00:01", "m2");
  Chat("1", "2", "2020-01-01 10:00:02", "m3");
  Chat("1", "2", "2020-01-01 10:00:03", "trade", "68");
  Chat("1", "3", "2020-01-01 10:00:04", "elsewhere");
  // The archived line is an hour older than the others, so in order of time it comes first.
  Exec("INSERT INTO XXGLBFB (XXWYBZ, FSDWID, FSRID, JSDWID, JSRID, XXLR, XXLX, FSSJ) "
       "VALUES (900, 'U2', 2, 'U1', 1, 'archived', 2, '2020-01-01 09:00:00');");
  const std::vector<CString> pair = {"1", "U1", "2", "U2"};
  // Appends the further arguments to the pair. The pair gives the id before the unit, the other
  // way round from the arguments of SO_WriteChatMsg.
  auto with = [&](std::vector<CString> more) {
    std::vector<CString> args = pair;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // m1, m2, m3 and the archived line make 4. The trade line is of another type, and "elsewhere"
  // went to person 3.
  EXPECT_EQ(Table({{"4"}}), Query(SO_GetCountByPerson, with({"2"})));
  // A selector other than "2" counts the lines of type 68, whatever its text is, even when it is
  // empty. So "5" finds the one trade line and not lines of type 5.
  for (const char* other : {"68", "", "5"}) {
    EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByPerson, with({other}))) << other;
  }
  EXPECT_EQ(Table({{"2", "2020-01-01 10:00:01", "m2", "font"}, {"1", "2020-01-01 10:00:02", "m3", "font"}}),
            [&] {
              // Size 2 and offset 2: of the archived line, m1, m2 and m3 in order of time, the
              // last two remain. Here the second number is a count of lines to skip.
              Table rows = Query(SO_GetHolliskByOther, with({"2", "2", "2"}));
              // The last column is the id the database gave the message, so it is taken off before
              // the rows are compared.
              for (auto& row : rows) row.pop_back();  // the message id
              return rows;
            }());
  // Exclusive bounds: the message at the lower bound is left out.
  EXPECT_EQ(Table({{"1"}}),
            Query(SO_GetCountByDatetimePerson,
                  with({"2020-01-01 10:00:00", "2020-01-01 10:00:02", "2"})));
  // m1 lies on the lower bound and falls out; the trade line lies inside the bounds but is of
  // another type, which leaves m2 and m3.
  Table page = Query(SO_GetHolliskByDatetime,
                     with({"2020-01-01 10:00:00", "2020-01-01 11:00:00", "10", "0", "2"}));
  ASSERT_EQ(2u, page.size());  // in the order SQLite yields them
  // The query promises no order, so the texts are compared as a set.
  EXPECT_EQ((std::set<std::string>{"m2", "m3"}), (std::set<std::string>{page[0][2], page[1][2]}));

  // The bounds are exclusive here too: of the three messages m2 alone goes, and the count falls
  // from 4 to 3. The user has to widen the range to reach the lines on its edges.
  ASSERT_EQ(0, Run(store_, SO_DeleteUserRecordFromDate,
                   {"1", "U1", "2", "U2", "2020-01-01 10:00:00", "2020-01-01 10:00:02"}));
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetCountByPerson, with({"2"})));
  // Clearing the conversation empties the log in both directions but leaves the archive table as
  // it is.
  ASSERT_EQ(0, Run(store_, SO_DeleteMsgForUser, {"2", "1"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByPerson, with({"2"})));  // the archived one
  EXPECT_EQ(-1, Run(store_, SO_GetCountByPerson, pair));                // selector missing
}

// The count and the page are separate queries and must treat the keyword alike, so each keyword is
// given to both.
TEST_F(MessagesTest, KeywordsMatchLiterally) {
  Chat("1", "2", "2020-01-01 10:00:00", "100% sure");
  Chat("1", "2", "2020-01-01 10:00:01", "100 percent");
  Chat("2", "1", "2020-01-01 10:00:02", "snake_case");
  Chat("2", "1", "2020-01-01 10:00:03", "snakeXcase");
  // A group line: its receiver is a group and its kind, not a unit and a person. It is there so
  // that the keyword search is tested on both sorts of line.
  ASSERT_EQ(0, Write({"U1", "1", "50", "1", "", "2020-01-01 10:00:04", "team 100% in", "52", "1"}));
  struct Case {
    std::string keyword;
    std::string count;
    size_t page;
  };
  // "0%" is found in "100% sure" and in "team 100% in" but not in "100 percent". "e_c" finds
  // snake_case and not snakeXcase. The empty keyword matches all five lines.
  for (const Case& c : std::vector<Case>{{"0%", "2", 2}, {"e_c", "1", 1}, {"%", "2", 2},
                                         {"_", "1", 1}, {"'", "0", 0}, {"", "5", 5}}) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Table({{c.count}}), Query(SO_GetCountByCondition, {"1", "U1", c.keyword.c_str()}));
    EXPECT_EQ(c.page,
              Query(SO_GetHolliskByKeyword, {"1", "U1", c.keyword.c_str(), "50", "0"}).size());
  }
  // A group line has no person as its receiver, so both receiver columns hold a single blank and
  // not empty text.
  EXPECT_EQ(Table({{"Ann", "a1", " ", " ", "team 100% in", "2020-01-01 10:00:04", "52"}}),
            Query(SO_GetHolliskByKeyword, {"1", "U1", "team", "50", "0"}));
  EXPECT_EQ(Table({{"Ann", "a1", "Bob", "b2", "100% sure", "2020-01-01 10:00:00", "2"}}),
            Query(SO_GetHolliskByKeyword, {"1", "U1", "sure", "50", "0"}));
}

// All of the user's history (no contact): his one-to-one lines and every
// group line of his log, the other members' as well as his own (a group
// line keeps the group number and kind as receiver, never the user), and
// its count is what its pages list.
TEST_F(MessagesTest, AllHistoryHoldsEveryGroupLineAndCountsWhatItLists) {
  Chat("1", "2", "2020-01-01 10:00:00", "to Bob");
  Chat("2", "1", "2020-01-01 10:00:01", "to Ann");
  Chat("3", "1", "2020-01-01 10:00:02", "from Cy");  // Cy has no account: not listed
  // Group 600001 of kind 0, as the client logs it: sender, then number and kind.
  ASSERT_EQ(0, Write({"U1", "1", "600001", "0", "f", "2020-01-01 10:00:03", "Ann in team", "52", "1"}));
  ASSERT_EQ(0, Write({"U2", "2", "600001", "0", "f", "2020-01-01 10:00:04", "Bob in team", "52", "0"}));
  ASSERT_EQ(0, Write({"U2", "2", "G50", "1", "f", "2020-01-01 10:00:05", "Bob in G50", "52", "0"}));
  // Cy has no account, so his group line is left out just like his message to Ann: seven lines are
  // logged and five are listed.
  ASSERT_EQ(0, Write({"U3", "3", "600001", "0", "f", "2020-01-01 10:00:06", "Cy in team", "52", "0"}));

  const Table all = Query(SO_GetHolliskByKeyword, {"1", "U1", "", "50", "0"});
  EXPECT_EQ(Table({{"Ann", "a1", "Bob", "b2", "to Bob", "2020-01-01 10:00:00", "2"},
                   {"Bob", "b2", "Ann", "a1", "to Ann", "2020-01-01 10:00:01", "2"},
                   {"Ann", "a1", " ", " ", "Ann in team", "2020-01-01 10:00:03", "52"},
                   {"Bob", "b2", " ", " ", "Bob in team", "2020-01-01 10:00:04", "52"},
                   {"Bob", "b2", " ", " ", "Bob in G50", "2020-01-01 10:00:05", "52"}}),
            all);
  // Must equal the number of rows listed above, because the newest page is found by an offset
  // worked out from this count.
  EXPECT_EQ(Table({{"5"}}), Query(SO_GetCountByCondition, {"1", "U1", ""}));
  // Both lines were sent by Bob to groups, so the keyword search covers the lines of other members
  // too.
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetCountByCondition, {"1", "U1", "Bob in"}));
  EXPECT_EQ(2u, Query(SO_GetHolliskByKeyword, {"1", "U1", "Bob in", "50", "0"}).size());
  // The newest page of two, as the history reads it (offset count - 2).
  EXPECT_EQ(Table({{"Bob", "b2", " ", " ", "Bob in team", "2020-01-01 10:00:04", "52"},
                   {"Bob", "b2", " ", " ", "Bob in G50", "2020-01-01 10:00:05", "52"}}),
            Query(SO_GetHolliskByKeyword, {"1", "U1", "", "2", "3"}));
  // One-to-one lines are the person's own only.
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetCountByCondition, {"9", "U9", "to"}));
}

// Goes through group history, topics and notices in turn. The group part empties its own rows
// before the notices are put in, so the count at the end can be taken over the whole table.
TEST_F(MessagesTest, GroupTopicAndNoticeHistory) {
  // Three lines of Bob at the seconds 0, 1 and 2, so that a range from 0 to 2 holds one line when
  // its bounds are exclusive and three when they are included.
  for (int i = 0; i < 3; ++i) {
    const std::string time = "2020-01-01 10:00:0" + std::to_string(i);
    ASSERT_EQ(0, Write({"U2", "2", "50", "1", "f", time.c_str(), "g", "52", "1"}));
  }
  ASSERT_EQ(0, Write({"U3", "3", "50", "1", "f", "2020-01-01 10:00:05", "unknown", "52", "1"}));
  // The count counts what the page lists: the line of 3 (no account) is in neither.
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetCountByGroup, {"1", "50"}));
  // Exclusive bounds: the line at second 1 alone lies between them.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByDatetimeGroup,
                                  {"1", "50", "2020-01-01 10:00:00", "2020-01-01 10:00:02"}));
  EXPECT_EQ(3u, Query(SO_GetHolliskByGroup, {"1", "50", "10", "0"}).size());  // sender known
  EXPECT_EQ(1u, Query(SO_GetHolliskByDatetimeGroup,
                      {"1", "50", "2020-01-01 10:00:00", "2020-01-01 10:00:02", "10", "0"})
                    .size());
  // Topics include both bounds.
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetCountByThemeDiscuss,
                                  {"50", "2020-01-01 10:00:00", "2020-01-01 10:00:02"}));
  // Three lines lie in the range, and the page size of 2 cuts them down.
  EXPECT_EQ(2u, Query(SO_GetRecordByThemeDiscuss,
                      {"50", "2020-01-01 10:00:00", "2020-01-01 10:00:02", "2", "0"})
                    .size());
  ASSERT_EQ(0, Run(store_, SO_DeleteGroupRecordFromDate,
                   {"50", "1", "2020-01-01 10:00:00", "2020-01-01 10:00:02"}));
  // The delete took the line at second 1 and kept those on the bounds, so two of Bob's lines are
  // left.
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetCountByGroup, {"1", "50"}));
  ASSERT_EQ(0, Run(store_, SO_DeleteMsgForGroup, {"50", "1"}));
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetCountByGroup, {"1", "50"}));

  // Notices to Ann: types 3 and 5 from Bob, one naming group 50 (enabled)
  // and one group 51 (disabled).
  Exec("INSERT INTO XXGLB (FSDWID, FSRID, JSDWID, JSRID, XXLR, XXLX, FSSJ, B_DJID) VALUES "
       "('U2', 2, 'U1', 1, 'n1', 3, '2020-01-01 10:00:00', 50),"
       "('U2', 2, 'U1', 1, 'n2', 5, '2020-01-01 10:00:01', 51),"
       "('U3', 3, 'U1', 1, 'n3', 3, '2020-01-01 10:00:02', 50);");
  // A blank after the comma is allowed in the type list. n1 and n2 count; n3 is of a wanted type
  // but comes from Cy, who has no account.
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetCountBySysNotice, {"1", "3, 5"}));
  // This variant also needs the notice's group to be enabled, so n2 falls out with group 51.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByGroupTest, {"1", "3,5"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByTest, {"1", "5"}));
  // The group variant adds the name and number of the group as a last column; the plain notice
  // record below ends sooner.
  EXPECT_EQ(Table({{"3", "n1", "2020-01-01 10:00:00", "Bob(b2)", "Ann(a1)", "", "Team(G50)"}}),
            Query(SO_GetRecordByGroupTest, {"1", "3", "10", "0"}));
  EXPECT_EQ(Table({{"3", "n1", "2020-01-01 10:00:00", "Bob(b2)", ""}}),
            Query(SO_GetRecordBySysNotice, {"1", "3", "10", "0"}));
  // The date variants of the notice queries take the later bound first, unlike the group and topic
  // queries above.
  const CString later = "2020-01-01 10:00:02";
  const CString earlier = "2020-01-01 10:00:00";
  // n1 and n3 lie exactly on the bounds and are left out, so n2 remains.
  EXPECT_EQ(Table({{"5", "n2", "2020-01-01 10:00:01", "Bob(b2)", "Ann(a1)", ""}}),
            Query(SO_GetRecordByDatetimeTest, {"1", "3,5", later, earlier, "10", "0"}));
  // Bounds in the wrong order are no error: they give an empty result, which looks just like a
  // range without notices.
  EXPECT_TRUE(Query(SO_GetRecordByDatetimeTest, {"1", "3,5", earlier, later, "10", "0"}).empty());
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByDatetimeSysNotice, {"1", "3,5", later, earlier}));
  // n2 is the one notice between the bounds, and its group is disabled.
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetCountByDatetimeGroupTest, {"1", "3,5", later, earlier}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCountByDatetimeTest, {"1", "3,5", later, earlier}));
  EXPECT_EQ(1u, Query(SO_GetRecordByDatetimeSysNotice, {"1", "5", later, earlier, "9", "0"}).size());
  EXPECT_TRUE(
      Query(SO_GetRecordByDatetimeGroupTest, {"1", "3,5", later, earlier, "9", "0"}).empty());
  // A type list that is not a list of numbers is refused.
  for (const char* hostile : {"3) OR (1=1", "3; DROP TABLE XXGLB", "'3'", "3,,5"}) {
    EXPECT_EQ(-1, Run(store_, SO_GetCountBySysNotice, {"1", hostile})) << hostile;
  }
  // Just the three notices are left. So nothing was harmed by the refused lists, and the delete of
  // the group's messages also took the line of person 3 that no listing had shown.
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM XXGLB"));
}

TEST_F(MessagesTest, RecentContactsAndDeletes) {
  // A contact is a person (LXLX 0) or a group (LXLX 1). G51 has the latest date but is disabled,
  // so it does not appear; the other two come with the oldest first.
  Exec("INSERT INTO ZJLXDWB (LXLX, DXBZ1, DXBZ2, ZJLXSJ) VALUES "
       "(0, 'U2', '2', '2020-01-02'), (1, 'G50', '1', '2020-01-01'), (1, 'G51', '1', '2020-01-03');");
  EXPECT_EQ(Table({{"1", "2020-01-01", "G50", "1", "Team", "0", "0", "0"},
                   {"0", "2020-01-02", "2", "U2", "Bob", "0", "", ""}}),
            Query(SO_GetRecentChatPerson, {}));
  ASSERT_EQ(0, Run(store_, SO_DeleteOneRecentChatPerson, {"U2", "2"}));
  EXPECT_EQ(1u, Query(SO_GetRecentChatPerson, {}).size());
  ASSERT_EQ(0, Run(store_, SO_DeleteAllRecentChatPerson, {}));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM ZJLXDWB"));

  Chat("1", "2", "2020-01-01 10:00:00", "a");
  Chat("2", "1", "2020-01-01 10:00:01", "b");
  Chat("1", "2", "2020-01-01 10:00:02", "c");
  // The arguments are a flag, the kind, two that depend on the kind, then the later bound and the
  // earlier one.
  const std::vector<CString> range = {"0", "2", "1", "U1", "2020-01-01 11:00:00",
                                      "2020-01-01 10:00:00"};
  ASSERT_EQ(0, Run(store_, SO_DeleteHollisk, range));  // flag "0": nothing
  std::vector<CString> unknown_kind = range;
  unknown_kind[0] = "1";
  unknown_kind[1] = "7";
  // An unknown kind deletes nothing and still reports 0, so the result does not tell whether any
  // line was removed.
  ASSERT_EQ(0, Run(store_, SO_DeleteHollisk, unknown_kind));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM XXGLB"));
  // For kind "0" the middle arguments are the ids of two persons. Lines in both directions go, b
  // and c, while a stays because it lies on the earlier bound.
  std::vector<CString> persons = {"1", "0", "1", "2", "2020-01-01 11:00:00", "2020-01-01 10:00:00"};
  ASSERT_EQ(0, Run(store_, SO_DeleteHollisk, persons));  // after 10:00:00 only
  EXPECT_EQ(Table({{"a"}}), Sql(store_, "SELECT XXLR FROM XXGLB"));

  Chat("1", "2", "2020-01-01 10:00:03", "d");
  // The ids grow with each insert, so the highest belongs to the line just written. Deleting by id
  // must leave the other line of the same pair alone.
  const std::string id = Sql(store_, "SELECT MAX(XXWYBZ) FROM XXGLB")[0][0];
  ASSERT_EQ(0, Run(store_, SO_DeleteSpecifyMsgRecord, {id.c_str()}));
  EXPECT_EQ(Table({{"a"}}), Sql(store_, "SELECT XXLR FROM XXGLB"));
}

// The remaining reads and writes, each run once.
TEST_F(MessagesTest, SimpleCommandsRunOnce) {
  // One set of rows serves all the cases below, so a row added here can change the result of
  // several of them. The rows differ in type: 66 for the video lines, 70 for the record, 60 for
  // the temporary group and 2 for plain messages.
  Exec("INSERT INTO XXGLB (FSDWID, FSRID, JSDWID, JSRID, XXLR, XXLX, FSSJ, XXJLZT, B_DJID) VALUES "
       "('U1', 1, 'V1', 9, 'video', 66, '2020-01-01 10:00:00', 'f', NULL),"
       "('U1', 1, 'V1', 9, 'video2', 66, '2020-01-01 10:00:05', 'f', NULL),"
       "('U1', 1, 'U1', 1, 'rec μ￡ 12', 70, '2020-01-01 10:00:00', '', NULL),"
       "('U2', 2, 'U1', 1, 'temp', 60, '2020-01-01 10:00:00', '', 7),"
       "('U1', 1, 'U2', 2, 'hello', 2, '2020-01-01 09:00:00', '', NULL),"
       "('U2', 2, 'U1', 1, 'hi', 2, '2020-01-01 09:30:00', '', NULL);"
       "INSERT INTO LSTLZZB (LSTLZZBID, LSTLZMC) VALUES (7, 'chat');"
       "INSERT INTO LSTLZCB (LSTLZCBID, LSTLZZBID, YGID) VALUES (1, 7, 1);"
       "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC) VALUES (20, 'U2', 'Bob Co');"
       "INSERT INTO DWHYB (DWHYID, HYBOSSID, KHFZID) VALUES (1, 20, 4);");
  // One command with its arguments and the rows it must return; for a write the table is empty.
  struct Case {
    SqlOrder order;
    std::vector<CString> args;
    Table rows;
  };
  // The cases run in order on one database: the topic is inserted, then ended, and then read with
  // both dates. Mind the bounds: SO_GetCountByDatetimeTempGroup is given the earlier time first,
  // while SO_GetHolliskByDateTimeTempGroup and SO_GetDateTimeVedioCount are given the later one
  // first. The empty results for person 2 come from his belonging neither to the temporary group
  // nor to G50.
  const std::vector<Case> cases = {
      {SO_GetVedioInfo, {}, {{"V1", "9"}}},
      {SO_GetVedioMsgCount, {"V1"}, {{"2"}}},
      {SO_GetDateTimeVedioCount, {"V1", "2020-01-01 10:00:05", "2020-01-01 09:00:00"}, {{"1"}}},
      {SO_GetVedioMsg, {"V1", "1", "1"}, {{"1", "2020-01-01 10:00:05", "video2", "f"}}},
      {SO_GetRape, {}, {{"rec μ￡ 12"}}},
      {SO_GetCountByTempGroup, {"1", "7"}, {{"1"}}},
      {SO_GetCountByDatetimeTempGroup, {"1", "7", "2020-01-01 09:00:00", "2020-01-01 11:00:00"},
       {{"1"}}},
      {SO_GetHolliskByTempGroup, {"1", "7", "10", "0"},
       {{"temp", "2020-01-01 10:00:00", "Bob", "b2", "", "2"}}},
      {SO_GetHolliskByDateTimeTempGroup,
       {"1", "7", "2020-01-01 11:00:00", "2020-01-01 09:00:00", "10", "0"},
       {{"temp", "2020-01-01 10:00:00", "Bob", "b2", "", "2"}}},
      {SO_GetTempGroupInfo, {"1"}, {{"7", "chat", "2020-01-01 10:00:00"}}},
      {SO_GetTempGroupInfo, {"2"}, {}},
      {SO_GetRevCompanyInfo, {"U1", "1", "U2"}, {{"2", "Bob", "", "b2", "", "U2", "2020-01-01 09:30:00"}}},
      // The customer groups that would name company friends are never written.
      {SO_GetCompanyFriendInfo, {"U1", "1"},
       {{"2020-01-01 09:30:00", "U2", "", "", "", "", "", ""}}},
      {SO_InsertSubjectInfo,
       {"5", "0", "G50", "1", "2020-01-01 10:00:00", "2020-01-01 10:00:00", "it's", "0", "c"},
       {}},
      {SO_EndSubject, {"5", "G50", "2020-01-02 10:00:00"}, {}},
      {SO_GetThemeDisInfo, {"1"}, {{"5", "G50", "it's", "2020-01-01 10:00:00", "2020-01-02 10:00:00"}}},
      {SO_GetThemeDisInfo, {"2"}, {}},
  };
  for (const Case& c : cases) {
    // Names the command in a failure message, since all cases share the one check below.
    SCOPED_TRACE(SqlOrderName(c.order));
    EXPECT_EQ(c.rows, Query(c.order, c.args));
  }
}

}  // namespace
}  // namespace store_test
