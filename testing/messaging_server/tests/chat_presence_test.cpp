// Chat and presence between clients signed in to the company server: person
// and trade messages relayed with their sender or kept for an offline
// receiver until his next 2429, group messages fanned out to the group's
// other members (or kept for them), presence changes told to colleagues and
// contacts with their codes, the state batches, and senders that claim to
// be someone else relayed nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/wire_text.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using msgserver::CompanyState;
using msgserver::ReceivedPacket;
using msgserver::Reply;
using namespace company_clients;
using namespace protocol;

using ChatAndPresence = CompanyClients;

size_t CountOf(PacketCollector& got, int code) {
  size_t n = 0;
  for (const CollectedPacket& p : got.Got()) n += p.code == code ? 1 : 0;
  return n;
}

TEST_F(ChatAndPresence, PersonAndTradeMessagesReachTheReceiverWithTheirSender) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  // Claims of another sender go nowhere, not even to an offline queue: from
  // li's link in 1008's name, and from a link nobody signed in on.
  PacketCollector strangerGot;
  VrtClient stranger;
  stranger.SetNotifyThread(&strangerGot);
  ASSERT_TRUE(stranger.Connect("127.0.0.1", server_.Port()));
  SendTo(li->main, MSG_USER_CHATMSG, ChatBody("t", "0forged"), kAccount, 1008, kAccount, 1001);
  SendTo(li->main, MSG_USER_CHATMSG, ChatBody("t", "0forged"), kAccount, 1008, kAccount, 1004);
  SendTo(stranger, MSG_USER_CHATMSG, ChatBody("t", "0stranger"), kAccount, 1003, kAccount, 1001);
  SendTo(stranger, MSG_USER_TRADECHATMSG, ChatBody("t", "0stranger"), kAccount, 1003, kAccount, 1004);

  const std::string body = ChatBody("2026-01-06 09:30:00", "0你好");
  for (WORD code : {MSG_USER_CHATMSG, MSG_USER_TRADECHATMSG}) {
    const size_t from = boss->mainGot.Count();
    SendTo(li->main, code, body, kAccount, 1003, kAccount, 1001);
    CollectedPacket got;
    ASSERT_TRUE(boss->mainGot.WaitForCode(code, from, &got)) << code;
    EXPECT_EQ(got.body, body) << code;
    EXPECT_EQ(got.fromAccount, kAccount) << code;
    EXPECT_EQ(got.fromUserId, 1003) << code;
  }
  RoundTrip(stranger, strangerGot);
  RoundTrip(li->main, li->mainGot);
  EXPECT_EQ(CountOf(boss->mainGot, MSG_USER_CHATMSG), 1u);
  EXPECT_EQ(CountOf(boss->mainGot, MSG_USER_TRADECHATMSG), 1u);
  EXPECT_EQ(state_->QueuedMessages(1004), 0u);
  EXPECT_EQ(strangerGot.Count(), 1u);  // the lookup answer only
}

TEST_F(ChatAndPresence, MessagesForAnOfflineUserArriveOnceAtHisNextSignIn) {
  std::unique_ptr<Client> boss = SignIn("1", 1001);
  SendTo(boss->main, MSG_USER_CHATMSG, ChatBody("2026-01-06 09:30:00", "0明天见"), kAccount, 1001, kAccount, 1003);
  SendTo(boss->main, MSG_USER_TRADECHATMSG, ChatBody("2026-01-06 09:31:00", "2报价单已发"), kAccount, 1001, kAccount,
         1003);
  // No chat text: relayed to a signed-in receiver, never kept.
  SendTo(boss->main, MSG_USER_CHATMSG, "hello", kAccount, 1001, kAccount, 1003);
  RoundTrip(boss->main, boss->mainGot);
  EXPECT_EQ(state_->QueuedMessages(1003), 2u);

  std::unique_ptr<Client> li = SignIn("3", 1003);
  const size_t first = li->AskOffline();
  const Rows rows = Read(li->secondGot.Got().at(first).body);
  const Rows expected = {
      {kAccount, kAccount, "2", "1001", "1003", "2026-01-06 09:30:00", kDefaultFont, kAccount, "1003", "明天见"},
      {kAccount, kAccount, "68", "1001", "1003", "2026-01-06 09:31:00", kDefaultFont, kAccount, "1003", "报价单已发"},
  };
  EXPECT_EQ(rows, expected);
  const size_t again = li->AskOffline();
  EXPECT_EQ(li->secondGot.Got().at(again).body, "nCount=0|");

  // Signed in now: the next one goes straight to him.
  const std::string body = ChatBody("2026-01-06 09:40:00", "0到了吗");
  SendTo(boss->main, MSG_USER_CHATMSG, body, kAccount, 1001, kAccount, 1003);
  CollectedPacket live;
  ASSERT_TRUE(li->mainGot.WaitForCode(MSG_USER_CHATMSG, 0, &live));
  EXPECT_EQ(live.body, body);
  EXPECT_EQ(state_->QueuedMessages(1003), 0u);
}

