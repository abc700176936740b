#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/engine/channel.h"
#include "transport/engine/datagram.h"
#include "transport/kit/ref.h"
#include "transport/tests/fake_clock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The engine as a channel sees it: queues and events are recorded.
struct FakeHost : IChannelHost {
  VrtOptions options;
  CVrtInfo info;
  CRtt rtt;
  CWindowControl window;
  std::vector<CVrtBuff*> outgoing;
  std::vector<Bytes> toPeer;
  std::vector<std::pair<DWORD, int>> events;  // (sequence, direction)
  int drained = 0, sendNext = 0, resets = 0;

  FakeHost() {
    InitVrtOptions(&options);
    window.Bind(&options, &info, &rtt);
    window.FullReset();
  }
  ~FakeHost() {
    for (CVrtBuff* b : outgoing) b->Release();
  }
  VrtOptions& HostOptions() override { return options; }
  CVrtInfo& HostInfo() override { return info; }
  CRtt& HostRtt() override { return rtt; }
  CWindowControl& HostWindow() override { return window; }
  void HostQueueOutgoing(CVrtBuff* s) override {
    s->AddRef();
    outgoing.push_back(s);
  }
  void HostSendToPeer(CVrtBuff* d) override { toPeer.emplace_back(d->Bytes(), d->Bytes() + d->GetSize()); }
  void HostPushEvent(CVrtBuff* s, int direction) override { events.emplace_back(s->GetNumber(), direction); }
  bool HostRateCapped() override { return false; }
  void HostSignalRoom() override {}
  void HostSendDrained() override { ++drained; }
  void HostClearSendQueue(int) override {}
  void HostSendNext() override { ++sendNext; }
  void HostResetConnection() override { ++resets; }
  WORD HostRandom() override { return 0x5A5A; }
  bool HostMayHold(int, bool) override { return true; }

  // Plays the UDP layer: every queued segment is "sent".
  void SendAll(CChannel& ch) {
    for (CVrtBuff* b : outgoing) {
      ch.OnSegmentSent(b);
      b->Release();
    }
    outgoing.clear();
  }
};

CVrtBuff* Segment(DWORD seq, int type = vrtwire::kData, int payload = 100) {
  CVrtBuff* b = NewVrtBuff();
  b->Prepare(10 + payload);
  b->SetType(type);
  b->SetNumber(seq);
  return b;
}

vrtwire::AckView Ack(DWORD base, const Bytes& bitmap = {}) {
  static Bytes storage;
  storage = bitmap;
  vrtwire::AckView a;
  a.base = base;
  a.bitmapLen = static_cast<int>(storage.size());
  a.bitmap = storage.empty() ? nullptr : storage.data();
  return a;
}

struct ChannelTest : ::testing::Test {
  FakeHost host;
  CChannel send, recv;
  void SetUp() override {
    testclock::Install();
    send.Init(&host, 2, true);
    recv.Init(&host, 2, false);
    send.Reset();
    recv.Reset();
    host.rtt.Init(20);  // min 20, srtt 40, rto 60 -> segment time-out 300
  }
  void TearDown() override { testclock::Remove(); }
  void AssignSegments(int n) {
    for (int i = 0; i < n; ++i) {
      CRefPtr<CVrtBuff> s(NewVrtBuff());
      s->Prepare(110);
      ASSERT_EQ(send.Assign(s.get(), vrtwire::kData), 1);
    }
  }
};

}  // namespace

TEST_F(ChannelTest, CumulativeAckDeliversInOrder) {
  AssignSegments(5);
  EXPECT_EQ(send.SendSegments(8, 0), 5);
  EXPECT_EQ(send.bytesInFlight, 5 * 110);
  host.SendAll(send);
  EXPECT_EQ(send.highestSent, 4u);
  send.OnAck(Ack(3));
  ASSERT_EQ(host.events.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.events[i], std::make_pair(DWORD(i), 0));
  EXPECT_EQ(send.base.load(), 3u);
  EXPECT_EQ(send.bytesInFlight, 2 * 110);
  EXPECT_EQ(host.info.bytesAcked.load(), 300);
  send.OnAck(Ack(5));
  EXPECT_EQ(host.drained, 1);
  EXPECT_TRUE(send.IsDrained());
}

