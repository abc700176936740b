// Relay ("middle") server: a UDP layer that pairs relay logins, answers
// probes and pings, and forwards relayed datagrams. It forwards only between
// the two addresses of a pair it has paired itself, and never to one of its
// own addresses, to 0.0.0.0/8, broadcast, multicast or port 0: it is not an
// open reflector. All work runs on the layer's single worker thread.
#pragma once

#include <netinet/in.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "transport/engine/udp.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/relay/middle_wire.h"

// Slot order is binding.
class IMiddleServer {
 public:
  virtual int Start(const char* ip, int port) = 0;    // 0
  virtual int AddPort(const char* ip, int port) = 0;  // 1
  virtual void Destroy() = 0;                         // 2

 protected:
  ~IMiddleServer() = default;
};

// One relay login (keyed by (peer id << 16) | own id).
struct RelayPair {
  DWORD pairValue = 0;
  WORD ownId = 0;
  sockaddr_in addr{};  // the client's address as the server saw it
  int expired = 0;
  DWORD lastSeen = 0;
  int paired = 0;
  CSubUdp* socket = nullptr;  // received the first login
};

class CMiddleServer final : public IMiddleServer, public IRowUdpSink, public ISocketTimer, public CUdp {
 public:
  static constexpr DWORD kTimerMs = 200;
  static constexpr DWORD kPairLifeMs = 10000;
  static constexpr DWORD kForwardIdleMs = 180000;

  // Export 8 hands this out.
  static CMiddleServer* Create();
  ~CMiddleServer() override;

  // IMiddleServer
  int Start(const char* ip, int port) override;
  int AddPort(const char* ip, int port) override;
  void Destroy() override;

  // The layer's own bind is the server's start.
  int Bind(const char* ip, int port) override { return Start(ip, port); }

  // IRowUdpSink (worker thread)
  int FilterRecv(CVrtBuff*) override { return 0; }
  int FilterSent(CVrtBuff*) override { return 0; }
  void OnRecv(CVrtBuff* b) override;
  void OnSent(CVrtBuff*) override {}
  int SendNext() override { return 0; }
  int Poll() override { return 0; }

  // ISocketTimer: every tick of the layer; the server timer runs at most
  // once per 200 ms.
  void OnTimer() override;

  // Tests (meaningful while the worker is idle or stopped).
  int PairCount() const { return static_cast<int>(pairs_.size()); }
  int ForwardCount() const { return static_cast<int>(forwards_.size()); }
  // Whether a relayed datagram from `from` to `to` would be sent on.
  bool MayForward(const sockaddr_in& from, const sockaddr_in& to) const;

 private:
  CMiddleServer();

  void Forward(const CVrtBuff* b);
  void AnswerPing(const CVrtBuff* b);
  void OnLogin(const CVrtBuff* b, const relaywire::Login& login);
  void SendNotify(const RelayPair& to, const RelayPair& about, ULONGLONG serverKey);
  void NoteOwnAddress(const sockaddr_in& addr);
  bool IsOwnAddress(const sockaddr_in& addr) const;
  void ServerTimer();

  std::map<DWORD, std::unique_ptr<RelayPair>> pairs_;
  sockaddr_in forwardAddr_{};
  DWORD lastTimer_;
  // Directions the server has paired: (from key, to key) -> last use.
  std::map<std::pair<ULONGLONG, ULONGLONG>, DWORD> forwards_;
  // Bound addresses of the server's sockets seen so far.
  std::vector<sockaddr_in> own_;
};
