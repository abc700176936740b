// The client's lock type: a guard keeps other threads out for its scope,
// and the standard guards and condition waits take the lock as well.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/session/section_lock.h"

namespace {

// Whether another thread can take the lock at this moment.
bool FreeForOthers(SectionLock& lock) {
  bool taken = false;
  std::thread other([&] {
    taken = lock.try_lock();
    if (taken) lock.Unlock();
  });
  other.join();
  return taken;
}

TEST(SectionLockTest, AGuardKeepsOtherThreadsOutForItsScope) {
  SectionLock lock;
  {
    SectionGuard hold(lock);
    EXPECT_FALSE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));
  {
    std::lock_guard<SectionLock> hold(lock);
    EXPECT_FALSE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));
}

// What the chat log's writer relies on when it waits for rows through
// std::unique_lock: the wait lets the thread that hands rows over take the
// lock, and once it returns the waiter holds the lock again, so what it
// reads next (the rows handed over) no other thread changes under it.
TEST(SectionLockTest, AConditionWaitLetsOthersInAndReturnsWithTheLockHeld) {
  SectionLock lock;
  std::condition_variable_any ready;
  bool handed = false;  // GUARDED_BY(lock)
  std::unique_lock<SectionLock> hold(lock);
  std::thread setter([&] {
    SectionGuard setting(lock);  // only while the waiter waits
    handed = true;
    ready.notify_one();
  });
  ready.wait(hold, [&] { return handed; });
  EXPECT_FALSE(FreeForOthers(lock)) << "the wait returned without the lock";
  hold.unlock();
  EXPECT_TRUE(FreeForOthers(lock));
  setter.join();
}

}  // namespace
