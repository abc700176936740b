/*
 * Queues reference-counted buffers in a ring of pointers and keeps a byte total and an optional
 * event in step with it under one recursive lock. A push adds a reference and signals; a pop
 * passes that reference to the caller and resets the event once the queue is empty. Write cuts a
 * message into buffers and appends them together, while Read and ReadFront pop buffers, copy from
 * them and put an unfinished one back in front.
 */
#include "transport/kit/fifo.h"
#include "transport/kit/lock.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"

#include <cstring>
#include <vector>

void CFifoArray::Ring::Grow() {
  const size_t capacity = capacity_ == 0 ? kFirst : 2 * capacity_;
  std::unique_ptr<CSmartBuff*[]> slots(new CSmartBuff*[capacity]);
  // Copies in queue order, so the new block starts at index 0: with capacity 8 and head 6, slots
  // 6, 7 and 0 become 0, 1 and 2.
  for (size_t i = 0; i < count_; ++i) slots[i] = slots_[(head_ + i) & (capacity_ - 1)];
  slots_ = std::move(slots);
  capacity_ = capacity;
  head_ = 0;
}

void CFifoArray::Ring::push_back(CSmartBuff* b) {
  if (count_ == capacity_) Grow();
  // The mask replaces a modulo because the capacity is a power of two: head 6 plus count 3 in 8
  // slots gives 9 & 7 = 1.
  slots_[(head_ + count_) & (capacity_ - 1)] = b;
  ++count_;
}

void CFifoArray::Ring::push_front(CSmartBuff* b) {
  if (count_ == capacity_) Grow();
  // Adding capacity_ - 1 steps back by one without going below zero: head 0 of 8 becomes 7.
  head_ = (head_ + capacity_ - 1) & (capacity_ - 1);
  slots_[head_] = b;
  ++count_;
}

void CFifoArray::Ring::pop_front() {
  head_ = (head_ + 1) & (capacity_ - 1);
  if (--count_ == 0) {
    head_ = 0;
    // An emptied block of 128 slots is freed and the next push starts again at 8; one of 64 stays.
    if (capacity_ > kKeep) {
      slots_.reset();
      capacity_ = 0;
    }
  }
}

CFifoArray::CFifoArray(bool locked) { Enable(locked); }

CFifoArray::~CFifoArray() { Clear(); }

int CFifoArray::PushBack(CSmartBuff* buffer) {
  CSubLock lock(*this);
  buffer->AddRef();
  list_.push_back(buffer);
  // The size is added here and read again when the buffer leaves, so it must not change while the
  // buffer is queued or the total drifts.
  total_ += buffer->GetSize();
  Signal();
  return 1;
}

void CFifoArray::PushFront(CSmartBuff* buffer) {
  CSubLock lock(*this);
  buffer->AddRef();
  list_.push_front(buffer);
  total_ += buffer->GetSize();
  Signal();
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
  // Resetting under the lock keeps a push from landing between the emptiness test and the reset,
  // which would lose its signal.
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
  // The total is raised once and before the signal, so a woken reader that calls PeekTotal finds
  // the whole batch counted.
  total_ += bytes;
  Signal();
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
  // Pop takes the same lock again, which works because it is recursive.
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

void CFifoArray::Write(const void* data, int len, int chunk) {
  // The pieces are cut and copied before the lock is taken and appended
  // under it in one step: the message stays whole and in order, and the
  // reader of the queue (a connection's worker, which also keeps its link
  // alive) never waits while a large message is cut.
  const char* p = static_cast<const char*>(data);
  if (chunk <= 0) chunk = len;
  std::vector<CRefPtr<CSmartBuff>> pieces;
  // Rounds up: 2500 bytes in chunks of 1000 need (2500 + 999) / 1000 = 3 pieces.
  if (len > 0) pieces.reserve(static_cast<size_t>((len + chunk - 1) / chunk));
  while (len > 0) {
    int n = len < chunk ? len : chunk;
    CRefPtr<CSmartBuff> buffer(NewSmartBuff());
    buffer->Assign(p, n);
    pieces.push_back(std::move(buffer));
    p += n;
    len -= n;
  }
  // pieces holds the buffers until PushBackMany has added the queue's own references. With no
  // pieces that call returns without a signal.
  std::vector<CSmartBuff*> raw;
  raw.reserve(pieces.size());
  for (const CRefPtr<CSmartBuff>& piece : pieces) raw.push_back(piece.get());
  PushBackMany(raw.data(), static_cast<int>(raw.size()));
}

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
    // With buffers of 100 and 50 bytes and len 120, whole stops at 100 and leaves the second
    // untouched; otherwise 20 more bytes are taken and 30 stay queued.
    if (!whole) {
      int part = len - copied;
      buffer->Consume(dst + copied, part);
      copied += part;
    }
    // Pushing back counts the remaining size again, sets the event that Pop may have reset, and
    // takes a new reference, so the popped one is released next.
    PushFront(buffer);
    buffer->Release();
    break;
  }
  return copied;
}

int CFifoArray::ReadFront(void* out, int len) {
  CSubLock lock(*this);
  CSmartBuff* buffer = Pop();
  // A len of 0 or less must still return the popped buffer to the front, or its data would be
  // lost.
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
