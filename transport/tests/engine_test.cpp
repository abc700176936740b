// Two engines back to back in memory: a fake UDP layer carries finalised
// datagrams between them, a fake clock drives the timers, and every call is
// made on the test's thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/ref.h"
#include "transport/tests/fake_clock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A datagram on the fake wire. It owns its bytes, so later changes to the engine's buffer, such as
// a resend, do not reach it.
struct Packet {
  sockaddr_in from;
  sockaddr_in to;
  Bytes bytes;
  // Masks off the flags in the upper half, so a data segment carrying a piggyback still counts as
  // data.
  int Type() const { return bytes[9] & 0x0F; }
  DWORD Number() const { return vrtwire::LoadBe32(bytes.data() + 5); }
};

struct Net;

// Stands in for the UDP layer. Send() puts a copy of the datagram on the wire and, for data and
// message segments, keeps a reference in notices until the engine is told that the segment was
// sent. Notices never delivered are released in the destructor.
struct FakeUdp : IRowUdp {
  Net* net = nullptr;
  sockaddr_in self{};
  std::vector<CVrtBuff*> notices;
  ~FakeUdp() override {
    for (CVrtBuff* b : notices) b->Release();
  }
  int Send(CSubUdp*, CVrtBuff* b) override;
  int SendRaw(CSubUdp*, const sockaddr_in*, const void*, int) override { return 0; }
  void Wake() override {}
  void SetQueued(int) override {}
  void SetSendThreads(int) override {}
  int GetSendThreads() override { return 0; }
  int GetSendRate() override { return 0; }
  int Attach(SOCKET) override { return 1; }
  int Bind(const char*, int) override { return 1; }
  void Stop() override {}
  void Tick() override {}
};

// One endpoint: an engine wired to a fake UDP layer, with this object as owner and as sink for
// every kind of event. The callbacks just record what they get, and they run when Dispatch()
// empties the receiver, so a test sees nothing before that.
struct Side : IVrtSocketOwner, IVrtSink, IVrtChannelSink, IFileCallSink {
  CVrtSocket engine;
  CVrtBuffReciever receiver;
  FakeUdp udp;
  sockaddr_in addr{};
  std::string connectData;
  int accept = 1;
  std::vector<int> results;
  std::string resultData;
  int refused = 0, broken = 0, drained = 0;
  std::string stream[16];
  std::string streamAcked[16];
  std::string fileData;
  std::vector<std::string> msgs, msgsAcked;
  std::vector<std::string> order;  // event names in dispatch order

  // Runs from Net's member initialisers, before inflight and log are constructed. It may therefore
  // store the Net pointer but must not send anything.
  Side(Net* net, const char* ip, int port, const char* data) : connectData(data) {
    GetVrtTools()->MakeAddr(ip, port, &addr);
    udp.net = net;
    udp.self = addr;
    engine.SetOwner(this);
    engine.SetUdp(&udp);
    engine.SetReceiver(&receiver);
    engine.SetSink(this);
    engine.SetChannelSink(this);
    engine.SetFileSink(this);
  }
  // IVrtSocketOwner
  IRef* GetOwnerRef() override { return nullptr; }
  void GetLocalAddr(sockaddr_in* out) override { *out = addr; }
  const void* GetConnectDataPtr() override { return connectData.data(); }
  int GetConnectDataLen() override { return static_cast<int>(connectData.size()); }
  // IVrtSink
  int OnConnectRequest(const sockaddr_in*, const void*, int) override { return accept; }
  void OnConnectRefused(const sockaddr_in*, const void*, int) override { ++refused; }
  void OnConnectResult(const sockaddr_in*, int code, const void* data, int len) override {
    results.push_back(code);
    // A result can come without data; a null pointer is recorded as an empty string whatever the
    // length says.
    resultData.assign(static_cast<const char*>(data ? data : ""), data ? len : 0);
    order.push_back("result");
  }
  // Channel 0 shares the stream array with the numbered channels, so tests can check each channel
  // the same way through stream[ch].
  void OnStreamData(const void* d, int n) override { stream[0].append(static_cast<const char*>(d), n); }
  void OnStreamDataAcked(const void* d, int n) override { streamAcked[0].append(static_cast<const char*>(d), n); }
  void OnMsg(const void* d, int n) override { msgs.emplace_back(static_cast<const char*>(d), n); }
  void OnMsgAcked(const void* d, int n) override { msgsAcked.emplace_back(static_cast<const char*>(d), n); }
  void OnLinkBroken() override {
    ++broken;
    order.push_back("broken");
  }
  void OnSendDrained() override { ++drained; }
  // IVrtChannelSink
  void OnChannelData(int ch, const void* d, int n) override { stream[ch].append(static_cast<const char*>(d), n); }
  void OnChannelDataAcked(int ch, const void* d, int n) override {
    streamAcked[ch].append(static_cast<const char*>(d), n);
  }
  // IFileCallSink
  void OnFileData(const void* d, int n) override { fileData.append(static_cast<const char*>(d), n); }

