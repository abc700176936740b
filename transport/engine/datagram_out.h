// CDatagramOut: the way a connection's datagrams leave: through its send
// socket, directly, or, while the relay client has a route for the
// connection's number, with the relay extension to the relay server (the
// connection is then relayed until its owner sets it up anew). Every
// datagram is counted in the send meter.
//
// The socket and the flag are atomic (the owner sets the socket; user
// threads read the flag); the connection number is set by the owner
// before use.
#pragma once

#include <atomic>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/engine/window_control.h"

class CSubUdp;

class CDatagramOut {
 public:
  CDatagramOut(const VrtSocketHooks& hooks, CCheckSpeed& meter) : hooks_(hooks), meter_(meter) {}
  CDatagramOut(const CDatagramOut&) = delete;
  CDatagramOut& operator=(const CDatagramOut&) = delete;

  // Sends a copy of b (fresh: b is itself a copy made for this sending and
  // goes out as it is); the UDP layer's result.
  int Send(CVrtBuff* b, bool fresh);

  CSubUdp* Socket() const { return socket_.load(); }
  void SetSocket(CSubUdp* s) { socket_ = s; }
  int ConnectionNumber() const { return connNumber_; }
  void SetConnectionNumber(int n) { connNumber_ = n; }
  int IsRelayed() const { return relayed_.load(); }
  void SetRelayed(int relayed) { relayed_ = relayed; }

 private:
  const VrtSocketHooks& hooks_;
  CCheckSpeed& meter_;
  std::atomic<CSubUdp*> socket_{nullptr};  // set by the owner after binding
  int connNumber_ = 0;
  std::atomic<int> relayed_{0};
};
