/*
 * Supplies the transport library's threads, optional locks, events, pooled reference-counted
 * objects, byte buffers, locked FIFOs, clock and CRC-32. A buffer starts in NewSmartBuff, which
 * takes it from one of eight shared pools with one reference for the caller; a FIFO adds a
 * reference of its own on push and hands that one over on pop. The last Release resets the buffer
 * and returns it to its pool. Blocks of 2048 bytes and more leave the buffer at that point and go
 * to a small cache of the releasing thread. A queued buffer must keep its size, because the FIFO's
 * byte total is adjusted by the size read at push and again at pop.
 */
#include "transport/runtime_kit.h"

#include <chrono>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// Internal check.
namespace {
std::atomic<long> g_checkFailures{0};
// Null selects the steady clock. Atomic because a test may swap it while other threads are asking
// for the time.
std::atomic<DWORD (*)()> g_testClock{nullptr};
}  // namespace

// Reporting does not stop the caller, so a site must still cope with the bad value itself, as
// CSmartBuff::SetSize does by turning a negative size into 0.
void VrtReportCheck(const char* module, int line, int error) {
  g_checkFailures.fetch_add(1);
  std::fprintf(stderr, "file: .\\%s\r\nline: %d\r\nerror: %d\r\n", module, line, error);
}

long VrtCheckFailures() { return g_checkFailures.load(); }

// ---------------------------------------------------------------------------
// Clock.
CFrameTimer::CFrameTimer()
    : creation_(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count()) {}

CFrameTimer& CFrameTimer::Instance() {
  static CFrameTimer instance;
  return instance;
}

DWORD CFrameTimer::Now() const {
  // Loaded once into a local, so a concurrent return to the system clock cannot put a null between
  // the test and the call.
  if (auto clock = g_testClock.load()) return clock();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // Keeps the low 32 bits, which wrap after about 49.7 days. Intervals survive the wrap when taken
  // by subtraction: now 5 and then 0xFFFFFFFB give 10.
  return static_cast<DWORD>(ms);
}

void CFrameTimer::SetClockForTest(DWORD (*clock)()) { g_testClock.store(clock); }

// ---------------------------------------------------------------------------
// Threads.
void IThreadCall::CallEntry(int entry) {
  switch (entry) {
    case 0: ThreadEntry0(); break;
    case 1: ThreadEntry1(); break;
    case 2: ThreadEntry2(); break;
    case 3: ThreadEntry3(); break;
    case 4: ThreadEntry4(); break;
    case 5: ThreadEntry5(); break;
    case 6: ThreadEntry6(); break;
    case 7: ThreadEntry7(); break;
    case 8: ThreadEntry8(); break;
    case 9: ThreadEntry9(); break;
    case 10: ThreadEntry10(); break;
    case 11: ThreadEntry11(); break;
    case 12: ThreadEntry12(); break;
    case 13: ThreadEntry13(); break;
    case 14: ThreadEntry14(); break;
    case 15: ThreadEntry15(); break;
    case 16: ThreadEntry16(); break;
    case 17: ThreadEntry17(); break;
    case 18: ThreadEntry18(); break;
    case 19: ThreadEntry19(); break;
    default: break;
  }
}

// A subclass that overrides Run has to wait in its own destructor, as CCustCallThread does: once
// this base destructor runs, the subclass part is gone and a virtual call to Run would reach the
// empty base version.
CThread::~CThread() {
  Wait();
  // Destroyed on its own thread (an owner freed from its own callback): the
  // thread ends by itself right after; it cannot join itself.
  if (thread_.joinable()) thread_.detach();
}

void CThread::Start() {
  // A thread whose Run has returned stays joinable until it is joined, so a second Start does
  // nothing until Wait has been called.
  if (thread_.joinable()) return;
  // The new thread passes the start lock only once thread_ is assigned, so
  // that it may look at its own thread object (a Wait or a destruction on
  // its own thread).
  std::lock_guard<std::mutex> lock(startMutex_);
  thread_ = std::thread([this] {
    { std::lock_guard<std::mutex> started(startMutex_); }
    Run();
  });
}

