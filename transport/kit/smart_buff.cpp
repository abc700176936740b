#include "transport/kit/smart_buff.h"

#include <cstring>

#include "transport/kit/check.h"
#include "transport/kit/ref.h"

namespace {

// Large blocks (2048 bytes and more) leave the pooled buffers when these go
// back to their pools; a thread that handles large messages would otherwise
// allocate and free one such block per message and the allocator would hand
// the memory back to the system and fault it in again every time. Each
// thread keeps the last few freed large blocks for its next large buffer.
class LargeBlockCache {
 public:
  static constexpr int kSlots = 4;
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

LargeBlockCache& LargeBlocks() {
  thread_local LargeBlockCache cache;
  return cache;
}

}  // namespace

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
  int needed = n + kSlack > kMinCapacity ? n + kSlack : kMinCapacity;
  if (capacity_ < needed) {
    int capacity = needed;
    char* reused = needed >= kDropCapacity ? LargeBlocks().Take(needed, &capacity) : nullptr;
    std::unique_ptr<char[]> block(reused != nullptr ? reused : new char[needed]);
    if (data_ && size_ > 0) std::memcpy(block.get(), data_.get(), size_ < n ? size_ : n);
    ReleaseBlock();
    data_ = std::move(block);
    capacity_ = capacity;
  }
  size_ = n;
  data_[capacity_ - 1] = 0;
  return data_.get();
}

void CSmartBuff::Assign(const void* p, int n) {
  SetSize(n);
  if (n > 0) std::memcpy(data_.get(), p, n);
}

void CSmartBuff::Zero() {
  if (data_) std::memset(data_.get(), 0, capacity_);
}

int CSmartBuff::Consume(void* out, int n) {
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
  if (capacity_ >= kDropCapacity) Free();
}

CSmartBuff* NewSmartBuff() {
  static CTemplCachedPool<CSmartBuff> pool;
  return pool.GetObject();
}
