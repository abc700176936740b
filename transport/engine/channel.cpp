/*
 * Numbers, sends, acknowledges and reassembles the segments of one channel, as its sending or its
 * receiving side. When sending, Assign puts a segment into the send ring, SendSegments queues it
 * with the owner, OnSegmentSent starts its timer, and OnAck moves it to a second ring that reports
 * segments in number order. When receiving, Accept stores segments by number, hands over the
 * unbroken run at the base and notes an acknowledgement, sent at once or later by RecvTick. Reset
 * must come before SetBase, because it empties the rings and zeroes the numbers.
 */
#include "transport/engine/channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport/engine/datagram.h"
#include "transport/kit/check.h"
#include "transport/kit/debug_line.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"

// ---------------------------------------------------------------------------
// Ring of 2048 slots; segment s lives in slot s mod 2048. The slots are
// made with the first segment.
int CBuffMapLists::Add(CVrtBuff* segment) {
  DWORD seq = segment->GetNumber();
  int slot = static_cast<int>(seq % kSize);
  if (!slots_) slots_ = std::make_unique<CVrtBuff*[]>(kSize);
  // An occupied slot refuses the segment whether it holds the same number or one 2048 away: 5000
  // and 2952 both map to slot 904.
  if (slots_[slot] != nullptr) {
    VrtDebugLine("add faild seg:%d - Bindex:%d - bsize:%d\n", static_cast<int>(seq), slot, kSize);
    return 0;
  }
  // The ring holds its own reference until Remove or Clear, so the caller may drop its own.
  segment->AddRef();
  slots_[slot] = segment;
  ++count_;
  bytes_ += segment->GetSize();
  return 1;
}

CVrtBuff* CBuffMapLists::Get(DWORD seq) const {
  if (!slots_) return nullptr;
  CVrtBuff* b = slots_[seq % kSize];
  // The number is compared because the slot may hold a segment a whole ring length away.
  return (b != nullptr && b->GetNumber() == seq) ? b : nullptr;
}

int CBuffMapLists::Remove(DWORD seq) {
  if (!slots_) return 0;
  int slot = static_cast<int>(seq % kSize);
  // Whatever sits in the slot goes, with no check of its number, so callers pass a number they
  // have just found in this ring.
  CVrtBuff* b = slots_[slot];
  if (b == nullptr) return 0;
  slots_[slot] = nullptr;
  --count_;
  bytes_ -= b->GetSize();
  b->Release();
  return 1;
}

void CBuffMapLists::Clear() {
  // Connections are reset often (every pooled reuse): an empty ring costs
  // no stores.
  if (count_.load(std::memory_order_relaxed) == 0 && bytes_.load(std::memory_order_relaxed) == 0) return;
  if (slots_) {
    for (int i = 0; i < kSize; ++i) {
      if (slots_[i] != nullptr) {
        slots_[i]->Release();
        slots_[i] = nullptr;
      }
    }
  }
  count_ = 0;
  bytes_ = 0;
}

void CBuffMapLists::ReleaseStorage() {
  // Clear must run first: freeing the slots alone would leak the references they hold. The next
  // Add makes the slots again.
  Clear();
  slots_.reset();
}

void CBuffMapLists::Dump() const {
  if (!slots_) return;
  for (int i = 0; i < kSize; ++i)
    if (CVrtBuff* b = slots_[i]) VrtDebugLine("buff seg:%d - %d\n", static_cast<int>(b->GetNumber()), b->acknowledged);
}

