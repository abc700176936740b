// System messages, server notices, the address book and module icons on the
// company server: a system message from a user with the right reaches the
// signed-in colleagues at once and the others once at their next sign-in,
// one from a user without it goes nowhere; a server notice goes live or
// waits as an offline record of its kind; the address book's names are
// enciphered as OpenSSL's command-line tool enciphers them; each module the
// account may use comes with an icon.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "outside/Nollivar/base64.h"
#include "platform/gdi/image_files.h"
#include "testing/messaging_server/notice_responder.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;

using Notices = CompanyClients;

std::string Body(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) body += platform::text::Utf8ToGbk(field) + kSep;
  return body;
}

// The rows of the packets of `code` after `from`.
std::vector<Rows> TablesOf(PacketCollector& got, WORD code, size_t from) {
  std::vector<Rows> tables;
  const std::vector<CollectedPacket> packets = got.Got();
  for (size_t i = from; i < packets.size(); ++i)
    if (packets[i].code == code) tables.push_back(Read(packets[i].body));
  return tables;
}

// Golden pairs made with
//   printf '<name in GBK>' | openssl enc -des-ecb -K 56616e7472654d76 -nosalt -base64
// (the key "VantreMv"; OpenSSL 3 needs -provider legacy -provider default).
TEST(NoticeCipher, NamesAreEncipheredAsOpensslEncDoes) {
  struct Golden {
    const char* name;
    const char* base64;
  };
  for (const Golden& g :
       {Golden{"我的好友", "1C0noZ9cTZ797dV7DM5JGQ=="}, Golden{"同事", "ehMd1Pf/p88="}, Golden{"客户", "SVsmlmArlQ8="},
        Golden{"", "/e3VewzOSRk="}, Golden{"ABCDEFGH", "/8yU7O6bMtX97dV7DM5JGQ=="}}) {
    EXPECT_EQ(msgserver::EncipherName(platform::text::Utf8ToGbk(g.name), "VantreMv"), g.base64) << g.name;
  }
  EXPECT_EQ(msgserver::EncipherName("x", "short"), "");
}

TEST_F(Notices, SystemMessagesGoLiveOrOnceAtTheNextSignInAndOnlyFromTheRight) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  std::unique_ptr<Client> li = SignIn("3", 1003);
  std::unique_ptr<Client> liu = SignIn("4", 1004);
  // 刘强 has no right: his message goes nowhere. His address-book answer
  // tells that the server has handled it.
  SendTo(liu->main, MSG_USER_SYSMSG, Body({"伪造", "不该送达", "", ""}), kAccount, 1004, kAccount, 1004);
  SendTo(liu->main, MSG_USER_GETADDRESSBOOK, "1", kAccount, 1004);
  ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_ADDRESSBOOK, 0, nullptr));
  // Signed out: he gets the next ones later.
  const int liuLink = state_->MainLinkOf(1004);
  liu.reset();
  ASSERT_TRUE(server_.WaitForLinkEnd(liuLink, 10000));

  size_t from = li->mainGot.Count();
  SendTo(boss->main, MSG_USER_SYSMSG, Body({"通知", "明天 9 点开会", "", "行政部"}), kAccount, 1001, kAccount, 1001);
  CollectedPacket live;
  ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_SYSMSG, from, &live));
  EXPECT_EQ(live.fromUserId, 1001);
  EXPECT_EQ(live.fromAccount, kAccount);
  const std::vector<std::string> fields = msgserver::BodyValues(live.body);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], "通知");
  EXPECT_EQ(fields[1], "明天 9 点开会");
  EXPECT_EQ(fields[2].size(), 19u);  // the server's time
  EXPECT_EQ(fields[3], "行政部");
  for (const CollectedPacket& p : li->mainGot.Got()) {
    if (p.code != MSG_USER_SYSMSG) continue;
    EXPECT_NE(p.fromUserId, 1004);
  }
  // A plain text, as the send window sends it.
  from = li->mainGot.Count();
  SendTo(boss->main, MSG_USER_SYSMSG, platform::text::Utf8ToGbk("下午停电"), kAccount, 1001, kAccount, 1001);
  ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_SYSMSG, from, &live));
  EXPECT_EQ(msgserver::BodyValues(live.body)[1], "下午停电");
  EXPECT_EQ(msgserver::BodyValues(live.body)[3], "张伟");
  // The sender gets none of his own.
  EXPECT_TRUE(TablesOf(boss->mainGot, MSG_USER_SYSMSG, 0).empty());

  // 刘强 finds both at his next sign-in, once.
  std::unique_ptr<Client> later = SignIn("4", 1004);
  size_t at = later->AskOffline();
  ASSERT_TRUE(later->secondGot.WaitForCode(MSG_USER_OFFLINENOTICES, at, nullptr));
  std::vector<Rows> notices = TablesOf(later->secondGot, MSG_USER_OFFLINENOTICES, at);
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].size(), 2u);
  const std::vector<std::string>& first = notices[0][0];
  ASSERT_GE(first.size(), 11u);
  EXPECT_EQ(first[1], kAccount);
  EXPECT_EQ(first[2], "通知");
  EXPECT_EQ(first[3], "明天 9 点开会");
  EXPECT_EQ(first[5], "行政部");
  EXPECT_EQ(first[9], "1001");
  EXPECT_EQ(first[10], "0");
  EXPECT_NE(notices[0][0][0], notices[0][1][0]);  // each its own identity
  at = later->AskOffline();
  // An answer asked for after it has come on the same link: nothing came
  // between.
  SendTo(later->second, MSG_USER_GETMODULEINFO, "'OA'", kAccount, 1004);
  ASSERT_TRUE(later->secondGot.WaitForCode(MSG_USER_MODULEINFO, at, nullptr));
  EXPECT_TRUE(TablesOf(later->secondGot, MSG_USER_OFFLINENOTICES, at).empty());
}

