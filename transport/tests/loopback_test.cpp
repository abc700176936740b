// Two engines over real UDP on loopback, each with its own UDP layer,
// worker, send and receive threads and event thread.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "transport/tests/test_link.h"
#include "transport/vrt_settings.h"

namespace {

// Pseudo-random bytes that depend on n and seed alone: the standard fixes the sequence of mt19937,
// so a failure repeats with the same data. The bytes can include zeros, so lengths are passed
// along explicitly and not taken with strlen.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

struct LoopbackTest : ::testing::Test {
  std::unique_ptr<TestLink> a, b;
  // May be called again within a test to get a fresh pair of links; the assignments destroy the
  // previous ones.
  void SetUp() override {
    a = std::make_unique<TestLink>();
    b = std::make_unique<TestLink>();
    a->connectData = "client";
    b->connectData = "server";
    ASSERT_EQ(a->Bind(), 1);
    ASSERT_EQ(b->Bind(), 1);
  }
  // Waits for a result on both sides, since each link has its own event thread and one side may
  // report well before the other. Result 0 means connected.
  void Connect() {
    ASSERT_EQ(a->engine.Connect("127.0.0.1", b->Port()), 1);
    ASSERT_TRUE(b->WaitFor([&] { return !b->results.empty(); }));
    ASSERT_TRUE(a->WaitFor([&] { return !a->results.empty(); }));
    EXPECT_EQ(a->results[0], 0);
    EXPECT_EQ(b->results[0], 0);
  }
};

}  // namespace

TEST_F(LoopbackTest, ReliableOrderedDataAndMessagesOnSeveralChannels) {
  Connect();
  const std::string s0 = Pattern(300000, 1), s1 = Pattern(50000, 2), s7 = Pattern(120000, 3);
  std::vector<std::string> sent;
  // Thirty rounds, with off running from 0 to 290000. Each sends 10000 stream bytes and then one
  // message of 1 + off / 100 bytes, so the messages grow from 1 to 2901 bytes. The size of s0 must
  // stay a multiple of 10000, or the last round would read past its end.
  for (size_t off = 0; off < s0.size(); off += 10000) {
    ASSERT_EQ(a->engine.SendOnChannel(0, s0.data() + off, 10000, 7), 1);
    sent.push_back(Pattern(1 + off / 100, static_cast<unsigned>(off)));
    ASSERT_EQ(a->engine.SendMsg(kVrtTagUserMsg, sent.back().data(), static_cast<int>(sent.back().size())), 1);
  }
  ASSERT_EQ(a->engine.SendOnChannel(1, s1.data(), static_cast<int>(s1.size()), 7), 1);
  ASSERT_EQ(a->engine.SendOnChannel(7, s7.data(), static_cast<int>(s7.size()), 7), 1);
  const std::string reply = Pattern(80000, 4);
  ASSERT_EQ(b->engine.SendOnChannel(0, reply.data(), static_cast<int>(reply.size()), 7), 1);
  // Waits on sizes and counts alone, which is cheap to repeat; the contents are compared once
  // afterwards. Order is checked within each channel and within the messages, not between them.
  ASSERT_TRUE(b->WaitFor([&] {
    return b->stream[0].size() == s0.size() && b->stream[1].size() == s1.size() &&
           b->stream[7].size() == s7.size() && b->msgs.size() == sent.size();
  }, 30000));
  ASSERT_TRUE(a->WaitFor([&] { return a->stream[0].size() == reply.size() && a->msgsAcked == (int)sent.size(); }, 30000));
  std::lock_guard<std::mutex> lb(b->mutex);
  // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes of binary
  // data.
  EXPECT_TRUE(b->stream[0] == s0);
  EXPECT_TRUE(b->stream[1] == s1);
  EXPECT_TRUE(b->stream[7] == s7);
  EXPECT_EQ(b->msgs, sent);
  EXPECT_TRUE(a->stream[0] == reply);
}

// Messages are queued in pieces of channel 0's payload but cut at the message
// channel's: with a larger per-channel size on channel 0 every queued piece is
// longer than a message segment. Whether the scheduler packs pieces together
// or takes them one by one, every byte must still arrive.
TEST_F(LoopbackTest, QueuedPiecesLongerThanAMessageSegmentArriveWhole) {
  for (int coalesce : {0, 1}) {
    SCOPED_TRACE(coalesce);
    // gtest has already called SetUp once; this call gives each coalesce setting its own
    // unconnected pair, so that the options can be changed before Connect.
    SetUp();
    a->engine.GetOptions()->channelSegSize[0] = 1300;
    a->engine.GetOptions()->coalesce = coalesce;
    Connect();
    std::vector<std::string> sent;
    for (int i = 0; i < 6; ++i) {
      // The sizes are 500, 2200, 3900, 5600, 7300 and 9000 bytes: the first fits into one piece of
      // channel 0, the others need several.
      sent.push_back(Pattern(500 + 1700 * i, 40 + i));
      ASSERT_EQ(a->engine.SendMsg(kVrtTagUserMsg, sent.back().data(), static_cast<int>(sent.back().size())), 1);
    }
    // Also ends when the link breaks, so such a failure is reported at once and not after the full
    // wait.
    ASSERT_TRUE(b->WaitFor([&] { return b->msgs.size() == sent.size() || b->broken != 0; }));
    std::lock_guard<std::mutex> lb(b->mutex);
    EXPECT_EQ(b->broken, 0);
    EXPECT_TRUE(b->msgs == sent);
  }
}