// Walks the ring upward from base. Kind 0 picks new segments, 2 picks resends and 1 picks both.
// State 0 means not yet queued, 1 queued with the owner and 2 sent; state 1 is passed over, so
// nothing is queued twice.
int CBuffMapLists::Select(CVrtBuff** out, DWORD base, int max, int kind, Expiry* expiry) const {
  if (kind < 0 || kind > 2) {
    VRT_CHECK(false, "BuffMapLists");
    return 0;
  }
  Expiry left;
  CVrtBuff* fresh[kSize];
  CVrtBuff* timedOut[kSize];
  CVrtBuff* fast[kSize];
  int nFresh = 0, nTimed = 0, nFast = 0, seen = 0;
  DWORD now = VrtNow();
  // The scan ends once as many segments were seen as the ring holds, so a short queue near base
  // costs few steps.
  for (int i = 0; i < kSize && seen < count_.load() && nFresh + nTimed + nFast < max; ++i) {
    CVrtBuff* b = Get(base + static_cast<DWORD>(i));
    if (b == nullptr) continue;
    ++seen;
    if (b->acknowledged) continue;
    if (kind != 2 && b->sendCount == 0 && b->state == 0) {
      fresh[nFresh++] = b;
    } else if (kind != 0 && b->state == 2) {
      if (b->fastMark != 0) {
        b->fastFlag = 1;
        fast[nFast++] = b;
      } else if (b->timeout < VrtElapsed(now, b->sendTime)) {
        b->fastFlag = 0;
        timedOut[nTimed++] = b;
      } else {
        // Still waiting: keep the earliest moment at which a segment left behind will time out.
        const DWORD at = b->sendTime + static_cast<DWORD>(b->timeout);
        if (!left.any || VrtElapsed(at, left.at) < 0) left.at = at;
        left.any = true;
      }
    }
  }
  if (expiry != nullptr) {
    // If max stopped the scan early, unseen segments may expire sooner, so the time found cannot
    // be relied on.
    left.complete = seen >= count_.load();
    *expiry = left;
  }
  int n = 0;
  for (int i = 0; i < nFresh; ++i) out[n++] = fresh[i];
  for (int i = 0; i < nTimed; ++i) out[n++] = timedOut[i];
  for (int i = 0; i < nFast; ++i) out[n++] = fast[i];
  return n;
}

int CBuffMapLists::SelectNew(CVrtBuff** out, DWORD from, DWORD end, int max) const {
  int n = 0;
  int span = SeqDiff(end, from);
  // A negative span, with end behind from, skips the loop and returns 0.
  if (span > kSize) span = kSize;
  for (int i = 0; i < span && n < max; ++i) {
    CVrtBuff* b = Get(from + static_cast<DWORD>(i));
    if (b != nullptr && !b->acknowledged && b->sendCount == 0 && b->state == 0) out[n++] = b;
  }
  return n;
}

// ---------------------------------------------------------------------------
bool CChannel::IsLossTolerant() const {
  // The range test keeps the array access in bounds; a channel numbered outside 0 to 15 is never
  // loss tolerant.
  return index_ >= 0 && index_ < 16 && VrtOptionGet(owner_->HostOptions().lossTolerance[index_]) > 0;
}

int CChannel::SendWindow() const {
  int n = VrtOptionGet(owner_->HostOptions().window);
  if (n < 1) n = 1;
  // A window wider than the ring would let two outstanding numbers fall into one slot.
  if (n > CBuffMapLists::kSize) n = CBuffMapLists::kSize;
  return n;
}

int CChannel::Assign(CVrtBuff* segment, int type) {
  segment->SetType(type);
  segment->SetNumber(nextSeq);
  segment->SetChannelNibble(Nibble());
  segment->channel = index_;
  segment->ownerChannel = this;
  if (!sendRing_.Add(segment)) {
    VRT_CHECK(false, "Channel");
    return 0;
  }
  // The number is used up only once the ring has taken the segment, so a refusal leaves no gap
  // that the peer would wait for.
  ++nextSeq;
  return 1;
}

// With base 10 and a window of 128, nextSeq 137 still has room (127 < 128) and 138 has none.
int CChannel::HasRoom() const { return SeqDiff(nextSeq, base) < SendWindow() ? 1 : 0; }

CVrtBuff** CChannel::Scratch() {
  // One array serves both OnAck and SendSegments; OnAck has finished with its gap list before it
  // calls SendSegments.
  if (!scratch_) scratch_ = std::make_unique<CVrtBuff*[]>(CBuffMapLists::kSize);
  return scratch_.get();
}

