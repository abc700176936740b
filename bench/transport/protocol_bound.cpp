/*
 * Measures how fast two protocol engines can move a bulk when only simulated time passes.
 * ProtocolBoundMBps installs the clock and settings, then Run connects the two ends, keeps the
 * client's send queue filled and advances a millisecond at a time. Each End puts its outgoing
 * datagrams on a path both share; Run takes them off, draws a loss verdict for each and delivers
 * the survivors to the opposite End. The clock moves only after that exchange has settled, so the
 * work itself costs no simulated time.
 */
#include "bench/transport/protocol_bound.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testing/lossy_relay/impairment.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"

namespace bench_transport {
namespace {

// Carries on from one Run to the next, so Go measures time as differences from the value it finds.
std::atomic<DWORD> g_now{1000000};
DWORD SimulatedClock() { return g_now.load(); }

struct Packet {
  sockaddr_in from;
  sockaddr_in to;
  std::string bytes;
};

// One end: an engine, its event queue, and a UDP layer that hands what the
// engine sends to the path at once.
class End final : public IRowUdp, public IVrtSocketOwner, public IVrtSink {
 public:
  End(const char* ip, int port, std::vector<Packet>* path) : path_(path) {
    GetVrtTools()->MakeAddr(ip, port, &addr);
    engine.SetOwner(this);
    engine.SetUdp(this);
    engine.SetReceiver(&events_);
    engine.SetSink(this);
  }
  ~End() override {
    for (CVrtBuff* b : sent_) b->Release();
  }

  // IRowUdp: the datagram leaves now; its "sent" notice follows.
  int Send(CSubUdp*, CVrtBuff* b) override {
    b->Finalize();
    // The path holds a copy of the bytes, so a packet in transit doesn't depend on what happens to
    // the buffer after this call.
    path_->push_back(Packet{addr, b->destination, std::string(b->GetData(), static_cast<size_t>(b->GetSize()))});
    const int type = b->GetType();
    if (type == vrtwire::kData || type == vrtwire::kMsg) {
      // The extra reference keeps the buffer alive until Pump reports it; calling OnSent from here
      // would re-enter the engine while it is still sending.
      b->AddRef();
      sent_.push_back(b);
    }
    return 0;
  }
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

  // IVrtSocketOwner
  IRef* GetOwnerRef() override { return nullptr; }
  void GetLocalAddr(sockaddr_in* out) override { *out = addr; }
  const void* GetConnectDataPtr() override { return "bound"; }
  int GetConnectDataLen() override { return 5; }

  // IVrtSink
  void OnStreamData(const void*, int len) override { received += static_cast<uint64_t>(len); }

  // Sends what the engine has, with the notices, until it has nothing more.
  bool Pump() {
    bool any = false;
    while (engine.SendNext()) any = true;
    std::vector<CVrtBuff*> notices;
    // OnSent may make the engine send again, which appends to sent_. Swapping first keeps the
    // loop's iterators valid and leaves new notices for the next Pump.
    notices.swap(sent_);
    for (CVrtBuff* b : notices) {
      engine.OnSent(b);
      b->Release();
    }
    return any || !notices.empty();
  }
  void Deliver(const Packet& p) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    if (!b->Parse(p.bytes.data(), static_cast<int>(p.bytes.size()))) return;
    b->source = p.from;
    engine.OnRecv(b.get());
  }
  void DispatchEvents() {
    while (CVrtBuff* b = events_.Pop()) {
      engine.DispatchEvent(b, b->direction);
      b->Release();
    }
  }

  CVrtSocket engine;
  sockaddr_in addr{};
  uint64_t received = 0;

 private:
  std::vector<Packet>* path_;
  CVrtBuffReciever events_;
  std::vector<CVrtBuff*> sent_;
};

// Both ends and the path between them.
class Run {
 public:
  // Each direction rolls its own dice, so the number of datagrams going one way doesn't shift the
  // verdicts of the other.
  explicit Run(const BoundSetup& setup)
      : setup_(setup), up_(lossy_relay::LineSeed(setup.seed, 0)), down_(lossy_relay::LineSeed(setup.seed, 1)) {}