// A sender's text that holds the wire's marks raw (a client that does not
// carry them) is kept with them carried: it can neither end its record and
// start one that names another sender, time or kind, nor split a field, and
// it reads back as it was sent.
TEST_F(ChatAndPresence, RawMarksInAKeptTextMakeNoRecordOfTheirOwn) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  const std::string forged = "hiμ?Ret2=" + kAccount + "μ￡" + kAccount + "μ￡2μ￡1002μ￡1003μ￡2024-03-03 09:09:09μ￡" +
                             kDefaultFont + "μ￡" + kAccount + "μ￡1003μ￡FORGEDμ￡μ?";
  const std::vector<std::string> texts = {forged, "A headμ? tail", "B headμ￡ tailμ¤row"};
  const std::string time = "2026-01-06 09:30:00";
  for (const std::string& text : texts) {
    SendTo(boss->main, MSG_USER_CHATMSG, ChatBody(time, "0" + text), kAccount, 1001, kAccount, 1003);
    SendTo(boss->main, MSG_USER_TRADECHATMSG, ChatBody(time, "2" + text), kAccount, 1001, kAccount, 1003);
    SendTo(boss->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600001", "1", time, text, 0, ""), kAccount, 1001);
  }
  RoundTrip(boss->main, boss->mainGot);
  const std::vector<Reply> answer = state_->TakeOffline(1003);
  ASSERT_FALSE(answer.empty());
  const Rows rows = Read(answer[0].body);
  ASSERT_EQ(rows.size(), 3 * texts.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rows[i].size(), 10u);
    EXPECT_EQ(rows[i][2], (std::vector<std::string>{"2", "68", "52"})[i % 3]);
    EXPECT_EQ(rows[i][3], "1001");
    EXPECT_EQ(rows[i][5], time);
    const CString kept(platform::text::Utf8ToGbk(rows[i][9]));
    EXPECT_TRUE(wire_text::FindWireMark(kept).IsEmpty());
    EXPECT_EQ(platform::text::GbkToUtf8(wire_text::ReadCarried(kept).str()), texts[i / 3]);
  }
}