int CChannel::SendSegments(int max, int kind) {
  if (max < 1 || sendRing_.Count() == 0) return 0;
  if (max > CBuffMapLists::kSize) max = CBuffMapLists::kSize;
  CVrtBuff** scratch = Scratch();
  int n = 0;
  if (kind == 0) {
    DWORD b0 = base.load();
    // Numbers below queuedTo_ have been queued before, so the search for new segments starts
    // there, or at base if that has moved past it.
    n = sendRing_.SelectNew(scratch, SeqBefore(queuedTo_, b0) ? b0 : queuedTo_, nextSeq, max);
  } else if (kind == 2 && fastMarked_ == 0 && expiryKnown_ &&
             (!expiryAny_ || VrtElapsed(VrtNow(), earliestExpiry_) <= 0)) {
    return 0;  // nothing fast-marked, nothing timed out yet
  } else {
    CBuffMapLists::Expiry expiry;
    n = sendRing_.Select(scratch, base, max, kind, &expiry);
    // What was chosen is sent again and reports its new time-out then.
    expiryKnown_ = expiry.complete;
    expiryAny_ = expiry.any;
    earliestExpiry_ = expiry.at;
  }
  CVrtInfo& info = owner_->HostInfo();
  CWindowControl& window = owner_->HostWindow();
  LONGLONG fastBytes = 0, timeoutBytes = 0;
  int timeouts = 0;
  DWORD now = VrtNow();
  for (int i = 0; i < n; ++i) {
    CVrtBuff* b = scratch[i];
    int size = b->GetSize();
    // First sending: only here do the bytes in flight and the unacked count grow. A resend is
    // already counted.
    if (b->sendCount == 0 && b->state == 0) {
      DWORD next = b->GetNumber() + 1;
      if (SeqBefore(queuedTo_, next)) queuedTo_ = next;
      if (!IsMessageChannel()) bytesInFlight += size;
      if (!IsLossTolerant()) window.OnSent(size);
      ++info.unacked;
    } else if (b->fastFlag) {
      ++info.fastResends;
      info.lastResendTime = static_cast<float>(b->timeout);
      fastBytes += size;
    } else {
      ++info.timeoutResends;
      info.lastResendTime = static_cast<float>(VrtElapsed(now, b->sendTime));
      timeoutBytes += size;
      ++timeouts;
    }
    // fastMarked_ counts the segments whose fastMark is not zero, so both change together.
    if (b->fastMark != 0) --fastMarked_;
    b->fastMark = 0;
    ++info.datagramsQueued;
    VRT_CHECK(b->GetRefCount() >= 1, "Channel");
    b->ownerChannel = this;
    // Set before the hand-over, because OnSegmentSent turns it into 2; setting it afterwards could
    // overwrite that, and the segment would never be chosen again.
    b->state = 1;
    owner_->HostQueueOutgoing(b);
  }
  // The window hears of one event per batch: a single time-out makes the fast resends count as
  // loss too.
  if (timeouts > 0)
    window.OnLoss(timeoutBytes + fastBytes);
  else if (fastBytes > 0)
    window.OnFastResend(fastBytes);
  return n;
}

void CChannel::TrySendNew() {
  if (peerStop || sendRing_.Count() == 0) return;
  if (owner_->HostRateCapped() || !owner_->HostWindow().CanSend()) return;
  SendSegments(2, 0);
}

void CChannel::OnSegmentSent(CVrtBuff* segment) {
  DWORD seq = segment->GetNumber();
  // A notice that arrives after the channel was reset names an old segment.
  if (sendRing_.Get(seq) != segment && ackedRing_.Get(seq) != segment) return;
  // A first sending raises highestSent, a resend does not. Each sending records the value in
  // highestSentAtSend, so OnAck can tell whether something sent later has already arrived.
  if (segment->sendCount == 0 && SeqBefore(highestSent, seq)) highestSent = seq;
  segment->highestSentAtSend = highestSent;
  segment->sendTime = VrtNow();
  segment->timeout = owner_->HostRtt().SegmentTimeout();
  ++segment->sendCount;
  // A resend can be acknowledged while it waits in the queue; it then gets no new time-out.
  if (!segment->acknowledged) {
    segment->state = 2;
    const DWORD at = segment->sendTime + static_cast<DWORD>(segment->timeout);
    if (expiryKnown_ && (!expiryAny_ || VrtElapsed(at, earliestExpiry_) < 0)) earliestExpiry_ = at;
    expiryAny_ = true;
  }
}

