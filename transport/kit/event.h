// Manual-reset event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/types.h"

class CEvent {
 public:
  void Set();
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
