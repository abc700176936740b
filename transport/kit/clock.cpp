/*
 * Reads the steady clock in milliseconds, unless a test has installed a function that supplies the
 * time instead.
 */
#include "transport/kit/clock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<DWORD (*)()> g_testClock{nullptr};
}  // namespace

CFrameTimer::CFrameTimer()
    : creation_(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count()) {}

CFrameTimer& CFrameTimer::Instance() {
  static CFrameTimer instance;
  return instance;
}

DWORD CFrameTimer::Now() const {
  // The pointer is loaded once, so a change back to nullptr on another thread cannot fall between
  // the test and the call.
  if (auto clock = g_testClock.load()) return clock();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // Keeping the low 32 bits makes the value wrap after about 49.7 days; a difference survives
  // that, as 5 - 0xFFFFFFFB is 10.
  return static_cast<DWORD>(ms);
}

void CFrameTimer::SetClockForTest(DWORD (*clock)()) { g_testClock.store(clock); }