// Moves a segment from the send ring to the acked ring, where it waits until all before it are
// acknowledged. Its size is added to ackedBytes_, which the caller must have zeroed.
void CChannel::BecomeAcked(CVrtBuff* segment) {
  segment->acknowledged = 1;
  if (segment->fastMark != 0) {
    segment->fastMark = 0;
    --fastMarked_;
  }
  ackedBytes_ += segment->GetSize();
  CVrtInfo& info = owner_->HostInfo();
  --info.unacked;
  ++info.ackedWaiting;
  DWORD seq = segment->GetNumber();
  if (!ackedRing_.Add(segment)) {
    VRT_CHECK(false, "Channel");
    owner_->HostResetConnection();
    return;
  }
  // Removed only after the acked ring has taken its reference, so the segment stays alive
  // throughout.
  sendRing_.Remove(seq);
}

void CChannel::DeliverAcked() {
  CVrtInfo& info = owner_->HostInfo();
  // The run goes to the event queue at once; each segment is held by the
  // ring until it has been pushed.
  constexpr int kRun = 64;
  CVrtBuff* run[kRun];
  // base moves ahead while the run is collected, so first remembers where the unflushed part
  // begins.
  DWORD first = base;
  int n = 0;
  auto flush = [&] {
    owner_->HostPushEvents(run, n, 0);
    for (int i = 0; i < n; ++i) ackedRing_.Remove(first + static_cast<DWORD>(i));
    first += static_cast<DWORD>(n);
    n = 0;
  };
  // Stops at the first number not yet acknowledged: with base 10 and 10, 11 and 13 acked, 10 and
  // 11 are reported, base becomes 12 and 13 waits.
  while (CVrtBuff* b = ackedRing_.Get(base)) {
    run[n++] = b;
    info.bytesAcked += b->GetPayloadSize();
    ++info.segmentsAcked;
    --info.ackedWaiting;
    ++base;
    ++windowEnd;
    if (n == kRun) flush();
  }
  if (n > 0) flush();
}

