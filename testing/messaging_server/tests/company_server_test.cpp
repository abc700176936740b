// The server serving the demo company over real UDP, talked to through the
// client's own link: lookup, each login result, the login-time sets, the
// options (omitted set, delay, silence), re-login, requests, and the
// test_server program with a company.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/messaging_server/tests/packet_collector.h"
#include "testing/messaging_server/tests/server_process.h"

namespace {

using msgserver::CompanyOptions;
using msgserver::MessagingServer;

const std::string kSep = "\xA6\xCC\xA1\xEA";

std::vector<std::vector<std::string>> Read(std::string body) {
  ReplyTable table;
  table.ParseStd(body);
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < table.GetSize(); ++r) {
    std::vector<std::string> row;
    for (const CString& field : table.GetRow(r))
      row.push_back(platform::text::GbkToUtf8(std::string(field.GetString(), field.GetLength())));
    rows.push_back(row);
  }
  return rows;
}

std::string LoginBody(const std::string& account, const std::string& employee, const std::string& password) {
  return account + kSep + employee + kSep + password + kSep + "1" + kSep;
}

const std::vector<int> kAllSets = {2166, 2488, 2422, 2423, 2520, 2522, 2522, 2524, 2524, 2091, 2092, 2093,
                                   2093, 2094, 2095, 2095, 2096, 2097, 2163, 2164, 2165, 2349, 2350, 2432};

class CompanyServer : public ::testing::Test {
 protected:
  // Starts the server with the demo company and connects a link.
  void Serve(CompanyOptions options = CompanyOptions()) {
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, data.get(), &error)) << error;
    ASSERT_TRUE(server_.Start());
    options.loginPort = server_.Port();
    msgserver::ServeCompany(server_.Script(), data, options);
    link_.SetNotifyThread(&got_);
    ASSERT_TRUE(link_.Connect("127.0.0.1", server_.Port()));
  }
  void TearDown() override {
    link_.Close();
    server_.Stop();
  }

  // Codes of the packets after index from, once count of them arrived.
  std::vector<int> CodesAfter(size_t from, size_t count) {
    const std::vector<CollectedPacket> all = got_.WaitFor(from + count);
    std::vector<int> codes;
    for (size_t i = from; i < all.size(); ++i) codes.push_back(all[i].code);
    return codes;
  }

  MessagingServer server_;
  PacketCollector got_;
  VrtClient link_;
};

TEST_F(CompanyServer, LookupNamesThisServerAndEachLoginGetsItsResult) {
  Serve();
  SendPacket(link_, 2075, "80001#1000");
  CollectedPacket lookup;
  ASSERT_TRUE(got_.WaitForCode(2075, 0, &lookup));
  const auto where = Read(lookup.body);
  ASSERT_EQ(where.size(), 1u);
  ASSERT_EQ(where[0].size(), 6u);
  EXPECT_EQ(where[0][0], "127.0.0.1");
  EXPECT_EQ(where[0][1], std::to_string(server_.Port()));
  EXPECT_EQ(where[0][4], "127.0.0.1");
  EXPECT_EQ(where[0][5], std::to_string(server_.Port()));

  struct Case {
    const char* account;
    const char* employee;
    const char* password;
    const char* first;  // first field of the answer; null: no rows
  };
  const Case refusals[] = {
      {"80001#1000", "1", "nope", "-2"},  {"80001#1000", "42", "demo", "-1"}, {"12345#1000", "1", "demo", "-3"},
      {"12345#1000", "42", "demo", "-9"}, {"80001#1000", "2", "demo", "-4"},  {"80001#1000", "5", "demo", nullptr},
      {"80001#1000", "9", "demo", "-5"},
  };
  for (const Case& c : refusals) {
    const size_t before = got_.Count();
    SendPacket(link_, 6, LoginBody(c.account, c.employee, c.password), c.account);
    CollectedPacket answer;
    ASSERT_TRUE(got_.WaitForCode(6, before, &answer)) << c.employee;
    const auto rows = Read(answer.body);
    if (c.first == nullptr) {
      EXPECT_EQ(answer.body, "nCount=0|");
    } else {
      ASSERT_EQ(rows.size(), 1u) << c.employee;
      EXPECT_EQ(rows[0].at(0), c.first) << c.employee;
    }
  }
  // No refusal is followed by data sets: a later login's answer is next.
  const size_t before = got_.Count();
  SendPacket(link_, 6, LoginBody("80001#1000", "1", "demo"), "80001#1000");
  std::vector<int> expected{6};
  expected.insert(expected.end(), kAllSets.begin(), kAllSets.end());
  EXPECT_EQ(CodesAfter(before, expected.size()), expected);
  EXPECT_EQ(got_.Count(), before + expected.size());
  EXPECT_EQ(Read(got_.Got()[before].body).at(0).at(0), "1001");
}

