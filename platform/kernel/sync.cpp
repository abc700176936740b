// Critical sections, interlocked counters, clocks, sleeping, last error and
// the RAII thread.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/settings.h"

namespace {
thread_local DWORD t_last_error = 0;

// The function-local static reads the setting once, on first use, and its initialization is
// thread-safe. Base 0 lets strtoul take decimal, 0x-prefixed hex or octal text; text that is no
// number gives 0.
std::atomic<DWORD>& ClockOffset() {
  static std::atomic<DWORD> offset{static_cast<DWORD>(
      std::strtoul(std::string(platform::settings::Value("tick_offset", "0")).c_str(), nullptr, 0))};
  return offset;
}

// Milliseconds are cut to 32 bits and the offset is added modulo 2^32, so the reading wraps to 0
// about every 49.7 days. A raw 5 with offset 0xFFFFFFFE reads 3, so compare readings by
// subtraction.
DWORD MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                  static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
  return static_cast<DWORD>(ms) + ClockOffset().load(std::memory_order_relaxed);
}
}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The owner may enter again, but the lock frees only after as many leaves as enters.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(&cs->mutex); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(&cs->mutex); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return pthread_mutex_trylock(&cs->mutex) == 0 ? TRUE : FALSE;
}
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(&cs->mutex); }

LONG InterlockedIncrement(volatile LONG* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;  // holds the value seen before, whether or not it was swapped
}
// Returns the value before the addition, unlike InterlockedIncrement and InterlockedDecrement,
// which return the new one.
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  if (ms == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetTickCount() { return MonotonicMs(); }
DWORD timeGetTime() { return MonotonicMs(); }

namespace platform::kernel {

void SetClockOffset(DWORD offset) { ClockOffset().store(offset, std::memory_order_relaxed); }

bool Thread::Start(std::function<void()> fn) {
  // Assigning to a std::thread that is still joinable terminates the process, so Start first
  // blocks until the previous run has ended.
  Join();
  try {
    thread_ = std::thread(std::move(fn));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  // Joining itself would fail with an exception. After the detach thread_ is no longer joinable,
  // so later Join calls return at once although the function may still be running.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a thread cannot wait for itself
    return;
  }
  thread_.join();
}

}  // namespace platform::kernel
