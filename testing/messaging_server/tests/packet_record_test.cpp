// The server's record of what it received: a peer streaming the largest
// messages there are does not make it grow past its bound, and what tests
// read of it (the newest packets, whole, with their place in the order of
// arrival) stays there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/session/vrt_client.h"
#include "protocol/msg_packet.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/messaging_server/tests/packet_collector.h"
#include "testing/test_waits.h"

namespace {

using msgserver::MessagingServer;
using msgserver::ReceivedPacket;

void Send(VrtClient& link, WORD code, const std::string& body) {
  const char* text = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
}

size_t KeptBodyBytes(const std::vector<ReceivedPacket>& kept) {
  size_t bytes = 0;
  for (const ReceivedPacket& packet : kept) bytes += packet.body.size();
  return bytes;
}

TEST(PacketRecord, AStreamOfTheLargestMessagesLeavesTheRecordWithinItsBound) {
  MessagingServer server;  // answers nothing
  ASSERT_TRUE(server.Start());
  PacketCollector got;
  VrtClient link;
  link.SetNotifyThread(&got);
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port()));

  // Three of the largest packets (together far beyond the bound), then a
  // few small ones that a test would look for.
  const std::string largest(static_cast<size_t>(kMaxPacketLength) - 70, 'x');
  constexpr size_t kLarge = 3;
  for (size_t i = 0; i < kLarge; ++i) Send(link, 100, largest);
  const std::vector<std::string> small = {"one", "two", "three"};
  for (const std::string& body : small) Send(link, 101, body);
  Send(link, 102, "last");
  ReceivedPacket last;
  ASSERT_TRUE(server.WaitForPacket(102, test_waits::Scaled(60000), &last));

  const std::vector<ReceivedPacket> kept = server.Received();
  EXPECT_LE(KeptBodyBytes(kept), MessagingServer::kRecordBytes);
  EXPECT_LE(server.RecordBytes(), MessagingServer::kRecordBytes);
  // Every packet was counted; the small ones are kept whole, in order,
  // with their numbers.
  EXPECT_EQ(server.ReceivedCount(), kLarge + small.size() + 1);
  EXPECT_EQ(last.number, server.ReceivedCount());
  ASSERT_GE(kept.size(), small.size() + 1);
  for (size_t i = 0; i < small.size(); ++i) {
    const ReceivedPacket& packet = kept[kept.size() - 1 - small.size() + i];
    EXPECT_EQ(packet.command, 101);
    EXPECT_EQ(packet.body, small[i]);
    EXPECT_EQ(packet.number, kLarge + 1 + i);
  }
  EXPECT_EQ(kept.back().body, "last");
  link.Close();
  server.Stop();
}

}  // namespace