TEST_F(CompanyServer, OmittedSetIsLeftOutAndDelayedSetKeepsItsPlace) {
  CompanyOptions options;
  options.omitSets = {2350};
  options.delayMs = {{2349, 200}};
  Serve(options);
  SendPacket(link_, 6, LoginBody("80001#1000", "1", "demo"), "80001#1000");
  std::vector<int> expected{6};
  for (int code : kAllSets)
    if (code != 2350) expected.push_back(code);
  EXPECT_EQ(CodesAfter(0, expected.size()), expected);
}

TEST_F(CompanyServer, SilentRequestGetsNoAnswer) {
  CompanyOptions options;
  options.silent = {2378};
  Serve(options);
  SendPacket(link_, 2378, "1" + kSep + "新组" + kSep, "80001#1000", 1001);
  SendPacket(link_, 2380, "1003" + kSep + "备注" + kSep, "80001#1000", 1001);
  // Answers go in order of arrival: once 2380 is answered, 2378 would have
  // been answered before it.
  CollectedPacket answer;
  ASSERT_TRUE(got_.WaitForCode(2380, 0, &answer));
  // Refused: nobody signed in on this link.
  EXPECT_EQ(Read(answer.body), (std::vector<std::vector<std::string>>{{"-1"}}));
  EXPECT_EQ(got_.Count(), 1u);
}

TEST_F(CompanyServer, RequestsGetTheirAnswerCodes) {
  Serve();
  struct Case {
    int request;
    int answer;
  };
  const Case cases[] = {{15, 15},     {2131, 2131}, {2383, 2383}, {2419, 2420}, {2417, 2418},
                        {2415, 2416}, {2410, 2411}, {2408, 2409}, {2401, 2402}, {2391, 2394},
                        {2392, 2393}, {2395, 2396}, {2503, 2504}, {2475, 2476}, {2509, 2509},
                        {48, 51},     {2122, 2123}, {2429, 2430}, {2421, 2422}};
  for (const Case& c : cases) {
    const size_t before = got_.Count();
    SendPacket(link_, static_cast<WORD>(c.request), "1" + kSep, "80001#1000", 1001);
    CollectedPacket answer;
    EXPECT_TRUE(got_.WaitForCode(c.answer, before, &answer)) << c.request;
  }
  // Contact data: the keys say what is asked (a colleague's key names the
  // own company as well).
  size_t before = got_.Count();
  SendPacket(link_, 2098, "80002?2001?1" + kSep + "80001#1000?1003?2", "80001#1000", 1001);
  EXPECT_EQ(CodesAfter(before, 4), (std::vector<int>{2113, 2114, 2117, 2118}));

  // The address book lists the user's friend groups.
  CollectedPacket book;
  ASSERT_TRUE(got_.WaitForCode(2504, 0, &book));
  EXPECT_EQ(Read(book.body).size(), 3u);

  // A topic started by the user comes back from the user.
  before = got_.Count();
  SendPacket(link_, 2451, "话题" + kSep, "80001#1000", 1001);
  CollectedPacket topic;
  ASSERT_TRUE(got_.WaitForCode(2451, before, &topic));
  EXPECT_EQ(topic.fromAccount, "80001#1000");
  EXPECT_EQ(topic.fromUserId, 1001);

  // The org-management data: four answers.
  before = got_.Count();
  SendPacket(link_, 2167, "1", "80001#1000", 1001);
  EXPECT_EQ(CodesAfter(before, 4), (std::vector<int>{2168, 2169, 2170, 2434}));
}

TEST_F(CompanyServer, SecondLinkLoginIsAcceptedAndReloginPushesTheSetsAgain) {
  Serve();
  // The second link's login: account, separator, user id; nothing comes
  // back.
  SendPacket(link_, 6, "80001#1000" + kSep + "1001", "80001#1000", 1001);
  SendPacket(link_, 2450, "1", "80001#1000", 1001);
  SendPacket(link_, 2492, kSep + "1" + kSep, "80001#1000", 1001);
  ASSERT_TRUE(server_.WaitForPacket(2492, 5000));
  // Re-login after a dropped link names the account by the header alone;
  // the states follow the sets (the main window exists again).
  SendPacket(link_, 2443, "1", "80001#1000", 1001);
  std::vector<int> expected{6};
  expected.insert(expected.end(), kAllSets.begin(), kAllSets.end());
  expected.insert(expected.end(), {2444, 2447});
  EXPECT_EQ(CodesAfter(0, expected.size()), expected);
  EXPECT_EQ(Read(got_.Got()[0].body).at(0).at(0), "1001");

  // An unknown sender is refused.
  const size_t before = got_.Count();
  SendPacket(link_, 2443, "1", "80001#1000", 4242);
  CollectedPacket answer;
  ASSERT_TRUE(got_.WaitForCode(6, before, &answer));
  EXPECT_EQ(Read(answer.body).at(0).at(0), "-9");
}

