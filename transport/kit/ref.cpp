#include "transport/kit/ref.h"

#include "transport/kit/check.h"
#include "transport/kit/clock.h"

LONG CRef::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

LONG CRef::Release() {
  LONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n > 0) return n;
  if (n < 0) {
    // Released once too often: already back in its pool (or gone).
    VRT_CHECK(false, "Ref");
    count_.store(0, std::memory_order_relaxed);
    return 0;
  }
  if (pool_ != nullptr) {
    Reset();
    pool_->Put(this);
  } else if (deleteOnZero_) {
    Destroy();
  }
  return 0;
}

void CRef::Reset() { count_.store(0, std::memory_order_relaxed); }

void CRef::Destroy() { delete this; }

LONG CRef::GetRefCount() { return count_.load(std::memory_order_acquire); }

CRefPool::CRefPool() { free_.reserve(kLimit + 1); }

CRefPool::~CRefPool() {
  for (IRef* object : free_) object->Destroy();
}

IRef* CRefPool::Get() {
  IRef* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(freeLock_);
    if (!free_.empty()) {
      object = free_.back();
      free_.pop_back();
    } else if (creator_ != nullptr) {
      object = creator_->Create();
      if (object != nullptr) static_cast<CRef*>(object)->SetPool(this);
      lastCreation_ = VrtNow();
    }
  }
  if (object == nullptr) return nullptr;
  // Objects come back reset (their release resets them): nothing to clear
  // again before they are handed out.
  object->AddRef();
  return object;
}

void CRefPool::Put(IRef* object) {
  {
    std::lock_guard<std::mutex> lock(freeLock_);
    if (static_cast<int>(free_.size()) <= kLimit) {
      free_.push_back(object);
      return;
    }
  }
  object->Destroy();
}

int CRefPool::FreeCount() {
  std::lock_guard<std::mutex> lock(freeLock_);
  return static_cast<int>(free_.size());
}

// Pools with a cache per thread.
namespace {

// Each thread has a few cache slots, one per cached pool of the process
// (the library has three: byte buffers, datagrams and messages).
constexpr int kCacheSlots = 4;
std::atomic<int> g_nextCacheSlot{0};
// Pools that still exist, by slot: a thread that ends after a pool was
// destroyed (late in the process's exit) frees its cached objects itself.
std::atomic<CCachedRefPool*> g_cachedPools[kCacheSlots];

}  // namespace

// The pool is published last: ShrinkAll, on a router's tick, may walk it
// from another thread as soon as it is in g_cachedPools.
CCachedRefPool::CCachedRefPool() : slot_(g_nextCacheSlot.fetch_add(1)) {
  VRT_CHECK(slot_ < kCacheSlots, "Ref");
  shared_.reserve(kSharedLimit);
  if (slot_ < kCacheSlots) g_cachedPools[slot_].store(this);
}

CCachedRefPool::~CCachedRefPool() {
  if (slot_ < kCacheSlots) g_cachedPools[slot_].store(nullptr);
  std::lock_guard<std::mutex> lock(sharedLock_);
  for (IRef* object : shared_) object->Destroy();
  shared_.clear();
}

CCachedRefPool::ThreadCache::~ThreadCache() {
  if (pool == nullptr) return;
  if (slot < kCacheSlots && g_cachedPools[slot].load() == pool) {
    pool->Spill(*this, count);
    return;
  }
  for (int i = 0; i < count; ++i) items[i]->Destroy();
  count = 0;
}

CCachedRefPool::ThreadCache& CCachedRefPool::Cache() {
  thread_local ThreadCache caches[kCacheSlots];
  ThreadCache& cache = caches[slot_];
  cache.pool = this;
  cache.slot = slot_;
  return cache;
}

int CCachedRefPool::Refill(ThreadCache& cache, int n) {
  std::lock_guard<std::mutex> lock(sharedLock_);
  int taken = 0;
  while (taken < n && !shared_.empty()) {
    cache.items[cache.count++] = shared_.back();
    shared_.pop_back();
    ++taken;
  }
  return taken;
}

void CCachedRefPool::Spill(ThreadCache& cache, int n) {
  IRef* extra[kCache];
  int dropped = 0;
  {
    std::lock_guard<std::mutex> lock(sharedLock_);
    for (int i = 0; i < n && cache.count > 0; ++i) {
      IRef* object = cache.items[--cache.count];
      if (static_cast<int>(shared_.size()) < kSharedLimit)
        shared_.push_back(object);
      else
        extra[dropped++] = object;
    }
  }
  for (int i = 0; i < dropped; ++i) extra[i]->Destroy();
}

IRef* CCachedRefPool::Get() {
  if (slot_ >= kCacheSlots) return CRefPool::Get();
  ThreadCache& cache = Cache();
  if (cache.count == 0 && Refill(cache, kBatch) == 0) return CRefPool::Get();
  IRef* object = cache.items[--cache.count];
  object->AddRef();
  return object;
}

void CCachedRefPool::Put(IRef* object) {
  if (slot_ >= kCacheSlots) {
    CRefPool::Put(object);
    return;
  }
  ThreadCache& cache = Cache();
  if (cache.count == kCache) Spill(cache, kBatch);
  cache.items[cache.count++] = object;
}

void CCachedRefPool::ShrinkAll(int keep) {
  for (auto& slot : g_cachedPools) {
    CCachedRefPool* pool = slot.load();
    if (pool == nullptr) continue;
    std::vector<IRef*> extra;
    {
      std::lock_guard<std::mutex> lock(pool->sharedLock_);
      while (static_cast<int>(pool->shared_.size()) > keep) {
        extra.push_back(pool->shared_.back());
        pool->shared_.pop_back();
      }
    }
    for (IRef* object : extra) object->Destroy();
  }
}

int CCachedRefPool::SharedCount() {
  std::lock_guard<std::mutex> lock(sharedLock_);
  return static_cast<int>(shared_.size());
}
