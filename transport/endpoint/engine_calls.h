// The connection calls that only pass through to a protocol engine, written
// once for every class that offers a connection interface:
//
//   CEngineCalls<Derived, Iface>    the IVrtConnection slots (6 to 32) that
//                                   the engine answers as they stand
//   CEngineChannels<Derived>        the IVrtChannelMgr slots likewise
//   CInnerVrtCalls<Derived, Iface>  the endpoint's own slots (IVrt) of a
//                                   class that wraps an inner CVrt
//
// Derived names its engine with Engine() (a CVrtSocket&), and a wrapper its
// inner endpoint with Inner() (a CVrt&). Each class here sits between the
// interface and Derived, declares no virtual function of its own and holds
// no data, so the slot layout stays that of the interface and the object
// layout that of Derived's bases. What a class does otherwise (a bounds
// check, a lock, a refusal) it overrides itself.
//
//   endpoint (CVrt)                   CEngineCalls<CVrt, IVrt> + CEngineChannels
//   server-side connection            CEngineCalls<CMultSocket, IMultSocket> + CEngineChannels
//   file connection (CFileVrt)        CInnerVrtCalls<CFileVrt, IVrtFile> + CEngineChannels
//   message connection (CVrtEx)       CInnerVrtCalls<CVrtEx, IVrtEx> + CEngineChannels
//
// A wrapper's engine is its inner endpoint's: what the endpoint answers from
// its engine the wrapper answers from the same engine.
#pragma once

#include <netinet/in.h>

#include "platform/types.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/engine/vrt_socket.h"
#include "transport/vrt_api.h"

template <typename Derived, typename Iface>
class CEngineCalls : public Iface {
 public:
  int IsConnected() override { return Engine().IsConnected(); }
  int IsSendBlocked() override { return Engine().IsSendBlocked(); }
  int GetSendQueueBytes() override { return Engine().GetSendQueueBytes(0); }
  int Send(const void* data, int len) override { return Engine().SendOnChannel(0, data, len, vrtwire::kData); }
  int SendBlock(const void* data, int len, unsigned timeout_ms) override {
    return Engine().SendBlock(0, data, len, timeout_ms);
  }
  ULONGLONG GetPeerKey() override { return Engine().GetPeerKey(); }
  int GetSendLimit() override { return Engine().GetChannelSendLimit(0); }
  void SetSendLimit(int bytes) override { Engine().SetChannelSendLimit(0, bytes); }
  int ClearSendQueue() override {
    Engine().ClearSendQueue(0);
    return 0;
  }
  void SetTimeouts(int connect_s, int link_s, float heartbeat_s) override {
    Engine().SetTimeouts(connect_s, link_s, heartbeat_s);
  }
  sockaddr_in* GetMappedAddr(sockaddr_in* out) override {
    if (out != nullptr) *out = Engine().GetMappedAddr();
    return out;
  }
  IVrtInfo* GetInfo() override { return Engine().GetInfo(); }
  VrtOptions* GetOptions() override { return Engine().GetOptions(); }
  void SetRetryCount(int n) override { Engine().SetRetryCount(n); }
  IPing* GetPing() override { return Engine().GetPing(); }
  IVrtChannelMgr* GetChannelMgr() override { return static_cast<Derived*>(this); }
  IWaitEvent* GetWaitEvent() override { return &Engine(); }

 protected:
  ~CEngineCalls() = default;

 private:
  CVrtSocket& Engine() { return static_cast<Derived*>(this)->Engine(); }
};

template <typename Derived>
class CEngineChannels : public IVrtChannelMgr {
 public:
  int GetChannelCount() override { return 16; }
  int SendBlockOnChannel(int ch, const void* data, int len, unsigned timeout_ms) override {
    if (ch < 0 || ch >= 16) return 0;
    return Engine().SendBlock(ch, data, len, timeout_ms);
  }
  void SetChannelSink(IVrtChannelSink* sink) override { Engine().SetChannelSink(sink); }
  int IsChannelSendBlocked(int ch) override { return Engine().IsChannelSendBlocked(ch); }
  // Returns the channel number.
  int SetChannelSendLimit(int ch, int bytes) override {
    Engine().SetChannelSendLimit(ch, bytes);
    return ch;
  }
  int GetChannelSendLimit(int ch) override { return Engine().GetChannelSendLimit(ch); }
  void GetBuffWindow(int ch, int out[2]) override { Engine().GetBuffWindow(ch, out); }
  void SetAllChannelsStopped(int flag) override { Engine().SetAllChannelsStopped(flag); }
  void OpenChannel(int ch) override { Engine().OpenChannel(ch); }
  void CloseChannel(int ch) override { Engine().CloseChannel(ch); }
  void StartChannel(int ch) override { Engine().StartChannel(ch); }
  void StopChannel(int ch) override { Engine().StopChannel(ch); }
  void GetChannelState(int ch, int* localStop, int* peerStop) override {
    Engine().GetChannelState(ch, localStop, peerStop);
  }

 protected:
  ~CEngineChannels() = default;

 private:
  CVrtSocket& Engine() { return static_cast<Derived*>(this)->Engine(); }
};

template <typename Derived, typename Iface>
class CInnerVrtCalls : public CEngineCalls<Derived, Iface> {
 public:
  int SendToPeer(const sockaddr_in* addr, const void* data, int len) override {
    return Inner().SendToPeer(addr, data, len);
  }
  int SendTo(const sockaddr_in* addr, const void* data, int len) override { return Inner().SendTo(addr, data, len); }
  int SendMsg(const void* data, int len) override { return Inner().SendMsg(data, len); }
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override { return Inner().GetLocalAddr(out); }
  sockaddr_in* GetPeerAddr(sockaddr_in* out) override { return Inner().GetPeerAddr(out); }
  IVrtConnectData* GetConnectData() override { return Inner().GetConnectData(); }
  void SetConnectionNumber(int n) override { Inner().SetConnectionNumber(n); }
  int Reserved32() override { return 0; }
  int Bind(const char* ip, int port) override { return Inner().Bind(ip, port); }
  int AddBind(const char* ip, int port) override { return Inner().AddBind(ip, port); }
  int Connect(const char* host, int port, int sync) override { return Inner().Connect(host, port, sync); }
  int Attach(SOCKET s) override { return Inner().Attach(s); }
  SOCKET Detach() override { return Inner().Detach(); }
  void SetUnkownPackSink(IVrtUnkownPackSink* sink) override { Inner().SetUnkownPackSink(sink); }
  IVrtP2pClient* GetP2pClient() override { return Inner().GetP2pClient(); }
  ITransFormClient* GetRelayClient() override { return Inner().GetRelayClient(); }
  LONGLONG SetUserData(LONGLONG value) override { return Inner().SetUserData(value); }
  LONGLONG GetUserData() override { return Inner().GetUserData(); }
  void SetDirectReceive() override { Inner().SetDirectReceive(); }

 protected:
  ~CInnerVrtCalls() = default;

 private:
  auto& Inner() { return static_cast<Derived*>(this)->Inner(); }
};