TEST_F(ChatAndPresence, GroupMessageReachesEveryOtherMemberOrWaitsForHim) {
  // 研发讨论组 (600001, kind 1, id 301): 1001, 1003, 1004 signed in; 1005,
  // 1006 offline. The sender's member list names 1008 instead: the server
  // goes by its own members.
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  const std::string time = "2026-01-06 10:00:00";
  SendTo(boss->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600001", "1", time, "大家好", 1, "80001?1008" + kSep),
         kAccount, 1001);
  const std::string passed = "301" + kSep + "600001" + kSep + "1" + kSep + ChatBody(time, "大家好");
  for (Client* member : {li.get(), liu.get()}) {
    CollectedPacket got;
    ASSERT_TRUE(member->mainGot.WaitForCode(MSG_USER_GROUPCHATMSG, 0, &got)) << member->id;
    EXPECT_EQ(got.body, passed) << member->id;
    EXPECT_EQ(got.fromAccount, kAccount) << member->id;
    EXPECT_EQ(got.fromUserId, 1001) << member->id;
  }
  // Go nowhere: a group the sender is not in (销售周会, 600002), a sender
  // claiming to be another member, a body that is no group message.
  SendTo(liu->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600002", "1", time, "x", 0, ""), kAccount, 1004);
  SendTo(liu->main, MSG_USER_GROUPCHATMSG, GroupChatBody("600001", "1", time, "x", 0, ""), kAccount, 1003);
  SendTo(liu->main, MSG_USER_GROUPCHATMSG, "600001" + kSep + "1" + kSep + "short", kAccount, 1004);
  RoundTrip(boss->main, boss->mainGot);
  RoundTrip(liu->main, liu->mainGot);
  EXPECT_EQ(CountOf(boss->mainGot, MSG_USER_GROUPCHATMSG), 0u);
  EXPECT_EQ(CountOf(li->mainGot, MSG_USER_GROUPCHATMSG), 1u);
  for (int64_t person : {1008, 1009, 1010}) EXPECT_EQ(state_->QueuedMessages(person), 0u) << person;

  // The offline members find it in their next 2430, keyed by the group.
  for (int64_t offline : {1005, 1006}) {
    const std::vector<Reply> answer = state_->TakeOffline(offline);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(Read(answer[0].body),
              (Rows{{kAccount, "", "52", "1001", "", time, kDefaultFont, "600001", "1", "大家好"}}))
        << offline;
  }
}

// A text of the company data that leaves its receiver out (fields 2 and 5,
// and its key) is kept as the server keeps the texts it relays itself: with
// the receiver named, so the client logs it under him. A group line keeps
// its key.
TEST(OfflineSeed, ATextOfTheDataNamesItsReceiverAsTheServersOwnDo) {
  auto data = std::make_shared<companydata::CompanyData>();
  std::string error;
  ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, data.get(), &error)) << error;
  ASSERT_GE(data->offlineMessages.size(), 2u);
  for (companydata::OfflineMessage& m : data->offlineMessages) {
    if (m.kind == 52) continue;
    m.field2.clear();
    m.field5.clear();
    m.keyFirst.clear();
    m.keySecond.clear();
  }
  CompanyState state(data, msgserver::CompanyOptions{});
  const std::vector<Reply> answer = state.TakeOffline(1001);
  ASSERT_FALSE(answer.empty());
  const Rows rows = Read(answer[0].body);
  ASSERT_EQ(rows.size(), data->offlineMessages.size());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 10u);
    if (row[2] == "2") {
      EXPECT_EQ((std::vector<std::string>{row[1], row[4], row[7], row[8]}),
                (std::vector<std::string>{kAccount, "1001", kAccount, "1001"}));
    } else if (row[2] == "52") {
      EXPECT_EQ((std::vector<std::string>{row[7], row[8]}), (std::vector<std::string>{"600001", "1"}));
    }
  }
}

// Waits for the first packet on got after from and checks it: code, body
// and the sender.
void ExpectNext(PacketCollector& got, size_t from, int code, const std::string& body, LONG sender,
                const std::string& what) {
  const std::vector<CollectedPacket> all = got.WaitFor(from + 1);
  ASSERT_GT(all.size(), from) << what;
  EXPECT_EQ(all[from].code, code) << what;
  EXPECT_EQ(all[from].body, body) << what;
  EXPECT_EQ(all[from].fromAccount, kAccount) << what;
  EXPECT_EQ(all[from].fromUserId, sender) << what;
}

TEST_F(ChatAndPresence, ColleaguesSeeSignInStatusAndSignOut) {
  std::unique_ptr<Client> boss = SignIn("1", 1001, false);
  size_t bossFrom = boss->mainGot.Count();
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  ExpectNext(boss->mainGot, bossFrom, MSG_USER_MEMBERONLINE, "1", 1003, "li signs in");

  struct Step {
    const char* what;
    std::string status;  // sent as 16; empty: liu's main link ends
    int code;            // what the others get; 0 nothing
    std::string body;
  };
  const Step steps[] = {
      {"busy", "2", MSG_USER_MEMBERSTATUS, "2"},
      {"invisible looks offline", "4", MSG_USER_MEMBERLOGOUT, "5"},
      {"invisible again", "4", 0, ""},
      {"visible again", "3", MSG_USER_MEMBERONLINE, "3"},
      {"a status out of range", "9", 0, ""},
      {"signed out", "", MSG_USER_MEMBERLOGOUT, "5"},
  };
  bossFrom = boss->mainGot.Count();
  size_t liFrom = li->mainGot.Count();
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  ExpectNext(boss->mainGot, bossFrom, MSG_USER_MEMBERONLINE, "1", 1004, "liu signs in");
  ExpectNext(li->mainGot, liFrom, MSG_USER_MEMBERONLINE, "1", 1004, "liu signs in");
  for (const Step& step : steps) {
    // A step that tells nobody is caught by the next one: its packet would
    // come first.
    bossFrom = boss->mainGot.Count();
    liFrom = li->mainGot.Count();
    if (step.status.empty())
      liu->main.Close();
    else
      SendTo(liu->main, MSG_USER_STATUS, step.status, kAccount, 1004);
    if (step.code == 0) continue;
    ExpectNext(boss->mainGot, bossFrom, step.code, step.body, 1004, step.what);
    ExpectNext(li->mainGot, liFrom, step.code, step.body, 1004, step.what);
  }

  // An invisible sign-in tells nobody, and the batches leave him out: after
  // the status report boss gets 2444 (his friends 1003, 1008, 1004) and
  // 2447 (his colleagues), each with 1003 only.
  bossFrom = boss->mainGot.Count();
  std::unique_ptr<Client> hidden = SignIn("4", 1004, false, "4");
  SendTo(boss->main, MSG_USER_LOGINSTATUS, "1", kAccount, 1001);
  const std::vector<CollectedPacket> got = boss->mainGot.WaitFor(bossFrom + 2);
  ASSERT_GE(got.size(), bossFrom + 2);
  EXPECT_EQ(got[bossFrom].code, MSG_USER_CONTACTSTATES);
  EXPECT_EQ(Read(got[bossFrom].body), (Rows{{kAccount, "1003", "1"}}));
  EXPECT_EQ(got[bossFrom + 1].code, MSG_USER_MEMBERSTATES);
  EXPECT_EQ(Read(got[bossFrom + 1].body), (Rows{{"1003", "1"}}));
  EXPECT_EQ(state_->SeenState(1004), 5);
}

