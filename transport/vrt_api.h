// The transport's connection interfaces as its users see them: the endpoint
// (IVrt) with its channels (IVrtChannelMgr) and handshake data
// (IVrtConnectData), and the message connection (IVrtEx) with its sink
// (IVrtSinkEx). The sinks IVrtSink and IVrtChannelSink are in
// vrt_sinks.h, the message buffer ITransBuff in itrans_buff.h, the
// statistics IVrtInfo in vrt_info_api.h.
//
// Users and the library's other build call these by slot position: the
// order of the virtual functions is binding (the slot number stands beside
// each one). A program that binds the client's build (Marlisk) compiles with
// VRT_SINK_THREAD_START, which gives IVrtSink its extra slot.
//
// Programs that load the library by ordinal include this header only, never
// the implementation headers.
//
// How a user drives a message connection (the client's and the updater's
// links do this):
//   IVrtEx* v = CreateVrtEx();                       // export 6
//   v->SetSendLimit(1500); v->SetSinkEx(sink); v->SetTimeouts(10, 30, 5.0f);
//   v->Bind(nullptr, 0); v->Connect(host, port, 1);  // up when both nonzero
//   to send, while v->IsConnected(): ITransBuff* b = GetTransBuff();  // export 3
//     b->SetTag(0); b->Append(data, n); v->SendTransBuff(b); b->Release();
//   received buffers arrive as OnRecvTransBuff on the event thread, a lost
//   link as OnLinkBroken; v->Destroy() frees it.
#pragma once

#include <netinet/in.h>

#include "platform/net/winsock.h"
#include "platform/types.h"
#include "transport/itrans_buff.h"
#include "transport/vrt_sinks.h"

class IVrtInfo;
class IPing;
class IVrtP2pClient;
class ITransFormClient;
struct VrtOptions;

// Four debugging slots without behaviour.
class IDebug {
 public:
  virtual void DebugReserved0() {}  // 0
  virtual void DebugReserved1() {}  // 1
  virtual void DebugReserved2() {}  // 2
  virtual void DebugReserved3() {}  // 3

 protected:
  ~IDebug() = default;
};

// The endpoint's free text.
class ISubVrt : public IDebug {
 public:
  virtual const char* GetText() = 0;          // 4
  virtual void SetText(const char* text) = 0;  // 5

 protected:
  ~ISubVrt() = default;
};

class IVrtChannelMgr;
class IVrtConnectData;

// The operations every connection has, slots 6 to 32: an endpoint's and a
// connection of an accepting server's (their later slots differ).
class IVrtConnection : public ISubVrt {
 public:
  virtual int IsConnected() = 0;                                                  // 6
  virtual int IsSendBlocked() = 0;                                                // 7
  virtual int GetSendQueueBytes() = 0;                                            // 8
  virtual int SendToPeer(const sockaddr_in* addr, const void* data, int len) = 0;  // 9
  virtual int SendTo(const sockaddr_in* addr, const void* data, int len) = 0;      // 10
  virtual int Send(const void* data, int len) = 0;                                // 11
  virtual int SendBlock(const void* data, int len, unsigned timeout_ms) = 0;       // 12
  virtual int SendMsg(const void* data, int len) = 0;                             // 13
  virtual ULONGLONG GetPeerKey() = 0;                                             // 14
  virtual int GetSendLimit() = 0;                                                 // 15
  virtual void SetSendLimit(int bytes) = 0;                                       // 16
  virtual int ClearSendQueue() = 0;                                               // 17
  virtual void SetTimeouts(int connect_s, int link_s, float heartbeat_s) = 0;     // 18
  virtual void Close() = 0;                                                       // 19
  virtual void SetSink(IVrtSink* sink) = 0;                                       // 20
  virtual sockaddr_in* GetLocalAddr(sockaddr_in* out) = 0;                        // 21
  virtual sockaddr_in* GetPeerAddr(sockaddr_in* out) = 0;                         // 22
  virtual sockaddr_in* GetMappedAddr(sockaddr_in* out) = 0;                       // 23
  virtual IVrtInfo* GetInfo() = 0;                                                // 24
  virtual VrtOptions* GetOptions() = 0;                                           // 25
  virtual IVrtConnectData* GetConnectData() = 0;                                  // 26
  virtual void SetRetryCount(int n) = 0;                                          // 27
  virtual IPing* GetPing() = 0;                                                   // 28
  virtual void SetConnectionNumber(int n) = 0;                                    // 29
  virtual IVrtChannelMgr* GetChannelMgr() = 0;                                    // 30
  virtual IWaitEvent* GetWaitEvent() = 0;                                         // 31
  virtual int Reserved32() = 0;                                                   // 32
 protected:
  ~IVrtConnection() = default;
};

