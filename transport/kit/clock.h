// Millisecond clock (32 bits, wrapping; intervals by subtraction).
#pragma once

#include <cstdint>

#include "platform/types.h"

class CFrameTimer {
 public:
  static CFrameTimer& Instance();
  DWORD Now() const;
  // Tests drive time themselves; nullptr returns to the system clock.
  static void SetClockForTest(DWORD (*clock)());

 private:
  CFrameTimer();
  std::int64_t creation_;
};

inline DWORD VrtNow() { return CFrameTimer::Instance().Now(); }

// The clock's low 16 bits: the stamp datagrams carry.
inline WORD VrtClock16() { return static_cast<WORD>(VrtNow()); }

// Signed distance a - b of two 32-bit clock values.
inline int VrtElapsed(DWORD now, DWORD then) {
  return static_cast<int>(now - then);
}
