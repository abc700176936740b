// The user's ask book on his own store: an ask outlives the run that made
// it (a new book on the same store is a later run), until it is answered,
// until it lapses, or until newer asks push it out within the bounds.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/main_window/ask_book.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "protocol/user_id.h"

namespace {

using namespace main_wnd_test;
using Kind = AskBook::Kind;

class AskBookTest : public MainWndFixture {
 protected:
  static int StoredAsks() { return static_cast<int>(Rows("SELECT * FROM WDQQB").size()); }
};

// Each kind of ask is found by a later run with its note, a person by his
// id as a header carries it too; an answer ends it for every later run.
TEST_F(AskBookTest, AnAskIsFoundInALaterRunUntilItIsAnswered) {
  constexpr LONGLONG kWide = (LONGLONG{7} << 32) + 1077;  // a header carries 1077
  struct Case {
    Kind kind;
    const char* party;
    LONGLONG id;
    LONGLONG answeredAs;
    const char* subject;
    const char* note;
  };
  const Case cases[] = {
      {Kind::kFriendRequest, "8002#9000", kWide, user_id::FromHeader(user_id::ToHeader(kWide)), "", "2"},
      {Kind::kUnitFriendRequest, "80003", 0, 0, "", ""},
      {Kind::kUnitFriendAgreement, "80003", 0, 0, "", ""},
      {Kind::kGroupApplication, "600002", 1, 1, "", ""},
      {Kind::kGroupAgreement, "600002", 1, 1, "", ""},
      {Kind::kGroupInvitation, "8002#9000", kWide, 1077, "600002?1", ""},
  };
  {
    AskBook run(g_UserDb);
    for (const Case& c : cases) run.Keep(c.kind, c.party, c.id, c.subject, c.note);
  }
  AskBook later(g_UserDb);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_FALSE(later.Find(c.kind, c.party, c.id + 1, c.subject).has_value());
    EXPECT_FALSE(later.Find(c.kind, CString(c.party) + "x", c.id, c.subject).has_value());
    const std::optional<CString> note = later.Take(c.kind, c.party, c.answeredAs, c.subject);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, c.note);
    EXPECT_FALSE(later.Take(c.kind, c.party, c.answeredAs, c.subject).has_value());
  }
  EXPECT_EQ(StoredAsks(), 0);
  AskBook after(g_UserDb);
  EXPECT_FALSE(after.Find(Kind::kGroupApplication, "600002", 1).has_value());
}

// Asking again replaces the ask; one person's many asks push out his own
// oldest, never another's; all of them together stay within the bound in
// all, the oldest going first, in the store too.
TEST_F(AskBookTest, AsksStayWithinTheirBoundsPerPartyAndInAll) {
  AskBook book(g_UserDb);
  book.Keep(Kind::kFriendRequest, "a#1", 1, "", "1");
  book.Keep(Kind::kFriendRequest, "a#1", 1, "", "2");
  EXPECT_EQ(book.Find(Kind::kFriendRequest, "a#1", 1).value_or(CString()), CString("2"));
  EXPECT_EQ(StoredAsks(), 1);
  book.Keep(Kind::kFriendRequest, "b#1", 2, "", "7");
  for (size_t i = 0; i < AskBook::kMostPerParty; ++i) {
    book.Keep(Kind::kGroupInvitation, "a#1", 1, CString(std::to_string(600000 + i).c_str()) + "?1");
  }
  EXPECT_FALSE(book.Find(Kind::kFriendRequest, "a#1", 1).has_value());  // his oldest
  EXPECT_EQ(book.Find(Kind::kFriendRequest, "b#1", 2).value_or(CString()), CString("7"));
  EXPECT_TRUE(book.Find(Kind::kGroupInvitation, "a#1", 1, "600000?1").has_value());
  EXPECT_EQ(StoredAsks(), static_cast<int>(AskBook::kMostPerParty) + 1);

  for (size_t i = 0; i < AskBook::kMost; ++i) {
    book.Keep(Kind::kGroupApplication, CString(std::to_string(700000 + i).c_str()), 1);
  }
  EXPECT_FALSE(book.Find(Kind::kFriendRequest, "b#1", 2).has_value());
  EXPECT_FALSE(book.Find(Kind::kGroupInvitation, "a#1", 1, "600031?1").has_value());
  EXPECT_TRUE(book.Find(Kind::kGroupApplication, "700000", 1).has_value());
  EXPECT_EQ(StoredAsks(), static_cast<int>(AskBook::kMost));
  AskBook later(g_UserDb);
  EXPECT_TRUE(later.Find(Kind::kGroupApplication, "700000", 1).has_value());
  EXPECT_TRUE(later.Find(Kind::kGroupApplication, CString(std::to_string(700000 + AskBook::kMost - 1).c_str()), 1)
                  .has_value());
}

// An ask older than the lapse is no longer awaited: a later run drops it
// from the store; a younger one stays. A text past the bound is not kept.
TEST_F(AskBookTest, AnOldAskLapsesAndAnOverlongOneIsNotKept) {
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const auto& [party, age] : std::vector<std::pair<const char*, long long>>{
           {"old#1", AskBook::kLapseSeconds + 60}, {"young#1", AskBook::kLapseSeconds - 3600}}) {
    ASSERT_TRUE(Run(g_UserDb, SO_KeepOwnAsk,
                    {"1", party, "5", "", "1", CString(std::to_string(now - age).c_str())}));
  }
  AskBook later(g_UserDb);
  EXPECT_FALSE(later.Find(Kind::kFriendRequest, "old#1", 5).has_value());
  EXPECT_TRUE(later.Find(Kind::kFriendRequest, "young#1", 5).has_value());
  EXPECT_EQ(StoredAsks(), 1);

  later.Keep(Kind::kFriendRequest, "long#1", 5, "", CString(std::string(AskBook::kLongestText + 1, '9').c_str()));
  EXPECT_FALSE(later.Find(Kind::kFriendRequest, "long#1", 5).has_value());
  EXPECT_EQ(StoredAsks(), 1);
}

}  // namespace