TEST_F(ChannelTest, BitmapAckWaitsForEarlierSegment) {
  AssignSegments(4);
  send.SendSegments(8, 0);
  host.SendAll(send);
  // Base 0 missing, 1 and 3 held (bits 1 and 3).
  send.OnAck(Ack(0, {0x50}));
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(send.AckedRing().Count(), 2);
  EXPECT_EQ(send.SendRing().Count(), 2);
  send.OnAck(Ack(2));
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[1].first, 1u);
  EXPECT_EQ(send.base.load(), 2u);
}

TEST_F(ChannelTest, GapIsFastResentOnlyWhenOldAndOvertaken) {
  AssignSegments(3);
  send.SendSegments(8, 0);
  host.SendAll(send);
  // An all-clear bitmap acknowledges nothing and marks nothing.
  send.OnAck(Ack(0, {0x00}));
  // Segment 1 acknowledged, 0 a gap but younger than the threshold
  // max(minRtt + 25, 50, srtt / 2) = 50 ms: nothing is resent.
  send.OnAck(Ack(0, {0x40}));
  EXPECT_EQ(host.info.fastResends.load(), 0);
  EXPECT_TRUE(host.outgoing.empty());
  // Older than the threshold and sent before segment 1 (which arrived):
  // marked, and the acknowledgement's resend round sends it at once. Segment
  // 2 was sent after 1 and is not marked.
  testclock::Advance(60);
  send.OnAck(Ack(0, {0x40}));
  EXPECT_EQ(host.info.fastResends.load(), 1);
  ASSERT_EQ(host.outgoing.size(), 1u);
  EXPECT_EQ(host.outgoing[0]->GetNumber(), 0u);
  EXPECT_EQ(host.outgoing[0]->fastMark, 0);  // a resend clears the mark
  EXPECT_EQ(host.outgoing[0]->state, 1);
}

