// Clients of the demo company signed in to an in-process company server,
// each with the client's own links (a main link and a second link) and a
// collector of what arrives on each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace company_clients {

const std::string kSep = kFieldSeparator;
const std::string kEnd = kRecordEnd;
const std::string kAccount = "80001#1000";

using Rows = std::vector<std::vector<std::string>>;

// The rows of a reply table, fields in UTF-8.
inline Rows Read(std::string body) {
  ReplyTable table;
  table.ParseStd(body);
  Rows rows;
  for (int r = 0; r < table.GetSize(); ++r) {
    std::vector<std::string> row;
    for (const CString& field : table.GetRow(r))
      row.push_back(platform::text::GbkToUtf8(std::string(field.GetString(), field.GetLength())));
    rows.push_back(row);
  }
  return rows;
}

inline void PutU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The client's default chat font as its 60-byte block, and its descriptor.
inline std::string DefaultFontBlock() {
  std::string block;
  PutU32(block, 60);          // cbSize
  PutU32(block, 0xE800000F);  // dwMask
  PutU32(block, 0);           // dwEffects
  PutU32(block, 180);         // yHeight
  PutU32(block, 0);           // yOffset
  PutU32(block, 0x00FF0000);  // crTextColor
  block.push_back('\x86');    // bCharSet 134
  block.push_back('\x02');    // bPitchAndFamily
  std::string face = platform::text::Utf8ToGbk("宋体");
  face.resize(32, '\0');
  block += face;
  block.append(2, '\0');
  return block;
}
const std::string kDefaultFont = "60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>0<|||>宋体<|||>2<|||>86<|||>";

// A person chat text (14, 2414) with the default font; text in UTF-8.
inline std::string ChatBody(const std::string& time, const std::string& text) {
  return DefaultFontBlock() + time + "<T>" + platform::text::Utf8ToGbk(text);
}

// A group message as the client sends it (2348): the member count and list
// are the client's claim.
inline std::string GroupChatBody(const std::string& number, const std::string& kind, const std::string& time,
                                 const std::string& text, int32_t count, const std::string& members) {
  const std::string timed = time + "<T>" + platform::text::Utf8ToGbk(text);
  std::string body = number + kSep + kind + kSep + DefaultFontBlock();
  PutU32(body, static_cast<uint32_t>(timed.size()));
  body += timed;
  PutU32(body, static_cast<uint32_t>(count));
  return body + members;
}

// Packs and sends one packet with a sender and, when to is not empty, a
// receiver.
inline void SendTo(VrtClient& link, WORD code, const std::string& body, const std::string& from, LONG fromId,
                   const std::string& to = "", LONG toId = -1) {
  const char* text = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = from.c_str();
  args.fromAccountLength = static_cast<int>(from.size());
  args.fromUserId = fromId;
  args.toAccount = to.empty() ? nullptr : to.c_str();
  args.toAccountLength = static_cast<int>(to.size());
  args.toUserId = toId;
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
}

// A round trip on link: once the lookup is answered, every packet sent on
// link before it has been handled.
inline void RoundTrip(VrtClient& link, PacketCollector& got) {
  const size_t from = got.Count();
  SendTo(link, protocol::MSG_USER_SERVERLOOKUP, kAccount, "", -1);
  EXPECT_TRUE(got.WaitForCode(protocol::MSG_USER_SERVERLOOKUP, from, nullptr));
}

// One signed-in client: its main link and its second link.
struct Client {
  LONG id = 0;
  PacketCollector mainGot, secondGot;
  VrtClient main, second;

  // Asks for the offline messages on the second link and waits for the
  // 2430 answer: the index of that answer among the second link's packets.
  size_t AskOffline() {
    const size_t before = secondGot.Count();
    SendTo(second, protocol::MSG_USER_GETOFFLINEMSGS, "''600001?1''", kAccount, id);
    CollectedPacket answer;
    EXPECT_TRUE(secondGot.WaitForCode(protocol::MSG_USER_OFFLINEMSGS, before, &answer));
    const std::vector<CollectedPacket> got = secondGot.Got();
    for (size_t i = before; i < got.size(); ++i)
      if (got[i].code == protocol::MSG_USER_OFFLINEMSGS) return i;
    return got.size();
  }
};

// The server serving the demo company.
class CompanyClients : public ::testing::Test {
 protected:
  void SetUp() override {
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, data.get(), &error)) << error;
    Shape(*data);
    data->Index();
    ASSERT_TRUE(server_.Start());
    msgserver::CompanyOptions options;
    options.loginPort = server_.Port();
    state_ = msgserver::ServeCompany(server_.Script(), data, options);
  }
  void TearDown() override { server_.Stop(); }

  // What a test changes in the demo company before it is served.
  virtual void Shape(companydata::CompanyData& /*data*/) {}

  // Signs employee in on a main link with status; with second, logs the
  // second link in too (the login is taken once the link's first 2429 is
  // answered). The account is the demo company's unless given.
  std::unique_ptr<Client> SignIn(const std::string& employee, LONG id, bool second = true,
                                 const std::string& status = "1", const std::string& account = kAccount) {
    auto client = std::make_unique<Client>();
    client->id = id;
    client->main.SetNotifyThread(&client->mainGot);
    client->second.SetNotifyThread(&client->secondGot);
    EXPECT_TRUE(client->main.Connect("127.0.0.1", server_.Port()));
    SendTo(client->main, protocol::MSG_USER_LOGIN, account + kSep + employee + kSep + "demo" + kSep + status + kSep,
           account, -1);
    EXPECT_TRUE(client->mainGot.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr));
    EXPECT_TRUE(client->second.Connect("127.0.0.1", server_.Port()));
    if (second) SendTo(client->second, protocol::MSG_USER_LOGIN, account + kSep + std::to_string(id), account, id);
    return client;
  }

  msgserver::MessagingServer server_;
  std::shared_ptr<msgserver::CompanyState> state_;
};

}  // namespace company_clients