TEST_F(LoopbackTest, SendBlockWaitsForAcknowledgement) {
  Connect();
  const std::string data = Pattern(200000, 5);
  // The return value 1 means that the whole block was acknowledged within the limit, which is why
  // the channel can be checked as drained without a wait. The peer's sink may still be behind its
  // acknowledgement, so the received bytes are waited for.
  EXPECT_EQ(a->engine.SendBlock(2, data.data(), static_cast<int>(data.size()), 20000), 1);
  EXPECT_TRUE(a->engine.IsChannelDrained(2));
  ASSERT_TRUE(b->WaitFor([&] { return b->stream[2].size() == data.size(); }));
  EXPECT_EQ(a->engine.SendBlock(2, "x", 1, 0), 0);  // queued, not waited for
}

TEST_F(LoopbackTest, ChannelCloseAndOpenRestartOnBothSides) {
  Connect();
  ASSERT_EQ(a->engine.SendOnChannel(4, "before", 6, 7), 1);
  ASSERT_TRUE(b->WaitFor([&] { return b->stream[4] == "before"; }));
  // Closing starts with nothing outstanding, so the reset is tested apart from any data still in
  // flight.
  ASSERT_TRUE(a->WaitFor([&] { return a->engine.IsChannelDrained(4) == 1; }));
  a->engine.CloseChannel(4);  // waits for the peer's acknowledgement
  ASSERT_TRUE(b->WaitFor([&] { return !b->channelStates.empty(); }));
  EXPECT_EQ(b->channelStates.back(), 41);
  // A closed channel refuses data. That these bytes were not queued for later is shown by the
  // final stream, which reads "beforeafter".
  EXPECT_EQ(a->engine.SendOnChannel(4, "closed", 6, 7), 0);
  a->engine.OpenChannel(4);
  ASSERT_TRUE(b->WaitFor([&] { return b->channelStates.size() == 2; }));
  EXPECT_EQ(b->channelStates.back(), 40);
  // The worker applies the reset before the next data.
  ASSERT_TRUE(a->WaitFor([&] { return a->engine.SendOnChannel(4, "after", 5, 7) == 1; }, 5000));
  ASSERT_TRUE(b->WaitFor([&] { return b->stream[4] == "beforeafter"; }));
  EXPECT_EQ(a->engine.SendChannel(4).resetBase.load(), 40001u);  // old base 1 + 40000
}

TEST_F(LoopbackTest, PingMeasuresTheRoundTrip) {
  Connect();
  a->engine.GetPing()->Ping();
  // Checked straight after the call, so Ping has to block until the measurement is finished.
  EXPECT_EQ(a->engine.GetPing()->Done(), 1);
  EXPECT_LT(a->engine.GetPing()->Result(), 1000);
}

TEST_F(LoopbackTest, CloseReachesThePeer) {
  Connect();
  a->Close();
  ASSERT_TRUE(b->WaitFor([&] { return b->broken == 1; }));
  EXPECT_EQ(b->engine.GetState(), kVrtClosed);
}

TEST_F(LoopbackTest, NineByteDatagramGoesToTheUnknownSink) {
  // The callback arrives on the layer's own thread, so the count is guarded by the mutex and
  // announced through the condition variable.
  struct Unknown : IVrtUnkownPackSink {
    std::mutex m;
    std::condition_variable c;
    int seen = 0;
    void OnUnkownPack(const sockaddr_in*, const void*, int len) override {
      std::lock_guard<std::mutex> l(m);
      if (len == 9) ++seen;
      c.notify_all();
    }
  };
  // A layer of its own, so the sink is set before the first datagram.
  Unknown sink;
  // Declared after the sink and so destroyed before it, which keeps the sink alive for as long as
  // the layer exists.
  CUdp udp;
  ASSERT_EQ(udp.Bind(nullptr, 0), 1);
  udp.SetUnkownPackSink(&sink);
  sockaddr_in local;
  udp.GetLocalAddr(&local);
  sockaddr_in to;
  GetVrtTools()->MakeAddr("127.0.0.1", ntohs(local.sin_port), &to);
  unsigned char nine[9] = {};
  // The layer sends to its own port, so it is both sender and receiver. Nine bytes are one short
  // of the ten-byte header.
  udp.SendRaw(nullptr, &to, nine, 9);
  std::unique_lock<std::mutex> l(sink.m);
  EXPECT_TRUE(sink.c.wait_for(l, std::chrono::seconds(5), [&] { return sink.seen == 1; }));
  // The callback takes this mutex, so it is released before the sink is removed and the layer
  // stopped; holding it could leave both sides waiting for each other.
  l.unlock();
  udp.SetUnkownPackSink(nullptr);
  udp.Stop();
}

TEST(UdpLayer, BindOnAPortInUseFails) {
  CUdp first, second;
  ASSERT_EQ(first.Bind("127.0.0.1", 0), 1);
  sockaddr_in local;
  first.GetLocalAddr(&local);
  EXPECT_EQ(second.Bind("127.0.0.1", ntohs(local.sin_port)), 0);
  EXPECT_TRUE(second.IsStopped());
  // Detach hands the socket over to the caller, and Attach passes it on to second, whose Stop then
  // ends its use. The failed Bind above does not keep second from taking a socket.
  SOCKET s = first.Detach();
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(second.Attach(s), 1);  // the detached socket lives on in another layer
  second.Stop();
}
