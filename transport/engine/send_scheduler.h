// CSendScheduler: the send side of a connection's channels before their
// rings. User threads append bytes to the per-channel send queues (and the
// serialised message stream to the message queue); the worker cuts them into
// segments in a weighted round-robin order as the channels' windows allow,
// and the channels put the segments due to go out into the outgoing queue,
// from which the engine sends one per round.
//
// The queues lock themselves (user threads write them, the worker reads
// them). Everything else here is the worker's and is called with the
// engine's lock held: GUARDED_BY(CVrtSocket::lock_).
#pragma once

#include <atomic>
#include <random>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/engine/window_control.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/vrt_settings.h"

class CVrtSocket;

class CSendScheduler {
 public:
  CSendScheduler(CVrtSocket& engine, const VrtSocketHooks& hooks, VrtOptions& options, CWindowControl& window,
                 const std::atomic<int>& state);
  ~CSendScheduler() { ClearQueues(); }
  CSendScheduler(const CSendScheduler&) = delete;
  CSendScheduler& operator=(const CSendScheduler&) = delete;

  // User threads. The send queue of data channel ch, or (ch -1) the
  // message queue.
  CFifoArray& QueueOf(int ch) { return ch < 0 ? msgQueue_ : sendQueue_[ch]; }
  // Appends len bytes in pieces of at most chunk and wakes the worker.
  int Write(int ch, const void* data, int len, int chunk);
  int IsBlocked(int ch);
  void WaitRoom(int ch, int ms);
  int Limit(int ch) const { return sendLimit_[ch].load(); }
  void SetLimit(int ch, int bytes) { sendLimit_[ch] = bytes; }
  void SetAllLimits(int bytes) {
    for (auto& l : sendLimit_) l = bytes;
  }

  // Worker (the engine's lock held).
  void Schedule();
  void RebuildRoundRobin();
  const unsigned char* RoundRobinTable() const { return rrTable_; }
  WORD Random() { return static_cast<WORD>(random_()); }
  void QueueOutgoing(CVrtBuff* segment);
  // The next segment ready to go, with its reference; none when empty.
  CVrtBuff* PopOutgoing() { return outQueue_.PopBuff(); }
  void ClearOutgoing() { outQueue_.Clear(); }
  // Bytes sent by the connection, and whether the process's or the
  // connection's send cap is reached.
  CCheckSpeed& Meter() { return sendMeter_; }
  bool RateCapped();
  // Something is queued or unacknowledged on the send side.
  bool HasWork();
  // Engine reset: the cursors and counters start over.
  void ResetCounters() {
    hasSent_ = 0;
    ackNowCounter_ = 0;
    rrCursor_ = 0;
  }
  void ClearQueues();

 private:
  void Fill(int ch);

  CVrtSocket& engine_;
  const VrtSocketHooks& hooks_;
  VrtOptions& options_;
  CWindowControl& window_;
  const std::atomic<int>& state_;

  CFifoArray sendQueue_[16];
  CFifoArray msgQueue_{true};
  CVrtBuffArray outQueue_{false};  // worker rounds and resets; runs unlocked itself
  std::atomic<int> sendLimit_[16];
  // Set when the scheduler takes a data channel's queue below its limit.
  CEvent queueRoomEvent_;
  std::atomic<int> hasSent_{0};
  CCheckSpeed sendMeter_;
  int blocked_[16] = {};
  unsigned char rrTable_[100] = {};
  unsigned char rrCursor_ = 0;
  unsigned ackNowCounter_ = 0;
  std::minstd_rand random_;  // seeded with the clock when the schedule is built
};
