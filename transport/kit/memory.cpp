#include "transport/kit/memory.h"

#include <malloc.h>

#include <atomic>

#include "transport/kit/clock.h"
#include "transport/kit/ref.h"

namespace {

std::atomic<unsigned> g_noted{0};
std::atomic<DWORD> g_lastTrim{0};
constexpr int kTrimIntervalMs = 1000;
// Free buffers each pool keeps on its shared list beyond the threads' own.
constexpr int kKeptPooled = 256;

}  // namespace

void VrtReturnLargeBlocks() {
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    return true;
  }();
  (void)done;
}

void VrtNoteReleased() { g_noted.fetch_add(1, std::memory_order_relaxed); }

bool VrtTrimIfDue() {
  if (g_noted.load(std::memory_order_relaxed) == 0) return false;
  const DWORD now = VrtNow();
  DWORD last = g_lastTrim.load(std::memory_order_relaxed);
  if (VrtElapsed(now, last) < kTrimIntervalMs) return false;
  // One router trims; the others see the new time.
  if (!g_lastTrim.compare_exchange_strong(last, now, std::memory_order_relaxed)) return false;
  g_noted.store(0, std::memory_order_relaxed);
  CCachedRefPool::ShrinkAll(kKeptPooled);
  malloc_trim(0);
  return true;
}