void CThread::Wait() {
  // Joining itself would throw, so on its own thread Wait returns at once, with the thread still
  // running.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// ---------------------------------------------------------------------------
// Locks and counters.
void CLockBase::Enable(bool flag) {
  // The mutex is recursive because locked methods call one another, as CFifoArray::Clear calls
  // Pop. Switch the lock on or off only while nobody holds it: Enter and Leave both look at the
  // flag, and a change between them would leave them unpaired.
  if (flag && !section_) section_ = std::make_unique<std::recursive_mutex>();
  if (!flag) section_.reset();
  enabled_ = flag;
}

void CLockBase::Enter() {
  if (enabled_) section_->lock();
}

void CLockBase::Leave() {
  if (enabled_) section_->unlock();
}

LONG CSafeLong::Increment() {
  CSubLock lock(*this);
  return ++value_;
}

LONG CSafeLong::Decrement() {
  CSubLock lock(*this);
  return --value_;
}

LONG CSafeLong::Get() {
  CSubLock lock(*this);
  return value_;
}

void CSafeLong::Clear() {
  CSubLock lock(*this);
  value_ = 0;
}

// Lets one caller claim a flag: of several threads arriving at 0, one gets 1 back. A value of 3
// stays 3 and gives 0.
int CSafeLong::TestAndSet() {
  CSubLock lock(*this);
  if (value_ != 0) return 0;
  value_ = 1;
  return 1;
}

void CEvent::Set() {
  if (signalled_.load(std::memory_order_acquire)) return;
  // Changing the flag under the mutex keeps a waiter from missing the wake-up between testing the
  // flag and going to sleep.
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_.store(true, std::memory_order_release);
  cond_.notify_all();
}

void CEvent::Reset() {
  if (!signalled_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_.store(false, std::memory_order_release);
}

int CEvent::Wait(DWORD ms) {
  if (signalled_.load(std::memory_order_acquire)) return 1;
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate absorbs spurious wake-ups. Success leaves the event set, so later waits pass too
  // until Reset; a wait of 0 ms is a poll.
  return cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_.load(); }) ? 1 : 0;
}