// Sends a packet with a receiver.
void SendTo(VrtClient& link, WORD code, const std::string& body, const std::string& from, LONG fromId,
            const std::string& to, LONG toId) {
  const char* text = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = from.c_str();
  args.fromAccountLength = static_cast<int>(from.size());
  args.fromUserId = fromId;
  args.toAccount = to.c_str();
  args.toAccountLength = static_cast<int>(to.size());
  args.toUserId = toId;
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
}

TEST_F(CompanyServer, PacketsForAnotherUserAreRelayedAndASecondLoginKicksTheFirst) {
  Serve();
  SendPacket(link_, 6, LoginBody("80001#1000", "1", "demo"), "80001#1000");
  ASSERT_TRUE(got_.WaitForCode(2432, 0, nullptr));

  PacketCollector otherGot;
  VrtClient other;
  other.SetNotifyThread(&otherGot);
  ASSERT_TRUE(other.Connect("127.0.0.1", server_.Port()));
  SendPacket(other, 6, LoginBody("80001#1000", "3", "demo"), "80001#1000");
  ASSERT_TRUE(otherGot.WaitForCode(2432, 0, nullptr));

  // A chat message from user 1001 to user 1003, and one to nobody signed in.
  const size_t before = otherGot.Count();
  SendTo(link_, 14, "hello", "80001#1000", 1001, "80001#1000", 4242);
  SendTo(link_, 14, "你好", "80001#1000", 1001, "80001#1000", 1003);
  CollectedPacket chat;
  ASSERT_TRUE(otherGot.WaitForCode(14, before, &chat));
  EXPECT_EQ(chat.body, "你好");
  EXPECT_EQ(chat.fromAccount, "80001#1000");
  EXPECT_EQ(chat.fromUserId, 1001);
  EXPECT_EQ(otherGot.Count(), before + 1);

  // User 1001 signs in again elsewhere: the first link is told.
  const size_t first = got_.Count();
  PacketCollector thirdGot;
  VrtClient third;
  third.SetNotifyThread(&thirdGot);
  ASSERT_TRUE(third.Connect("127.0.0.1", server_.Port()));
  SendPacket(third, 6, LoginBody("80001#1000", "1", "demo"), "80001#1000");
  EXPECT_TRUE(got_.WaitForCode(58, first, nullptr));
  ASSERT_TRUE(thirdGot.WaitForCode(2432, 0, nullptr));
  for (const CollectedPacket& p : thirdGot.Got()) EXPECT_NE(p.code, 58);
  third.Close();
  other.Close();
}

// No client speaks for the server: a code only the server sends goes
// nowhere from a client's link, with a line naming it and its sender, nor
// does a request whose answer only the server makes under the same code
// (the server answers the asker, or nobody); a code clients send one
// another is still carried.
TEST_F(CompanyServer, CodesOnlyTheServerSendsAreCarriedFromNoClient) {
  Serve();
  SendPacket(link_, 6, LoginBody("80001#1000", "4", "demo"), "80001#1000");  // 刘强
  ASSERT_TRUE(got_.WaitForCode(2432, 0, nullptr));
  PacketCollector otherGot;
  VrtClient other;
  other.SetNotifyThread(&otherGot);
  ASSERT_TRUE(other.Connect("127.0.0.1", server_.Port()));
  SendPacket(other, 6, LoginBody("80001#1000", "3", "demo"), "80001#1000");  // 李娜
  ASSERT_TRUE(otherGot.WaitForCode(2432, 0, nullptr));

  const std::vector<int> serversOwn = {58,   2138, 2141, 2136, 2142, 2331, 2332,  2351,  2352, 2353,
                                       2354, 2355, 2502, 2508, 2092, 2497, 10060, 10064, 10024};
  // All but the sign-ins (6, 2443), which would sign this link in again.
  const std::vector<int> answeredByTheServer = {2075, 2486, 2424, 15,   2129, 2131, 2323, 2378, 2379,
                                                2380, 2381, 2382, 2383, 2335, 2339, 2340, 2347, 2495,
                                                2498, 2506, 2307, 2509, 2319, 2500, 2478, 2479, 2480};
  const size_t before = otherGot.Count();
  testing::internal::CaptureStderr();
  for (const std::vector<int>* codes : {&serversOwn, &answeredByTheServer}) {
    for (int code : *codes) SendTo(link_, static_cast<WORD>(code), "x", "80001#1000", 1004, "80001#1000", 1003);
  }
  SendTo(link_, 2431, "typing", "80001#1000", 1004, "80001#1000", 1003);
  const bool carried = otherGot.WaitForCode(2431, before, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(carried);
  const std::vector<CollectedPacket> got = otherGot.Got();
  for (size_t i = before; i < got.size(); ++i) EXPECT_EQ(got[i].code, 2431);
  for (int code : serversOwn) {
    EXPECT_NE(log.find("test_server: link 1: code " + std::to_string(code) + " ("), std::string::npos) << code;
  }
  for (const char* line : {"code 2138 (MSG_USER_ORGEMPLOYEEDELETED) from \"80001#1000\" id 1004 dropped: only the "
                           "server sends it\n",
                           "code 2424 (MSG_USER_CHECKUPDATE) from \"80001#1000\" id 1004 dropped: only the server "
                           "sends it\n"}) {
    EXPECT_NE(log.find(std::string("test_server: link 1: ") + line), std::string::npos) << line << log;
  }
  other.Close();
}

TEST(LargeCompany, SetsArriveWholeOverUdp) {
  auto data = std::make_shared<companydata::CompanyData>(companydata::GenerateLargeCompany(1));
  MessagingServer server;
  ASSERT_TRUE(server.Start());
  CompanyOptions options;
  options.loginPort = server.Port();
  msgserver::ServeCompany(server.Script(), data, options);
  PacketCollector got;
  VrtClient link;
  link.SetNotifyThread(&got);
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port()));
  SendPacket(link, 6, LoginBody("90001#1000", "1", "demo"), "90001#1000");
  // As long as the login waits for its data sets: a large company's take
  // their time in a sanitizer build on a loaded machine.
  const std::vector<CollectedPacket> all = got.WaitFor(1 + kAllSets.size(), std::chrono::seconds(120));
  ASSERT_EQ(all.size(), 1 + kAllSets.size());
  size_t members = 0, departments = 0, groups = 0;
  for (const CollectedPacket& p : all) {
    if (p.code == 2097) members = Read(p.body).size();
    if (p.code == 2096) departments = Read(p.body).size();
    if (p.code == 2349) groups = Read(p.body).size();
  }
  EXPECT_EQ(members, 20000u);
  EXPECT_EQ(departments, 2000u);
  EXPECT_EQ(groups, 1000u);
  link.Close();
  server.Stop();
}