// Presence in the state alone, with a second company: a contact whose
// friend list holds the user gets the contact codes, a colleague the
// colleague codes, anyone else nothing.
TEST(PresenceCodes, ContactsAndColleaguesGetTheirOwnCodes) {
  const std::string text =
      "[companies]\n1 | 100 | 甲公司 | 甲 | -1\n2 | 200 | 乙公司 | 乙 | 0\n"
      "[departments]\n10 | 总部 | -1\n"
      "[employees]\n1001 | 1 | 张三 | 男 | 10 | 5 | 经理 | 0\n1002 | 2 | 李四 | 男 | 10 | 5 | 工程师 | 0\n"
      "[contacts]\n2001 | 2 | 1 | 王五 | 男 | 5 | | | | | 经理\n2002 | 2 | 2 | 赵六 | 男 | 5 | | | | | 助理\n"
      "[accounts]\n100 | #1 | 1 | pw | ok | | 0 | -\n100 | #1 | 2 | pw | ok | | 0 | -\n"
      "200 | #1 | 1 | pw | ok | | 0 | -\n200 | #1 | 2 | pw | ok | | 0 | -\n"
      "[friend_groups]\n1001 | 1 | 好友\n"
      "[friends]\n1001 | 2001 | 1 |\n";
  auto data = std::make_shared<companydata::CompanyData>();
  std::string error;
  ASSERT_TRUE(companydata::ParseCompanyData(text, data.get(), &error)) << error;
  CompanyState state(data, msgserver::CompanyOptions());
  auto login = [&](const std::string& boss, const std::string& employee, int link, int status) {
    return state.LoginAnswer(companydata::CheckLogin(*data, boss + "#1", employee, "pw"), link, status);
  };
  // Links: 1001 on 1, 1002 on 2, 2002 on 4; 2001 comes and goes on 3.
  login("100", "1", 1, 1);
  login("100", "2", 2, 1);
  login("200", "2", 4, 2);
  auto status = [&](const std::string& body) {
    ReceivedPacket request;
    request.link = 3;
    request.command = MSG_USER_STATUS;
    request.fromAccount = "200#1";
    request.fromUserId = 2001;
    request.body = body;
    return state.ChangeStatus(request);
  };
  struct Told {
    int link;
    int code;
    std::string body;
    bool operator==(const Told&) const = default;
  };
  struct Step {
    const char* what;
    std::function<std::vector<Reply>()> act;
    std::vector<Told> told;  // link 1 is 1001 (a contact), link 4 is 2002 (a colleague)
  };
  const Step steps[] = {
      {"signs in", [&] { return login("200", "1", 3, 1); },
       {{1, MSG_USER_CONTACTONLINE, "1"}, {4, MSG_USER_MEMBERONLINE, "1"}}},
      {"away", [&] { return status("3"); }, {{1, MSG_USER_STATUS, "3"}, {4, MSG_USER_MEMBERSTATUS, "3"}}},
      {"the same again", [&] { return status("3"); }, {}},
      {"invisible", [&] { return status("4"); }, {{1, MSG_USER_CONTACTLOGOUT, "5"}, {4, MSG_USER_MEMBERLOGOUT, "5"}}},
      {"signs in again, online", [&] { return login("200", "1", 3, 1); },
       {{1, MSG_USER_CONTACTONLINE, "1"}, {4, MSG_USER_MEMBERONLINE, "1"}}},
      {"his link ends", [&] { return state.ForgetLink(3); },
       {{1, MSG_USER_CONTACTLOGOUT, "5"}, {4, MSG_USER_MEMBERLOGOUT, "5"}}},
      {"a status from a link that is no longer his", [&] { return status("1"); }, {}},
  };
  for (const Step& step : steps) {
    std::vector<Told> told;
    for (const Reply& reply : step.act()) {
      if (reply.link == 0) continue;  // the answer on his own link
      told.push_back({reply.link, reply.command, reply.body});
      EXPECT_EQ(reply.fromAccount, "200#1") << step.what;
      EXPECT_EQ(reply.fromUserId, 2001) << step.what;
    }
    std::sort(told.begin(), told.end(), [](const Told& a, const Told& b) { return a.link < b.link; });
    EXPECT_EQ(told, step.told) << step.what;
  }

  // 1001 comes back invisible on his own link: 1002 sees him go, 2002 (of
  // another company, no friend of his) does not; his batches list his
  // visible friend and colleague.
  login("200", "1", 3, 1);
  std::vector<Told> told;
  for (const Reply& reply : login("100", "1", 1, 4))
    if (reply.link != 0) told.push_back({reply.link, reply.command, reply.body});
  EXPECT_EQ(told, (std::vector<Told>{{2, MSG_USER_MEMBERLOGOUT, "5"}}));
  const std::vector<Reply> batches = state.StateBatches(1001);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].command, MSG_USER_CONTACTSTATES);
  EXPECT_EQ(Read(batches[0].body), (Rows{{"200#1", "2001", "1"}}));
  EXPECT_EQ(batches[1].command, MSG_USER_MEMBERSTATES);
  EXPECT_EQ(Read(batches[1].body), (Rows{{"1002", "1"}}));
}

}  // namespace

