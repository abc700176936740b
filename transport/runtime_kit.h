// Runtime kit of the transport library: threads that run a numbered entry of
// their owner, locks, counters, events, reference counting with object pools,
// the byte buffer, locked FIFOs of buffers, a bounded queue, the millisecond
// clock, a keyed map, the CRC-32 and the library's internal check.
// Nothing here knows about the protocol.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"

// ---------------------------------------------------------------------------
// Internal check. A site tests a condition that must hold; when it fails the
// site reports "file: .\<module>\r\nline: <n>\r\nerror: 0\r\n" and the program
// continues. Without a desktop the report goes to standard error.
void VrtReportCheck(const char* module, int line, int error);
// Number of failed checks since the process started (tests read it).
long VrtCheckFailures();

#define VRT_CHECK(cond, module)                 \
  do {                                          \
    if (!(cond)) VrtReportCheck(module, __LINE__, 0); \
  } while (0)

// ---------------------------------------------------------------------------
// Millisecond clock (32 bits, wrapping; intervals by subtraction).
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

// Signed distance a - b of two 32-bit clock values.
inline int VrtElapsed(DWORD now, DWORD then) {
  return static_cast<int>(now - then);
}

// ---------------------------------------------------------------------------
// Threads: IThreadCall has twenty numbered entries; CCustCallThread runs one.
class IThreadCall {
 public:
  virtual void ThreadEntry0() {}
  virtual void ThreadEntry1() {}
  virtual void ThreadEntry2() {}
  virtual void ThreadEntry3() {}
  virtual void ThreadEntry4() {}
  virtual void ThreadEntry5() {}
  virtual void ThreadEntry6() {}
  virtual void ThreadEntry7() {}
  virtual void ThreadEntry8() {}
  virtual void ThreadEntry9() {}
  virtual void ThreadEntry10() {}
  virtual void ThreadEntry11() {}
  virtual void ThreadEntry12() {}
  virtual void ThreadEntry13() {}
  virtual void ThreadEntry14() {}
  virtual void ThreadEntry15() {}
  virtual void ThreadEntry16() {}
  virtual void ThreadEntry17() {}
  virtual void ThreadEntry18() {}
  virtual void ThreadEntry19() {}

  // Calls entry `entry` (0 to 19); any other number does nothing.
  void CallEntry(int entry);

 protected:
  ~IThreadCall() = default;
};

class CThread {
 public:
  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();
  virtual void Run() {}
  // Starts a thread whose body calls Run, when none is running.
  void Start();
  // Blocks until the thread has ended.
  void Wait();
  bool IsRunning() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::mutex startMutex_;
};

template <typename T>
class CCustCallThread : public CThread {
 public:
  ~CCustCallThread() override { Wait(); }
  // Waits for a previous run first; nothing when target is none.
  void Start(T* target, int entry) {
    if (target == nullptr) return;
    Wait();
    target_ = target;
    entry_ = entry;
    CThread::Start();
  }
  void Run() override {
    if (target_ != nullptr) static_cast<IThreadCall*>(target_)->CallEntry(entry_);
  }

 private:
  T* target_ = nullptr;
  int entry_ = 0;
};

// ---------------------------------------------------------------------------
// Locks and counters.
class CLockBase {
 public:
  CLockBase() = default;
  CLockBase(const CLockBase&) = delete;
  CLockBase& operator=(const CLockBase&) = delete;
  virtual ~CLockBase() = default;
  // Creates the critical section on first enabling, deletes it on disabling.
  void Enable(bool flag);
  void Enter();
  void Leave();
  bool IsEnabled() const { return enabled_; }

 private:
  bool enabled_ = false;
  std::unique_ptr<std::recursive_mutex> section_;
};

class CSubLock {
 public:
  explicit CSubLock(CLockBase& lock) : lock_(lock) { lock_.Enter(); }
  ~CSubLock() { lock_.Leave(); }
  CSubLock(const CSubLock&) = delete;
  CSubLock& operator=(const CSubLock&) = delete;

 private:
  CLockBase& lock_;
};

class CSafeLong : public CLockBase {
 public:
  CSafeLong() { Enable(true); }
  LONG Increment();
  LONG Decrement();
  LONG Get();
  void Clear();
  // 1 when the value was 0 (it becomes 1), else 0.
  int TestAndSet();

 private:
  LONG value_ = 0;
};

// Manual-reset event.
class CEvent {
 public:
  void Set();
  void Reset();
  // 1 when signalled within ms.
  int Wait(DWORD ms);
  bool IsSet();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  // Changed only under mutex_; read without it to skip a Set of a set event
  // and a Reset of a clear one, which change nothing.
  std::atomic<bool> signalled_{false};
};

// ---------------------------------------------------------------------------
// Reference counting and pools.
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
  std::vector<IRef*> free_;
  CEvent event_;
  DWORD lastCreation_ = 0;
};

// Turn of the calling thread over the library's pools of one kind: each
// thread walks them in its own order, so threads rarely meet on a pool's
// lock and share no counter.
unsigned VrtThreadPoolIndex();