void CChannel::OnAck(const vrtwire::AckView& ack) {
  ackedBytes_ = 0;
  DWORD a = ack.base;
  CRtt& rtt = owner_->HostRtt();
  // The round trip is sampled before the early return, so an echo counts even when nothing is
  // outstanding.
  if (ack.echo) rtt.OnSample(ack.stamp);
  if (sendRing_.Count() == 0) return;

  // Cumulative part: everything sent below a.
  int span = SeqDiff(a, base);
  // An old acknowledgement gives a negative span and the loop does nothing.
  if (span > CBuffMapLists::kSize) span = CBuffMapLists::kSize;
  for (int i = 0; i < span; ++i) {
    CVrtBuff* b = sendRing_.Get(base + static_cast<DWORD>(i));
    // A segment that was never sent cannot be acknowledged, whatever base the peer names.
    if (b != nullptr && b->sendCount > 0 && !b->acknowledged) BecomeAcked(b);
  }
  if (SeqBefore(highestAcked, a - 1)) highestAcked = a - 1;

  // Bitmap part.
  int nBits = ack.bitmapLen * 8;
  if (ack.bitmap != nullptr && SeqDiff(a + static_cast<DWORD>(nBits), base) >= 0) {
    LONGLONG threshold = rtt.GetMinRtt() + 25;
    // A gap is judged only after the largest of the minimum round trip plus 25, 50, and half the
    // smoothed round trip. With a minimum of 20 and a smoothed value of 120 these are 45, 50 and
    // 60, so 60 applies. This keeps mere reordering from causing resends.
    if (threshold < 50) threshold = 50;
    if (threshold < rtt.GetSrtt() / 2) threshold = rtt.GetSrtt() / 2;
    CVrtBuff** scratch = Scratch();
    int gaps = 0;
    for (int k = 0; k < nBits; ++k) {
      DWORD s = a + static_cast<DWORD>(k);
      if (SeqBefore(s, base)) continue;
      CVrtBuff* b = sendRing_.Get(s);
      // A segment queued for resending (state 1) is left alone even if its bit is set; a later
      // acknowledgement settles it.
      if (b == nullptr || b->acknowledged || b->state != 2) continue;
      // The highest bit of each byte comes first: k = 10 is byte 1, mask 0x20.
      if (ack.bitmap[k / 8] & (0x80 >> (k % 8))) {
        BecomeAcked(b);
        if (SeqBefore(highestAcked, s)) highestAcked = s;
      } else {
        // Gaps are judged after the loop, when highestAcked has its final value.
        scratch[gaps++] = b;
      }
    }
    DWORD now = VrtNow();
    for (int i = 0; i < gaps; ++i) {
      CVrtBuff* b = scratch[i];
      // Something sent after this segment's latest sending must have arrived. If 5 was resent when
      // highestSent was 9, only an acknowledgement of 10 or more marks it again.
      if (VrtElapsed(now, b->sendTime) > threshold && SeqBefore(b->highestSentAtSend, highestAcked)) {
        if (b->fastMark++ == 0) ++fastMarked_;
      }
    }
  }

  CWindowControl& window = owner_->HostWindow();
  if (ackedBytes_ > 0) {
    if (!IsMessageChannel()) {
      VRT_CHECK(bytesInFlight >= ackedBytes_, "Channel");
      bytesInFlight -= ackedBytes_;
      if (bytesInFlight < 0) bytesInFlight = 0;
    }
    DeliverAcked();
    window.OnAck(ackedBytes_);
    // Asked after DeliverAcked, because only the moved base makes room.
    if (HasRoom()) owner_->HostSignalRoom();
    if (IsDrained()) owner_->HostSendDrained();
  }
  int segSize = VrtSegmentSize(owner_->HostOptions());
  // The resend allowance follows what was just acknowledged: 4200 bytes at a segment size of 1400
  // give 3, raised to the ack spacing if that is larger, and 2 are added.
  int b = static_cast<int>(ackedBytes_ / segSize);
  if (b < window.GetAckSpacing()) b = window.GetAckSpacing();
  int resent = SendSegments(b + 2, 2);
  if (ackedBytes_ > 0 || resent == 0) owner_->HostSendNext();
}

void CChannel::OnSkipAck(DWORD seq) {
  // Gives up the sent segments from base up to but not including seq, reporting them as
  // acknowledged whether or not they arrived. With base 20 and seq 24, these are 20 to 23.
  if (SeqBefore(seq, base)) return;
  ackedBytes_ = 0;
  // Only segments held in the ring can be given up: at most one ring's worth,
  // however far the peer's number points.
  int span = SeqDiff(seq, base);
  if (span > CBuffMapLists::kSize) span = CBuffMapLists::kSize;
  for (int i = 0; i < span; ++i) {
    CVrtBuff* b = sendRing_.Get(base + static_cast<DWORD>(i));
    if (b != nullptr && b->sendCount > 0 && !b->acknowledged) BecomeAcked(b);
  }
  DeliverAcked();
  if (!IsMessageChannel()) {
    bytesInFlight -= ackedBytes_;
    if (bytesInFlight < 0) bytesInFlight = 0;
  }
  owner_->HostWindow().OnAck(ackedBytes_);
}

void CChannel::SendTick() {
  if (IsMessageChannel() || !IsLossTolerant() || sendRing_.Count() == 0) return;
  LONGLONG minRtt = owner_->HostRtt().GetMinRtt();
  // Four minimum round trips, at most 300: a minimum of 40 gives 160, one of 100 gives 300.
  LONGLONG period = 4 * minRtt < 300 ? 4 * minRtt : 300;
  DWORD now = VrtNow();
  if (VrtElapsed(now, lastProbe_) < period) return;
  lastProbe_ = now;
  // This comes before the request is built, so that the request carries the advanced base and the
  // receiver stops waiting for what was given up.
  OnSkipAck(highestSent);
  CRefPtr<CVrtBuff> request(NewVrtBuff());
  vrtwire::EncodeSkipRequest(request.get(), Nibble(), base, owner_->HostRandom());
  owner_->HostSendToPeer(request.get());
}

