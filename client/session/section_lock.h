// The client's lock type and its scoped guard.
//
// SectionLock is a plain (not recursive) mutex that lives exactly as long as
// its object, with Lock and Unlock; it also has the lower-case lock, unlock
// and try_lock, so std::unique_lock takes it where a condition waits on it.
// SectionGuard holds one for a scope. The server link guards its connect
// and close with them, the main window its reconnect state, the login
// session its own state, and each object or list shared between threads the
// fields its declaration names as GUARDED_BY it.
#pragma once

#include <mutex>

class SectionLock {
 public:
  SectionLock() = default;
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  // The standard names, for std::unique_lock and std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class SectionGuard {
 public:
  explicit SectionGuard(SectionLock& lock) : lock_(lock) { lock_.Lock(); }
  ~SectionGuard() { lock_.Unlock(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  SectionLock& lock_;
};
