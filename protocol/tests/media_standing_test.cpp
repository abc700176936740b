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
      {"the host invites more to another chat",
       [](Book& b) { return b.TakeInvitation("7", "liu", {"chen"}, nullptr, "600002?1"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    ASSERT_TRUE(book.TakeInvitation("7", "liu", {"liu", "zhang", "wang"}));
    EXPECT_EQ(c.taken, c.take(book));
    EXPECT_TRUE(book.IsHost("7", "liu"));
    EXPECT_FALSE(book.TakesPart("7", "li"));
    EXPECT_TRUE(book.OfChat("7", ""));
  }
}

// A group's call belongs to the chat window its first invitation names:
// its host invites more only to that one, and it is of no other.
TEST(MeetingStandingCasesTest, ACallIsOfTheChatWindowItsFirstInvitationNames) {
  Book book;
  ASSERT_TRUE(book.TakeInvitation("7", "liu", {"zhang"}, nullptr, "600001?1"));
  EXPECT_TRUE(book.OfChat("7", "600001?1"));
  EXPECT_FALSE(book.OfChat("7", "600003?1"));
  EXPECT_FALSE(book.OfChat("7", ""));
  EXPECT_FALSE(book.OfChat("8", "600001?1"));  // not known
  EXPECT_FALSE(book.TakeInvitation("7", "liu", {"wang"}, nullptr, "600003?1"));
  EXPECT_FALSE(book.TakesPart("7", "wang"));
  EXPECT_TRUE(book.TakeInvitation("7", "liu", {"wang"}, nullptr, "600001?1"));
  EXPECT_TRUE(book.TakesPart("7", "wang"));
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

// 李娜 floods the book with new meetings and calls: she pushes out only her
// own, never a meeting someone is in the room of or the keeper holds, and
// once all of hers are held, what she sends more is dropped.
TEST(StandingBoundsTest, AFloodForgetsOnlyTheSendersOwnAndNeverAHeldMeeting) {
  Book::Limits limits;
  limits.meetings = 6;
  limits.calls = 4;
  limits.perSender = 2;
  Book book(limits);
  ASSERT_TRUE(book.TakeInvitation("7", "liu", {"zhang", "wang"}));
  ASSERT_TRUE(book.TakeAnswer("7", "zhang", true));  // in the room
  ASSERT_TRUE(book.TakeInvitation("8", "zhang", {"liu"}));
  ASSERT_TRUE(book.Hold("8"));                       // the keeper's own
  ASSERT_TRUE(book.TakeInvitation("9", "wang", {"zhang"}));
  book.TakeCall("zhang", "liu");
  std::string forgotten;
  for (int i = 0; i < 100; ++i) {
    const std::string key = "li" + std::to_string(i);
    ASSERT_TRUE(book.TakeInvitation(key, "li", {"zhang"}, &forgotten)) << key;
    EXPECT_EQ(forgotten, i >= 2 ? "li" + std::to_string(i - 2) : "");
    book.TakeCall("li", "p" + std::to_string(i));
  }
  for (const char* key : {"7", "8", "9", "li98", "li99"}) EXPECT_TRUE(book.Knows(key)) << key;
  EXPECT_FALSE(book.Knows("li97"));
  EXPECT_TRUE(book.TakeAgreement("liu", "zhang"));
  EXPECT_TRUE(book.TakeAgreement("p99", "li"));
  EXPECT_FALSE(book.TakeAgreement("p97", "li"));

  // Her two meetings held: the next is dropped, the held ones stay.
  ASSERT_TRUE(book.TakeAnswer("li98", "zhang", true));
  ASSERT_TRUE(book.TakeAnswer("li99", "zhang", true));
  EXPECT_FALSE(book.TakeInvitation("li100", "li", {"zhang"}));
  EXPECT_FALSE(book.Knows("li100"));
  EXPECT_TRUE(book.Knows("li98"));
  // Out of the room again, her meeting goes to make room for her next.
  ASSERT_TRUE(book.TakeAnswer("li98", "zhang", false));
  EXPECT_TRUE(book.TakeInvitation("li100", "li", {"zhang"}, &forgotten));
  EXPECT_EQ(forgotten, "li98");
  EXPECT_TRUE(book.TakeClose("7", "liu"));
  EXPECT_TRUE(book.TakeClose("8", "zhang"));
}

// Past the bound of all, the oldest of whoever keeps the most goes, not
// the meeting of one who keeps fewer.
TEST(StandingBoundsTest, PastTheBoundOfAllWhoeverKeepsTheMostGivesWay) {
  Book::Limits limits;
  limits.meetings = 4;
  limits.perSender = 3;
  Book book(limits);
  ASSERT_TRUE(book.TakeInvitation("1", "liu", {}));
  for (const char* key : {"2", "3", "4"}) ASSERT_TRUE(book.TakeInvitation(key, "li", {}));
  std::string forgotten;
  ASSERT_TRUE(book.TakeInvitation("5", "wang", {}, &forgotten));
  EXPECT_EQ(forgotten, "2");
  ASSERT_TRUE(book.TakeInvitation("6", "chen", {}, &forgotten));
  EXPECT_EQ(forgotten, "3");
  EXPECT_TRUE(book.IsHost("1", "liu"));
  // Everyone keeps one: the oldest goes.
  ASSERT_TRUE(book.TakeInvitation("7", "zhao", {}, &forgotten));
  EXPECT_EQ(forgotten, "1");
}

// On a client only the user's own meetings are held. 李娜 invites 张伟 to
// 8001; eight colleagues then invite him to eight meetings each, and a
// ninth, invited to all of them, is in the room of each. Her meeting, whose
// invitation he has still to answer, is not pushed out: others' meetings
// give way by their hosts' shares. The meeting he is in stays through the
// same flood until he leaves it.
TEST(StandingBoundsTest, OnAClientOnlyTheUsersOwnMeetingsAreHeld) {
  Book::Limits limits;  // a client's: 64 meetings, 8 of each host
  limits.anyoneInRoomHolds = false;
  Book book(limits);
  ASSERT_TRUE(book.TakeInvitation("8001", "li", {"zhang"}));
  ASSERT_TRUE(book.TakeInvitation("9001", "wang", {"zhang"}));
  ASSERT_TRUE(book.TakeAnswer("9001", "zhang", true));
  ASSERT_TRUE(book.Hold("9001"));  // the user is in the room
  for (int colleague = 0; colleague < 8; ++colleague) {
    for (int i = 0; i < 8; ++i) {
      const std::string key = std::to_string(colleague) + "-" + std::to_string(i);
      std::string forgotten;
      ASSERT_TRUE(book.TakeInvitation(key, "c" + std::to_string(colleague), {"zhang", "ninth"}, &forgotten)) << key;
      EXPECT_NE(forgotten, "8001");
      EXPECT_NE(forgotten, "9001");
      ASSERT_TRUE(book.TakeAnswer(key, "ninth", true));
    }
  }
  EXPECT_TRUE(book.Knows("8001"));
  EXPECT_TRUE(book.Knows("9001"));
  // A further flood of each of them, and of the host of the user's
  // meeting, forgets neither.
  for (const char* host : {"c0", "c5", "wang"}) {
    for (int i = 0; i < 20; ++i) {
      std::string forgotten;
      ASSERT_TRUE(book.TakeInvitation(std::string(host) + "+" + std::to_string(i), host, {"zhang"}, &forgotten));
      EXPECT_NE(forgotten, "8001");
      EXPECT_NE(forgotten, "9001");
    }
  }
  EXPECT_TRUE(book.TakesPart("8001", "zhang"));
  EXPECT_TRUE(book.TakeClose("8001", "li"));  // her end has standing
  // Out of his meeting, it gives way to its host's next like his others.
  ASSERT_TRUE(book.TakeAnswer("9001", "zhang", false));
  ASSERT_TRUE(book.Release("9001"));
  std::string forgotten;
  for (int i = 0; i < 8 && forgotten != "9001"; ++i) {
    ASSERT_TRUE(book.TakeInvitation("wang-" + std::to_string(i), "wang", {"zhang"}, &forgotten));
  }
  EXPECT_FALSE(book.Knows("9001"));
}

}  // namespace
