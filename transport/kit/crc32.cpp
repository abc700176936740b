/*
 * Fills a 256-entry table when the shared instance is first used, then computes checksums from it
 * one byte at a time.
 */
#include "transport/kit/crc32.h"

CRC32::CRC32() {
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table_[i] = c;
  }
}

CRC32& CRC32::Instance() {
  static CRC32 instance;
  return instance;
}

DWORD CRC32::Compute(const void* data, int len) const {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  DWORD value = 0;
  // The value starts at 0 and entry 0 is 0, so leading zero bytes do not change the result and
  // empty input gives 0.
  for (int i = 0; i < len; ++i) value = (value << 8) ^ table_[(p[i] ^ (value >> 24)) & 0xFF];
  return value;
}
