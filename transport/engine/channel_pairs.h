// CChannelPairs: the 16 data channels and the message channel (index -1) of
// a connection, each as a send side and a receive side, and their host:
// what the channels ask of their connection (its options, statistics,
// estimator and window controller, the outgoing queue, the event queue, the
// peer) is answered here from the engine's parts.
//
// The channels are the worker's: everything here is called with the
// engine's lock held, GUARDED_BY(CVrtSocket::lock_), except what the
// channels themselves keep atomic for user threads (their base, stop flags
// and reset queues).
#pragma once

#include "transport/engine/channel.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/engine/window_control.h"
#include "transport/kit/event.h"

class CVrtSocket;
class CSendScheduler;
class CVrtEventPoster;

class CChannelPairs : private IChannelHost {
 public:
  CChannelPairs(CVrtSocket& engine, const VrtSocketHooks& hooks, VrtOptions& options, CVrtInfo& info, CRtt& rtt,
                CWindowControl& window, CSendScheduler& sched, CVrtEventPoster& events, CEvent& roomEvent)
      : engine_(engine),
        hooks_(hooks),
        options_(options),
        info_(info),
        rtt_(rtt),
        window_(window),
        sched_(sched),
        events_(events),
        roomEvent_(roomEvent) {}
  CChannelPairs(const CChannelPairs&) = delete;
  CChannelPairs& operator=(const CChannelPairs&) = delete;

  CChannel& Send(int ch) { return ch < 0 ? msgSend_ : send_[ch]; }
  CChannel& Recv(int ch) { return ch < 0 ? msgRecv_ : recv_[ch]; }

  // Wires every channel to this host and marks its side.
  void Init();
  // Both sides of every channel start over at their base, with the stop
  // flags that SetAllStopped sets cleared, and the send queues and the
  // outgoing queue emptied.
  void Reset();
  void SetAllStopped(int flag);
  // One timer tick of every channel; with resend, the send sides also
  // resend what is overdue.
  void Tick(bool resend);
  // Bytes the receive sides hold for ordering.
  LONGLONG HeldBytes() const;
  // How many rings hold slots now.
  int RingsWithStorage() const;
  // Rings of idle channels give their slots back; true when any did.
  bool ReleaseIdleStorage();
  // Every ring gives its slots back (a pooled engine between peers).
  void ReleaseStorage();

 private:
  VrtOptions& HostOptions() override { return options_; }
  CVrtInfo& HostInfo() override { return info_; }
  CRtt& HostRtt() override { return rtt_; }
  CWindowControl& HostWindow() override { return window_; }
  void HostQueueOutgoing(CVrtBuff* segment) override;
  void HostSendToPeer(CVrtBuff* datagram) override;
  void HostPushEvent(CVrtBuff* segment, int direction) override;
  void HostPushEvents(CVrtBuff* const* segments, int n, int direction) override;
  bool HostRateCapped() override;
  void HostSignalRoom() override { roomEvent_.Set(); }
  void HostSendDrained() override;
  void HostClearSendQueue(int index) override;
  void HostSendNext() override;
  void HostResetConnection() override;
  bool HostMayHold(int bytes, bool atBase) override;
  WORD HostRandom() override;

  CVrtSocket& engine_;
  const VrtSocketHooks& hooks_;
  VrtOptions& options_;
  CVrtInfo& info_;
  CRtt& rtt_;
  CWindowControl& window_;
  CSendScheduler& sched_;
  CVrtEventPoster& events_;
  CEvent& roomEvent_;
  CChannel send_[16], recv_[16];
  CChannel msgSend_, msgRecv_;
};
