// The client's lock type: a guard keeps other threads out for its scope,
// and the standard guards and condition waits take the lock as well.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/session/section_lock.h"

namespace {

TEST(SectionLockTest, AGuardKeepsOtherThreadsOutForItsScope) {
  SectionLock lock;
  auto triedElsewhere = [&lock] {
    bool taken = false;
    std::thread other([&] {
      taken = lock.try_lock();
      if (taken) lock.Unlock();
    });
    other.join();
    return taken;
  };
  {
    SectionGuard hold(lock);
    EXPECT_FALSE(triedElsewhere());
  }
  EXPECT_TRUE(triedElsewhere());
  {
    std::lock_guard<SectionLock> hold(lock);
    EXPECT_FALSE(triedElsewhere());
  }
  EXPECT_TRUE(triedElsewhere());
}

// A condition waits on the lock through std::unique_lock, as the chat log's
// writer waits for rows.
TEST(SectionLockTest, AConditionWaitsOnIt) {
  SectionLock lock;
  std::condition_variable_any ready;
  bool set = false;  // GUARDED_BY(lock)
  std::thread setter([&] {
    SectionGuard hold(lock);
    set = true;
    ready.notify_one();
  });
  {
    std::unique_lock<SectionLock> hold(lock);
    ready.wait(hold, [&] { return set; });
    EXPECT_TRUE(set);
  }
  setter.join();
}

}  // namespace
