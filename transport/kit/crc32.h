// CRC-32 of the library: the reflected table with the unreflected update and
// no final XOR ("abc" gives 0xB37F2436).
#pragma once

#include "platform/types.h"

class CRC32 {
 public:
  static CRC32& Instance();
  DWORD Compute(const void* data, int len) const;
  DWORD TableEntry(int i) const { return table_[i]; }

 private:
  CRC32();
  DWORD table_[256];
};