// One connection endpoint (45 slots).
class IVrt : public IVrtConnection {
 public:
  virtual int Bind(const char* ip, int port) = 0;                                 // 33
  virtual int AddBind(const char* ip, int port) = 0;                              // 34
  virtual int Connect(const char* host, int port, int sync) = 0;                  // 35
  virtual int Attach(SOCKET s) = 0;                                               // 36
  virtual SOCKET Detach() = 0;                                                    // 37
  virtual void Destroy() = 0;                                                     // 38
  virtual void SetUnkownPackSink(IVrtUnkownPackSink* sink) = 0;                   // 39
  virtual IVrtP2pClient* GetP2pClient() = 0;                                      // 40
  virtual ITransFormClient* GetRelayClient() = 0;                                 // 41
  virtual LONGLONG SetUserData(LONGLONG value) = 0;                               // 42
  virtual LONGLONG GetUserData() = 0;                                             // 43
  virtual void SetDirectReceive() = 0;                                            // 44

 protected:
  ~IVrt() = default;
};

// The sixteen data channels of a connection (16 slots; channels 0 to 15).
class IVrtChannelMgr {
 public:
  virtual int GetChannelCount() = 0;                                                      // 0
  virtual int SendOnChannel(int ch, const void* data, int len) = 0;                       // 1
  virtual int SendBlockOnChannel(int ch, const void* data, int len, unsigned timeout_ms) = 0;  // 2
  virtual int SendTransBuffOnChannel(int ch, ITransBuff* buffer) = 0;                     // 3
  virtual int SendMsgOnChannel(int ch, const void* data, int len, int tag) = 0;           // 4
  virtual void SetChannelSink(IVrtChannelSink* sink) = 0;                                 // 5
  virtual int IsChannelSendBlocked(int ch) = 0;                                           // 6
  virtual int SetChannelSendLimit(int ch, int bytes) = 0;                                 // 7
  virtual int GetChannelSendLimit(int ch) = 0;                                            // 8
  virtual void GetBuffWindow(int ch, int out[2]) = 0;                                     // 9
  virtual void SetAllChannelsStopped(int flag) = 0;                                       // 10
  virtual void OpenChannel(int ch) = 0;                                                   // 11
  virtual void CloseChannel(int ch) = 0;                                                  // 12
  virtual void StartChannel(int ch) = 0;                                                  // 13
  virtual void StopChannel(int ch) = 0;                                                   // 14
  virtual void GetChannelState(int ch, int* localStop, int* peerStop) = 0;                // 15

 protected:
  ~IVrtChannelMgr() = default;
};

// Data carried in this side's handshake (3 slots).
class IVrtConnectData {
 public:
  virtual int SetConnectData(const void* data, int len) = 0;  // 0
  virtual const void* GetConnectDataPtr() = 0;                // 1
  virtual int GetConnectDataLen() = 0;                        // 2

 protected:
  ~IVrtConnectData() = default;
};

// The extended sink: IVrtSink followed by four message slots (11 to 14 in
// this build, 12 to 15 in the client's build with VRT_SINK_THREAD_START).
class IVrtSinkEx : public IVrtSink {
 public:
  // A multi-part message arrived complete on channel 0. The connection
  // releases the buffer when the call returns, which also clears its parts:
  // copy what is to be kept.
  virtual void OnRecvTransBuff(ITransBuff* buffer) { (void)buffer; }
  // A single-part message arrived complete on channel 0.
  virtual void OnRecvMsg(const void* data, int len, int tag) { (void)data, (void)len, (void)tag; }
  // A multi-part message sent on channel 0 was acknowledged complete.
  virtual void OnTransBuffAcked(ITransBuff* buffer) { (void)buffer; }
  // A single-part message sent on channel 0 was acknowledged complete.
  virtual void OnMsgAckedEx(const void* data, int len, int tag) { (void)data, (void)len, (void)tag; }

 protected:
  ~IVrtSinkEx() = default;
};

// The message connection (IVrt's 45 slots, then these).
class IVrtEx : public IVrt {
 public:
  virtual int SendTransBuff(ITransBuff* buffer) = 0;                // 45
  virtual int SendMsgEx(const void* data, int len, int tag) = 0;    // 46
  virtual void SetSinkEx(IVrtSinkEx* sink) = 0;                     // 47
  virtual ~IVrtEx() = default;                                      // 48
};