// New segments are queued once each, lowest first, however the queueing is
// split up and also after the channel starts over (reset, new base).
TEST_F(ChannelTest, NewSegmentsAreQueuedOnceInSequenceOrder) {
  auto queued = [&](int max) {
    std::vector<DWORD> seqs;
    const size_t before = host.outgoing.size();
    send.SendSegments(max, 0);
    for (size_t i = before; i < host.outgoing.size(); ++i) seqs.push_back(host.outgoing[i]->GetNumber());
    return seqs;
  };
  AssignSegments(5);
  EXPECT_EQ(queued(2), (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(queued(2), (std::vector<DWORD>{2, 3}));
  host.SendAll(send);
  send.OnAck(Ack(2));
  AssignSegments(3);
  EXPECT_EQ(queued(8), (std::vector<DWORD>{4, 5, 6, 7}));
  EXPECT_TRUE(queued(8).empty());
  host.SendAll(send);
  send.Reset();
  AssignSegments(2);
  EXPECT_EQ(queued(8), (std::vector<DWORD>{0, 1}));
  host.SendAll(send);
  send.Reset();
  send.SetBase(40000);
  AssignSegments(2);
  EXPECT_EQ(queued(8), (std::vector<DWORD>{40000, 40001}));
  host.SendAll(send);
}

TEST_F(ChannelTest, TimeoutResendAfterSegmentTimeout) {
  AssignSegments(2);
  send.SendSegments(8, 0);
  host.SendAll(send);
  EXPECT_EQ(send.SendRing().Get(0)->timeout, 300);
  testclock::Advance(300);
  send.ResendOverdue();
  EXPECT_TRUE(host.outgoing.empty());  // not yet: time-out must be exceeded
  testclock::Advance(1);
  send.ResendOverdue();
  EXPECT_EQ(host.outgoing.size(), 2u);
  EXPECT_EQ(host.info.timeoutResends.load(), 2);
  EXPECT_EQ(host.window.slowStart, 0);  // a time-out loss left slow start
  host.SendAll(send);
  EXPECT_EQ(send.SendRing().Get(0)->sendCount, 2);
}

TEST_F(ChannelTest, ReceiveInOrderWithBitmap) {
  CRefPtr<CVrtBuff> s0(Segment(0)), s2(Segment(2)), s9(Segment(9));
  recv.Accept(s2.get());
  EXPECT_TRUE(host.events.empty());
  recv.Accept(s9.get());
  unsigned char ack[160];
  int size = recv.BuildAck(ack);
  EXPECT_EQ(size, 13);  // bits 2 and 9: two bitmap bytes
  EXPECT_EQ(ack[10], 2);
  EXPECT_EQ(ack[11], 0x20);
  EXPECT_EQ(ack[12], 0x40);
  recv.Accept(s0.get());
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(recv.base.load(), 1u);
  size = recv.BuildAck(ack);
  EXPECT_EQ(vrtwire::LoadBe32(ack + 5), 1u);
  EXPECT_EQ(ack[11], 0x80 >> 1);  // segment 2 = base + 1
}

TEST_F(ChannelTest, OutOfWindowAndDuplicateAreAckedTwiceAtOnce) {
  CRefPtr<CVrtBuff> far(Segment(2048)), dup(Segment(5));
  recv.Accept(far.get());
  EXPECT_EQ(host.toPeer.size(), 2u);
  EXPECT_EQ(host.info.outOfWindow.load(), 1);
  EXPECT_EQ(recv.RecvRing().Count(), 0);
  host.toPeer.clear();
  recv.Accept(dup.get());
  size_t afterFirst = host.toPeer.size();
  recv.Accept(dup.get());
  EXPECT_EQ(host.info.duplicates.load(), 1);
  EXPECT_EQ(host.toPeer.size(), afterFirst + 2);
}

TEST_F(ChannelTest, LossTolerantReceiverSkipsHoles) {
  host.options.lossTolerance[2] = 4;
  for (DWORD s : {1u, 2u, 3u}) {
    CRefPtr<CVrtBuff> b(Segment(s));
    recv.Accept(b.get());
  }
  EXPECT_TRUE(host.events.empty());
  CRefPtr<CVrtBuff> b4(Segment(4));
  recv.Accept(b4.get());
  ASSERT_EQ(host.events.size(), 4u);
  EXPECT_EQ(recv.base.load(), 5u);
  EXPECT_EQ(recv.skipMode, 1);
  host.toPeer.clear();
  CRefPtr<CVrtBuff> again(Segment(3));
  recv.Accept(again.get());  // behind the base: acknowledged with type 12
  ASSERT_FALSE(host.toPeer.empty());
  EXPECT_EQ(host.toPeer.back()[9] & 0x0F, vrtwire::kSkipAck);
  CRefPtr<CVrtBuff> b6(Segment(6));
  recv.Accept(b6.get());  // higher segment: skip mode ends
  EXPECT_EQ(recv.skipMode, 0);
}

TEST_F(ChannelTest, AckEchoCarriesHoldTime) {
  CRefPtr<CVrtBuff> s(Segment(0));
  s->SetStamp(0x1234);  // the stamper's clock, written least significant byte first
  s->SetFlag9(vrtwire::kAckNow, true);
  recv.Accept(s.get());
  ASSERT_EQ(host.toPeer.size(), 1u);
  const Bytes& a = host.toPeer[0];
  EXPECT_TRUE(a[9] & vrtwire::kEchoFlag);
  EXPECT_EQ(vrtwire::LoadBe16(a.data() + 3), 0x1234);  // the stamper's clock, no hold time
  EXPECT_EQ(a.size(), 10u);                              // nothing beyond the base
}

TEST_F(ChannelTest, SkipAckFromFarAheadGivesUpOnlyHeldSegments) {
  AssignSegments(3);
  send.SendSegments(2, 0);  // 0 and 1 sent, 2 still new
  host.SendAll(send);
  send.OnSkipAck(0x7FFFFFF0u);  // a peer's number far ahead: bounded by the ring
  EXPECT_EQ(send.base.load(), 2u);
  EXPECT_EQ(host.events.size(), 2u);
  EXPECT_EQ(send.SendRing().Count(), 1);  // the unsent segment stays
  send.OnSkipAck(1);                      // behind the base: nothing
  EXPECT_EQ(send.base.load(), 2u);
}
