// Manual-reset event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/types.h"

class CEvent {
 public:
  void Set();
  // Set, or, while the calling thread defers its signals (a round of work,
  // below), once that round ends: the thread it wakes then finds all the
  // round's work at once instead of waking for each piece.
  void SetSoon();
  void Reset();
  // 1 when signalled within ms.
  int Wait(DWORD ms);
  bool IsSet();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  // Set and cleared without the mutex; a waiter looks at it under the mutex
  // after counting itself in waiters_, so a Set that sees no waiter wakes
  // nobody (no lock, no system call) and one that sees a waiter takes the
  // mutex before it notifies, which the waiter holds until it sleeps.
  std::atomic<bool> signalled_{false};
  std::atomic<int> waiters_{0};
};

// A round of work on the calling thread whose SetSoon signals wait for its
// end (nested rounds end with the outermost).
void VrtBeginDeferredSignals();
void VrtEndDeferredSignals();
