// The chat bodies byte for byte: the font block read into its descriptor,
// the person chat text, a member's group message and the form the other
// members get, and the flag character.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text/gbk.h"
#include "testing/messaging_server/chat_bodies.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace msgserver;

using company_clients::DefaultFontBlock;
using company_clients::kSep;
using company_clients::PutU32;

TEST(ChatBodies, FontBlockGivesTheDescriptorOfTheOfflineRecord) {
  EXPECT_EQ(FontDescriptor(DefaultFontBlock()),
            "60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>0<|||>宋体<|||>2<|||>86<|||>");
  // A negative offset, a face name of the full 32 bytes without a zero.
  std::string block = DefaultFontBlock();
  block.replace(16, 4, std::string("\xF6\xFF\xFF\xFF", 4));  // yOffset -10
  block.replace(26, 32, std::string(32, 'A'));
  block[24] = 0;
  EXPECT_EQ(FontDescriptor(block), "60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>-10<|||>" + std::string(32, 'A') +
                                       "<|||>2<|||>0<|||>");
  EXPECT_EQ(FontDescriptor(block.substr(0, 58)), "");
}

TEST(ChatBodies, PersonChatTextSplitsAtTheFirstTimeMark) {
  const std::string body = DefaultFontBlock() + "2026-01-06 09:30:00<T>0明天<T>见";
  ChatText chat;
  ASSERT_TRUE(ParseChatText(body, &chat));
  EXPECT_EQ(chat.font, DefaultFontBlock());
  EXPECT_EQ(chat.time, "2026-01-06 09:30:00");
  EXPECT_EQ(chat.text, "0明天<T>见");
  EXPECT_EQ(ChatTextBody(chat), body);

  for (const std::string& bad : {std::string("hello"), DefaultFontBlock().substr(0, 59),
                                 DefaultFontBlock() + "2026-01-06 09:30:00 no mark",
                                 std::string("<T>") + DefaultFontBlock()}) {
    EXPECT_FALSE(ParseChatText(bad, &chat)) << bad.size();
  }
}

constexpr int32_t kTrueLength = INT32_MIN;

// A group message as the client sends it; length in place of the text's
// own when given.
std::string MemberBody(const std::string& timed, int32_t count, const std::string& members,
                       int32_t length = kTrueLength) {
  std::string body = "600001" + kSep + "1" + kSep + DefaultFontBlock();
  PutU32(body, static_cast<uint32_t>(length != kTrueLength ? length : static_cast<int32_t>(timed.size())));
  body += timed;
  PutU32(body, static_cast<uint32_t>(count));
  return body + members;
}

TEST(ChatBodies, GroupMessageIsReadAndPassedOnToTheMembers) {
  const std::string members = "80001?1003" + kSep + "80001?1004" + kSep;
  GroupChat chat;
  ASSERT_TRUE(ParseGroupChat(MemberBody("2026-01-06 09:30:00<T>大家好", 2, members), &chat));
  EXPECT_EQ(chat.number, "600001");
  EXPECT_EQ(chat.kind, "1");
  EXPECT_EQ(chat.chat.font, DefaultFontBlock());
  EXPECT_EQ(chat.chat.time, "2026-01-06 09:30:00");
  EXPECT_EQ(chat.chat.text, "大家好");
  EXPECT_EQ(chat.memberCount, 2);
  EXPECT_EQ(chat.members, members);
  // What the others get: the group's id, number, kind, then the chat text
  // as a person message carries it.
  EXPECT_EQ(MemberGroupChatBody(301, chat),
            "301" + kSep + "600001" + kSep + "1" + kSep + DefaultFontBlock() + "2026-01-06 09:30:00<T>大家好");

  const std::string whole = MemberBody("t<T>x", 0, "");
  struct Bad {
    const char* what;
    std::string body;
  };
  const Bad bad[] = {
      {"no separators", "600001"},
      {"one separator", "600001" + kSep + "1"},
      {"the font block cut", whole.substr(0, 6 + 4 + 1 + 4 + 40)},
      {"the text length cut", whole.substr(0, 6 + 4 + 1 + 4 + 60 + 2)},
      {"a length past the end", MemberBody("t<T>x", 0, "", 500)},
      {"a negative length", MemberBody("t<T>x", 0, "", -2)},
      {"no member count", whole.substr(0, whole.size() - 2)},
      {"no time mark", MemberBody("t x", 0, "")},
  };
  for (const Bad& b : bad) EXPECT_FALSE(ParseGroupChat(b.body, &chat)) << b.what;
}

TEST(ChatBodies, FlagCharacterIsOneCharacter) {
  EXPECT_EQ(WithoutFlag("0你好"), "你好");
  EXPECT_EQ(WithoutFlag("1[忙碌自动回复]"), "[忙碌自动回复]");
  const std::string gbk = platform::text::Utf8ToGbk("你好");
  EXPECT_EQ(WithoutFlag(gbk), gbk.substr(2));
  EXPECT_EQ(WithoutFlag(""), "");
  EXPECT_EQ(WithoutFlag("0"), "");
}

}  // namespace
