/*
 * Provides a recursive lock that does nothing while disabled, and a counter whose every operation
 * runs under it.
 */
#include "transport/kit/lock.h"

// No thread may be inside the lock during this call: disabling destroys the mutex, and the switch
// itself is not guarded.
void CLockBase::Enable(bool flag) {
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

int CSafeLong::TestAndSet() {
  CSubLock lock(*this);
  // Test and store share one lock, so of several threads that find 0 only one gets 1.
  if (value_ != 0) return 0;
  value_ = 1;
  return 1;
}
