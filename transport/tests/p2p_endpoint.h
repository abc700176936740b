// Test helpers for the NAT traversal and relay clients: a UDP layer whose
// sink routes datagrams the way the connection engine does (relay flags to
// the relay client, the P2P flag to the NAT traversal client), a recording
// fake of the UDP layer, and a waitable result box.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "transport/engine/udp.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/event.h"
#include "transport/kit/ref.h"
#include "transport/kit/thread.h"
#include "transport/nat/p2p_client.h"
#include "transport/relay/middle_client.h"

namespace p2ptest {

inline sockaddr_in Addr(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(ip);
  a.sin_port = htons(static_cast<WORD>(port));
  return a;
}

inline bool Same(const sockaddr_in& a, const sockaddr_in& b) { return VrtSameAddr(a, b); }

// Records every datagram handed to it (bytes as they would be finalised).
class FakeUdp : public IRowUdp {
 public:
  struct Sent {
    sockaddr_in to{};
    std::vector<unsigned char> bytes;
  };
  int Send(CSubUdp*, CVrtBuff* b) override {
    b->Finalize();
    sent.push_back({b->destination, std::vector<unsigned char>(b->Bytes(), b->Bytes() + b->GetSize())});
    return 0;
  }
  int SendRaw(CSubUdp*, const sockaddr_in* to, const void* data, int len) override {
    const auto* p = static_cast<const unsigned char*>(data);
    sent.push_back({*to, std::vector<unsigned char>(p, p + len)});
    return 0;
  }
  void Wake() override {}
  void SetQueued(int) override {}
  void SetSendThreads(int) override {}
  int GetSendThreads() override { return 0; }
  int GetSendRate() override { return 0; }
  int Attach(SOCKET) override { return 0; }
  int Bind(const char*, int) override { return 0; }
  void Stop() override {}
  void Tick() override {}

  std::vector<Sent> sent;
};

// A received datagram as a pooled buffer with its source address.
inline CRefPtr<CVrtBuff> Received(const CVrtBuff& encoded, const sockaddr_in& from) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  b->Assign(encoded.GetData(), encoded.GetSize());
  b->source = from;
  return b;
}

// A waitable list of results.
template <typename T>
class Box {
 public:
  void Put(const T& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(v);
    cond_.notify_all();
  }
  bool WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return items_.size() >= n; });
  }
  std::vector<T> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<T> items_;
};

// One UDP socket with the clients a connection owns; relayed datagrams
// (flag 8) that reach it are kept.
class Endpoint : public IRowUdpSink {
 public:
  Endpoint() {
    udp.SetSink(this);
    nat.SetUdp(&udp);
    relay.SetUdp(&udp);
  }
  ~Endpoint() override {
    nat.Stop();
    relay.Stop();
    udp.Stop();
  }
  bool Bind() {
    if (!udp.Bind("127.0.0.1", 0)) return false;
    sockaddr_in local{};
    udp.GetLocalAddr(&local);
    nat.SetLocalAddr(local);
    return true;
  }
  sockaddr_in Local() {
    sockaddr_in local{};
    udp.GetLocalAddr(&local);
    return local;
  }

  int FilterRecv(CVrtBuff*) override { return 0; }
  int FilterSent(CVrtBuff*) override { return 0; }
  void OnRecv(CVrtBuff* b) override {
    unsigned char flags = b->Bytes()[0];
    if (flags & (vrtwire::kRelayProbe | vrtwire::kRelayControl))
      relay.OnRecvDatagram(b);
    else if (flags & vrtwire::kP2pFlag)
      nat.OnRecvDatagram(b);
    else if (flags & vrtwire::kRelayExt)
      relayed.Put(std::vector<unsigned char>(b->Bytes(), b->Bytes() + b->GetSize()));
  }
  void OnSent(CVrtBuff*) override {}
  int SendNext() override { return 0; }
  int Poll() override { return 0; }

  CVrtP2pClient nat;
  CVrtMiddleClient relay;
  Box<std::vector<unsigned char>> relayed;
  CUdp udp;  // declared last: stopped after the clients, destroyed first
};

// A connection the way the endpoint wires one: UDP layer, engine, event
// thread, and both clients handed to the engine (IVrtNatHook, IVrtRelayHook).
class EngineEndpoint : public IVrtSocketOwner, public IThreadCall, public IVrtSink {
 public:
  EngineEndpoint() {
    udp.SetSink(&engine);
    udp.SetTimerSink(&engine);
    engine.SetUdp(&udp);
    engine.SetOwner(this);
    engine.SetReceiver(&receiver_);
    engine.SetSink(this);
    engine.SetNatClient(&nat);
    engine.SetRelay(&relay);
    nat.SetUdp(&udp);
    relay.SetUdp(&udp);
    receiver_.SetSignal(&event_);
  }
  virtual ~EngineEndpoint() { Close(); }
  bool Bind() {
    if (!udp.Bind("127.0.0.1", 0)) return false;
    engine.SetSendSocket(udp.GetFirstSocket());
    nat.SetLocalAddr(Local());
    closed_ = 0;
    thread_.Start(this, 0);
    return true;
  }
  void Close() {
    nat.Stop();
    relay.Stop();
    if (closed_.exchange(1)) return;
    engine.Close();
    event_.Set();
    thread_.Wait();
    udp.Stop();
    engine.SetSendSocket(nullptr);
  }
  sockaddr_in Local() {
    sockaddr_in local{};
    udp.GetLocalAddr(&local);
    return local;
  }

  void ThreadEntry0() override {
    while (!closed_.load()) {
      if (CVrtBuff* b = receiver_.Pop()) {
        engine.DispatchEvent(b, b->direction);
        b->Release();
      } else {
        event_.Wait(25);
      }
    }
  }
  // IVrtSocketOwner
  IRef* GetOwnerRef() override { return nullptr; }
  void GetLocalAddr(sockaddr_in* out) override { udp.GetLocalAddr(out); }
  const void* GetConnectDataPtr() override { return "relay"; }
  int GetConnectDataLen() override { return 5; }
  // IVrtSink
  void OnConnectResult(const sockaddr_in*, int code, const void*, int) override { connected.Put(code); }
  void OnStreamData(const void* d, int n) override {
    const char* p = static_cast<const char*>(d);
    for (int i = 0; i < n; ++i) stream.Put(p[i]);
  }

  CVrtP2pClient nat;
  CVrtMiddleClient relay;
  CVrtSocket engine;
  Box<int> connected;
  Box<char> stream;
  CUdp udp;

 private:
  CVrtBuffReciever receiver_;
  CEvent event_;
  CCustCallThread<EngineEndpoint> thread_;
  std::atomic<int> closed_{1};
};

// A plain UDP socket on loopback (for forged and raw datagrams).
class RawSocket {
 public:
  RawSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Addr("127.0.0.1", 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    timeval tv{};
    tv.tv_sec = 2;
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~RawSocket() { close(fd_); }
  sockaddr_in Local() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  void SendTo(const sockaddr_in& to, const std::vector<unsigned char>& bytes) {
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  // Waits up to 2 s; empty when nothing came.
  std::vector<unsigned char> Receive() {
    unsigned char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    return n > 0 ? std::vector<unsigned char>(buf, buf + n) : std::vector<unsigned char>();
  }
  // Without waiting; empty when nothing is queued.
  std::vector<unsigned char> Poll() {
    unsigned char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    return n > 0 ? std::vector<unsigned char>(buf, buf + n) : std::vector<unsigned char>();
  }

 private:
  int fd_ = -1;
};

}  // namespace p2ptest