TEST(CompanyOptions, CodeOptionsParse) {
  uint16_t code = 0;
  DWORD ms = 0;
  EXPECT_TRUE(msgserver::ParseCodeOption("2349=1500", true, &code, &ms));
  EXPECT_EQ(code, 2349);
  EXPECT_EQ(ms, 1500u);
  EXPECT_TRUE(msgserver::ParseCodeOption("58", false, &code, &ms));
  EXPECT_EQ(code, 58);
  for (const char* bad : {"", "=5", "12=", "x=1", "70000=1", "5=-1", "5=1x"})
    EXPECT_FALSE(msgserver::ParseCodeOption(bad, true, &code, &ms)) << bad;
  EXPECT_FALSE(msgserver::ParseCodeOption("58=1", false, &code, &ms));
  EXPECT_FALSE(msgserver::ParseCodeOption("58", true, &code, &ms));
}

TEST(TestServerProgram, ServesACompanyFile) {
  ServerProcess server({"--company", DEMO_COMPANY_FILE, "--omit-set", "2432", "--delay", "6=10"});
  const unsigned port = server.ReadPort();
  ASSERT_NE(port, 0u);

  {
    PacketCollector got;
    VrtClient link;
    link.SetNotifyThread(&got);
    ASSERT_TRUE(link.Connect("127.0.0.1", static_cast<WORD>(port)));
    SendPacket(link, 2075, "80001#1000");
    CollectedPacket lookup;
    ASSERT_TRUE(got.WaitForCode(2075, 0, &lookup));
    EXPECT_EQ(Read(lookup.body).at(0).at(1), std::to_string(port));
    SendPacket(link, 6, LoginBody("80001#1000", "1", "demo"), "80001#1000");
    std::vector<int> expected{2075, 6};
    for (int code : kAllSets)
      if (code != 2432) expected.push_back(code);
    const std::vector<CollectedPacket> all = got.WaitFor(expected.size());
    std::vector<int> codes;
    for (const CollectedPacket& p : all) codes.push_back(p.code);
    EXPECT_EQ(codes, expected);
    link.Close();
  }

  EXPECT_EQ(server.Wait(true), 0);
}

TEST(TestServerProgram, RefusesABadCompanyFile) {
  const std::string path = ::testing::TempDir() + "/bad_company.txt";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("[companies]\n1 | 100 | x\n", file);
  std::fclose(file);
  ServerProcess server({"--company", path}, /*fromStderr=*/true);
  const std::string line = server.ReadLine();
  EXPECT_NE(line.find("line 2: [companies] has 5 columns, the row has 3"), std::string::npos) << line;
  EXPECT_EQ(server.Wait(false), 1);
}

}  // namespace