// ---------------------------------------------------------------------------
void CChannel::Accept(CVrtBuff* segment) {
  DWORD s = segment->GetNumber();
  CVrtInfo& info = owner_->HostInfo();
  if (!SeqBefore(s, base) && SeqBefore(s, windowEnd)) {
    // At the connection's receive bound nothing new is taken in, nor
    // acknowledged: the peer sends it again once the user has caught up.
    if (recvRing_.Get(s) == nullptr && !owner_->HostMayHold(segment->GetSize(), s == base)) {
      ++info.refusedFull;
      return;
    }
    // The window is as wide as the ring, so an occupied slot here means the same number arrived
    // twice.
    if (!recvRing_.Add(segment)) {
      ++info.duplicates;
      // Each urgent call passes the limit in SendAckIfDue and sends at once, so the peer gets two
      // acknowledgements and may lose one.
      NoteData(segment, true);
      NoteData(segment, true);
      VrtDebugLine("dump s:%d-seg:%d-e:%d\r\n", static_cast<int>(base), static_cast<int>(s),
                  static_cast<int>(windowEnd));
      return;
    }
    if (SeqBefore(highestRecv, s)) {
      highestRecv = s;
      // Newer data allows DeliverInOrder to skip holes once more.
      skipMode = 0;
    }
    owner_->HostWindow().OnData(segment->GetSize());
    // Delivery comes before NoteData, so that the acknowledgement carries the advanced base and
    // the type that matches skipMode.
    DeliverInOrder();
    NoteData(segment, false);
    return;
  }
  ++info.outOfWindow;
  VrtDebugLine("!Between %d-%d-%d\r\n", static_cast<int>(base), static_cast<int>(s), static_cast<int>(windowEnd));
  // A number below base was already delivered or skipped; acknowledging it again lets the peer
  // stop resending it.
  NoteData(segment, true);
  NoteData(segment, true);
}

void CChannel::DeliverInOrder() {
  CVrtInfo& info = owner_->HostInfo();
  constexpr int kRun = 64;
  CVrtBuff* run[kRun];
  DWORD first = base;
  int n = 0;
  auto flush = [&] {
    owner_->HostPushEvents(run, n, 1);
    for (int i = 0; i < n; ++i) recvRing_.Remove(first + static_cast<DWORD>(i));
    first += static_cast<DWORD>(n);
    n = 0;
  };
  while (CVrtBuff* b = recvRing_.Get(base)) {
    info.bytesDelivered += b->GetPayloadSize();
    run[n++] = b;
    ++base;
    ++windowEnd;
    if (n == kRun) flush();
  }
  if (n > 0) flush();
  // The run stopped at a hole. With a tolerance of 3 and 7 missing, the arrival of 10 after 8 and
  // 9 makes three held segments: all are delivered, base becomes 11, and skipMode turns the next
  // acknowledgement into a skip acknowledgement.
  if (!IsMessageChannel() && IsLossTolerant() && !skipMode &&
      recvRing_.Count() >= VrtOptionGet(owner_->HostOptions().lossTolerance[index_])) {
    DeliverSkippingHoles();
    skipMode = 1;
  }
}

void CChannel::DeliverSkippingHoles() {
  CVrtInfo& info = owner_->HostInfo();
  // Ends when the ring is empty, which leaves base just past the last segment held.
  for (int i = 0; i < CBuffMapLists::kSize && recvRing_.Count() > 0; ++i) {
    if (CVrtBuff* b = recvRing_.Get(base)) {
      info.bytesDelivered += b->GetPayloadSize();
      owner_->HostPushEvent(b, 1);
      recvRing_.Remove(base);
    }
    ++base;
    ++windowEnd;
  }
}

void CChannel::OnSkipRequest(DWORD seq) {
  // A request behind the base would deliver old data again.
  if (SeqBefore(seq, base)) return;
  // Held segments go out before base is set; left behind it, they would block their slots.
  DeliverSkippingHoles();
  base = seq;
  windowEnd = seq + CBuffMapLists::kSize;
}

