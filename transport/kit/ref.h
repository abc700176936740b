// Reference counting (IRef, CRef, CRefPtr) and object pools (CRefPool, and
// CCachedRefPool with a cache per thread in front of it).
#pragma once

#include "transport/kit/event.h"
#include "transport/kit/lock.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/types.h"

class IRefPool;

class IRef {
 public:
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  virtual void Reset() = 0;
  virtual void Destroy() = 0;
  virtual LONG GetRefCount() = 0;
  virtual ~IRef() = default;
  virtual void SetDeleteOnZero(int flag) = 0;
};

class ICreator {
 public:
  virtual IRef* Create() = 0;

 protected:
  ~ICreator() = default;
};

class IRefPool {
 public:
  virtual IRef* Get() = 0;
  virtual void Put(IRef* object) = 0;
  virtual void SetCreator(ICreator* creator) = 0;

 protected:
  ~IRefPool() = default;
};

class CRef : public IRef {
 public:
  LONG AddRef() override;
  LONG Release() override;
  void Reset() override;
  void Destroy() override;
  LONG GetRefCount() override;
  void SetDeleteOnZero(int flag) override { deleteOnZero_ = flag; }
  void SetPool(IRefPool* pool) { pool_ = pool; }

 protected:
  void ClearCount() { count_.store(0, std::memory_order_relaxed); }

 private:
  IRefPool* pool_ = nullptr;
  // Every buffer's count changes several times per datagram: an atomic
  // counter keeps the locked counter's results without taking a lock.
  std::atomic<LONG> count_{0};
  int deleteOnZero_ = 1;
};

// Releases one reference when it goes out of scope.
template <typename T>
class CRefPtr {
 public:
  CRefPtr() = default;
  explicit CRefPtr(T* adopted) : p_(adopted) {}
  ~CRefPtr() { reset(); }
  CRefPtr(const CRefPtr&) = delete;
  CRefPtr& operator=(const CRefPtr&) = delete;
  CRefPtr(CRefPtr&& o) noexcept : p_(o.release()) {}
  CRefPtr& operator=(CRefPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.release();
    }
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(T* adopted = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = adopted;
  }

 private:
  T* p_ = nullptr;
};

class CRefPool : public CLockBase, public IRefPool {
 public:
  static constexpr int kLimit = 50;
  CRefPool();
  ~CRefPool() override;
  IRef* Get() override;
  void Put(IRef* object) override;
  void SetCreator(ICreator* creator) override { creator_ = creator; }
  int FreeCount();

 private:
  ICreator* creator_ = nullptr;
  // The free list is touched for every datagram: a plain mutex and a
  // vector (taken from the back) in place of the recursive section.
  std::mutex freeLock_;
  std::vector<IRef*> free_;  // GUARDED_BY(freeLock_)
  CEvent event_;
  DWORD lastCreation_ = 0;   // GUARDED_BY(freeLock_)
};

template <typename T>
class CTemplRefPool : public CRefPool, public ICreator {
 public:
  CTemplRefPool() { SetCreator(this); }
  IRef* Create() override { return new T(); }
  T* GetObject() { return static_cast<T*>(Get()); }
};

// The library's pool of one kind of buffer, with a cache per thread in
// front of the shared free list: a thread takes objects from and gives them
// back to its own cache without a lock, and reaches the shared list (under
// its lock) a batch at a time when its cache runs empty or full. Buffers
// made by one thread and released by another (the user's thread queues,
// the worker sends; the receive thread parses, the event thread delivers)
// flow back through the shared list instead of being freed and made again.
// Objects are reset once, when they are released, and not again when taken.
class CCachedRefPool : public CRefPool {
 public:
  static constexpr int kCache = 256;        // objects a thread keeps
  static constexpr int kBatch = 64;         // objects moved to or from the shared list at once
  static constexpr int kSharedLimit = 2048;  // objects the shared list keeps

  CCachedRefPool();
  ~CCachedRefPool() override;
  IRef* Get() override;
  void Put(IRef* object) override;
  int SharedCount();
  // Every cached pool of the process keeps at most `keep` objects on its
  // shared list and frees the rest (the threads' own caches stay as they
  // are): after a burst, what a server no longer needs goes back.
  static void ShrinkAll(int keep);

  // The calling thread's cache of one pool; gives its objects back when the
  // thread ends.
  // It keeps its pool's slot itself: the pool may be gone when it ends.
  struct ThreadCache {
    CCachedRefPool* pool = nullptr;
    int slot = 0;
    int count = 0;
    IRef* items[kCache];
    ~ThreadCache();
  };

 private:
  ThreadCache& Cache();
  // Moves up to n objects from the shared list into the cache; 0 when none.
  int Refill(ThreadCache& cache, int n);
  void Spill(ThreadCache& cache, int n);

  std::mutex sharedLock_;
  std::vector<IRef*> shared_;  // GUARDED_BY(sharedLock_)
  // Which of the thread's cache slots (see Cache) belongs to this pool.
  int slot_;
};

template <typename T>
class CTemplCachedPool : public CCachedRefPool, public ICreator {
 public:
  CTemplCachedPool() { SetCreator(this); }
  IRef* Create() override { return new T(); }
  T* GetObject() { return static_cast<T*>(Get()); }
};
