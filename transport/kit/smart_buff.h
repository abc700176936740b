// The pooled byte buffer (CSmartBuff).
#pragma once

#include <memory>

#include "transport/kit/ref.h"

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
// A pooled byte buffer from the library's pool of byte buffers.
CSmartBuff* NewSmartBuff();
