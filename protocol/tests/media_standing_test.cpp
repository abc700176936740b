#include "protocol/media_standing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Book = MediaStanding<std::string>;

// 刘强 hosts meeting 7 and invites 张伟 and 王芳; 李娜 was never invited.
class MeetingStandingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(book_.TakeInvitation("7", "liu", {"liu", "zhang", "wang"})); }
  Book book_;
};

// Each packet against a fresh meeting 7.
TEST(MeetingStandingCasesTest, OnlyTheHostEndsInvitesAndCancelsAndMembersAnswerForThemselves) {
  struct Case {
    const char* what;
    bool (*take)(Book&);
    bool taken;
  };
  const Case cases[] = {
      {"a stranger ends it", [](Book& b) { return b.TakeClose("7", "li"); }, false},
      {"a member ends it", [](Book& b) { return b.TakeClose("7", "zhang"); }, false},
      {"a stranger invites to it", [](Book& b) { return b.TakeInvitation("7", "li", {"li"}); }, false},
      {"a stranger cancels a member", [](Book& b) { return b.TakeCancel("7", "li", "zhang"); }, false},
      {"a member cancels another", [](Book& b) { return b.TakeCancel("7", "wang", "zhang"); }, false},
      {"a stranger is in the room", [](Book& b) { return b.TakeAnswer("7", "li", true); }, false},
      {"a stranger leaves", [](Book& b) { return b.TakeAnswer("7", "li", false); }, false},
      {"the host answers as a member", [](Book& b) { return b.TakeAnswer("7", "liu", true); }, false},
      {"an answer for another meeting", [](Book& b) { return b.TakeAnswer("8", "zhang", true); }, false},
      {"a member is in the room", [](Book& b) { return b.TakeAnswer("7", "zhang", true); }, true},
      {"the host invites more", [](Book& b) { return b.TakeInvitation("7", "liu", {"chen"}); }, true},
      {"the host cancels a member", [](Book& b) { return b.TakeCancel("7", "liu", "wang"); }, true},
      {"a new meeting from anyone", [](Book& b) { return b.TakeInvitation("9", "li", {"zhang"}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    ASSERT_TRUE(book.TakeInvitation("7", "liu", {"liu", "zhang", "wang"}));
    EXPECT_EQ(c.taken, c.take(book));
    EXPECT_TRUE(book.IsHost("7", "liu"));
    EXPECT_FALSE(book.TakesPart("7", "li"));
  }
}

TEST_F(MeetingStandingTest, WhoIsOutSendsNothingMoreAndTheEndForgetsTheMeeting) {
  EXPECT_EQ(book_.Others("7", "zhang"), (std::set<std::string>{"liu", "wang"}));
  // 王芳 refuses: out, and not told what follows.
  EXPECT_TRUE(book_.TakeAnswer("7", "wang", false));
  EXPECT_FALSE(book_.TakeAnswer("7", "wang", true));
  EXPECT_EQ(book_.Others("7", "liu"), std::set<std::string>{"zhang"});
  // 张伟 is cancelled: his refusal still comes through, once.
  EXPECT_TRUE(book_.TakeCancel("7", "liu", "zhang"));
  EXPECT_FALSE(book_.TakeAnswer("7", "zhang", true));
  EXPECT_TRUE(book_.TakeAnswer("7", "zhang", false));
  EXPECT_FALSE(book_.TakeAnswer("7", "zhang", false));
  EXPECT_TRUE(book_.OthersOf("liu", true).empty());
  // Ended by its host: gone, and its key is free for a new meeting.
  EXPECT_TRUE(book_.TakeClose("7", "liu"));
  EXPECT_FALSE(book_.TakeClose("7", "liu"));
  EXPECT_TRUE(book_.TakeInvitation("7", "li", {"zhang"}));
  EXPECT_TRUE(book_.IsHost("7", "li"));
}

TEST(CallStandingTest, OnlyTheCalledAgreesAndOnlyTheTwoEndACall) {
  Book book;
  book.TakeCall("zhang", "liu");
  EXPECT_FALSE(book.TakeAgreement("li", "zhang"));    // never called
  EXPECT_FALSE(book.TakeAgreement("zhang", "liu"));   // the caller himself
  EXPECT_TRUE(book.TakeAgreement("liu", "zhang"));
  EXPECT_FALSE(book.TakeRefusal("li", "zhang"));
  EXPECT_TRUE(book.TakeRefusal("zhang", "liu"));      // hung up by the caller
  EXPECT_FALSE(book.TakeRefusal("liu", "zhang"));     // over already
  book.TakeCall("liu", "zhang");
  EXPECT_TRUE(book.TakeRefusal("zhang", "liu"));      // refused by the one called
}

TEST(StandingBoundsTest, WhatIsKeptIsBounded) {
  Book::Limits limits;
  limits.meetings = 2;
  limits.members = 3;
  limits.calls = 2;
  Book book(limits);
  ASSERT_TRUE(book.TakeInvitation("1", "h", {"a", "b", "c", "d", "e"}));
  EXPECT_EQ(book.Others("1", "h"), (std::set<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(book.TakeInvitation("2", "h", {}));
  ASSERT_TRUE(book.TakeInvitation("3", "h", {}));
  EXPECT_FALSE(book.IsHost("1", "h"));  // the oldest went
  EXPECT_TRUE(book.IsHost("3", "h"));
  book.TakeCall("a", "b");
  book.TakeCall("c", "d");
  book.TakeCall("e", "f");
  EXPECT_FALSE(book.TakeAgreement("b", "a"));
  EXPECT_TRUE(book.TakeAgreement("f", "e"));
}

}  // namespace
