// The client's two small lock types: SectionLock, a critical section that
// lives exactly as long as its object (recursive, as every critical section
// is), and SectionGuard, which holds one for a scope. The server link guards
// its connect and close with them, the main window its reconnect state and
// the login session its own state.
#pragma once

#include "platform/kernel/kernel.h"

class SectionLock {
 public:
  SectionLock() { InitializeCriticalSection(&section_); }
  ~SectionLock() { DeleteCriticalSection(&section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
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
