// Recent contacts kept by the company server: the chats it relays make
// the persons and groups recent contacts of those who chatted, in the order
// of the chats, for their next sign-in (2432); the users' removals (2437)
// stay; removals in someone else's name or in no known form change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;

using RecentContacts = CompanyClients;

// A user's recent contacts at a sign-in: "kind:party" per row (the peer's id
// for a person, the group's number and kind for a group), in the order of
// the rows, and whether their times rise.
struct Recents {
  std::vector<std::string> rows;
  bool timesRise = true;
};

class RecentContactsTest : public RecentContacts {
 protected:
  Recents AtSignIn(const std::string& employee, LONG id) {
    std::unique_ptr<Client> client = SignIn(employee, id, false);
    CollectedPacket list;
    EXPECT_TRUE(client->mainGot.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, &list));
    Recents recents;
    std::string last;
    for (const std::vector<std::string>& row : Read(list.body)) {
      EXPECT_EQ(row.size(), 6u);
      if (row.size() != 6) continue;
      if (row[0] == "0") {
        EXPECT_EQ(row[3], kAccount);
        EXPECT_EQ(row[4], std::to_string(id));
        recents.rows.push_back("0:" + row[2]);
      } else {
        EXPECT_EQ(row[1], kAccount);
        EXPECT_EQ(row[2], std::to_string(id));
        recents.rows.push_back("1:" + row[3] + "?" + row[4]);
      }
      recents.timesRise = recents.timesRise && last < row[5];
      last = row[5];
    }
    return recents;
  }
};

TEST_F(RecentContactsTest, ChatsMakeRecentContactsForTheNextSignInInTheirOrder) {
  // 刘强 has none in the company data; 张伟 has 马超, 李娜 and 研发讨论组.
  EXPECT_TRUE(AtSignIn("4", 1004).rows.empty());
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  // To 张伟 while he is offline, to 李娜 who is signed in, then a line in
  // 研发讨论组 (all five members), then 张伟 again: he moves up.
  SendTo(liu->main, MSG_USER_CHATMSG, ChatBody("2026-12-14 09:00:00", "0张总好"), kAccount, 1004, kAccount, 1001);
  SendTo(liu->main, MSG_USER_TRADECHATMSG, ChatBody("2026-12-14 09:01:00", "0报价"), kAccount, 1004, kAccount, 1003);
  SendTo(liu->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600001", "1", "2026-12-14 09:02:00", "大家好", 0, ""),
         kAccount, 1004);
  SendTo(liu->main, MSG_USER_CHATMSG, ChatBody("2026-12-14 09:03:00", "0张总？"), kAccount, 1004, kAccount, 1001);
  // A body that is no chat text, and a message in another's name, make no
  // contact.
  SendTo(liu->main, MSG_USER_CHATMSG, "hello", kAccount, 1004, kAccount, 1008);
  SendTo(li->main, MSG_USER_CHATMSG, ChatBody("t", "0forged"), kAccount, 1010, kAccount, 1004);
  RoundTrip(liu->main, liu->mainGot);
  RoundTrip(li->main, li->mainGot);
  liu.reset();
  li.reset();

  const Recents liuRecents = AtSignIn("4", 1004);
  EXPECT_EQ(liuRecents.rows, (std::vector<std::string>{"0:1003", "1:600001?1", "0:1001"}));
  EXPECT_TRUE(liuRecents.timesRise);
  EXPECT_EQ(AtSignIn("3", 1003).rows, (std::vector<std::string>{"0:1004", "1:600001?1"}));
  const Recents zhang = AtSignIn("1", 1001);
  EXPECT_EQ(zhang.rows, (std::vector<std::string>{"0:2001", "0:1003", "1:600001?1", "0:1004"}));
  EXPECT_TRUE(zhang.timesRise);
}

TEST_F(RecentContactsTest, RemovalsStayAndOthersChangeNothing) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const std::string sep = kSep;
  struct Case {
    const char* what;
    LONG sender;  // in the header
    std::string body;
    std::vector<std::string> left;  // at his next sign-in
  };
  const std::vector<std::string> all = {"0:2001", "0:1003", "1:600001?1"};
  const Case cases[] = {
      {"a clearing in another user's name", 1003, "2" + sep, all},
      {"an id that is no number", 1001, "0" + sep + "abc" + sep + kAccount + sep, all},
      {"a person of another company", 1001, "0" + sep + "1003" + sep + "80002" + sep, all},
      {"an unknown form", 1001, "3" + sep + "1003" + sep + kAccount + sep, all},
      {"a clearing with more values", 1001, "2" + sep + "1003" + sep, all},
      {"a person removed from the menu", 1001, "0" + sep + "1003" + sep + kAccount + sep, {"0:2001", "1:600001?1"}},
      {"a group removed", 1001, "1" + sep + "1" + sep + "600001" + sep, {"0:2001"}},
      {"a person removed as a friend's deletion removes him", 1001, "1" + sep + "2001" + sep + "80002" + sep, {}},
  };
  for (const Case& c : cases) {
    SendTo(boss->main, MSG_USER_RECENTSYNC, c.body, kAccount, c.sender);
    RoundTrip(boss->main, boss->mainGot);
    EXPECT_EQ(AtSignIn("1", 1001).rows, c.left) << c.what;
    boss = SignIn("1", 1001, false);
  }

  // A new chat comes back after a clearing, and the clearing stays.
  SendTo(boss->main, MSG_USER_CHATMSG, ChatBody("2026-12-14 10:00:00", "0在吗"), kAccount, 1001, kAccount, 1003);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_EQ(AtSignIn("1", 1001).rows, (std::vector<std::string>{"0:1003"}));
  boss = SignIn("1", 1001, false);
  SendTo(boss->main, MSG_USER_RECENTSYNC, "2" + sep, kAccount, 1001);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_TRUE(AtSignIn("1", 1001).rows.empty());
  EXPECT_TRUE(AtSignIn("1", 1001).rows.empty());
}

}  // namespace