TEST_F(Notices, ServerNoticesGoLiveOrWaitAsOfflineRecordsOfTheirKind) {
  std::unique_ptr<Client> li = SignIn("3", 1003);
  const std::vector<std::string> fields = {
      "A&1", "新询价单", "s3", "https://trade.example/n?id={$2}", "2026-03-01 08:00:00", "", "", "2"};
  std::vector<msgserver::Reply> live = msgserver::RaiseServerNotice(*state_, 1003, 10024, fields);
  ASSERT_EQ(live.size(), 1u);
  const size_t from = li->mainGot.Count();
  ASSERT_TRUE(server_.Push(live[0].link, live[0]));
  CollectedPacket got;
  ASSERT_TRUE(li->mainGot.WaitForCode(10024, from, &got));
  EXPECT_EQ(got.body,
            Body({"A[#]1", "新询价单", "s3", "https://trade.example/n?id={$2}", "2026-03-01 08:00:00", "", "", "2"}));

  EXPECT_TRUE(msgserver::RaiseServerNotice(*state_, 1004, 4097, fields).empty());
  std::unique_ptr<Client> liu = SignIn("4", 1004);
  const size_t at = liu->AskOffline();
  const Rows offline = TablesOf(liu->secondGot, MSG_USER_OFFLINEMSGS, at).at(0);
  ASSERT_EQ(offline.size(), 1u);
  ASSERT_GE(offline[0].size(), 10u);
  EXPECT_EQ(offline[0][2], "4097");
  EXPECT_EQ(offline[0][9], "新询价单");
  EXPECT_EQ(offline[0][6], "https://trade.example/n?id={$2}");
  EXPECT_EQ(offline[0][8], "2");
}

TEST_F(Notices, TheAddressBookIsEncipheredAndModulesComeWithIcons) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  SendTo(boss->main, MSG_USER_GETADDRESSBOOK, "1", kAccount, 1001);
  CollectedPacket book;
  ASSERT_TRUE(boss->mainGot.WaitForCode(MSG_USER_ADDRESSBOOK, 0, &book));
  EXPECT_EQ(Read(book.body), (Rows{{"1", "1C0noZ9cTZ797dV7DM5JGQ=="}, {"2", "ehMd1Pf/p88="}, {"3", "SVsmlmArlQ8="}}));

  const size_t from = boss->secondGot.Count();
  SendTo(boss->second, MSG_USER_GETMODULEINFO, "'JqBUY','JqSALE','OA'", kAccount, 1001);
  CollectedPacket icons;
  ASSERT_TRUE(boss->secondGot.WaitForCode(MSG_USER_MODULEINFO, from, &icons));
  const Rows rows = Read(icons.body);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "JqBUY");
  EXPECT_EQ(rows[2][0], "OA");
  for (const auto& row : rows) {
    std::string bytes;
    ASSERT_TRUE(CBase64::decode(row[1], &bytes));
    platform::gdi::Canvas icon;
    EXPECT_TRUE(platform::gdi::DecodeIco(std::vector<unsigned char>(bytes.begin(), bytes.end()), 50, 50, &icon))
        << row[0];
  }
}

}  // namespace
