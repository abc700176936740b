// The kit's lock: a critical section that can run disabled for objects one
// thread owns (CLockBase), its scoped holder (CSubLock) and the locked
// counter (CSafeLong).
//
// How the transport locks: a std::mutex (a std::recursive_mutex where a
// step calls back into its owner, or into itself, under it) held by
// std::lock_guard, declared just above the fields it guards, and beside each
// of them a GUARDED_BY(lock) comment; a field that one thread owns says so
// instead. CLockBase is the base of the kit's locked containers and counter
// (CFifoArray, CSafeLong, CRefPool), which can run unlocked for data one
// thread owns; nothing outside the kit takes it.
#pragma once

#include <memory>
#include <mutex>

#include "platform/types.h"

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
  LONG value_ = 0;  // GUARDED_BY(the CLockBase part)
};
