#include "transport/kit/event.h"

#include <chrono>

void CEvent::Set() {
  if (signalled_.load(std::memory_order_acquire)) return;
  signalled_.store(true, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  cond_.notify_all();
}

void CEvent::Reset() {
  if (signalled_.load(std::memory_order_acquire)) signalled_.store(false, std::memory_order_release);
}

int CEvent::Wait(DWORD ms) {
  if (signalled_.load(std::memory_order_acquire)) return 1;
  std::unique_lock<std::mutex> lock(mutex_);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  const bool set = cond_.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return signalled_.load(std::memory_order_seq_cst); });
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  return set ? 1 : 0;
}

bool CEvent::IsSet() { return signalled_.load(std::memory_order_acquire); }
