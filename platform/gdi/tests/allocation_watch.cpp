// The test program's own operator new and delete, counting while a watch is
// alive (one watch at a time).
#include "platform/gdi/tests/allocation_watch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
// Drops below zero when blocks from before the watch are freed during it, so it is signed.
std::atomic<long long> g_alive{0};  // bytes allocated less bytes freed while watching
std::atomic<long long> g_peak{0};

void* Allocate(size_t n) {
  // malloc(0) may return null, which would pass for a failure below, so at least one byte is asked
  // for.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (g_watching.load(std::memory_order_relaxed)) {
    size_t largest = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once n is stored or another thread has
    // recorded as much.
    while (n > largest && !g_largest.compare_exchange_weak(largest, n)) {
    }
    // Counts the block's usable size, the figure Free subtracts, not n. fetch_add returns the old
    // total, so the size is added again.
    const long long alive = g_alive.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                            static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (alive > peak && !g_peak.compare_exchange_weak(peak, alive)) {
    }
  }
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  if (g_watching.load(std::memory_order_relaxed)) {
    // The size must be asked before std::free releases the block.
    g_alive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  }
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace platform::gdi::testing {

// Resets the counters before counting starts; they are shared globals, so a second watch would
// wipe the first one's figures.
AllocationWatch::AllocationWatch() {
  g_largest = 0;
  g_alive = 0;
  g_peak = 0;
  g_watching = true;
}

AllocationWatch::~AllocationWatch() { g_watching = false; }

size_t AllocationWatch::Largest() const { return g_largest.load(); }

size_t AllocationWatch::PeakAlive() const { return static_cast<size_t>(std::max(0LL, g_peak.load())); }

}  // namespace platform::gdi::testing
