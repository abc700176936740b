// Rendezvous server of the NAT traversal: records the public and local
// address of every pair key that logs in and, when both sides of a pair are
// known, tells each about the other (two Notify datagrams each). Runs on its
// own UDP layer; all its work happens on that layer's worker thread.
#pragma once

#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>

#include "transport/engine/udp.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/nat/p2p_wire.h"

// Slot order is binding.
class IVrtP2pServer {
 public:
  virtual int Start(const char* ip, int port) = 0;    // 0
  virtual void Destroy() = 0;                         // 1
  virtual int AddPort(const char* ip, int port) = 0;  // 2
  virtual ~IVrtP2pServer() = default;                 // 3
};

// One pair key that has logged in.
struct P2pUserRecord {
  std::string key;       // at most 31 characters
  std::string extra;     // the Login's text at byte 58 (kept, never used)
  sockaddr_in public1{};  // source of the key's first login, on `socket`
  sockaddr_in public2{};  // source of a login seen on any other socket
  sockaddr_in local{};    // bytes 88-103 of the latest login
  int expired = 0;
  DWORD lastSeen = 0;
  int paired = 0;
  CSubUdp* socket = nullptr;  // every datagram to this key leaves through it
};

class CVrtP2pServer final : public IVrtP2pServer, public IRowUdpSink, public ISocketTimer {
 public:
  static constexpr DWORD kRecordLifeMs = 5000;

  // Export 12 hands this out. The debug log is switched on and pointed at
  // the setting "p2p_server_log" (default "c://p2pserver.log", mapped to a
  // native path by the platform's drive mapping).
  static CVrtP2pServer* Create();

  // IVrtP2pServer
  int Start(const char* ip, int port) override;
  void Destroy() override;
  int AddPort(const char* ip, int port) override;
  ~CVrtP2pServer() override;

  // IRowUdpSink (UDP worker thread)
  int FilterRecv(CVrtBuff*) override { return 0; }
  int FilterSent(CVrtBuff*) override { return 0; }
  void OnRecv(CVrtBuff* b) override;
  void OnSent(CVrtBuff*) override {}
  int SendNext() override { return 0; }
  int Poll() override { return 0; }

  // ISocketTimer (every tick of the UDP layer)
  void OnTimer() override;

  // The first socket's bound address (tests).
  void GetLocalAddr(sockaddr_in* out) { udp_.GetLocalAddr(out); }
  // Number of live records; only meaningful while the worker is idle or
  // stopped (tests).
  int RecordCount() const { return static_cast<int>(users_.size()); }

 private:
  CVrtP2pServer();

  void OnLogin(const CVrtBuff* b);
  void OnLogout(const CVrtBuff* b);
  void SendNotify(const P2pUserRecord& u, const P2pUserRecord& p);
  void SendTo(CSubUdp* socket, const sockaddr_in& to, CVrtBuff* b);

  std::map<std::string, std::unique_ptr<P2pUserRecord>> users_;
  CUdp udp_;
};
