// CVrtEventPoster: what a connection engine hands its user, pushed into the
// owner's event queue for the owner's event thread: connect results and the
// close (kind 3 and 5 event buffers, at most one of each queued, kept so by
// the two test-and-set flags), and the data and message segments its
// channels deliver (1) or see acknowledged (0). It also keeps the receive
// bound, what the connection may hold of received data its user has not
// taken yet.
//
// Posting runs on the worker with the engine's lock held; the event thread
// clears the flags when it dispatches the event. The flags and the bound
// lock themselves or are atomic.
#pragma once

#include <netinet/in.h>

#include <atomic>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/kit/lock.h"

class CVrtEventPoster {
 public:
  CVrtEventPoster(const VrtSocketHooks& hooks, std::atomic<int>& state) : hooks_(hooks), state_(state) {}
  CVrtEventPoster(const CVrtEventPoster&) = delete;
  CVrtEventPoster& operator=(const CVrtEventPoster&) = delete;

  // Worker. A connect result is posted only while the engine is not idle
  // and no close waits; a close only while connected (it moves the state to
  // closed). A close queued behind a pending connect result is delivered
  // after it: the event FIFO keeps the order.
  void PostResult(const sockaddr_in& addr, int code, const void* data, int len);
  void PostClose();
  void PushSegment(CVrtBuff* segment, int direction);
  void PushSegments(CVrtBuff* const* segments, int n, int direction);
  // When the last connect result was posted (clock ms).
  DWORD LastResultTime() const { return lastResultTime_; }
  // Engine reset: nothing queued any more, no data heard yet.
  void Reset(DWORD lastResultTime);

  // Event thread: the event of that kind has been dispatched.
  void ResultDispatched() { resultPending_.Clear(); }
  void CloseDispatched() { closePending_.Clear(); }

  // Received data of the current connection has been delivered in order.
  bool HasHeardData() const { return heardData_.load() != 0; }
  void SetReceiveBound(int bytes) { receiveBound_ = bytes < 0 ? 0 : bytes; }
  int ReceiveBound() const { return receiveBound_.load(std::memory_order_relaxed); }
  // Bytes waiting in the owner's event queue.
  LONGLONG Waiting() const { return hooks_.receiver != nullptr ? hooks_.receiver->Bytes() : 0; }

 private:
  const VrtSocketHooks& hooks_;
  std::atomic<int>& state_;
  CSafeLong resultPending_, closePending_;
  DWORD lastResultTime_ = 0;  // GUARDED_BY(CVrtSocket::lock_)
  std::atomic<int> receiveBound_{0};
  std::atomic<int> heardData_{0};
};
