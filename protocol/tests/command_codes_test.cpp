#include "protocol/command_codes.h"

#include <gtest/gtest.h>

#include <set>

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
  EXPECT_EQ(FindCommand(MSG_USER_LOGIN)->direction, kBoth);
}

}  // namespace