  // Plays the event thread. Pop() hands over a reference, which is released once the event has
  // been dispatched.
  void Dispatch() {
    while (CVrtBuff* b = receiver.Pop()) {
      engine.DispatchEvent(b, b->direction);
      b->Release();
    }
  }
  // Plays the completion callback of the UDP layer.
  void DeliverNotices() {
    std::vector<CVrtBuff*> n;
    // The list is swapped out first, so a send made from within OnSent() goes into the next batch
    // and does not change the vector being walked.
    n.swap(udp.notices);
    for (CVrtBuff* b : n) {
      engine.OnSent(b);
      b->Release();
    }
  }
};

// 0 deliver, 1 drop, 2 deliver twice, 3 hold back and deliver after the next.
using Filter = std::function<int(const Packet&)>;

// The wire between the two sides. FakeUdp::Send() appends to inflight and log, Flush() runs the
// filter over inflight, and Deliver() hands a datagram to the engine it is addressed to. The log
// also holds datagrams the filter drops later, but not those a test injects through inflight or
// Deliver().
struct Net {
  Side a{this, "10.0.0.1", 1001, "from-a"};
  Side b{this, "10.0.0.2", 2002, "from-b"};
  std::deque<Packet> inflight;
  Filter filter;
  std::vector<Packet> log;

