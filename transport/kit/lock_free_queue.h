// Bounded queue of ints for resets handed to the worker: holds at most 99.
// A small locked ring with the capacity of the lock-free original.
#pragma once

#include <atomic>
#include <mutex>

template <typename V, int N>
class ArrayLockFreeQueue {
 public:
  int Push(V v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((write_ + 1) % N == read_) return 0;
    slots_[write_] = v;
    write_ = (write_ + 1) % N;
    count_.fetch_add(1);
    return 1;
  }
  int Pop(V* v) {
    // Fast path for the common empty case: count_ rises only after the slot
    // is written (under the lock), so seeing 0 here is the same answer the
    // locked check would give an instant earlier.
    if (count_.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_ == write_) return 0;
    *v = slots_[read_];
    read_ = (read_ + 1) % N;
    count_.fetch_sub(1);
    return 1;
  }
  int Count() const { return count_.load(); }

 private:
  std::mutex mutex_;
  V slots_[N] = {};  // GUARDED_BY(mutex_)
  int write_ = 0;    // GUARDED_BY(mutex_)
  int read_ = 0;     // GUARDED_BY(mutex_)
  std::atomic<int> count_{0};
};