void CChannel::NoteData(CVrtBuff* segment, bool urgent) {
  if (segment->GetType() == vrtwire::kMsg)
    ackType_ = vrtwire::kMsgAck;
  else
    ackType_ = skipMode ? vrtwire::kSkipAck : vrtwire::kAck;
  ackEcho_ = true;
  ackStamp_ = segment->GetStamp();
  // SendAckIfDue measures from here how long the stamp was held before being echoed.
  lastDataRecv_ = VrtNow();
  if (segment->HasFlag9(vrtwire::kAckNow) || urgent)
    ackCount_ = 50;
  else
    ++ackCount_;
  SendAckIfDue();
  ackActive_ = 1;
  idleAckRounds_ = 0;
}

// Fills out, which needs kMaxAckSize + 10 bytes, and returns the length used. Bit j of the bitmap
// stands for base + j. With base 100 and 101 and 109 held, bytes 11 and 12 are both 0x40, the
// length byte is 2 and the size is the header plus 3.
int CChannel::BuildAck(unsigned char* out) {
  std::memset(out, 0, vrtwire::kMaxAckSize + 10);
  out[0] = static_cast<unsigned char>(Nibble() << 4);
  out[9] = static_cast<unsigned char>(ackType_ & 0x0F);
  if (ackEcho_) out[9] |= vrtwire::kEchoFlag;
  vrtwire::StoreLe16(out + 3, ackStamp_);
  vrtwire::StoreBe32(out + 5, base);
  int length = 0, found = 0;
  int held = recvRing_.Count();
  for (int j = 0; j < CBuffMapLists::kSize && found < held; ++j) {
    if (recvRing_.Get(base + static_cast<DWORD>(j)) != nullptr) {
      out[11 + j / 8] |= static_cast<unsigned char>(0x80 >> (j % 8));
      ++found;
    }
    if (j % 8 == 0) ++length;
    // Breaks at j = 1024; segments held further ahead go unreported until base moves up.
    if (length > 128) break;
  }
  if (found == 0) {
    out[9] |= vrtwire::kNoBitmap;
    return vrtwire::kHeaderSize;
  }
  out[10] = static_cast<unsigned char>(length);
  return vrtwire::kHeaderSize + 1 + length;
}

void CChannel::SendAckIfDue() {
  DWORD now = VrtNow();
  if (ackCount_ == 0) return;
  // Due when 50 have passed since the last acknowledgement or at least 6 are pending. Urgent data
  // sets the count to 50 and so never waits.
  if (VrtElapsed(now, lastAckSent_) < 50 && ackCount_ < 6) return;
  unsigned char ack[vrtwire::kMaxAckSize + 10];
  int size = BuildAck(ack);
  if (ackEcho_) {
    WORD hold = static_cast<WORD>(std::abs(VrtElapsed(now, lastDataRecv_)));
    vrtwire::StoreLe16(ack + 3, vrtwire::EchoOf(ackStamp_, hold));
  }
  CRefPtr<CVrtBuff> datagram(NewVrtBuff());
  datagram->Assign(ack, size);
  owner_->HostSendToPeer(datagram.get());
  ackCount_ = 0;
  // A stamp is echoed once; a repeat without new data would give the peer a false round trip
  // sample.
  ackEcho_ = false;
  lastAckSent_ = now;
}

void CChannel::RecvTick() {
  if (ackCount_ == 0 && !ackActive_) return;  // nothing to acknowledge
  DWORD now = VrtNow();
  if (ackCount_ == 0 && ackActive_ && VrtElapsed(now, lastAckSent_) > 50) {
    if (idleAckRounds_ >= 5) {
      ackActive_ = 0;
      idleAckRounds_ = 0;
    } else {
      ackCount_ = 1;
      // Once data stops, five more acknowledgements go out and then silence. While segments wait
      // behind a hole the rounds are not counted, so the peer keeps hearing what is missing.
      if (recvRing_.Count() == 0) ++idleAckRounds_;
    }
  }
  SendAckIfDue();
}

