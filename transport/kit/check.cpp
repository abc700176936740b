/*
 * Prints each reported check to standard error and counts it atomically, so threads may report at
 * the same time.
 */
#include "transport/kit/check.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<long> g_checkFailures{0};
}  // namespace

void VrtReportCheck(const char* module, int line, int error) {
  g_checkFailures.fetch_add(1);
  std::fprintf(stderr, "file: .\\%s\r\nline: %d\r\nerror: %d\r\n", module, line, error);
}

long VrtCheckFailures() { return g_checkFailures.load(); }
