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
  object->Reset();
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

unsigned VrtThreadPoolIndex() {
  // Each thread walks the pools on a turn of its own: no counter shared
  // between threads, and buffers released to any pool are taken again by
  // every thread.
  static std::atomic<unsigned> next{0};
  thread_local unsigned turn = next.fetch_add(1, std::memory_order_relaxed);
  return turn++;
}
