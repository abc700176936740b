/*
 * Keeps the event's state in an atomic flag, so that the mutex and condition variable are needed
 * only when a thread has to sleep. SetSoon collects events in a list of the calling thread, and
 * the end of its outermost round sets them.
 */
#include "transport/kit/event.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The calling thread's round: its depth and the events to set at its end.
thread_local int t_deferDepth = 0;
// These are plain pointers, so an event must outlive the round in which it was deferred.
thread_local std::vector<CEvent*> t_deferred;

}  // namespace

void CEvent::Set() {
  if (signalled_.load(std::memory_order_acquire)) return;
  signalled_.store(true, std::memory_order_seq_cst);
  // The flag is stored before waiters_ is read, while Wait counts itself before it reads the flag.
  // With sequential consistency at least one side sees the other, so no wake-up is lost.
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  cond_.notify_all();
}

void CEvent::SetSoon() {
  if (t_deferDepth == 0) {
    Set();
    return;
  }
  if (signalled_.load(std::memory_order_acquire)) return;
  if (std::find(t_deferred.begin(), t_deferred.end(), this) == t_deferred.end()) t_deferred.push_back(this);
}

void VrtBeginDeferredSignals() { ++t_deferDepth; }

void VrtEndDeferredSignals() {
  // An end without a begin is ignored; with two nested rounds the first end takes the depth from 2
  // to 1 and sets nothing.
  if (t_deferDepth == 0 || --t_deferDepth > 0) return;
  for (CEvent* e : t_deferred) e->Set();
  t_deferred.clear();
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