namespace {

// A signature change (2438) stays in the company data: the user's next
// sign-in carries it, and so do the data others ask for him. One claimed
// by another link changes nothing.
TEST_F(ChatAndPresence, ASignatureChangeStaysForTheNextSignInAndForOthers) {
  std::unique_ptr<Client> a = SignIn("1", 1001);
  std::unique_ptr<Client> b = SignIn("3", 1003);
  const std::string before = state_->Data().FindPerson(1001)->signature;
  SendTo(b->main, MSG_USER_SIGNATURE, platform::text::Utf8ToGbk("冒名"), kAccount, 1001);
  RoundTrip(b->main, b->mainGot);
  EXPECT_EQ(state_->Data().FindPerson(1001)->signature, before);

  SendTo(a->main, MSG_USER_SIGNATURE, platform::text::Utf8ToGbk("今天很忙"), kAccount, 1001);
  RoundTrip(a->main, a->mainGot);
  std::unique_ptr<Client> again = SignIn("1", 1001);
  CollectedPacket login;
  ASSERT_TRUE(again->mainGot.WaitForCode(MSG_USER_LOGIN, 0, &login));
  const Rows own = Read(login.body);
  ASSERT_FALSE(own.empty());
  ASSERT_GT(own[0].size(), 1u);
  EXPECT_EQ(own[0][1], "今天很忙");

  const size_t from = b->secondGot.Count();
  SendTo(b->second, MSG_USER_GETCONTACTDATA, kAccount + "?1001?1" + kSep, kAccount, 1003);
  CollectedPacket data;
  ASSERT_TRUE(b->secondGot.WaitForCode(MSG_USER_USERBASEINFO, from, &data));
  EXPECT_NE(data.body.find(platform::text::Utf8ToGbk("今天很忙")), std::string::npos);

  // A signature holding marks (from a client that sends it as typed) is
  // kept carried: the rows that list it keep their fields.
  SendTo(again->main, MSG_USER_SIGNATURE, platform::text::Utf8ToGbk("忙μ?了μ￡吗μ¤"), kAccount, 1001);
  RoundTrip(again->main, again->mainGot);
  std::unique_ptr<Client> third = SignIn("1", 1001);
  CollectedPacket marked;
  ASSERT_TRUE(third->mainGot.WaitForCode(MSG_USER_LOGIN, 0, &marked));
  const Rows row = Read(marked.body);
  ASSERT_EQ(row.size(), 1u);
  ASSERT_EQ(row[0].size(), own[0].size());
  EXPECT_EQ(row[0][1], "忙μ　?了μ　￡吗μ　¤");
  EXPECT_EQ(row[0][2], own[0][2]);
}

}  // namespace

