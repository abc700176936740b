// Public header of the transport: the callback interfaces a user of a
// connection implements (IVrtSink, IVrtChannelSink, IVrtUnkownPackSink) and
// the wait a user may block on (IWaitEvent). Programs that bind the library
// by ordinal include this through vrt_api.h; nothing here knows the engine.
//
// Users and other builds of the library call these by slot position, so the
// order of the virtual functions below is binding.
#pragma once

#include <netinet/in.h>

#include "platform/types.h"

class ITransBuff;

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
