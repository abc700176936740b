/*
 * Owns the send and receive sides of the 16 data channels and of the message channel, index -1,
 * and is the host they all call back into. Init has to come first, since it gives each side its
 * host pointer. From then on Tick drives the channels, and what they produce comes back through
 * the Host methods, which pass it to the scheduler, the event poster or the engine.
 */
#include "transport/engine/channel_pairs.h"

#include "transport/engine/send_scheduler.h"
#include "transport/engine/vrt_event_poster.h"
#include "transport/engine/vrt_socket.h"

void CChannelPairs::Init() {
  for (int ch = 0; ch < 16; ++ch) {
    send_[ch].Init(this, ch, true);
    recv_[ch].Init(this, ch, false);
  }
  msgSend_.Init(this, -1, true);
  msgRecv_.Init(this, -1, false);
}

void CChannelPairs::Reset() {
  for (int ch = 0; ch < 16; ++ch) {
    send_[ch].SetIndex(ch);
    recv_[ch].SetIndex(ch);
    send_[ch].Reset();
    recv_[ch].Reset();
    send_[ch].localStop = 0;
    recv_[ch].peerStop = 0;
    send_[ch].ClearResetQueue();
    sched_.QueueOf(ch).Clear();
  }
  msgSend_.SetIndex(-1);
  msgRecv_.SetIndex(-1);
  msgSend_.Reset();
  msgRecv_.Reset();
  sched_.QueueOf(-1).Clear();
  sched_.ClearOutgoing();
}

// Sets the same two flags that Reset clears; segments already queued or held stay where they are.
void CChannelPairs::SetAllStopped(int flag) {
  for (int ch = 0; ch < 16; ++ch) {
    send_[ch].localStop = flag;
    recv_[ch].peerStop = flag;
  }
}

void CChannelPairs::Tick(bool resend) {
  for (int ch = 0; ch < 16; ++ch) {
    recv_[ch].RecvTick();
    send_[ch].SendTick();
  }
  msgRecv_.RecvTick();
  msgSend_.SendTick();
  // Each send side is asked for at most 4 overdue segments, so one tick asks for no more than 68.
  if (resend) {
    for (auto& side : send_) side.ResendOverdue();
    msgSend_.ResendOverdue();
  }
}

LONGLONG CChannelPairs::HeldBytes() const {
  // Summed in 64 bits because 17 int counters together can exceed an int.
  LONGLONG held = 0;
  for (const CChannel& ch : recv_) held += ch.RecvRing().Bytes();
  held += msgRecv_.RecvRing().Bytes();
  return held;
}

int CChannelPairs::RingsWithStorage() const {
  int n = 0;
  // Starts at -1 to take in the message pair; with three rings a pair the result runs from 0 to
  // 51.
  for (int ch = -1; ch < 16; ++ch) {
    const CChannel& send = ch < 0 ? msgSend_ : send_[ch];
    const CChannel& recv = ch < 0 ? msgRecv_ : recv_[ch];
    for (const CBuffMapLists* ring : {&send.SendRing(), &send.AckedRing(), &recv.RecvRing()})
      n += ring->HasStorage() ? 1 : 0;
  }
  return n;
}

bool CChannelPairs::ReleaseIdleStorage() {
  bool released = false;
  // The call stands left of the || so that it runs for every channel; the other way round, the
  // first success would skip the rest.
  for (CChannel* side : {send_, recv_})
    for (int ch = 0; ch < 16; ++ch) released = side[ch].ReleaseIdleStorage() || released;
  released = msgSend_.ReleaseIdleStorage() || released;
  released = msgRecv_.ReleaseIdleStorage() || released;
  return released;
}

void CChannelPairs::ReleaseStorage() {
  for (CChannel* side : {send_, recv_})
    for (int i = 0; i < 16; ++i) side[i].ReleaseStorage();
  msgSend_.ReleaseStorage();
  msgRecv_.ReleaseStorage();
}

void CChannelPairs::HostQueueOutgoing(CVrtBuff* segment) { sched_.QueueOutgoing(segment); }

void CChannelPairs::HostSendToPeer(CVrtBuff* datagram) { engine_.SendToPeerLocked(datagram, true); }

void CChannelPairs::HostPushEvent(CVrtBuff* segment, int direction) { events_.PushSegment(segment, direction); }

void CChannelPairs::HostPushEvents(CVrtBuff* const* segments, int n, int direction) {
  events_.PushSegments(segments, n, direction);
}

bool CChannelPairs::HostRateCapped() { return sched_.RateCapped(); }

void CChannelPairs::HostSendDrained() {
  if (hooks_.sink != nullptr) hooks_.sink->OnSendDrained();
}

void CChannelPairs::HostClearSendQueue(int index) {
  // The message channel's -1 is ignored here; Reset clears that queue itself.
  if (index >= 0 && index < 16) sched_.QueueOf(index).Clear();
}

void CChannelPairs::HostSendNext() { engine_.SendNextLocked(); }

void CChannelPairs::HostResetConnection() {
  engine_.SendReset(1, false);
  events_.PostClose();
}

bool CChannelPairs::HostMayHold(int bytes, bool atBase) {
  const int bound = events_.ReceiveBound();
  // A bound of zero or less means no limit.
  if (bound <= 0) return true;
  LONGLONG held = events_.Waiting();
  // A segment at the base is spared the ring bytes because it lets held ones move on; counting
  // them could refuse the very segment that fills the gap. With a bound of 100000, 60000 waiting
  // and 30000 in the rings, a segment of 20000 is refused ahead of the base (110000) but taken at
  // it (80000).
  if (!atBase) held += HeldBytes();
  return held + bytes <= bound;
}

WORD CChannelPairs::HostRandom() { return sched_.Random(); }
