// Channels of a connection: the send side numbers, keeps and retransmits
// segments until they are acknowledged; the receive side holds segments until
// they can be delivered in order and tells the sender with a selective
// acknowledgement bitmap what it holds. Both keep their segments in a ring of
// 2048 slots indexed by sequence number. A ring takes its slots (16 KB) only
// when its first segment arrives, so a connection that never carries data
// (one still shaking hands) costs little. Worker thread only, except the
// reset queue, which user threads fill.
#pragma once

#include <atomic>
#include <memory>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/window_control.h"
#include "transport/kit/lock_free_queue.h"
#include "transport/vrt_settings.h"

namespace vrtwire {
struct AckView;
}

// Sequence numbers compare by signed difference.
inline bool SeqBefore(DWORD a, DWORD b) { return static_cast<int>(a - b) < 0; }
inline int SeqDiff(DWORD a, DWORD b) { return static_cast<int>(a - b); }

class CBuffMapLists {
 public:
  static constexpr int kSize = 2048;
  CBuffMapLists() = default;
  virtual ~CBuffMapLists() { Clear(); }
  CBuffMapLists(const CBuffMapLists&) = delete;
  CBuffMapLists& operator=(const CBuffMapLists&) = delete;
  // 1, or 0 when the slot of the segment's sequence number is occupied.
  int Add(CVrtBuff* segment);
  CVrtBuff* Get(DWORD seq) const;
  int Remove(DWORD seq);
  // Releases every segment; the slots stay for the next ones.
  void Clear();
  // Clear, and give the slots back too.
  void ReleaseStorage();
  bool HasStorage() const { return slots_ != nullptr; }
  int Count() const { return count_.load(); }
  int Bytes() const { return bytes_.load(); }
  void Dump() const;
  // Chooses at most `max` segments from `base` on (kinds 0, 1, 2); the new
  // ones first, then the timed-out ones, then the fast-marked ones. When
  // asked, also tells whether the walk saw every held segment and the
  // earliest moment a sent segment it left will time out (none: false).
  struct Expiry {
    bool complete = false;  // every held segment was looked at
    bool any = false;       // a sent, unacknowledged segment was left
    DWORD at = 0;           // the earliest such segment's time-out moment
  };
  int Select(CVrtBuff** out, DWORD base, int max, int kind, Expiry* expiry = nullptr) const;
  // Kind 0 over [from, end) only: the segments never sent, in sequence order.
  int SelectNew(CVrtBuff** out, DWORD from, DWORD end, int max) const;

 private:
  std::unique_ptr<CVrtBuff*[]> slots_;  // kSize entries once the first segment came
  std::atomic<int> count_{0};
  std::atomic<int> bytes_{0};
};

// What a channel needs of its connection engine.
class IChannelHost {
 public:
  virtual VrtOptions& HostOptions() = 0;
  virtual CVrtInfo& HostInfo() = 0;
  virtual CRtt& HostRtt() = 0;
  virtual CWindowControl& HostWindow() = 0;
  // Appends a segment to the outgoing queue and wakes the worker.
  virtual void HostQueueOutgoing(CVrtBuff* segment) = 0;
  // Sends a control datagram (acknowledgement, skip request) to the peer.
  virtual void HostSendToPeer(CVrtBuff* datagram) = 0;
  // Pushes a delivered (1) or acknowledged (0) segment to the event queue.
  virtual void HostPushEvent(CVrtBuff* segment, int direction) = 0;
  // Pushes a run of them at once (one lock, one wake of the event thread).
  virtual void HostPushEvents(CVrtBuff* const* segments, int n, int direction) {
    for (int i = 0; i < n; ++i) HostPushEvent(segments[i], direction);
  }
  virtual bool HostRateCapped() = 0;
  virtual void HostSignalRoom() = 0;
  virtual void HostSendDrained() = 0;
  virtual void HostClearSendQueue(int index) = 0;
  virtual void HostSendNext() = 0;
  // A broken invariant: reset the peer and post a close.
  virtual void HostResetConnection() = 0;
  // Whether a received segment of `bytes` may be taken in: false at the
  // connection's receive bound. `atBase`: the segment would be delivered at
  // once (only what waits for the user counts then).
  virtual bool HostMayHold(int bytes, bool atBase) = 0;
  // Random bytes for the stamp of a skip request.
  virtual WORD HostRandom() = 0;

 protected:
  ~IChannelHost() = default;
};

