// CLinkProbes: the probes a connection sends over its link: keep-alive
// requests (only the side that started the handshake sends them, after
// heartbeat ms without a segment or request going out), the answers to the
// peer's, and the round-trip probe (type 14) that users start through
// GetPing and that is answered in any state.
//
// Datagrams arrive and ticks come on the worker with the engine's lock held;
// the keep-alive sequence and time are GUARDED_BY(CVrtSocket::lock_). A
// probe started by a user sends through the engine's locked SendToPeer.
#pragma once

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/window_control.h"
#include "transport/kit/clock.h"

class CVrtSocket;

class CLinkProbes : private IPingHost {
 public:
  CLinkProbes(CVrtSocket& engine, const VrtSocketHooks& hooks, CRtt& rtt)
      : engine_(engine), hooks_(hooks), rtt_(rtt), ping_(this) {}
  CLinkProbes(const CLinkProbes&) = delete;
  CLinkProbes& operator=(const CLinkProbes&) = delete;

  CVrtPing& Ping() { return ping_; }
  // A type-14 datagram: a request is answered to its source, a reply gives
  // the probe its result.
  void OnPing(CVrtBuff* b);
  // A keep-alive request (answered at once) or reply (a round-trip sample
  // when it answers the latest request).
  void OnKeepAlive(CVrtBuff* b);
  // A request goes out when more than heartbeat ms passed since the last.
  void OnTick(DWORD now, int heartbeat);
  // A data or message segment went out: it counts as a keep-alive.
  void NoteSegmentSent() { lastKeepAlive_ = VrtNow(); }
  void Reset(DWORD lastKeepAlive) {
    seq_ = 1;
    lastKeepAlive_ = lastKeepAlive;
  }

 private:
  bool PingHostConnected() override;
  void PingHostSendRequest(bool send) override;
  void SendKeepAlive();

  CVrtSocket& engine_;
  const VrtSocketHooks& hooks_;
  CRtt& rtt_;
  CVrtPing ping_;
  DWORD seq_ = 1;  // the next keep-alive request's
  DWORD lastKeepAlive_ = 0;
};
