// Locked FIFO of buffers; each held buffer keeps a reference.
#pragma once

#include <atomic>
#include <memory>

#include "transport/kit/event.h"
#include "transport/kit/lock.h"
#include "transport/kit/smart_buff.h"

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
  // Pushes signal with CEvent::SetSoon (a consumer that wakes once per round
  // of its producer's work), not at once.
  void SetSignalSoon(bool soon) { signalSoon_ = soon; }

 private:
  // A ring of buffer pointers that takes no memory while it has never held
  // anything, grows by doubling and gives a large block back once emptied:
  // a connection has a score of FIFOs, most of them idle.
  class Ring {
   public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    CSmartBuff* front() const { return slots_[head_]; }
    void push_back(CSmartBuff* b);
    void push_front(CSmartBuff* b);
    void pop_front();

   private:
    static constexpr size_t kFirst = 8;
    static constexpr size_t kKeep = 64;  // a block up to this size is kept when emptied
    void Grow();
    std::unique_ptr<CSmartBuff*[]> slots_;
    size_t capacity_ = 0;  // a power of two
    size_t head_ = 0;
    size_t count_ = 0;
  };

  Ring list_;  // GUARDED_BY(the CLockBase part)
  // GUARDED_BY(the CLockBase part) for writes; atomic so PeekTotal() can
  // read it without.
  std::atomic<int> total_{0};
  void Signal() {
    if (signal_ == nullptr) return;
    if (signalSoon_)
      signal_->SetSoon();
    else
      signal_->Set();
  }

  CEvent* signal_ = nullptr;
  bool signalSoon_ = false;
};