class CChannel {
 public:
  CChannel() = default;
  virtual ~CChannel() { delete resetQueue_.load(); }
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  void Init(IChannelHost* owner, int index, bool sendSide) {
    owner_ = owner;
    index_ = index;
    isSendSide_ = sendSide;
  }
  void SetIndex(int index) { index_ = index; }
  int Index() const { return index_; }
  bool IsMessageChannel() const { return index_ < 0; }
  int Nibble() const { return index_ < 0 ? 15 : index_; }
  bool IsLossTolerant() const;

  // Send side.
  int Assign(CVrtBuff* segment, int type);
  int HasRoom() const;
  int SendSegments(int max, int kind);
  void TrySendNew();
  void ResendOverdue() { SendSegments(4, 2); }
  void OnSegmentSent(CVrtBuff* segment);
  void OnAck(const vrtwire::AckView& ack);
  void OnSkipAck(DWORD seq);
  int IsDrained() const { return sendRing_.Count() == 0 && ackedRing_.Count() == 0; }
  void SendTick();

  // Receive side.
  void Accept(CVrtBuff* segment);
  void OnSkipRequest(DWORD seq);
  // Appends the current acknowledgement to an outgoing copy of a data
  // segment every second time while acknowledgements are active.
  void Piggyback(CVrtBuff* outgoing);
  void RecvTick();
  // The acknowledgement as it would go out now (tests and piggyback).
  int BuildAck(unsigned char* out);

  // Both.
  void Reset();
  // Gives back the rings' slots and the scratch list, releasing what they
  // hold: a pooled connection waits for its next peer without them.
  void ReleaseStorage();
  // Gives back the slots of rings that hold nothing (an idle channel); true
  // when something was given back.
  bool ReleaseIdleStorage();
  void SetBase(DWORD seq);
  void DrainResetQueue();
  int PushReset(int stop) { return ResetQueue()->Push(stop); }
  void ClearResetQueue() {
    ResetQueueT* queue = resetQueue_.load(std::memory_order_acquire);
    int v;
    while (queue != nullptr && queue->Pop(&v)) {
    }
  }

  // base and the stop flags are read by user threads; resetBase is written
  // by them.
  std::atomic<DWORD> base{0};
  DWORD windowEnd = 0, nextSeq = 0;
  std::atomic<DWORD> resetBase{0};
  DWORD highestSent = 0, highestRecv = 0, highestAcked = 0;
  LONGLONG bytesInFlight = 0;
  std::atomic<int> peerStop{0}, localStop{0};
  int skipMode = 0;

  const CBuffMapLists& SendRing() const { return sendRing_; }
  const CBuffMapLists& AckedRing() const { return ackedRing_; }
  const CBuffMapLists& RecvRing() const { return recvRing_; }

 private:
  int SendWindow() const;
  // The scratch list of kSize entries, made on first use.
  CVrtBuff** Scratch();
  void BecomeAcked(CVrtBuff* segment);
  void DeliverAcked();
  void DeliverInOrder();
  void DeliverSkippingHoles();
  void NoteData(CVrtBuff* segment, bool urgent);
  void SendAckIfDue();

  IChannelHost* owner_ = nullptr;
  int index_ = 0;
  bool isSendSide_ = false;
  std::unique_ptr<CVrtBuff*[]> scratch_;
  // Acknowledgement being built (receive side): type, flags, stamp.
  int ackType_ = vrtwire::kAck;
  bool ackEcho_ = false;
  WORD ackStamp_ = 0;
  unsigned char idleAckRounds_ = 0, ackActive_ = 0, piggyCounter_ = 100;
  CBuffMapLists ackedRing_, sendRing_, recvRing_;
  // Pending resets, made by the first push (channels are opened and closed
  // rarely; most connections never do it) and kept for the channel's life.
  using ResetQueueT = ArrayLockFreeQueue<int, 100>;
  ResetQueueT* ResetQueue();
  std::atomic<ResetQueueT*> resetQueue_{nullptr};
  LONGLONG ackedBytes_ = 0;
  int ackCount_ = 0;
  DWORD lastAckSent_ = 0, lastDataRecv_ = 0, lastProbe_ = 0;
  // Send side: every segment numbered below this has been queued at least
  // once, so new segments are looked for from here on (segments are queued
  // for the first time in sequence order).
  DWORD queuedTo_ = 0;
  // Send side, so that looking for segments to resend (after every
  // acknowledgement and every 50 ms) walks the ring only when one may be
  // due: the segments with a fast mark, and a moment no sent segment times
  // out before (known: the bound holds; any: there is such a segment).
  int fastMarked_ = 0;
  bool expiryKnown_ = true;
  bool expiryAny_ = false;
  DWORD earliestExpiry_ = 0;
};
