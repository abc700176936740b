// A clock that tests move by hand.
#pragma once

#include <atomic>

#include "transport/kit/clock.h"

namespace testclock {
inline std::atomic<DWORD>& Now() {
  static std::atomic<DWORD> now{1000000};
  return now;
}
inline DWORD Read() { return Now().load(); }
inline void Install() { CFrameTimer::SetClockForTest(&Read); }
inline void Remove() { CFrameTimer::SetClockForTest(nullptr); }
inline void Advance(DWORD ms) { Now() += ms; }
}  // namespace testclock
