/*
 * Supplies the monotonic clock and the test stream: FillMessage writes each message's number into
 * its first 8 bytes, low byte first, and StreamChecker derives the same number from its running
 * byte count, so chunks may split anywhere.
 */
#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench/transport/transport_under_test.h"

namespace bench_transport {

double NowUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FillMessage(uint64_t m, char* data, size_t len) {
  for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>((m * 131 + i) & 0xFF);
  for (size_t i = 0; i < 8 && i < len; ++i) data[i] = static_cast<char>((m >> (8 * i)) & 0xFF);
}

bool StreamChecker::Feed(const char* data, size_t len) {
  for (size_t i = 0; i < len && ok_;) {
    // With 65536-byte messages, byte 65537 is position 1 of message 1.
    const uint64_t m = bytes_ / message_bytes_;
    const uint64_t pos = bytes_ % message_bytes_;
    if (pos < 8) {
      if (static_cast<uint8_t>(data[i]) != ((m >> (8 * pos)) & 0xFF)) ok_ = false;
      ++i;
      ++bytes_;
    } else {
      // The body of a message is not checked byte by byte; skip to its end.
      const uint64_t skip = std::min<uint64_t>(len - i, message_bytes_ - pos);
      i += skip;
      bytes_ += skip;
    }
  }
  return ok_;
}

}  // namespace bench_transport