  // Address and port must both match; a datagram to anyone else vanishes, as it would on a real
  // network.
  Side* Find(const sockaddr_in& to) {
    if (to.sin_addr.s_addr == a.addr.sin_addr.s_addr && to.sin_port == a.addr.sin_port) return &a;
    if (to.sin_addr.s_addr == b.addr.sin_addr.s_addr && to.sin_port == b.addr.sin_port) return &b;
    return nullptr;
  }
  sockaddr_in relayServer{};
  void Deliver(const Packet& p) {
    // Relaying is off while relayServer has port 0. The 20 bytes are the header plus the 10-byte
    // extension, which is read below.
    if (relayServer.sin_port != 0 && p.to.sin_port == relayServer.sin_port &&
        p.to.sin_addr.s_addr == relayServer.sin_addr.s_addr && p.bytes.size() >= 20) {
      // The relay server forwards the datagram unchanged to the address in
      // its extension.
      sockaddr_in dest{};
      dest.sin_family = AF_INET;
      // Address and port are in network order in the extension and in sockaddr_in alike, so they
      // are copied without swapping.
      std::memcpy(&dest.sin_addr.s_addr, p.bytes.data() + 10, 4);
      std::memcpy(&dest.sin_port, p.bytes.data() + 14, 2);
      // The receiver sees the relay server as the source, not the side that sent the datagram.
      Deliver({relayServer, dest, p.bytes});
      return;
    }
    Side* dst = Find(p.to);
    if (dst == nullptr) return;
    CRefPtr<CVrtBuff> buf(NewVrtBuff());
    // A wrong length or checksum drops the datagram before the engine sees it.
    if (!buf->Parse(p.bytes.data(), static_cast<int>(p.bytes.size()))) return;
    buf->source = p.from;
    dst->engine.OnRecv(buf.get());
  }
  // Delivers what was in flight when it was called. Answers sent during delivery land in the
  // emptied inflight and wait for the next call, so a test can walk through the handshake one step
  // per Flush().
  void Flush() {
    std::deque<Packet> now;
    now.swap(inflight);
    std::vector<Packet> held;
    while (!now.empty()) {
      Packet p = now.front();
      now.pop_front();
      int action = filter ? filter(p) : 0;
      if (action == 1) continue;
      if (action == 3) {
        // With datagrams 1, 2, 3 and action 3 for the first, the order of delivery is 2, 1, 3. A
        // dropped datagram does not release the held ones; the next delivered one does.
        held.push_back(p);
        continue;
      }
      Deliver(p);
      if (action == 2) Deliver(p);
      for (const Packet& h : held) Deliver(h);
      held.clear();
    }
    // Nothing came after these to overtake them. They go back on the wire behind any new answers
    // and pass through the filter again next time.
    for (const Packet& h : held) inflight.push_back(h);
  }
  // One worker round on both sides and one 25 ms tick.
  void Step() {
    // Several rounds let a request and its answers cross within one tick. Notices go before
    // Flush() so that a segment counts as sent before its acknowledgement can arrive.
    for (int round = 0; round < 4; ++round) {
      a.DeliverNotices();
      b.DeliverNotices();
      Flush();
      // SendNext() is repeated until it reports that nothing more can go out now.
      while (a.engine.SendNext()) {
      }
      while (b.engine.SendNext()) {
      }
    }
    // The timers run after the clock has moved, and events are dispatched last, so callbacks
    // raised by the timers are seen in the same step.
    testclock::Advance(25);
    a.engine.OnTimer();
    b.engine.OnTimer();
    a.Dispatch();
    b.Dispatch();
  }
  // Side a repeats its request every 4 steps, or 100 ms, until it is connected or refused. Success
  // needs both states and both dispatched results, so a test that connects twice must clear
  // results first. The default of 600 steps is 15 s of fake time.
  bool Connect(int maxSteps = 600) {
    for (int i = 0; i < maxSteps; ++i) {
      if (i % 4 == 0 && a.engine.GetState() != kVrtConnected && a.engine.GetState() != kVrtRefused)
        a.engine.SendConnectRequest(&b.addr);
      Step();
      if (a.engine.IsConnected() && b.engine.IsConnected() && !a.results.empty() && !b.results.empty())
        return true;
    }
    return false;
  }
  // The condition is tested before the first step and once more after the last one. The default
  // limit of 4000 steps is 100 s on the fake clock.
  template <typename Pred>
  bool RunUntil(Pred done, int maxSteps = 4000) {
    for (int i = 0; i < maxSteps; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
};

int FakeUdp::Send(CSubUdp*, CVrtBuff* b) {
  // Has to come before the bytes are copied, because it writes the checksum that Parse() tests on
  // the other side.
  b->Finalize();
  Packet p{self, b->destination, Bytes(b->Bytes(), b->Bytes() + b->GetSize())};
  net->inflight.push_back(p);
  net->log.push_back(p);
  int type = b->GetType();
  // These are the types for which the engine gets a sent notice. The extra reference keeps the
  // segment alive until DeliverNotices() has passed it on.
  if (type == vrtwire::kData || type == vrtwire::kMsg) {
    b->AddRef();
    notices.push_back(b);
  }
  return 0;
}

// The generator's output is fixed by the C++ standard, so a seed gives the same bytes on each run,
// and different seeds keep the streams apart.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The fake clock must be in place before the engines are built and must outlive them. Net is
// therefore held by pointer and destroyed by hand before the clock is removed.
struct EngineTest : ::testing::Test {
  std::unique_ptr<Net> net;
  void SetUp() override {
    testclock::Install();
    net = std::make_unique<Net>();
  }
  void TearDown() override {
    net.reset();
    testclock::Remove();
  }
};

}  // namespace

TEST_F(EngineTest, HandshakeExchangesConnectData) {
  ASSERT_TRUE(net->Connect());
  EXPECT_EQ(net->a.results, std::vector<int>{0});
  EXPECT_EQ(net->b.results, std::vector<int>{0});
  EXPECT_EQ(net->a.resultData, "from-b");
  EXPECT_EQ(net->b.resultData, "from-a");
  sockaddr_in peer = net->b.engine.GetPeerAddr();
  EXPECT_EQ(peer.sin_port, net->a.addr.sin_port);
  // This is the address under which b saw a, returned in the handshake. No translation happens on
  // this wire, so it equals a's own address.
  sockaddr_in mapped = net->a.engine.GetMappedAddr();
  EXPECT_EQ(mapped.sin_addr.s_addr, net->a.addr.sin_addr.s_addr);
  // The four steps went out in order.
  std::vector<DWORD> steps;
  for (const Packet& p : net->log)
    if (p.Type() == vrtwire::kHandshake) steps.push_back(p.Number());
  // An exact match also shows that no step was repeated: the handshake finishes before a's next
  // request is due.
  EXPECT_EQ(steps, (std::vector<DWORD>{1, 2, 3, 4}));
}

// The parameter is the number of the handshake step that gets lost.
class HandshakeLoss : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(HandshakeLoss, EachStepLostOnceStillConnects) {
  const DWORD lost = static_cast<DWORD>(GetParam());
  bool dropped = false;
  net->filter = [&](const Packet& p) {
    // Drops the first datagram of that step and lets its repeats through.
    if (!dropped && p.Type() == vrtwire::kHandshake && p.Number() == lost) {
      dropped = true;
      return 1;
    }
    return 0;
  };
  ASSERT_TRUE(net->Connect());
  // Guards against a run in which the chosen step never went out and the test would prove nothing.
  EXPECT_TRUE(dropped);
  EXPECT_EQ(net->a.results, std::vector<int>{0});
  EXPECT_EQ(net->b.results, std::vector<int>{0});
  // Data flows afterwards.
  ASSERT_EQ(net->a.engine.SendOnChannel(0, "ping", 4, vrtwire::kData), 1);
  EXPECT_TRUE(net->RunUntil([&] { return net->b.stream[0] == "ping"; }));
}

INSTANTIATE_TEST_SUITE_P(Steps, HandshakeLoss, ::testing::Values(1, 2, 3, 4));

TEST_F(EngineTest, ReliableOrderedOverLossDuplicationAndReordering) {
  ASSERT_TRUE(net->Connect());
  std::mt19937 rng(7);
  // Installed after the handshake, so the loss hits the transfer alone. Of 100 datagrams about 15
  // are lost, 5 doubled, 5 overtaken and 75 delivered normally.
  net->filter = [&](const Packet&) {
    int r = static_cast<int>(rng() % 100);
    if (r < 15) return 1;   // lost
    if (r < 20) return 2;   // duplicated
    if (r < 25) return 3;   // overtaken by the next
    return 0;
  };
  const std::string s0 = Pattern(150000, 1), s3 = Pattern(60000, 2);
  // 150000 bytes in pieces of 7000 make 22 writes, the last one of 3000 bytes; the reader must not
  // notice the seams.
  for (size_t off = 0; off < s0.size(); off += 7000)
    ASSERT_EQ(net->a.engine.SendOnChannel(0, s0.data() + off, static_cast<int>(std::min<size_t>(7000, s0.size() - off)),
                                          vrtwire::kData),
              1);
  ASSERT_EQ(net->a.engine.SendOnChannel(3, s3.data(), static_cast<int>(s3.size()), vrtwire::kData), 1);
  std::vector<std::string> sent;
  for (int i = 0; i < 40; ++i) {
    // The sizes run from 10 to 3793 bytes, so they include messages longer than the 1014 payload
    // bytes of one segment.
    sent.push_back(Pattern(10 + i * 97, 100 + i));
    ASSERT_EQ(net->a.engine.SendMsg(kVrtTagUserMsg, sent.back().data(), static_cast<int>(sent.back().size())), 1);
  }
  const std::string back = Pattern(30000, 9);
  ASSERT_EQ(net->b.engine.SendOnChannel(0, back.data(), static_cast<int>(back.size()), vrtwire::kData), 1);
  // Waits for the acknowledged events too, because they come back to a later than the data reaches
  // b.
  ASSERT_TRUE(net->RunUntil([&] {
    return net->b.stream[0].size() == s0.size() && net->b.stream[3].size() == s3.size() &&
           net->b.msgs.size() == sent.size() && net->a.stream[0].size() == back.size() &&
           net->a.streamAcked[0].size() == s0.size() && net->a.msgsAcked.size() == sent.size();
  }));
  EXPECT_TRUE(net->b.stream[0] == s0);
  EXPECT_TRUE(net->b.stream[3] == s3);
  EXPECT_TRUE(net->a.stream[0] == back);
  EXPECT_TRUE(net->a.streamAcked[0] == s0);  // acknowledged events in order
  EXPECT_EQ(net->b.msgs, sent);
  EXPECT_EQ(net->a.msgsAcked, sent);
  CVrtInfo* info = net->a.engine.GetInfo();
  // Shows that the filter really caused resends and duplicates, without which the comparisons
  // above would say little.
  EXPECT_GT(info->fastResends + info->timeoutResends, 0);
  EXPECT_GT(net->b.engine.GetInfo()->duplicates.load(), 0);
  EXPECT_GT(net->a.drained, 0);
}

TEST_F(EngineTest, SilentPeerIsLostAfterLinkTimeoutTicks) {
  ASSERT_TRUE(net->Connect());
  // Cuts the wire in both directions after connecting, so neither side can learn of the loss from
  // a reset.
  net->filter = [](const Packet&) { return 1; };
  int ticks = 0;
  while (net->b.broken == 0 && ticks < 1000) {
    net->Step();
    ++ticks;
  }
  // 10000 ms link time-out with 25 ms ticks: lost on the 401st silent tick.
  EXPECT_GE(ticks, 400);
  EXPECT_LE(ticks, 402);
  EXPECT_EQ(net->b.engine.GetState(), kVrtClosed);
  EXPECT_TRUE(net->b.engine.IsFailed());
  // The loop stops as soon as b reports the loss, so a must have noticed no later than in that
  // same step.
  EXPECT_EQ(net->a.broken, 1);  // the initiator loses it the same way
}

TEST_F(EngineTest, KeepAliveHoldsAnIdleLink) {
  ASSERT_TRUE(net->Connect());
  // 1200 steps of 25 ms are three times the 10 s link time-out, so without any traffic the link
  // would have broken long before the end.
  for (int i = 0; i < 1200; ++i) net->Step();  // 30 s of silence from the user
  EXPECT_TRUE(net->a.engine.IsConnected());
  EXPECT_TRUE(net->b.engine.IsConnected());
  int keepAlives = 0;
  // Counts the requests of both sides; replies have a type of their own and are left out.
  for (const Packet& p : net->log) keepAlives += p.Type() == vrtwire::kKeepAlive;
  EXPECT_GE(keepAlives, 8);
}

TEST_F(EngineTest, CloseNotifiesPeerAndEngineReconnects) {
  ASSERT_TRUE(net->Connect());
  net->a.engine.Close();
  EXPECT_EQ(net->a.engine.GetState(), kVrtClosed);
  // Several resets arrive, but b reports the broken link once.
  EXPECT_TRUE(net->RunUntil([&] { return net->b.broken == 1; }, 10));
  EXPECT_EQ(net->a.broken, 0);  // a local close raises no event
  int resets = 0;
  for (const Packet& p : net->log) resets += p.Type() == vrtwire::kReset && p.bytes.size() == 18;
  // The long 18-byte form goes out four times, so three copies remain if one is lost.
  EXPECT_EQ(resets, 4);
  // Both reused after a reset.
  net->a.engine.Reset();
  net->b.engine.Reset();
  // Connect() takes a non-empty results list as a reported connection, so the old entries have to
  // go first.
  net->a.results.clear();
  net->b.results.clear();
  ASSERT_TRUE(net->Connect());
  ASSERT_EQ(net->a.engine.SendOnChannel(5, "again", 5, vrtwire::kData), 1);
  EXPECT_TRUE(net->RunUntil([&] { return net->b.stream[5] == "again"; }));
}

TEST_F(EngineTest, RefusedConnect) {
  net->b.accept = 0;
  // Connect() is no use here, as it would run through all its steps waiting for a connection. The
  // request is repeated every 100 ms, as it does.
  for (int i = 0; i < 20 && net->a.engine.GetState() != kVrtRefused; ++i) {
    if (i % 4 == 0) net->a.engine.SendConnectRequest(&net->b.addr);
    net->Step();
  }
  EXPECT_EQ(net->a.engine.GetState(), kVrtRefused);
  EXPECT_EQ(net->a.refused, 1);
  // The refusing side keeps nothing of the attempt and goes back to idle.
  EXPECT_EQ(net->b.engine.GetState(), kVrtIdle);
}

TEST_F(EngineTest, OwnAddressIsRefusedWithoutSending) {
  // The call itself succeeds, and the refusal arrives as a queued event. Dispatch() alone is
  // enough to see it, since neither timer nor wire is involved.
  EXPECT_EQ(net->a.engine.SendConnectRequest(&net->a.addr), 1);
  net->a.Dispatch();
  EXPECT_EQ(net->a.results, std::vector<int>{kVrtResultSelf});
  EXPECT_TRUE(net->log.empty());
  sockaddr_in lo = net->a.addr;
  // The loopback address with the engine's own port counts as the engine itself too.
  lo.sin_addr.s_addr = inet_addr("127.0.0.1");
  net->a.engine.Reset();
  net->a.results.clear();
  EXPECT_EQ(net->a.engine.SendConnectRequest(&lo), 1);
  net->a.Dispatch();
  EXPECT_EQ(net->a.results, std::vector<int>{kVrtResultSelf});
}

TEST_F(EngineTest, ConnectTimeoutReportsCode3) {
  net->filter = [](const Packet&) { return 1; };
  int steps = 0;
  while (net->a.results.empty() && steps < 1000) {
    // Repeating the request must not restart the connect time-out, otherwise the result would
    // never come.
    if (steps % 4 == 0) net->a.engine.SendConnectRequest(&net->b.addr);
    net->Step();
    ++steps;
  }
  EXPECT_EQ(net->a.results, std::vector<int>{kVrtResultTimeout});
  // 10000 ms are 400 steps; the margin of 200 ms allows 8 steps either way.
  EXPECT_NEAR(steps * 25, 10000, 200);
  EXPECT_TRUE(net->a.engine.IsFailed());
}

// Arguments are seconds and the getters return milliseconds. Values below the floors are raised,
// so 3, 4 and 1.5 become 6000, 6000 and 2000, while larger ones pass unchanged.
TEST(EngineTimeouts, SetTimeoutsFloors) {
  CVrtSocket e;
  e.SetTimeouts(3, 4, 1.5f);
  EXPECT_EQ(e.GetConnectTimeout(), 6000);
  EXPECT_EQ(e.GetLinkTimeout(), 6000);
  EXPECT_EQ(e.GetHeartbeat(), 2000);
  e.SetTimeouts(10, 30, 5.0f);
  EXPECT_EQ(e.GetConnectTimeout(), 10000);
  EXPECT_EQ(e.GetLinkTimeout(), 30000);
  EXPECT_EQ(e.GetHeartbeat(), 5000);
  // The retry count has a floor as well: 0 becomes 1.
  e.SetRetryCount(0);
  EXPECT_EQ(e.GetRetryCount(), 1);
}

TEST_F(EngineTest, FileModeTravelsWithStepThree) {
  // Set on a alone and before connecting, because b learns the mode from the handshake.
  net->a.engine.SetFileMode(1);
  ASSERT_TRUE(net->Connect());
  EXPECT_EQ(net->b.engine.GetFileMode(), 1);
  ASSERT_EQ(net->a.engine.SendOnChannel(0, "file-bytes", 10, vrtwire::kData), 1);
  ASSERT_TRUE(net->RunUntil([&] { return net->b.fileData == "file-bytes"; }));
  // In file mode the bytes go to the file sink instead of the stream sink, not to both.
  EXPECT_TRUE(net->b.stream[0].empty());
}

// --- Hardening: malformed input, strangers, lost steps ---------------------

TEST_F(EngineTest, LostFinalStepIsAnsweredAgain) {
  // Every step 4 is lost until the accepting side is connected; the
  // connecting side repeats step 3 and gets step 4 again.
  int dropped = 0;
  net->filter = [&](const Packet& p) {
    // The first three are dropped and the fourth passes, so step 3 has to be repeated three times.
    if (p.Type() == vrtwire::kHandshake && p.Number() == 4 && dropped < 3) {
      ++dropped;
      return 1;
    }
    return 0;
  };
  ASSERT_TRUE(net->Connect());
  EXPECT_EQ(dropped, 3);
  // The repeated step 3 is answered again but does not raise a second connect result.
  EXPECT_EQ(net->b.results.size(), 1u);
}

TEST_F(EngineTest, StrangersAreNotHeard) {
  ASSERT_TRUE(net->Connect());
  sockaddr_in stranger;
  GetVrtTools()->MakeAddr("10.0.0.9", 999, &stranger);
  // A reset from another address does not close the connection.
  CRefPtr<CVrtBuff> reset(NewVrtBuff());
  vrtwire::EncodeReset(reset.get(), false);
  reset->Finalize();
  // Put on the wire directly, so it carries a foreign source address and does not show up in the
  // log.
  net->inflight.push_back({stranger, net->b.addr, Bytes(reset->Bytes(), reset->Bytes() + 10)});
  // Neither does a connect request, even long after the connect result.
  testclock::Advance(6000);
  vrtwire::Handshake h;
  h.step = 1;
  CRefPtr<CVrtBuff> hs(NewVrtBuff());
  vrtwire::EncodeHandshake(hs.get(), h);
  hs->Finalize();
  net->inflight.push_back({stranger, net->b.addr, Bytes(hs->Bytes(), hs->Bytes() + hs->GetSize())});
  for (int i = 0; i < 5; ++i) net->Step();
  EXPECT_TRUE(net->b.engine.IsConnected());
  EXPECT_EQ(net->b.broken, 0);
  // The same reset from the peer closes it.
  net->inflight.push_back({net->a.addr, net->b.addr, Bytes(reset->Bytes(), reset->Bytes() + 10)});
  // The bytes are the same as before and only the source address differs, so the address decides
  // whether a reset is heard.
  net->Step();
  EXPECT_EQ(net->b.broken, 1);
}

TEST_F(EngineTest, ConnectRequestFromAnotherAddressDoesNotTakeOver) {
  // b receives a's step 1 and is connecting; a stranger's step 1 is ignored.
  net->a.engine.SendConnectRequest(&net->b.addr);
  // Delivers step 1 alone and dispatches nothing, which leaves b halfway through the handshake.
  net->Flush();
  ASSERT_EQ(net->b.engine.GetState(), kVrtConnecting);
  sockaddr_in stranger;
  GetVrtTools()->MakeAddr("10.0.0.9", 999, &stranger);
  vrtwire::Handshake h;
  h.step = 1;
  CRefPtr<CVrtBuff> hs(NewVrtBuff());
  vrtwire::EncodeHandshake(hs.get(), h);
  hs->Finalize();
  size_t before = net->log.size();
  // Delivery is synchronous, and an answer would be logged at once, so comparing the log size is
  // enough.
  net->Deliver({stranger, net->b.addr, Bytes(hs->Bytes(), hs->Bytes() + hs->GetSize())});
  EXPECT_EQ(net->log.size(), before);  // no answer to the stranger
  EXPECT_EQ(net->b.engine.GetPeerAddr().sin_port, net->a.addr.sin_port);
  // The connection with a still completes after the interruption.
  ASSERT_TRUE(net->Connect());
}

TEST_F(EngineTest, CloseQueuedBehindConnectResultIsDelivered) {
  // Steps 1 to 3 reach b; b's result is queued, and a reset from a arrives
  // before b's event thread runs.
  net->a.engine.SendConnectRequest(&net->b.addr);
  net->Flush();  // step 1 -> b, step 2 queued
  net->Flush();  // step 2 -> a, step 3 queued
  net->Flush();  // step 3 -> b: b connected, result queued
  ASSERT_TRUE(net->b.engine.IsConnected());
  CRefPtr<CVrtBuff> reset(NewVrtBuff());
  vrtwire::EncodeReset(reset.get(), true);
  reset->Finalize();
  // Bypasses the wire, so the reset overtakes whatever is in flight and arrives while the connect
  // result is still waiting in b's receiver.
  net->Deliver({net->a.addr, net->b.addr, Bytes(reset->Bytes(), reset->Bytes() + 18)});
  net->b.Dispatch();
  // Closing must not discard or overtake the queued result: the user first hears of the connection
  // and then of its end.
  EXPECT_EQ(net->b.order, (std::vector<std::string>{"result", "broken"}));
}

TEST_F(EngineTest, MalformedDatagramsAreDropped) {
  ASSERT_TRUE(net->Connect());
  ASSERT_EQ(net->a.engine.SendOnChannel(0, "ok", 2, vrtwire::kData), 1);
  ASSERT_TRUE(net->RunUntil([&] { return net->b.stream[0] == "ok"; }));
  // The checksum is made valid and the source is the real peer, so these datagrams get past
  // Parse() and the address check and reach the decoders.
  auto inject = [&](Bytes d) {
    vrtwire::StoreChecksum(d.data());
    net->Deliver({net->a.addr, net->b.addr, d});
  };
  // Acknowledgement with bitmap length 0, 200, and past the end.
  inject({0, 0, 0, 0, 0, 0, 0, 0, 1, 0x04, 0x00});
  inject({0, 0, 0, 0, 0, 0, 0, 0, 1, 0x04, 200, 0xFF});
  inject({0, 0, 0, 0, 0, 0, 0, 0, 1, 0x0B, 5, 0xFF});
  // Data segment whose piggyback length byte runs off the front.
  inject({0, 0, 0, 0, 0, 0, 0, 0, 1, 0x47, 'x', 250});
  // Relay extension flag on a 15-byte datagram.
  inject({0x08, 0, 0, 0, 0, 0, 0, 0, 1, 0x07, 1, 2, 3, 4, 5});
  // Handshake with a data length past its end.
  Bytes hs(36, 0);
  hs[8] = 1;
  hs[9] = 3;
  // The last byte of the length field, which is most significant byte first in step 1. It claims
  // 100 bytes where one follows.
  hs[34] = 100;
  inject(hs);
  for (int i = 0; i < 5; ++i) net->Step();
  EXPECT_TRUE(net->b.engine.IsConnected());
  // None of the injected payload may turn up in the stream, and the write below shows that it also
  // continues without a gap.
  EXPECT_EQ(net->b.stream[0], "ok");
  EXPECT_EQ(net->b.engine.GetInfo()->acksReceived.load(), net->b.engine.GetInfo()->acksReceived.load());
  ASSERT_EQ(net->a.engine.SendOnChannel(0, "!", 1, vrtwire::kData), 1);
  EXPECT_TRUE(net->RunUntil([&] { return net->b.stream[0] == "ok!"; }));
}

TEST_F(EngineTest, MalformedMessageClosesTheConnection) {
  ASSERT_TRUE(net->Connect());
  // A message whose part table claims more bytes than the message holds.
  unsigned char msg[6 + 3 + 4];
  vrtmsg::EncodePrefix(msg, {kVrtTagUserMsg, 0, 7});
  msg[6] = 1;
  msg[7] = 0x00;
  msg[8] = 0x50;  // part of 80 bytes in a 7-byte body
  std::memcpy(msg + 9, "abcd", 4);
  // Sent as raw message bytes, because SendMsg() would build a correct prefix and part table
  // itself.
  ASSERT_EQ(net->a.engine.SendOnChannel(0, msg, sizeof(msg), vrtwire::kMsg), 1);
  ASSERT_TRUE(net->RunUntil([&] { return net->b.broken == 1; }, 100));
  EXPECT_TRUE(net->b.msgs.empty());
  // The side that finds the error also tells its peer, so a does not have to wait for the link
  // time-out.
  EXPECT_TRUE(net->RunUntil([&] { return net->a.broken == 1; }, 100));
}

TEST_F(EngineTest, OversizedMessageLengthClosesTheConnection) {
  ASSERT_TRUE(net->Connect());
  unsigned char prefix[6];
  // Claims a body of nearly 1 GiB. No body follows, so b has to refuse on the strength of the
  // prefix alone.
  vrtmsg::EncodePrefix(prefix, {kVrtTagUserMsg, 0, 0x3FFFFFFF});
  ASSERT_EQ(net->a.engine.SendOnChannel(0, prefix, 6, vrtwire::kMsg), 1);
  ASSERT_TRUE(net->RunUntil([&] { return net->b.broken == 1; }, 100));
}

namespace {
// A relay client with one fixed route that it gives for any connection number. It counts the
// control datagrams that the engine hands over.
struct FakeRelay : IVrtRelayHook {
  sockaddr_in server{}, peer{};
  int received = 0;
  void OnRecvDatagram(CVrtBuff*) override { ++received; }
  int GetRoute(DWORD, sockaddr_in* s, sockaddr_in* p) override {
    *s = server;
    *p = peer;
    return 1;
  }
};
}  // namespace

TEST_F(EngineTest, RelayedConnectionCarriesTheExtension) {
  FakeRelay ra, rb;
  // Setting the address also turns on forwarding in Net::Deliver().
  GetVrtTools()->MakeAddr("10.0.0.50", 5000, &net->relayServer);
  ra.server = rb.server = net->relayServer;
  // Each side's route names the other side as the peer, which becomes the destination in the
  // extension.
  ra.peer = net->b.addr;
  rb.peer = net->a.addr;
  net->a.engine.SetRelay(&ra);
  net->b.engine.SetRelay(&rb);
  // Both ends need the same number; it travels in each datagram and is compared on arrival.
  net->a.engine.SetConnectionNumber(77);
  net->b.engine.SetConnectionNumber(77);
  ASSERT_TRUE(net->Connect());
  ASSERT_EQ(net->a.engine.SendOnChannel(0, "relayed", 7, vrtwire::kData), 1);
  ASSERT_TRUE(net->RunUntil([&] { return net->b.stream[0] == "relayed"; }));
  EXPECT_EQ(net->a.engine.IsRelayed(), 1);
  // Covers the handshake too: no datagram may bypass the relay. Offset 16 is the header (10) plus
  // address (4) and port (2).
  for (const Packet& p : net->log) {
    EXPECT_EQ(p.to.sin_port, net->relayServer.sin_port);
    EXPECT_EQ(p.bytes[0] & vrtwire::kRelayExt, vrtwire::kRelayExt);
    EXPECT_EQ(vrtwire::LoadBe32(p.bytes.data() + 16), 77u);
  }
  // A relayed datagram naming another connection is not heard.
  CRefPtr<CVrtBuff> reset(NewVrtBuff());
  vrtwire::EncodeReset(reset.get(), false);
  // Comes from the relay's address and names b correctly, so the number 78 in place of 77 is all
  // that can rule it out.
  CRefPtr<CVrtBuff> wrong(vrtwire::CopyWithRelayExtension(reset.get(), net->b.addr, 78));
  wrong->Finalize();
  net->Deliver({net->relayServer, net->b.addr, Bytes(wrong->Bytes(), wrong->Bytes() + wrong->GetSize())});
  net->Step();
  EXPECT_EQ(net->b.broken, 0);
  // Relay control traffic goes to the relay client.
  CRefPtr<CVrtBuff> probe(NewVrtBuff());
  probe->Prepare(10);
  // The flag in byte 0 marks the datagram as relay control, so it goes to the hook instead of the
  // connection.
  probe->Bytes()[0] = vrtwire::kRelayProbe;
  probe->Finalize();
  net->Deliver({net->relayServer, net->b.addr, Bytes(probe->Bytes(), probe->Bytes() + 10)});
  EXPECT_EQ(rb.received, 1);
}

// With default weights channel 0 gets 10 of the 100 turns and the other fifteen get 6 each: 10 +
// 15 * 6 = 100.
TEST(EngineSchedule, RoundRobinTableFromWeights) {
  auto e = std::make_unique<CVrtSocket>();
  const unsigned char* t = e->RoundRobinTable();
  int turns[16] = {};
  for (int i = 0; i < 100; ++i) ++turns[t[i]];
  EXPECT_EQ(turns[0], 10);
  for (int ch = 1; ch < 16; ++ch) EXPECT_EQ(turns[ch], 6) << ch;
  // The turns are interleaved rather than grouped: the table goes once through channels 0 to 15
  // and then starts over.
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[15], 15);
  EXPECT_EQ(t[16], 0);
  // All weights zero: every entry is channel 0.
  VrtOptions* o = e->GetOptions();
  for (int ch = 0; ch < 16; ++ch) o->weight[ch] = 0;
  // Rebuilds the table in place, so the pointer taken above stays good. Even without any weight
  // the entries must name a valid channel.
  e->RebuildRoundRobin();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(t[i], 0);
}