bool CEvent::IsSet() { return signalled_.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------
// Reference counting.
LONG CRef::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

LONG CRef::Release() {
  // The release half publishes this thread's writes to the object, and the acquire half lets
  // whoever drops the last reference see them before reset or deletion.
  LONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n > 0) return n;
  if (n < 0) {
    // Released once too often: already back in its pool (or gone).
    VRT_CHECK(false, "Ref");
    count_.store(0, std::memory_order_relaxed);
    return 0;
  }
  // A pool takes precedence over deleteOnZero_. With neither, the object is left alive at count 0
  // for its owner.
  if (pool_ != nullptr) {
    // Reset must come before Put: once in the free list, the object may be taken by another
    // thread, so nothing here touches it afterwards.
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

// Put accepts an object while the list holds 50 or fewer, so it can reach 51 entries. Reserving
// that many keeps push_back from reallocating under the lock.
CRefPool::CRefPool() { free_.reserve(kLimit + 1); }

// Frees just the objects lying in the list. Those still in use keep a pointer to this pool and
// return through it, so the pool has to outlive them.
CRefPool::~CRefPool() {
  for (IRef* object : free_) object->Destroy();
}

IRef* CRefPool::Get() {
  IRef* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(freeLock_);
    if (!free_.empty()) {
      // The most recently returned object goes out first, as its memory is the likeliest to be in
      // the processor cache.
      object = free_.back();
      free_.pop_back();
    } else if (creator_ != nullptr) {
      object = creator_->Create();
      if (object != nullptr) static_cast<CRef*>(object)->SetPool(this);
      lastCreation_ = VrtNow();
    }
  }
  if (object == nullptr) return nullptr;
  // The object has left the list and belongs to this thread, so no lock is needed. Reset followed
  // by AddRef makes the count exactly 1, the caller's reference.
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
  // Threads start at successive turns and then step by one: with eight pools, a thread starting at
  // 3 visits 3, 4, 5, 6, 7, 0, 1, 2.
  thread_local unsigned turn = next.fetch_add(1, std::memory_order_relaxed);
  return turn++;
}

// ---------------------------------------------------------------------------
// Byte buffer.
namespace {

// Large blocks (2048 bytes and more) leave the pooled buffers when these go
// back to their pools; a thread that handles large messages would otherwise
// allocate and free one such block per message and the allocator would hand
// the memory back to the system and fault it in again every time. Each
// thread keeps the last few freed large blocks for its next large buffer.
class LargeBlockCache {
 public:
  static constexpr int kSlots = 4;
  // Together with the four slots this bounds what an idle thread can hold to 4 x 262144 bytes, or
  // 1 MiB.
  static constexpr int kMaxBlock = 256 << 10;

  ~LargeBlockCache() {
    // Buffers freed later on this thread (its last static destructors)
    // free their blocks directly.
    alive_ = false;
    for (Block& b : slots_) delete[] b.data;
  }
  // A block of at least `needed` bytes (its size in *capacity), or none.
  char* Take(int needed, int* capacity) {
    if (!alive_) return nullptr;
    int best = -1;
    for (int i = 0; i < kSlots; ++i) {
      // Best fit: with blocks of 3000, 9000 and 5000 bytes, a request for 4000 takes the 5000 one
      // and leaves the largest for a larger request.
      if (slots_[i].data != nullptr && slots_[i].capacity >= needed &&
          (best < 0 || slots_[i].capacity < slots_[best].capacity))
        best = i;
    }
    if (best < 0) return nullptr;
    char* data = slots_[best].data;
    *capacity = slots_[best].capacity;
    slots_[best] = Block();
    return data;
  }
  // Keeps the block, or frees it (or a smaller one kept before).
  void Give(char* data, int capacity) {
    if (!alive_ || capacity > kMaxBlock) {
      delete[] data;
      return;
    }
    int smallest = 0;
    for (int i = 0; i < kSlots; ++i) {
      if (slots_[i].data == nullptr) {
        slots_[i] = Block{data, capacity};
        return;
      }
      if (slots_[i].capacity < slots_[smallest].capacity) smallest = i;
    }
    // With the slots full, the larger blocks win: if 3000, 4000, 5000 and 6000 are held, a block
    // of 4500 replaces the 3000 one, while one of 2500 is freed itself.
    if (slots_[smallest].capacity >= capacity) {
      delete[] data;
      return;
    }
    delete[] slots_[smallest].data;
    slots_[smallest] = Block{data, capacity};
  }

 private:
  struct Block {
    char* data = nullptr;
    int capacity = 0;
  };
  Block slots_[kSlots];
  bool alive_ = true;
};

// Being per thread, the cache needs no lock. A block joins the cache of the thread that releases
// it, whichever thread allocated it.
LargeBlockCache& LargeBlocks() {
  thread_local LargeBlockCache cache;
  return cache;
}

}  // namespace

// Leaves capacity_ at its old value, so the caller must set it next, as SetSize and Free do.
void CSmartBuff::ReleaseBlock() {
  if (!data_) return;
  if (capacity_ >= kDropCapacity)
    LargeBlocks().Give(data_.release(), capacity_);
  else
    data_.reset();
}

char* CSmartBuff::SetSize(int n) {
  VRT_CHECK(n >= 0, "SmartBuff");
  if (n < 0) n = 0;
  // Sizes up to 1499 share the minimum block of 1628 bytes; 1500 needs 1629. From 1919 on, the
  // need reaches 2048 and the thread's block cache is tried first.
  int needed = n + kSlack > kMinCapacity ? n + kSlack : kMinCapacity;
  if (capacity_ < needed) {
    int capacity = needed;
    char* reused = needed >= kDropCapacity ? LargeBlocks().Take(needed, &capacity) : nullptr;
    std::unique_ptr<char[]> block(reused != nullptr ? reused : new char[needed]);
    // Copy before ReleaseBlock, which may free the old block. Bytes beyond the old size are not
    // cleared and hold whatever the block contained.
    if (data_ && size_ > 0) std::memcpy(block.get(), data_.get(), size_ < n ? size_ : n);
    ReleaseBlock();
    data_ = std::move(block);
    capacity_ = capacity;
  }
  size_ = n;
  // Puts a zero in the block's last byte, not after byte n. The block is at least 129 bytes longer
  // than n, so the data is not touched.
  data_[capacity_ - 1] = 0;
  return data_.get();
}

// The source must not lie inside this buffer, since SetSize may release the block it points into.
void CSmartBuff::Assign(const void* p, int n) {
  SetSize(n);
  if (n > 0) std::memcpy(data_.get(), p, n);
}

void CSmartBuff::Zero() {
  if (data_) std::memset(data_.get(), 0, capacity_);
}

int CSmartBuff::Consume(void* out, int n) {
  // All or nothing: asking for 5 bytes of 4 copies none and leaves the buffer as it was.
  if (n < 0 || size_ < n) return 0;
  if (n > 0) {
    std::memcpy(out, data_.get(), n);
    std::memmove(data_.get(), data_.get() + n, size_ - n);
  }
  size_ -= n;
  return 1;
}

void CSmartBuff::Free() {
  ReleaseBlock();
  size_ = 0;
  capacity_ = 0;
}

void CSmartBuff::Reset() {
  CRef::Reset();
  size_ = 0;
  // Ordinary blocks stay with the pooled buffer for its next use; large ones are given up so that
  // idle buffers in the pools do not pin them.
  if (capacity_ >= kDropCapacity) Free();
}

CSmartBuff* NewSmartBuff() {
  static CSmartBuffPool pools[8];
  return pools[VrtThreadPoolIndex() % 8].GetObject();
}

// ---------------------------------------------------------------------------
// FIFO of buffers.
CFifoArray::CFifoArray(bool locked) { Enable(locked); }

CFifoArray::~CFifoArray() { Clear(); }

// The queue adds its own reference, so the caller still owns, and must release, the one it came
// with.
int CFifoArray::PushBack(CSmartBuff* buffer) {
  CSubLock lock(*this);
  buffer->AddRef();
  list_.push_back(buffer);
  total_ += buffer->GetSize();
  if (signal_ != nullptr) signal_->Set();
  return 1;
}

void CFifoArray::PushFront(CSmartBuff* buffer) {
  CSubLock lock(*this);
  buffer->AddRef();
  list_.push_front(buffer);
  total_ += buffer->GetSize();
  if (signal_ != nullptr) signal_->Set();
}

CSmartBuff* CFifoArray::Pop() {
  CSubLock lock(*this);
  if (list_.empty()) {
    if (signal_ != nullptr) signal_->Reset();
    return nullptr;
  }
  CSmartBuff* buffer = list_.front();
  list_.pop_front();
  total_ -= buffer->GetSize();
  // The signal follows the queue's state: set by a push, cleared by the pop that empties it. Doing
  // both under the queue's lock keeps a clear from overtaking a newer push.
  if (list_.empty() && signal_ != nullptr) signal_->Reset();
  return buffer;
}

void CFifoArray::PushBackMany(CSmartBuff* const* buffers, int n) {
  if (n <= 0) return;
  CSubLock lock(*this);
  int bytes = 0;
  for (int i = 0; i < n; ++i) {
    buffers[i]->AddRef();
    list_.push_back(buffers[i]);
    bytes += buffers[i]->GetSize();
  }
  // The total is updated once for the batch, sparing an atomic operation per buffer; PopMany does
  // likewise.
  total_ += bytes;
  if (signal_ != nullptr) signal_->Set();
}

int CFifoArray::PopMany(CSmartBuff** out, int max) {
  CSubLock lock(*this);
  int n = 0;
  int bytes = 0;
  while (n < max && !list_.empty()) {
    out[n] = list_.front();
    list_.pop_front();
    bytes += out[n]->GetSize();
    ++n;
  }
  total_ -= bytes;
  if (list_.empty() && signal_ != nullptr) signal_->Reset();
  return n;
}

void CFifoArray::Clear() {
  CSubLock lock(*this);
  while (CSmartBuff* buffer = Pop()) buffer->Release();
}

int CFifoArray::GetTotal() {
  CSubLock lock(*this);
  return total_;
}

int CFifoArray::GetCount() {
  CSubLock lock(*this);
  return static_cast<int>(list_.size());
}

// Splits the data into buffers of at most chunk bytes: 2500 bytes at 1000 become 1000, 1000 and
// 500. A chunk of 0 or less makes a single buffer. The lock is held throughout, so pushes from
// other threads cannot land between the pieces.
void CFifoArray::Write(const void* data, int len, int chunk) {
  CSubLock lock(*this);
  const char* p = static_cast<const char*>(data);
  if (chunk <= 0) chunk = len;
  while (len > 0) {
    int n = len < chunk ? len : chunk;
    CRefPtr<CSmartBuff> buffer(NewSmartBuff());
    buffer->Assign(p, n);
    PushBack(buffer.get());
    p += n;
    len -= n;
  }
  if (signal_ != nullptr) signal_->Set();
}

// Reads across buffers. With 4 and 10 bytes queued and len 6, whole returns 4 and leaves the
// second buffer intact; otherwise 6 are returned and 8 stay in front.
int CFifoArray::Read(void* out, int len, bool whole) {
  CSubLock lock(*this);
  char* dst = static_cast<char*>(out);
  int copied = 0;
  while (copied < len) {
    CSmartBuff* buffer = Pop();
    if (buffer == nullptr) break;
    int size = buffer->GetSize();
    if (size <= len - copied) {
      std::memcpy(dst + copied, buffer->GetData(), size);
      copied += size;
      buffer->Release();
      continue;
    }
    if (!whole) {
      int part = len - copied;
      buffer->Consume(dst + copied, part);
      copied += part;
    }
    // Shortening the buffer while it is out of the queue keeps the total right: Pop took off the
    // old size and PushFront adds the new one. PushFront also takes a new reference, so the popped
    // one is released.
    PushFront(buffer);
    buffer->Release();
    break;
  }
  return copied;
}

// Reads from one buffer per call, so separate buffers are not merged: 4 and 10 bytes read with len
// 6 come out as 4, 6 and 4.
int CFifoArray::ReadFront(void* out, int len) {
  CSubLock lock(*this);
  CSmartBuff* buffer = Pop();
  if (buffer == nullptr || len <= 0) {
    if (buffer != nullptr) {
      PushFront(buffer);
      buffer->Release();
    }
    return 0;
  }
  int size = buffer->GetSize();
  if (size <= len) {
    std::memcpy(out, buffer->GetData(), size);
    buffer->Release();
    return size;
  }
  buffer->Consume(out, len);
  PushFront(buffer);
  buffer->Release();
  return len;
}

// ---------------------------------------------------------------------------
// CRC-32.
CRC32::CRC32() {
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    // Eight shift steps, one per bit of the index. Index 0x80 shifts down to 1 in seven steps and
    // the eighth yields 0xEDB88320.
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
  // Pairs the reflected table with a left-shifting update, so results differ from the usual
  // CRC-32, which gives 0x352441C2 for "abc". Starting from 0, leading zero bytes leave the value
  // at 0 and do not affect the result; empty input gives 0.
  for (int i = 0; i < len; ++i) value = (value << 8) ^ table_[(p[i] ^ (value >> 24)) & 0xFF];
  return value;
}
