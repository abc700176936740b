// Feeds arbitrary datagrams to the receive path of a connected engine, as if
// they came from its peer, with a valid checksum so that they pass the UDP
// layer's check. Between inputs the pair keeps running: timers tick, events
// are dispatched, and a lost connection is set up again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/ref.h"
#include "transport/tests/fake_clock.h"

namespace {

struct Pair;

struct Wire : IRowUdp {
  Pair* pair = nullptr;
  sockaddr_in self{};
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

struct End : IVrtSocketOwner, IVrtSink, IVrtChannelSink {
  CVrtSocket engine;
  CVrtBuffReciever receiver;
  Wire wire;
  sockaddr_in addr{};
  std::vector<CVrtBuff*> notices;
  IRef* GetOwnerRef() override { return nullptr; }
  void GetLocalAddr(sockaddr_in* out) override { *out = addr; }
  const void* GetConnectDataPtr() override { return "fuzz"; }
  int GetConnectDataLen() override { return 4; }
  void Dispatch() {
    while (CVrtBuff* b = receiver.Pop()) {
      engine.DispatchEvent(b, b->direction);
      b->Release();
    }
  }
};

struct Pair {
  End a, b;
  std::deque<std::pair<End*, std::vector<unsigned char>>> inflight;
  Pair() {
    Setup(a, "10.0.0.1", 1);
    Setup(b, "10.0.0.2", 2);
  }
  void Setup(End& e, const char* ip, int port) {
    GetVrtTools()->MakeAddr(ip, port, &e.addr);
    e.wire.pair = this;
    e.wire.self = e.addr;
    e.engine.SetOwner(&e);
    e.engine.SetUdp(&e.wire);
    e.engine.SetReceiver(&e.receiver);
    e.engine.SetSink(&e);
    e.engine.SetChannelSink(&e);
  }
  End* Other(const sockaddr_in& from) { return from.sin_port == a.addr.sin_port ? &b : &a; }
  void Deliver(End& to, const End& from, const unsigned char* d, size_t n) {
    CRefPtr<CVrtBuff> buf(NewVrtBuff());
    if (!buf->Parse(d, static_cast<int>(n))) return;
    buf->source = from.addr;
    to.engine.OnRecv(buf.get());
  }
  void Step() {
    for (int round = 0; round < 3; ++round) {
      for (End* e : {&a, &b}) {
        std::vector<CVrtBuff*> n;
        n.swap(e->notices);
        for (CVrtBuff* x : n) {
          e->engine.OnSent(x);
          x->Release();
        }
      }
      std::deque<std::pair<End*, std::vector<unsigned char>>> now;
      now.swap(inflight);
      for (auto& p : now) Deliver(*p.first, p.first == &a ? b : a, p.second.data(), p.second.size());
      while (a.engine.SendNext()) {
      }
      while (b.engine.SendNext()) {
      }
    }
    testclock::Advance(25);
    a.engine.OnTimer();
    b.engine.OnTimer();
    a.Dispatch();
    b.Dispatch();
  }
  void EnsureConnected() {
    if (a.engine.IsConnected() && b.engine.IsConnected()) return;
    a.engine.Reset();
    b.engine.Reset();
    for (int i = 0; i < 40 && !(a.engine.IsConnected() && b.engine.IsConnected()); ++i) {
      if (i % 4 == 0) a.engine.SendConnectRequest(&b.addr);
      Step();
    }
  }
};

int Wire::Send(CSubUdp*, CVrtBuff* b) {
  b->Finalize();
  End* to = pair->Other(self);
  pair->inflight.emplace_back(to, std::vector<unsigned char>(b->Bytes(), b->Bytes() + b->GetSize()));
  int type = b->GetType();
  if (type == vrtwire::kData || type == vrtwire::kMsg) {
    b->AddRef();
    End* from = to == &pair->a ? &pair->b : &pair->a;
    from->notices.push_back(b);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pair* pair = [] {
    testclock::Install();
    return new Pair();
  }();
  pair->EnsureConnected();
  // The first byte picks who receives and whether some user data is queued
  // first, so that the rings hold segments for acknowledgements to hit.
  if (size < 1) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  // Bit 6: the receiver is idle (or, with bit 7, half-way through a
  // handshake), so that the handshake paths meet the input too.
  if (mode & 0x40) {
    pair->a.engine.Reset();
    pair->b.engine.Reset();
    if (mode & 0x80) {
      pair->a.engine.SendConnectRequest(&pair->b.addr);
      auto first = pair->inflight;  // step 1 reaches b only
      pair->inflight.clear();
      for (auto& p : first) pair->Deliver(*p.first, p.first == &pair->a ? pair->b : pair->a, p.second.data(), p.second.size());
    }
  }
  if (mode & 1) pair->a.engine.SendOnChannel(mode >> 4, data, static_cast<int>(size % 3000), vrtwire::kData);
  if (mode & 2) pair->a.engine.SendMsg(kVrtTagUserMsg, data, static_cast<int>(size % 2000));
  if (mode & 4) pair->Step();
  if (size >= 10 && size <= 65536) {
    std::vector<unsigned char> d(data, data + size);
    vrtwire::StoreChecksum(d.data());
    End& to = (mode & 8) ? pair->a : pair->b;
    End& from = (mode & 8) ? pair->b : pair->a;
    pair->Deliver(to, from, d.data(), d.size());
  }
  pair->Step();
  return 0;
}