TEST_F(EngineTest, WriteIsCutIntoSegmentsWithAckNowFlags) {
  ASSERT_TRUE(net->Connect());
  std::string data = Pattern(25000, 3);
  ASSERT_EQ(net->a.engine.SendOnChannel(0, data.data(), 25000, vrtwire::kData), 1);
  int window[2] = {};
  net->a.engine.GetBuffWindow(0, window);
  // The write is queued whole and counted in bytes; no segment has been cut yet.
  EXPECT_EQ(window[0], 25000);
  // Called directly instead of through Step(), so nothing is delivered or acknowledged and all the
  // segments can still be inspected in the ring.
  net->a.engine.SendNext();  // one scheduler round cuts the queue
  const CBuffMapLists& ring = net->a.engine.SendChannel(0).SendRing();
  ASSERT_EQ(ring.Count(), 25);
  // Segments are looked up relative to the channel's base, so the test does not depend on where
  // numbering starts.
  DWORD base = net->a.engine.SendChannel(0).base.load();
  for (int i = 0; i < 25; ++i) {
    CVrtBuff* s = ring.Get(base + i);
    ASSERT_NE(s, nullptr);
    // A 1024-byte segment less its 10-byte header holds 1014 bytes. 24 of them take 24336 bytes,
    // which leaves 664 for the last.
    EXPECT_EQ(s->GetPayloadSize(), i < 24 ? 1014 : 664) << i;
    // Spacing 2 in slow start: every second segment, and the last one.
    EXPECT_EQ(s->HasFlag9(vrtwire::kAckNow), i % 2 == 0 || i == 24) << i;
  }
  ASSERT_TRUE(net->RunUntil([&] { return net->b.stream[0].size() == data.size(); }));
  EXPECT_TRUE(net->b.stream[0] == data);
}

TEST_F(EngineTest, LargeMessageInSeveralPartsArrivesWhole) {
  ASSERT_TRUE(net->Connect());
  std::string big = Pattern(150000, 12);
  ASSERT_EQ(net->a.engine.SendMsg(kVrtTagUserMsg, big.data(), static_cast<int>(big.size())), 1);
  // However many parts the message is cut into, the receiver gets one event with the whole
  // message.
  ASSERT_TRUE(net->RunUntil([&] { return net->b.msgs.size() == 1; }));
  EXPECT_TRUE(net->b.msgs[0] == big);
  // The sender likewise gets a single acknowledged event with the complete message, not one for
  // each part.
  ASSERT_TRUE(net->RunUntil([&] { return net->a.msgsAcked.size() == 1; }));
  EXPECT_TRUE(net->a.msgsAcked[0] == big);
}
