// The user's answer book on his own store: a request that waits for his
// answer outlives the run it came in (a new book on the same store is a
// later run), until he answers it, until it lapses, or until newer
// requests push it out within the bounds, one sender's never another's.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/main_window/answer_book.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "protocol/user_id.h"

namespace answer_book_test {

using namespace main_wnd_test;
using Kind = AnswerBook::Kind;

class AnswerBookTest : public MainWndFixture {
 protected:
  static size_t Stored() { return Rows("SELECT * FROM DHQQB").size(); }
  // The senders' ids and the texts that wait, oldest first.
  static std::vector<std::string> Texts(AnswerBook& book) {
    std::vector<std::string> texts;
    for (const AnswerBook::Request& r : book.Waiting()) texts.push_back(r.text.str());
    return texts;
  }
  static CString Number(size_t n) { return CString(std::to_string(n).c_str()); }
};

// Each kind waits in a later run as it came; the sender named by his id as
// a header carries it answers it; a newer request of his stays when an
// older text is answered; answered, it is gone for every later run.
TEST_F(AnswerBookTest, ARequestWaitsInALaterRunUntilItIsAnswered) {
  constexpr LONGLONG kWide = (LONGLONG{7} << 32) + 1077;  // a header carries 1077
  const LONGLONG asReceived = user_id::FromHeader(user_id::ToHeader(kWide));
  struct Case {
    Kind kind;
    const char* subject;
    const char* text;
  };
  const Case cases[] = {
      {Kind::kFriendRequest, "", "friend"},
      {Kind::kUnitFriendRequest, "", "unit"},
      {Kind::kGroupInvitation, "600002?1", "invitation"},
      {Kind::kGroupApplication, "600002?1", "application"},
  };
  {
    AnswerBook run(g_UserDb);
    for (const Case& c : cases) run.Keep(c.kind, "8002#9000", asReceived, c.subject, c.text);
  }
  AnswerBook later(g_UserDb);
  EXPECT_EQ(Texts(later), (std::vector<std::string>{"friend", "unit", "invitation", "application"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    later.End(c.kind, "8002#9000", asReceived + 1, c.subject);
    later.End(c.kind, "8003#9000", kWide, c.subject);
    later.End(c.kind, "8002#9000", kWide, c.subject, "an earlier text");
    ASSERT_EQ(later.Waiting().size(), 4u);
  }
  for (const Case& c : cases) later.End(c.kind, "8002#9000", kWide, c.subject, c.text);
  EXPECT_TRUE(later.Waiting().empty());
  EXPECT_EQ(Stored(), 0u);
  AnswerBook after(g_UserDb);
  EXPECT_TRUE(after.Waiting().empty());
}

// Asking again replaces the earlier request (the same text keeps the time
// it first came). One sender's flood pushes out only his own oldest, in
// count and in bytes; the floods of several keep the bound in all, the
// one who keeps the most giving way; another sender's single request stays,
// in the store too.
TEST_F(AnswerBookTest, RequestsStayWithinTheirBoundsPerSenderAndInAll) {
  AnswerBook book(g_UserDb);
  EXPECT_FALSE(book.Keep(Kind::kFriendRequest, "a#1", 1, "", "first"));
  EXPECT_FALSE(book.Keep(Kind::kFriendRequest, "a#1", 1, "", "second"));
  EXPECT_EQ(Texts(book), std::vector<std::string>{"second"});
  const long long old = static_cast<long long>(std::time(nullptr)) - 3600;
  ASSERT_TRUE(Run(g_UserDb, SO_KeepWaitingRequest, {"7", "b#1", "2", "", "kept", CString(std::to_string(old).c_str())}));
  AnswerBook run(g_UserDb);
  EXPECT_TRUE(run.Keep(Kind::kFriendRequest, "b#1", 2, "", "kept"));
  EXPECT_EQ(Rows("SELECT QQSJ FROM DHQQB WHERE FSZH = 'b#1'"), (RecordSet{{CString(std::to_string(old).c_str())}}));

  for (size_t i = 0; i < AnswerBook::kMostPerSender + 3; ++i) {
    run.Keep(Kind::kGroupInvitation, "a#1", 1, Number(600000 + i) + "?1", "flood");
  }
  std::vector<std::string> texts = Texts(run);
  EXPECT_EQ(texts.size(), AnswerBook::kMostPerSender + 1);
  EXPECT_EQ(texts.front(), "kept");
  const std::string big(AnswerBook::kLongestText, 'x');
  for (size_t i = 0; i < AnswerBook::kMostPerSender; ++i) {
    run.Keep(Kind::kGroupApplication, "c#1", 3, Number(700000 + i) + "?1", big.c_str());
  }
  size_t bytes = 0;
  size_t count = 0;
  for (const AnswerBook::Request& r : run.Waiting()) {
    if (r.account != "c#1") continue;
    bytes += static_cast<size_t>(r.text.GetLength());
    ++count;
  }
  EXPECT_LE(bytes, AnswerBook::kMostBytesPerSender);
  EXPECT_LT(count, AnswerBook::kMostPerSender);
  EXPECT_EQ(Texts(run).front(), "kept");

  for (size_t s = 0; s < AnswerBook::kMost / AnswerBook::kMostPerSender; ++s) {
    for (size_t i = 0; i < AnswerBook::kMostPerSender; ++i) {
      run.Keep(Kind::kGroupInvitation, CString(("d" + std::to_string(s) + "#1").c_str()), 10 + s,
               Number(800000 + i) + "?1", "many");
    }
  }
  texts = Texts(run);
  EXPECT_EQ(texts.size(), AnswerBook::kMost);
  EXPECT_EQ(texts.front(), "kept");
  EXPECT_EQ(Stored(), AnswerBook::kMost);
  AnswerBook after(g_UserDb);
  EXPECT_EQ(Texts(after), texts);
}

// A request older than the lapse no longer waits: a later run drops it from
// the store; a younger one stays. A text past the bound is not kept.
TEST_F(AnswerBookTest, AnOldRequestLapsesAndAnOverlongOneIsNotKept) {
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const auto& [sender, age] : std::vector<std::pair<const char*, long long>>{
           {"old#1", AnswerBook::kLapseSeconds + 60}, {"young#1", AnswerBook::kLapseSeconds - 3600}}) {
    ASSERT_TRUE(Run(g_UserDb, SO_KeepWaitingRequest,
                    {"7", sender, "5", "", "asked", CString(std::to_string(now - age).c_str())}));
  }
  AnswerBook later(g_UserDb);
  const std::vector<AnswerBook::Request> waiting = later.Waiting();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting.front().account, CString("young#1"));
  EXPECT_EQ(Stored(), 1u);

  later.Keep(Kind::kFriendRequest, "long#1", 5, "", CString(std::string(AnswerBook::kLongestText + 1, 'x').c_str()));
  EXPECT_EQ(later.Waiting().size(), 1u);
  EXPECT_EQ(Stored(), 1u);
}

}  // namespace answer_book_test
