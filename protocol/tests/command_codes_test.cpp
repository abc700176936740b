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

// A code only the server makes, and the answer to a request that only the
// server answers, count only as the server's own (no sender in the header);
// a code whose header names the person it tells of, and a code clients
// send one another, count with any sender.
TEST(CommandCodes, WhichSenderAReceivedCodeMayName) {
  struct Case {
    uint16_t code;
    const char* from;
    bool fits;
  };
  for (const Case& c : {Case{MSG_USER_KICKED, "", true}, Case{MSG_USER_KICKED, "8002#9000", false},
                        Case{MSG_USER_ORGEMPLOYEEDELETED, "8002#9000", false},
                        Case{MSG_USER_GROUPDATA, "8002#9000", false}, Case{10024, "8002#9000", false},
                        Case{MSG_USER_MEMBERONLINE, "8002#9000", true},
                        Case{MSG_USER_ACCOUNTBLOCKED, "8002#9000", true}, Case{MSG_USER_CHATMSG, "8002#9000", true},
                        Case{19, "8002#9000", true}, Case{MSG_USER_CREATEGROUP, "", true},
                        Case{MSG_USER_CREATEGROUP, "8002#9000", false}, Case{MSG_USER_SERVERLOOKUP, "8002#9000", false},
                        Case{MSG_USER_DELFRIEND, "8002#9000", true}, Case{MSG_USER_TOPICSTART, "8002#9000", true}}) {
    EXPECT_EQ(HeaderFitsCode(c.code, c.from), c.fits) << c.code << " from " << c.from;
  }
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
