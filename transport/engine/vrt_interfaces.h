// Interfaces between the transport's parts: the UDP layer and what it
// drives, the engine's owner, the relay and NAT hooks, the file-call sink.
// The users' sinks are in vrt_sinks.h. Other builds of the library call some
// of these by slot position, so the order of the virtual functions is binding.
#pragma once

#include <netinet/in.h>

#include "platform/net/winsock.h"
#include "platform/types.h"
#include "transport/engine/vrt_buff.h"
#include "transport/kit/ref.h"
#include "transport/vrt_sinks.h"

class CSubUdp;

// The UDP layer as the engine sees it.
class IRowUdp {
 public:
  virtual int Send(CSubUdp* s, CVrtBuff* b) = 0;                                      // 0
  virtual int SendRaw(CSubUdp* s, const sockaddr_in* to, const void* data, int len) = 0;  // 1
  virtual void Wake() = 0;                                                            // 2
  virtual void SetQueued(int queued) = 0;                                             // 3
  virtual void SetSendThreads(int n) = 0;                                             // 4
  virtual int GetSendThreads() = 0;                                                   // 5
  virtual int GetSendRate() = 0;                                                      // 6
  virtual ~IRowUdp() = default;                                                       // 7
  virtual int Attach(SOCKET s) = 0;                                                   // 8
  virtual int Bind(const char* ip, int port) = 0;                                     // 9
  virtual void Stop() = 0;                                                            // 10
  virtual void Tick() = 0;                                                            // 11
};

// What the UDP layer drives (the engine, or a server).
class IRowUdpSink {
 public:
  virtual int FilterRecv(CVrtBuff* b) = 0;  // 0: nonzero consumes
  virtual int FilterSent(CVrtBuff* b) = 0;  // 1
  virtual void OnRecv(CVrtBuff* b) = 0;     // 2
  virtual void OnSent(CVrtBuff* b) = 0;     // 3
  virtual int SendNext() = 0;               // 4: 1 when a datagram was sent
  virtual int Poll() = 0;                   // 5
  virtual ~IRowUdpSink() = default;         // 6
};

class ISocketTimer {
 public:
  virtual void OnTimer() = 0;

 protected:
  ~ISocketTimer() = default;
};

// Channel-0 data and file commands of a file-transfer owner (slots in order:
// the command frame as it came off the wire, received data, acknowledged
// data).
class IFileCallSink {
 public:
  virtual void OnFileCommand(const void* frame, int len) { (void)frame, (void)len; }
  virtual void OnFileData(const void* data, int len) { (void)data, (void)len; }
  virtual void OnFileDataAcked(const void* data, int len) { (void)data, (void)len; }

 protected:
  ~IFileCallSink() = default;
};

// Called by the engine after a close or a failed connect was dispatched.
class COwnerClose {
 public:
  virtual void Close() = 0;

 protected:
  ~COwnerClose() = default;
};

// What the engine asks of its owner (the endpoint or a server-side peer).
class IVrtSocketOwner {
 public:
  // The owner's reference count, raised while a buffer names the owner.
  virtual IRef* GetOwnerRef() = 0;
  virtual void GetLocalAddr(sockaddr_in* out) = 0;
  virtual const void* GetConnectDataPtr() = 0;
  virtual int GetConnectDataLen() = 0;

 protected:
  ~IVrtSocketOwner() = default;
};

// Relay client as the engine uses it.
class IVrtRelayHook {
 public:
  // A datagram with relay flags (probe or control).
  virtual void OnRecvDatagram(CVrtBuff* b) = 0;
  // The route for a connection number: the relay server to send to and the
  // peer address to write into the extension; 0 when there is none.
  virtual int GetRoute(DWORD connNumber, sockaddr_in* relayServer, sockaddr_in* peer) = 0;

 protected:
  ~IVrtRelayHook() = default;
};

// NAT traversal client as the engine uses it.
class IVrtNatHook {
 public:
  virtual void OnRecvDatagram(CVrtBuff* b) = 0;

 protected:
  ~IVrtNatHook() = default;
};