template <typename T>
class CTemplRefPool : public CRefPool, public ICreator {
 public:
  CTemplRefPool() { SetCreator(this); }
  IRef* Create() override { return new T(); }
  T* GetObject() { return static_cast<T*>(Get()); }
};

// ---------------------------------------------------------------------------
// Byte buffer.
class CSmartBuff : public CRef {
 public:
  static constexpr int kMinCapacity = 1628;
  static constexpr int kSlack = 129;
  static constexpr int kDropCapacity = 2048;

  // Resizes to n bytes; the block grows to max(n + 129, 1628) bytes when it
  // is too small and keeps its contents.
  char* SetSize(int n);
  void Assign(const void* p, int n);
  void Zero();
  // Copies the first n bytes out and removes them; 0 when fewer are held.
  int Consume(void* out, int n);
  void Free();
  int GetCapacity() const { return capacity_; }
  int GetSize() const { return size_; }
  char* GetData() { return data_.get(); }
  const char* GetData() const { return data_.get(); }
  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(data_.get()); }
  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(data_.get());
  }
  void Reset() override;

 private:
  // Frees the block (a large one goes to the calling thread's block cache).
  void ReleaseBlock();

  std::unique_ptr<char[]> data_;
  int size_ = 0;
  int capacity_ = 0;
};

using CSmartBuffPool = CTemplRefPool<CSmartBuff>;
// A pooled byte buffer from the library's shared pools.
CSmartBuff* NewSmartBuff();

// ---------------------------------------------------------------------------
// Locked FIFO of buffers; each held buffer keeps a reference.
class CFifoArray : public CLockBase {
 public:
  explicit CFifoArray(bool locked = true);
  ~CFifoArray() override;
  int PushBack(CSmartBuff* buffer);
  void PushFront(CSmartBuff* buffer);
  // The first buffer with its reference (the caller releases it), or none.
  CSmartBuff* Pop();
  // Appends n buffers under one lock (one signal).
  void PushBackMany(CSmartBuff* const* buffers, int n);
  // Takes up to max buffers from the front, each with its reference; returns
  // how many.
  int PopMany(CSmartBuff** out, int max);
  void Clear();
  int GetTotal();
  // The byte count without taking the lock: a value GetTotal() could have
  // returned a moment ago. For the sender's hot path, which only needs to
  // know whether there is anything to take before taking it under the lock.
  int PeekTotal() const { return total_.load(std::memory_order_acquire); }
  int GetCount();
  void Write(const void* data, int len, int chunk);
  int Read(void* out, int len, bool whole);
  // Copies the first buffer when it fits in len bytes, else its first len
  // bytes (the rest stays in front); returns the bytes copied.
  int ReadFront(void* out, int len);
  void SetSignal(CEvent* event) { signal_ = event; }

 private:
  std::deque<CSmartBuff*> list_;
  // Written only under the lock; atomic so PeekTotal() can read it without.
  std::atomic<int> total_{0};
  CEvent* signal_ = nullptr;
};

// ---------------------------------------------------------------------------
// Bounded queue of ints for resets handed to the worker: holds at most 99.
// A small locked ring with the capacity of the lock-free original.
template <typename V, int N>
class ArrayLockFreeQueue {
 public:
  int Push(V v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((write_ + 1) % N == read_) return 0;
    slots_[write_] = v;
    write_ = (write_ + 1) % N;
    count_.fetch_add(1);
    return 1;
  }
  int Pop(V* v) {
    // Fast path for the common empty case: count_ rises only after the slot
    // is written (under the lock), so seeing 0 here is the same answer the
    // locked check would give an instant earlier.
    if (count_.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_ == write_) return 0;
    *v = slots_[read_];
    read_ = (read_ + 1) % N;
    count_.fetch_sub(1);
    return 1;
  }
  int Count() const { return count_.load(); }

 private:
  std::mutex mutex_;
  V slots_[N] = {};
  int write_ = 0;
  int read_ = 0;
  std::atomic<int> count_{0};
};

// ---------------------------------------------------------------------------
// Ordered map keyed by 64-bit values.
class CDwordKey {
 public:
  void Insert(ULONGLONG key, void* value) { map_[key] = value; }
  void* Find(ULONGLONG key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  int Erase(ULONGLONG key) { return static_cast<int>(map_.erase(key)); }
  size_t Size() const { return map_.size(); }
  std::map<ULONGLONG, void*>& Map() { return map_; }

 private:
  std::map<ULONGLONG, void*> map_;
};

// ---------------------------------------------------------------------------
// CRC-32 of the library: the reflected table with the unreflected update and
// no final XOR ("abc" gives 0xB37F2436).
class CRC32 {
 public:
  static CRC32& Instance();
  DWORD Compute(const void* data, int len) const;
  DWORD TableEntry(int i) const { return table_[i]; }

 private:
  CRC32();
  DWORD table_[256];
};
