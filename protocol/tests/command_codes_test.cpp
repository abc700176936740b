#include "protocol/command_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace protocol;

TEST(CommandCodes, EachCodeAndNameAppearsOnceAndFitsAPacket) {
  std::set<uint16_t> codes;
  std::set<std::string_view> names;
  for (const CommandInfo* c = CommandsBegin(); c != CommandsEnd(); ++c) {
    EXPECT_TRUE(codes.insert(c->code).second) << "code listed twice: " << c->code;
    EXPECT_TRUE(names.insert(c->name).second) << "name listed twice: " << c->name;
    EXPECT_TRUE(c->code <= kMaxCommandCode || c->code == MSG_USER_LINKLOST) << c->name;
    EXPECT_FALSE(IsServerNotice(c->code)) << c->name << " is also a server notice";
    EXPECT_NE(c->links, 0) << c->name;
  }
}

TEST(CommandCodes, LookupByCode) {
  struct Case {
    uint16_t code;
    std::string_view name;
  };
  for (const Case& c : {Case{6, "MSG_USER_LOGIN"}, Case{2430, "MSG_USER_OFFLINEMSGS"},
                        Case{18841, "MSG_USER_LINKLOST"}, Case{10024, "MSG_USER_SERVERNOTICE"},
                        Case{19, ""}, Case{4100, ""}}) {
    EXPECT_EQ(CommandName(c.code), c.name) << c.code;
  }
  ASSERT_NE(FindCommand(MSG_USER_OFFLINEMSGS), nullptr);
  EXPECT_EQ(FindCommand(MSG_USER_OFFLINEMSGS)->links, kSecond);
  EXPECT_EQ(FindCommand(MSG_USER_LOGIN)->direction, kAsked);
}

// A code only the server makes counts only as the server's own (no sender
// in the header); the answer to a request that only the server answers
// counts with no sender or with the user's own header sent back (account
// and id alike); a code whose header names the person it tells of or the
// member who acted, and a code clients send one another, count with any
// sender.
TEST(CommandCodes, WhichSenderAReceivedCodeMayName) {
  const HeaderSender own{"80001#1000", 1001};
  const HeaderSender none{"", -1};
  const HeaderSender colleague{"80001#1000", 1004};
  const HeaderSender other{"8002#9000", 1001};
  struct Case {
    uint16_t code;
    HeaderSender from;
    bool fits;
  };
  for (const Case& c :
       {Case{MSG_USER_KICKED, none, true}, Case{MSG_USER_KICKED, other, false}, Case{MSG_USER_KICKED, own, false},
        Case{MSG_USER_ORGEMPLOYEEDELETED, other, false}, Case{10024, other, false}, Case{10024, own, false},
        Case{MSG_USER_JOINACCEPTED, colleague, true}, Case{MSG_USER_GROUPDATA, colleague, true},
        Case{MSG_USER_GROUPJOINED4, colleague, true}, Case{MSG_USER_GROUPINFOCHANGED, colleague, true},
        Case{MSG_USER_GROUPJOINED2, colleague, true}, Case{MSG_USER_GROUPMEMBERREMOVED, colleague, true},
        Case{MSG_USER_GROUPROLECHANGED, colleague, true}, Case{MSG_USER_MEMBERONLINE, other, true},
        Case{MSG_USER_ACCOUNTBLOCKED, other, true}, Case{MSG_USER_CHATMSG, other, true}, Case{19, other, true},
        Case{MSG_USER_CREATEGROUP, none, true}, Case{MSG_USER_CREATEGROUP, own, true},
        Case{MSG_USER_CREATEGROUP, other, false}, Case{MSG_USER_CREATEGROUP, colleague, false},
        Case{MSG_USER_OFFLINEFILESEND, own, true}, Case{MSG_USER_OFFLINEFILESEND, colleague, false},
        Case{MSG_USER_SERVERLOOKUP, other, false}, Case{MSG_USER_DELFRIEND, other, true},
        Case{MSG_USER_TOPICSTART, other, true}}) {
    EXPECT_EQ(HeaderFitsCode(c.code, c.from, own), c.fits) << c.code << " from " << c.from.account << " " << c.from.id;
  }
  // Before the sign-in's answer the user has no account: an answer then
  // names no sender.
  EXPECT_TRUE(HeaderFitsCode(MSG_USER_LOGIN, none, none));
  EXPECT_FALSE(HeaderFitsCode(MSG_USER_LOGIN, other, none));
}

// A server passes on only what clients send one another: no code it alone
// sends or answers, nor one the list does not have.
TEST(CommandCodes, WhatAServerCarriesFromOneClientToAnother) {
  for (uint16_t code : std::vector<uint16_t>{MSG_USER_CHATMSG, MSG_USER_CHATTYPING, MSG_USER_TOPICSTART,
                                             MSG_USER_DELPARTNERACK}) {
    EXPECT_TRUE(CarriedBetweenClients(code)) << code;
  }
  for (uint16_t code : std::vector<uint16_t>{MSG_USER_KICKED, MSG_USER_ACCOUNTBLOCKED, MSG_USER_CREATEGROUP,
                                             MSG_USER_DELFRIEND, MSG_USER_SYNCREQ2129, 10024, 19}) {
    EXPECT_FALSE(CarriedBetweenClients(code)) << code;
  }
}

// No account text ends the log line of a dropped packet or makes another.
TEST(CommandCodes, ADroppedPacketsLineShowsControlBytesOfItsSender) {
  EXPECT_EQ(DroppedPacketText(2138, std::string_view("a\nb\x7F\0", 5), -1),
            "code 2138 (MSG_USER_ORGEMPLOYEEDELETED) from \"a\\x0Ab\\x7F\\x00\" id -1");
  EXPECT_EQ(DroppedPacketText(19, "", 7), "code 19 from \"\" id 7");
}

}  // namespace
