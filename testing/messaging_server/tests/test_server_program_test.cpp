// The test_server program across processes: it reports its port, echoes what
// a client link sends and ends cleanly on SIGTERM; with --no-update it
// answers the update question with "no update" and nothing else.
#include <gtest/gtest.h>

#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/vrt_client.h"
#include "testing/messaging_server/tests/packet_collector.h"
#include "testing/messaging_server/tests/server_process.h"

namespace {

TEST(TestServerProgram, EchoesPacketsAndStopsOnRequest) {
  ServerProcess server({"--port", "0"});
  const unsigned port = server.ReadPort();
  ASSERT_NE(port, 0u);

  PacketCollector got;
  VrtClient link;
  link.SetNotifyThread(&got);
  ASSERT_TRUE(link.Connect("127.0.0.1", static_cast<WORD>(port)));
  const char* text = "hello";
  PacketArgs args;
  args.command = 2075;
  args.body = &text;
  args.bodyLength = 5;
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
  const std::vector<CollectedPacket> echoed = got.WaitFor(1);
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0].code, 2075);
  EXPECT_EQ(echoed[0].body, "hello");
  link.Close();

  EXPECT_EQ(server.Wait(true), 0);
}

TEST(TestServerProgram, NoUpdateAnswersTheUpdateQuestionOnly) {
  ServerProcess server({"--port", "0", "--no-update"});
  const unsigned port = server.ReadPort();
  ASSERT_NE(port, 0u);

  PacketCollector got;
  VrtClient link;
  link.SetNotifyThread(&got);
  ASSERT_TRUE(link.Connect("127.0.0.1", static_cast<WORD>(port)));
  // A packet of another code goes unanswered (no echo); the update question
  // after it gets the one answer.
  for (WORD code : {WORD{2075}, WORD{protocol::MSG_USER_CHECKUPDATE}}) {
    const char* text = "2013.1.0.1";
    PacketArgs args;
    args.command = code;
    args.body = &text;
    args.bodyLength = 10;
    MsgPacket packet;
    ASSERT_EQ(packet.Pack(args), 1);
    link.Send(packet.GetBuffer(), packet.GetLength());
  }
  const std::vector<CollectedPacket> answers = got.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, protocol::MSG_USER_CHECKUPDATE);
  // The decision table, then after the row separator the server's address.
  const CString body(answers[0].body.c_str());
  CString decisions = ReplyTable::GetBefore(body, kRowSeparator);
  ReplyTable table;
  table.Parse(decisions);
  ASSERT_EQ(table.GetSize(), 2);
  EXPECT_STREQ(table.FieldAt(0, 1).GetString(), "2");  // neither update nor ask
  EXPECT_EQ(ReplyTable::GetAfter(body, kRowSeparator).Find("Ret1=127.0.0.1"), 0);
  link.Close();

  EXPECT_EQ(server.Wait(true), 0);
}

}  // namespace