void CChannel::Piggyback(CVrtBuff* outgoing) {
  if (!ackActive_) return;
  ++piggyCounter_;
  if (piggyCounter_ < 2) return;
  bool echo = ackEcho_;
  // This copy carries no hold time, so it must not echo the stamp. The flag is restored for the
  // separate acknowledgement, which is still sent because ackCount_ is untouched.
  ackEcho_ = false;
  unsigned char ack[vrtwire::kMaxAckSize + 10];
  BuildAck(ack);
  ackEcho_ = echo;
  vrtwire::StoreChecksum(ack);
  vrtwire::AppendPiggyback(outgoing, ack);
  piggyCounter_ = 0;
}

// ---------------------------------------------------------------------------
void CChannel::Reset() {
  // The window gets its bytes back before the count is zeroed, or it would treat them as in flight
  // for good.
  if (!IsMessageChannel() && bytesInFlight > 0 && owner_ != nullptr)
    owner_->HostWindow().ReleaseInFlight(bytesInFlight);
  ackedRing_.Clear();
  sendRing_.Clear();
  recvRing_.Clear();
  base = 0;
  windowEnd = isSendSide_ ? static_cast<DWORD>(owner_ ? SendWindow() : 128) : CBuffMapLists::kSize;
  nextSeq = highestRecv = highestSent = highestAcked = 0;
  queuedTo_ = 0;
  ackCount_ = 0;
  // Well above the limit of 2, so the first chance to piggyback after a reset is taken.
  piggyCounter_ = 100;
  bytesInFlight = 0;
  ackType_ = vrtwire::kAck;
  ackEcho_ = false;
  ackStamp_ = 0;
  ackedBytes_ = 0;
  fastMarked_ = 0;
  // An empty ring is known to have no time-outs, so a resend pass can return at once.
  expiryKnown_ = true;
  expiryAny_ = false;
  // 300 is the longest period SendTick uses, so every timer is already due after a reset.
  DWORD past = VrtNow() - 300;
  lastAckSent_ = lastDataRecv_ = lastProbe_ = past;
  idleAckRounds_ = ackActive_ = 0;
  skipMode = 0;
}

void CChannel::ReleaseStorage() {
  ackedRing_.ReleaseStorage();
  sendRing_.ReleaseStorage();
  recvRing_.ReleaseStorage();
  scratch_.reset();
}

bool CChannel::ReleaseIdleStorage() {
  bool released = false;
  for (CBuffMapLists* ring : {&ackedRing_, &sendRing_, &recvRing_}) {
    // Only empty rings are freed, so no held segment is lost; Add makes the slots again when
    // needed.
    if (ring->HasStorage() && ring->Count() == 0) {
      ring->ReleaseStorage();
      released = true;
    }
  }
  if (scratch_ && sendRing_.Count() == 0 && ackedRing_.Count() == 0) {
    scratch_.reset();
    released = true;
  }
  return released;
}

void CChannel::SetBase(DWORD seq) {
  base = nextSeq = queuedTo_ = seq;
  windowEnd = seq + static_cast<DWORD>(isSendSide_ ? SendWindow() : CBuffMapLists::kSize);
  // One below the first number, wrapping round for 0, so that the first segment counts as newer.
  highestSent = highestAcked = highestRecv = seq - 1;
}

CChannel::ResetQueueT* CChannel::ResetQueue() {
  ResetQueueT* queue = resetQueue_.load(std::memory_order_acquire);
  if (queue != nullptr) return queue;
  auto made = std::make_unique<ResetQueueT>();
  // Two first pushes at once: one queue wins, the other is thrown away.
  if (resetQueue_.compare_exchange_strong(queue, made.get(), std::memory_order_acq_rel)) return made.release();
  // The failed exchange has loaded the winner's pointer into queue.
  return queue;
}

void CChannel::DrainResetQueue() {
  ResetQueueT* queue = resetQueue_.load(std::memory_order_acquire);
  if (queue == nullptr) return;
  int v;
  while (queue->Pop(&v)) {
    // Reset zeroes the numbers, so SetBase must follow it. It leaves the stop flags alone; those
    // come from the queued value, where anything but 0 stops both sides.
    Reset();
    owner_->HostClearSendQueue(index_);
    SetBase(resetBase);
    peerStop = localStop = (v != 0) ? 1 : 0;
  }
}
