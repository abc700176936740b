#include "transport/engine/send_scheduler.h"

#include <algorithm>
#include <cstring>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/check.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"

namespace {

// Shared by all engines of the process; its only effect is where a round
// starts.
std::atomic<unsigned char> g_scheduleTurn{0};

}  // namespace

CSendScheduler::CSendScheduler(CVrtSocket& engine, const VrtSocketHooks& hooks, VrtOptions& options,
                               CWindowControl& window, const std::atomic<int>& state)
    : engine_(engine), hooks_(hooks), options_(options), window_(window), state_(state) {
  SetAllLimits(100 * kVrtDefaultSegmentSize);
}

void CSendScheduler::ClearQueues() {
  outQueue_.Clear();
  msgQueue_.Clear();
  for (auto& q : sendQueue_) q.Clear();
}

int CSendScheduler::Write(int ch, const void* data, int len, int chunk) {
  QueueOf(ch).Write(data, len, chunk);
  hasSent_ = 1;
  hooks_.WakeWorker();
  return 1;
}

int CSendScheduler::IsBlocked(int ch) {
  if (ch < 0 || ch >= 16) return 1;
  if (sendQueue_[ch].GetTotal() > sendLimit_[ch].load()) return 1;
  const CChannel& side = engine_.SendChannel(ch);
  return (side.localStop.load() || side.peerStop.load()) ? 1 : 0;
}

void CSendScheduler::WaitRoom(int ch, int ms) {
  if (ch < 0 || ch >= 16) return;
  // Reset before looking, so a take that comes in between still wakes us.
  queueRoomEvent_.Reset();
  if (sendQueue_[ch].PeekTotal() <= sendLimit_[ch].load() || state_.load() != kVrtConnected) return;
  queueRoomEvent_.Wait(static_cast<DWORD>(ms));
}

bool CSendScheduler::RateCapped() {
  int processCap = GetVrtSettings()->processSendCap;
  if (processCap != 0 && hooks_.udp != nullptr && processCap < hooks_.udp->GetSendRate()) return true;
  int connCap = VrtOptionGet(options_.connSendCap);
  return connCap != 0 && static_cast<DWORD>(connCap) < sendMeter_.Get();
}

void CSendScheduler::QueueOutgoing(CVrtBuff* segment) {
  outQueue_.Push(segment);
  hooks_.WakeWorker();
}

bool CSendScheduler::HasWork() {
  if (outQueue_.PeekTotal() > 0 || msgQueue_.PeekTotal() > 0) return true;
  if (engine_.SendChannel(-1).SendRing().Count() > 0) return true;
  for (int ch = 0; ch < 16; ++ch)
    if (sendQueue_[ch].PeekTotal() > 0 || engine_.SendChannel(ch).SendRing().Count() > 0) return true;
  return false;
}

void CSendScheduler::RebuildRoundRobin() {
  random_.seed(VrtNow());
  std::memset(rrTable_, 255, sizeof(rrTable_));
  int weights[16];
  for (int ch = 0; ch < 16; ++ch) weights[ch] = std::max(VrtOptionGet(options_.weight[ch]), 0);
  int filled = 0;
  bool any = true;
  while (filled < 100 && any) {
    any = false;
    for (int ch = 0; ch < 16 && filled < 100; ++ch) {
      if (weights[ch] <= 0) continue;
      rrTable_[filled++] = static_cast<unsigned char>(ch);
      --weights[ch];
      any = true;
    }
  }
  for (int i = filled; i < 100; ++i) rrTable_[i] = 0;
}

void CSendScheduler::Schedule() {
  Fill(-1);
  engine_.SendChannel(-1).TrySendNew();
  bool anyOpen = false;
  for (int ch = 0; ch < 16; ++ch) {
    engine_.SendChannel(ch).DrainResetQueue();
    engine_.RecvChannel(ch).DrainResetQueue();
    // Runs for every datagram sent: peek the byte count without the queue's
    // lock (the worker is the only reader that takes from these queues).
    blocked_[ch] = sendQueue_[ch].PeekTotal() == 0 ? 1 : 0;
    anyOpen = anyOpen || !blocked_[ch];
  }
  while (anyOpen && state_.load() == kVrtConnected) {
    int ch = rrTable_[rrCursor_ % 100];
    ++rrCursor_;
    if (ch < 16 && !blocked_[ch]) Fill(ch);
    anyOpen = false;
    for (int i = 0; i < 16; ++i) anyOpen = anyOpen || !blocked_[i];
  }
  int s = g_scheduleTurn.fetch_add(1) % 16;
  for (int i = 0; i < 16; ++i) engine_.SendChannel((s + i) % 16).TrySendNew();
}

void CSendScheduler::Fill(int ch) {
  CChannel& side = engine_.SendChannel(ch);
  CFifoArray& queue = QueueOf(ch);
  side.DrainResetQueue();
  if (side.localStop.load() || (ch >= 0 && side.peerStop.load())) {
    if (ch >= 0) blocked_[ch] = 1;
    return;
  }
  const int payload = ch < 0 ? VrtSegmentSize(options_) : VrtChannelPayload(options_, ch);
  bool stuck = false;
  while (state_.load() == kVrtConnected && side.HasRoom() && queue.PeekTotal() > 0) {
    // The queued bytes go straight into the new segment's payload.
    CRefPtr<CVrtBuff> seg(NewVrtBuff());
    seg->SetSize(vrtwire::kHeaderSize + payload);
    std::memset(seg->GetData(), 0, vrtwire::kHeaderSize);
    unsigned char* dst = seg->GetPayload();
    int n = 0;
    if (VrtOptionGet(options_.coalesce)) {
      n = queue.Read(dst, payload, VrtOptionGet(options_.wholeBuffers) != 0);
      // A first piece longer than a segment never fits whole (messages are
      // queued in pieces of channel 0's payload, which may be the larger):
      // it is split rather than left to block the channel for good.
      if (n == 0) n = queue.Read(dst, payload, false);
    } else {
      // One queued piece per segment; a piece longer than the segment gives
      // the segment its first bytes and keeps the rest at the front.
      n = queue.ReadFront(dst, payload);
    }
    if (n <= 0) {
      stuck = true;
      break;
    }
    seg->SetSize(vrtwire::kHeaderSize + n);
    seg->kind = ch < 0 ? vrtwire::kMsg : vrtwire::kData;
    if (hooks_.owner != nullptr) seg->SetOwner(hooks_.owner->GetOwnerRef());
    seg->socket = engine_.GetSendSocket();
    seg->peerKey = engine_.GetPeerKey();
    seg->destination = engine_.GetPeerAddr();
    bool ackNow = queue.PeekTotal() == 0;
    if (!ackNow) {
      unsigned c = ackNowCounter_++;
      ackNow = c % static_cast<unsigned>(window_.GetAckSpacing()) == 0;
    }
    seg->SetFlag9(vrtwire::kAckNow, ackNow);
    if (!side.Assign(seg.get(), ch < 0 ? vrtwire::kMsg : vrtwire::kData)) {
      VRT_CHECK(false, "VrtSocket");
      break;
    }
  }
  if (ch >= 0) {
    blocked_[ch] = (!stuck && queue.PeekTotal() > 0 && side.HasRoom()) ? 0 : 1;
    if (queue.PeekTotal() <= sendLimit_[ch].load()) queueRoomEvent_.Set();
  }
}
