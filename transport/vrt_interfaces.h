// Interfaces between the transport's parts and towards its users. Users and
// other builds of the library call the sink interfaces by slot position, so
// the order of the virtual functions below is binding.
#pragma once

#include <netinet/in.h>

#include "platform/types.h"
#include "transport/vrt_buff.h"

#include "platform/net/winsock.h"

class CSubUdp;
class ITransBuff;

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

class IWaitEvent {
 public:
  virtual int Wait(int ms) = 0;
  virtual void Signal() = 0;

 protected:
  ~IWaitEvent() = default;
};

// Datagrams that are not transport traffic.
class IVrtUnkownPackSink {
 public:
  virtual void OnUnkownPack(const sockaddr_in* from, const void* data, int len) {
    (void)from, (void)data, (void)len;
  }
  virtual void OnReceiveEnd() {}

 protected:
  ~IVrtUnkownPackSink() = default;
};

// The user's callback object of a connection (11 slots; every slot has a
// default body).
//
// The client's build of the library (Marlisk, compiled with
// VRT_SINK_THREAD_START) has a twelfth slot, OnThreadStart, between
// OnSendDrained and OnThreadEnd: the event thread announces that it has
// started and is about to deliver events, to the same kept sink that later
// gets OnThreadEnd. Everything after it (OnThreadEnd here, and the extended
// sink's slots) sits one slot later, so a sink written against one build does
// not fit the other.
class IVrtSink {
 public:
  virtual int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) {  // 0
    (void)peer, (void)data, (void)len;
    return 1;
  }
  virtual void OnReserved1(const void* a, const void* b, int c) { (void)a, (void)b, (void)c; }  // 1
  virtual void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) {  // 2
    (void)peer, (void)data, (void)len;
  }
  virtual void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) {  // 3
    (void)peer, (void)code, (void)data, (void)len;
  }
  virtual void OnStreamData(const void* data, int len) { (void)data, (void)len; }       // 4
  virtual void OnStreamDataAcked(const void* data, int len) { (void)data, (void)len; }  // 5
  virtual void OnMsg(const void* data, int len) { (void)data, (void)len; }              // 6
  virtual void OnMsgAcked(const void* data, int len) { (void)data, (void)len; }         // 7
  virtual void OnLinkBroken() {}                                                       // 8
  virtual void OnSendDrained() {}                                                      // 9
#if defined(VRT_SINK_THREAD_START)
  virtual void OnThreadStart() {}                                                      // 10
  virtual void OnThreadEnd() {}                                                        // 11
#else
  virtual void OnThreadEnd() {}                                                        // 10
#endif

 protected:
  ~IVrtSink() = default;
};

// Users of channels 1 to 15 (8 slots; defaults do nothing).
class IVrtChannelSink {
 public:
  virtual void OnChannelData(int ch, const void* data, int len) { (void)ch, (void)data, (void)len; }
  virtual void OnChannelDataAcked(int ch, const void* data, int len) {
    (void)ch, (void)data, (void)len;
  }
  virtual void OnChannelTransBuff(int ch, ITransBuff* b) { (void)ch, (void)b; }
  virtual void OnChannelMsg(int ch, const void* data, int len, int tag) {
    (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnChannelTransBuffAcked(int ch, ITransBuff* b) { (void)ch, (void)b; }
  virtual void OnChannelMsgAcked(int ch, const void* data, int len, int tag) {
    (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnChannelState(int ch, int closed) { (void)ch, (void)closed; }
  virtual void OnChannelStopped(int ch, int stopped) { (void)ch, (void)stopped; }

 protected:
  ~IVrtChannelSink() = default;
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