  // Settles everything that happens at this millisecond.
  void Settle() {
    // Repeats until neither end has anything to send or report, since a delivery can trigger an
    // answer within the same millisecond. The cap ends the loop even if the ends keep answering
    // each other.
    for (int round = 0; round < 100000; ++round) {
      bool any = client_.Pump();
      // Pump stands on the left so that it runs even when any is already true.
      any = server_.Pump() || any;
      std::vector<Packet> moving;
      // Deliver can push new packets onto path_, so the loop walks a detached batch and the
      // answers move in the next round.
      moving.swap(path_);
      for (const Packet& p : moving) {
        const bool upward = p.from.sin_port == client_.addr.sin_port;
        lossy_relay::Verdict v = lossy_relay::Decide(upward ? &up_ : &down_, Line(setup_.loss));
        if (v.drop) continue;
        (upward ? server_ : client_).Deliver(p);
        any = true;
      }
      if (!any) return;
    }
  }
  // One simulated millisecond, with the timer on its ticks.
  void Step() {
    Settle();
    g_now += 1;
    // With a tick of 5 and the clock starting at 1000000, the timers run at 1000005, 1000010 and
    // so on.
    if (g_now.load() % static_cast<DWORD>(VrtTickMs()) == 0) {
      client_.engine.OnTimer();
      server_.engine.OnTimer();
    }
    client_.DispatchEvents();
    server_.DispatchEvents();
  }

  double Go() {
    const DWORD start = g_now.load();
    while (!(client_.engine.IsConnected() && server_.engine.IsConnected())) {
      if (g_now.load() - start > 30000) return 0;
      // Goes out at 0, 100, 200 ms and so on until both ends are connected, because the path may
      // drop any request or answer.
      if ((g_now.load() - start) % 100 == 0) client_.engine.SendConnectRequest(&server_.addr);
      Step();
    }
    if (setup_.tuned) {
      const TunedSettings t;
      for (End* e : {&client_, &server_}) {
        e->engine.GetOptions()->window = t.window_segments;
        e->engine.GetOptions()->minWindow = t.window_segments;
      }
    }
    // The user keeps the connection's send limit filled with messages.
    std::vector<char> message(setup_.message_bytes + 9, 'm');
    const DWORD begin = g_now.load();
    uint64_t queued = 0;
    while (server_.received < setup_.bytes && g_now.load() - begin < setup_.limit_ms) {
      // With message_bytes at 1000 a message is 1009 bytes, and another is queued while fewer than
      // 4036 wait. The first condition stops queueing a little past the bulk's size.
      while (queued < setup_.bytes + 2 * message.size() &&
             client_.engine.GetSendQueueBytes(0) < static_cast<int>(4 * message.size())) {
        client_.engine.SendOnChannel(0, message.data(), static_cast<int>(message.size()), vrtwire::kData);
        queued += message.size();
      }
      Step();
    }
    const double seconds = (g_now.load() - begin) / 1000.0;
    // Uses what arrived even if the time limit ended the run: 1048576 bytes in 250 ms give 4. The
    // guard covers a bulk of zero bytes, where no time passes.
    return seconds > 0 ? static_cast<double>(server_.received) / (1 << 20) / seconds : 0;
  }

 private:
  static lossy_relay::Impairment Line(double loss) {
    lossy_relay::Impairment i;
    i.loss = loss;
    return i;
  }

  BoundSetup setup_;
  // Declared ahead of the ends, so it is destroyed after them; both push into it through a
  // pointer.
  std::vector<Packet> path_;
  End client_{"10.0.0.1", 1001, &path_};
  End server_{"10.0.0.2", 2002, &path_};
  lossy_relay::Dice up_, down_;
};

}  // namespace

double ProtocolBoundMBps(const BoundSetup& setup) {
  // The clock and settings are in place before Run builds the engines, so nothing they read during
  // construction comes from the real clock.
  CFrameTimer::SetClockForTest(&SimulatedClock);
  if (setup.tuned) {
    const TunedSettings t;
    VrtSetTick(t.tick_ms);
    GetVrtSettings()->minSegmentTimeout = t.min_segment_timeout_ms;
  }
  Run run(setup);
  const double mbps = run.Go();
  CFrameTimer::SetClockForTest(nullptr);
  return mbps;
}

}  // namespace bench_transport
