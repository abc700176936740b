/*
 * Pins down the rules that the protocol's ids and records keep. Ids cut to 32 bits must still
 * match their full form, fresh records must start in known states, and rights, captions and
 * presences must be derived from raw text in a fixed way. The tests share no fixture: they build
 * their own records, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "protocol/user_id.h"
#include "platform/text/gbk.h"

namespace {

using namespace define_by_wmk;

TEST(UserIdTest, NarrowWidenCompareAndFormat) {
  // Outside the signed 32-bit range the header form wraps by 2^32: 3000000000 - 4294967296 =
  // -1294967296, and 4294967301 keeps just 5. The lowest LONG is spelled -2147483647 - 1 because
  // 2147483648 does not fit a 32-bit int literal that could then be negated.
  struct Case {
    LONGLONG id;
    LONG header;
    const char* key;   // reduced, for keys
    const char* full;  // full 64-bit, for bodies
  } cases[] = {
      {0, 0, "0", "0"},
      {1001, 1001, "1001", "1001"},
      {2147483647LL, 2147483647, "2147483647", "2147483647"},
      {2147483648LL, -2147483647 - 1, "-2147483648", "2147483648"},
      {3000000000LL, -1294967296, "-1294967296", "3000000000"},
      {4294967301LL, 5, "5", "4294967301"},
      {-1, -1, "-1", "-1"},
      {-2147483648LL, -2147483647 - 1, "-2147483648", "-2147483648"},
      {-5000000000LL, -705032704, "-705032704", "-5000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(user_id::ToHeader(c.id), c.header);
    // The id as a receiver would hold it. For 3000000000 this is a different 64-bit number, so a
    // plain == would fail and the match has to come from Same.
    const LONGLONG received = user_id::FromHeader(user_id::ToHeader(c.id));
    EXPECT_TRUE(user_id::Same(c.id, received));
    EXPECT_EQ(user_id::UserIdKeyText(c.id), CString(c.key));
    EXPECT_EQ(user_id::UserIdKeyText(received), CString(c.key));
    EXPECT_EQ(user_id::UserIdText(c.id), CString(c.full));
    // The record's key and the key from a received header agree.
    EXPECT_EQ(user_id::PeerKey("a#1000", c.id), user_id::PeerKey("a#1000", received));
  }
  EXPECT_FALSE(user_id::Same(1001, 1002));
  EXPECT_EQ(user_id::PeerKey("8000#1000", 3000000000LL), CString("8000#1000?-1294967296"));
}

TEST(UserIdTest, FromTextReadsTheWhole64BitRangeAndHoldsWhatLiesBeyondAtItsEnds) {
  // 18446744073709551617 is 2^64 + 1 and would turn into 1 if the value wrapped. The neighbouring
  // numbers around both ends catch a limit that is off by one.
  const struct {
    const char* text;
    LONGLONG id;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"  42x", 42},
      {"+7", 7},
      {"-0", 0},
      {"5000000001", 5000000001LL},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", LLONG_MAX},
      {"99999999999999999999", LLONG_MAX},
      {"18446744073709551617", LLONG_MAX},
      {"-9223372036854775807", -LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"-9223372036854775809", LLONG_MIN},
      {"-99999999999999999999", LLONG_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(user_id::FromText(c.text), c.id);
  }
}

TEST(RecordsTest, DefaultsThatMatter) {
  const UserSelfInfo self;
  EXPECT_EQ(self.status, kStatusOffline);
  EXPECT_FALSE(self.signedIn);
  EXPECT_EQ(self.friendVerification, 1);
  EXPECT_TRUE(self.businessFlag);
  EXPECT_EQ(self.loginNumber14, -1);

  const SysSetInfo settings;
  EXPECT_FALSE(settings.soundsOn);
  EXPECT_EQ(settings.setting10, 1);
  EXPECT_EQ(settings.setting11, 2);

  const VoiceInfo voice;
  EXPECT_TRUE(voice.playPersonal && voice.playSystem);

  const ItemInfo item;
  EXPECT_TRUE(item.expanded);
  EXPECT_EQ(item.state, kStatusOffline);
  EXPECT_EQ(item.parent, nullptr);

  EXPECT_EQ(GroupListItem().gender, CString(GBK("男")));
  EXPECT_EQ(BusinessGroupInfo().flag, -1);

  const CompanyFriendInfo company;
  EXPECT_EQ(company.partnerGroupId, -1);
  EXPECT_EQ(company.kind, -1);
  EXPECT_EQ(company.relationId, -1);
  EXPECT_EQ(company.state, kStatusOffline);

  const GroupItemInfo group;
  EXPECT_EQ(group.kind, 1);
  EXPECT_EQ(group.last, 3);

  const ChatMsg msg;
  // Comparing raw bytes covers the whole structure, padding included, and the string lengths also
  // make the two sizes agree.
  const std::string zero(sizeof(CHARFORMATA), '\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&msg.font), sizeof(msg.font)), zero);
  EXPECT_EQ(CreateGroupItem().text, CString(GBK("创建群")));
}

TEST(RecordsTest, RightsFlagsFromRightsText) {
  UserSelfInfo self;
  self.SetRightsText(" 100,901 ");
  EXPECT_EQ(self.rightsText, CString("100,901"));
  EXPECT_EQ(self.rightsFlags, kRightManageOrg | kRightSendSystemMessage);
  // The flags are rebuilt from the new text, not added to the old ones: 901 has gone, so its flag
  // must go too, and 200 sets no flag.
  self.SetRightsText("100,200");
  EXPECT_EQ(self.rightsFlags, kRightManageOrg);
  self.SetRightsText("");
  EXPECT_EQ(self.rightsFlags, 0);
  // Codes are whole entries: longer numbers that hold the digits grant nothing.
  self.SetRightsText("1001,9010,2100,");
  EXPECT_EQ(self.rightsFlags, 0);
  // Blanks around an entry are trimmed and empty entries are dropped, so the double comma yields
  // nothing between 901 and 7.
  EXPECT_EQ(RightCodes(" 1001, 901,,7 "), (std::vector<CString>{"1001", "901", "7"}));
  EXPECT_TRUE(HasRightCode("1001,901,", "901"));
  EXPECT_FALSE(HasRightCode("1001,", "100"));
}

TEST(RecordsTest, SignInPasswordIsClearedAndNeverPrinted) {
  UserSelfInfo self;
  self.account = "8000123#1000";
  self.signInPassword = "s3cret-pass";
  // GoogleTest prints a value through PrintTo when an assertion on it fails, so a password written
  // there would end up in test logs.
  std::ostringstream printed;
  PrintTo(self, &printed);
  EXPECT_EQ(printed.str().find("s3cret"), std::string::npos);
  // The account must still appear; otherwise a PrintTo that wrote nothing would pass the check
  // above.
  EXPECT_NE(printed.str().find("8000123#1000"), std::string::npos);

  self.ClearSignInPassword();
  EXPECT_TRUE(self.signInPassword.IsEmpty());
  self.ClearSignInPassword();  // clearing twice is harmless
  EXPECT_TRUE(self.signInPassword.IsEmpty());
}

TEST(RecordsTest, CaptionsAndRowStates) {
  const CString name = GBK("张三");
  const CString stopped = GBK("-此账号已停用");
  EXPECT_EQ(ContactCaption(name, "", false), name);
  EXPECT_EQ(ContactCaption(name, name, false), name);
  // The second argument is shown in front of the bracketed name, but just when it is neither empty
  // nor equal to the name.
  EXPECT_EQ(ContactCaption(name, GBK("老张"), false), CString(GBK("老张")) + "[" + name + "]");
  EXPECT_EQ(ContactCaption(name, "", true), name + stopped);

  FriendInfo f;
  f.name = name;
  // A second value of -2 marks the account as stopped and outweighs the 3 beside it. Caption then
  // takes its suffix from the state alone.
  f.state = FriendStateFromRow(3, -2);
  EXPECT_EQ(f.state, kStateStopped);
  EXPECT_EQ(f.Caption(), name + stopped);
  // 0 and 8 both fall back to offline, while 2 is kept as it stands.
  EXPECT_EQ(FriendStateFromRow(0, 0), kStatusOffline);
  EXPECT_EQ(FriendStateFromRow(8, 0), kStatusOffline);
  EXPECT_EQ(FriendStateFromRow(2, 0), 2);

  EXPECT_EQ(CMemberInfo::PresenceFromRow("0"), CString("5"));
  EXPECT_EQ(CMemberInfo::PresenceFromRow(""), CString("5"));
  EXPECT_EQ(CMemberInfo::PresenceFromRow("2"), CString("2"));
}

TEST(RecordsTest, MembersSortByPresenceNumber) {
  const char* presences[] = {"5", " 3", "abc", "-1", "12x", "2147483648"};
  // The vector gets its full size here because the list below points into it; growing it later
  // would leave those pointers dangling.
  std::vector<CMemberInfo> members(std::size(presences));
  std::vector<CMemberInfo*> list;
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].slot[CMemberInfo::kPresence] = presences[i];
    list.push_back(&members[i]);
  }
  std::sort(list.begin(), list.end(),
            [](const CMemberInfo* a, const CMemberInfo* b) { return MemberPresenceLess(a, b); });
  std::vector<std::string> order;
  for (const CMemberInfo* m : list) order.push_back(m->slot[CMemberInfo::kPresence].str());
  // The order follows the leading number: "abc" counts as 0, " 3" as 3 and "12x" as 12. 2147483648
  // must stay at the top; wrapped to 32 bits it would become negative and sort first. No two
  // numbers are equal, so the unstable std::sort still gives one possible order.
  EXPECT_EQ(order, (std::vector<std::string>{"-1", "abc", " 3", "5", "12x", "2147483648"}));
}

TEST(RecordsTest, CopyingNoticeEntryCopiesItsMessages) {
  MsgItemInfo entry;
  entry.kind = 2;
  entry.symbol = "8000#1000?1001";
  // A local variable, so the records that point to it must not free it.
  int attachment = 0;
  for (const char* text : {"one", "two", "three"}) {
    auto msg = std::make_unique<ChatMsg>();
    msg->message = text;
    msg->extra = &attachment;
    entry.messages.push_back(std::move(msg));
  }
  const MsgItemInfo copy(entry);
  // ASSERT, not EXPECT: the loop below advances a second iterator in step, which would run past
  // the end of the original list if the copy were longer.
  ASSERT_EQ(copy.messages.size(), 3u);
  auto original = entry.messages.begin();
  for (const auto& msg : copy.messages) {
    EXPECT_NE(msg.get(), original->get());
    EXPECT_EQ(msg->message, (*original)->message);
    EXPECT_EQ(msg->extra, &attachment);  // the attachment pointer is shared
    ++original;
  }
  // Assignment is a separate path from the copy constructor. The source is the first copy, so
  // comparing with entry shows that the symbol survives both steps.
  MsgItemInfo assigned;
  assigned = copy;
  EXPECT_EQ(assigned.messages.size(), 3u);
  EXPECT_EQ(assigned.symbol, entry.symbol);
}

}  // namespace