namespace {

// The lists that carry states show each person who signs in as the others
// see him now, offline until he has signed in; a person nobody signs in as
// keeps the state of the company data. 刘强 (1004, busy in the company
// data) and 李娜 (1003, online there) sign in; 杨磊 (1006, away there) and
// 黄涛 (1008, online there) do not.
TEST_F(ChatAndPresence, ListsShowWhoSignsInAsHeIsNowAndOthersAsTheCompanyData) {
  struct Field {
    int code;
    size_t id;     // the field of the person id
    size_t state;  // the field of the state
  };
  const Field fields[] = {
      {MSG_USER_FRIENDLIST, 0, 3},       {MSG_USER_MEMBERLIST, 0, 4},    {MSG_USER_ALLMEMBERS, 2, 5},
      {MSG_USER_GROUPMEMBERLIST, 1, 2},  {MSG_USER_ORGMEMBERS, 2, 5},    {MSG_USER_ORGMEMBERSTATES, 0, 1},
      {MSG_USER_USERBASEINFO, 0, 3},     {MSG_USER_USERACCOUNTINFO, 0, 10},
  };
  // The states 张伟 is given of a person: code -> the states of his rows.
  auto shown = [&](int64_t person) {
    std::unique_ptr<Client> boss = SignIn("1", 1001);
    SendTo(boss->main, MSG_USER_GETORGMANAGEDATA, "1", kAccount, 1001);
    EXPECT_TRUE(boss->mainGot.WaitForCode(MSG_USER_ORGMEMBERSTATES, 0, nullptr));
    const std::string key = kAccount + "?" + std::to_string(person) + "?5";
    SendTo(boss->second, MSG_USER_GETCONTACTDATA, key + kSep, kAccount, 1001);
    EXPECT_TRUE(boss->secondGot.WaitForCode(MSG_USER_USERACCOUNTINFO, 0, nullptr));
    std::vector<CollectedPacket> got = boss->mainGot.Got();
    for (const CollectedPacket& p : boss->secondGot.Got()) got.push_back(p);
    std::map<int, std::set<std::string>> states;
    for (const Field& f : fields) {
      states[f.code];
      for (const CollectedPacket& p : got) {
        if (p.code != f.code) continue;
        for (const std::vector<std::string>& row : Read(p.body))
          if (row.size() > f.state && row[f.id] == std::to_string(person)) states[f.code].insert(row[f.state]);
      }
    }
    return states;
  };
  // Everywhere he is listed, with one state.
  auto everywhere = [&](const std::string& state) {
    std::map<int, std::set<std::string>> states;
    for (const Field& f : fields) states[f.code] = {state};
    return states;
  };
  auto withoutFriends = [](std::map<int, std::set<std::string>> states) {
    states[MSG_USER_FRIENDLIST].clear();
    return states;
  };

  EXPECT_EQ(shown(1004), everywhere("5"));
  EXPECT_EQ(shown(1003), everywhere("5"));
  EXPECT_EQ(shown(1006), withoutFriends(everywhere("3")));
  EXPECT_EQ(shown(1008), everywhere("1"));

  std::unique_ptr<Client> liu = SignIn("4", 1004, false, "2");
  std::unique_ptr<Client> li = SignIn("3", 1003, false, "4");
  EXPECT_EQ(shown(1004), everywhere("2"));
  EXPECT_EQ(shown(1003), everywhere("5"));  // invisible
  SendTo(li->main, MSG_USER_STATUS, "3", kAccount, 1003);
  RoundTrip(li->main, li->mainGot);
  EXPECT_EQ(shown(1003), everywhere("3"));
  // Signed out again: offline.
  const int link = state_->MainLinkOf(1004);
  liu.reset();
  ASSERT_TRUE(server_.WaitForLinkEnd(link, 15000));
  EXPECT_EQ(shown(1004), everywhere("5"));
}

}  // namespace
