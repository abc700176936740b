// The test_server program across processes: it reports its port, echoes what
// a client link sends and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include "protocol/msg_packet.h"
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

}  // namespace
