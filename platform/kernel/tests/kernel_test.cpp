/*
 * Exercises events, threads, waits, locks, atomic counters, the clock and the settings lookup with
 * real threads and real delays. Worker functions receive a WaitJob on the test's stack, wait for
 * its event, write a result through its pointer and then signal back, which tells the test that
 * the result can be read. Checks that something does not happen use short time-outs, while checks
 * that it does allow up to 10 seconds, so a slow machine does not fail them. The clock offset and
 * the environment belong to the whole process, so the tests that change them restore them at the
 * end.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/settings.h"

namespace {

// Closes the handles at scope end.
struct Handles {
  std::vector<HANDLE> h;
  // Runs on early exits from a failed ASSERT too. Closing a thread's handle does not stop the
  // thread.
  ~Handles() {
    for (HANDLE x : h) CloseHandle(x);
  }
  HANDLE Add(HANDLE x) {
    h.push_back(x);
    return x;
  }
};

// One job may be shared by several threads. It holds raw pointers and handles, so it must outlive
// the workers. WaitThenCount uses count as a counter, ReportId as the place for a thread id.
struct WaitJob {
  HANDLE event;
  HANDLE woke;
  volatile LONG* count;
};

DWORD WINAPI WaitThenCount(LPVOID arg) {
  auto* job = static_cast<WaitJob*>(arg);
  if (WaitForSingleObject(job->event, INFINITE) != WAIT_OBJECT_0) return 1;
  // Counts before signalling woke, so a test that has seen woke also sees the new count.
  InterlockedIncrement(job->count);
  SetEvent(job->woke);
  // A value other than 0 and the failure code 1, so the exit code check proves that this return
  // was reached.
  return 7;
}

TEST(EventTest, AutoResetReleasesExactlyOneWaiterPerSet) {
  Handles hs;
  HANDLE event = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  // Auto-reset, so one successful wait on woke uses up one worker's report and a second report
  // would show in the 50 ms check.
  HANDLE woke = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  volatile LONG count = 0;
  WaitJob job{event, woke, &count};
  constexpr int kWaiters = 4;
  std::vector<HANDLE> threads;
  // The workers need not be waiting yet when the first SetEvent comes: an auto-reset event stays
  // set until one of them takes it.
  for (int i = 0; i < kWaiters; ++i)
    threads.push_back(hs.Add(CreateThread(nullptr, 0, WaitThenCount, &job, 0, nullptr)));

  for (int released = 1; released <= kWaiters; ++released) {
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(woke, 10000));
    // Nobody else gets through on the same signal, and the signal is used up.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(woke, 50));
    // The count is never -1, so the exchange never stores and serves as an atomic read.
    EXPECT_EQ(released, InterlockedCompareExchange(&count, 0, -1));
    // While a worker is still blocked, its thread handle is unsignalled and the wait-all must time
    // out. The last round skips this because all four may have ended by then.
    if (released < kWaiters) {
      EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(kWaiters, threads.data(), TRUE, 0));
    }
  }
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kWaiters, threads.data(), TRUE, 10000));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(threads[0], &code));
  EXPECT_EQ(7u, code);
}

TEST(EventTest, ManualResetReleasesAllWaitersAndStaysSet) {
  Handles hs;
  HANDLE event = hs.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE woke = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  volatile LONG count = 0;
  WaitJob job{event, woke, &count};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 3; ++i)
    threads.push_back(hs.Add(CreateThread(nullptr, 0, WaitThenCount, &job, 0, nullptr)));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(threads[0], &code));
  // The event is still unset, so the worker cannot have got past its wait, whether or not it has
  // started running.
  EXPECT_EQ(STILL_ACTIVE, code);

  // The event stays set, so a worker that reaches its wait late passes as well.
  SetEvent(event);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, threads.data(), TRUE, 10000));
  // A plain read is enough here, since the wait-all has shown that the three threads ended.
  EXPECT_EQ(3, count);
  // A zero time-out tests the state without blocking. Success after three released waiters shows
  // that none of them reset the event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  ResetEvent(event);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
}

DWORD WINAPI ReportId(LPVOID arg) {
  auto* job = static_cast<WaitJob*>(arg);
  WaitForSingleObject(job->event, INFINITE);
  *job->count = static_cast<LONG>(GetCurrentThreadId());
  // Comes after the id is stored, because the test reads the id as soon as done is set.
  SetEvent(job->woke);
  return 0;
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  Handles hs;
  HANDLE go = hs.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE done = hs.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  volatile LONG id = 0;
  WaitJob job{go, done, &id};
  DWORD tid = 0;
  // Kept out of hs because the test closes this handle itself, and a second close would act on a
  // dead handle.
  HANDLE thread = CreateThread(nullptr, 0, ReportId, &job, 0, &tid);
  ASSERT_NE(nullptr, thread);
  // Closed before go is set, so the thread must still pass its wait and report after its handle is
  // gone.
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(go);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
  EXPECT_EQ(static_cast<LONG>(tid), id);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_NE(0u, GetCurrentThreadId());
}

TEST(WaitTest, WaitAllWithZeroTimeOutTakesAllOrNothing) {
  Handles hs;
  HANDLE a = hs.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  HANDLE b = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE m = hs.Add(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  const HANDLE set[] = {a, b, m};

  // Only b is unset, yet the whole wait fails. The next line proves that a kept its signal, and by
  // taking it makes the SetEvent(a) below necessary.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, set, TRUE, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0)) << "a failed wait-all must not take a";

  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, set, TRUE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(b, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0)) << "manual-reset stays set";
}

TEST(WaitTest, WaitAnyTakesOnlyTheLowestSignalledObject) {
  Handles hs;
  HANDLE a = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE b = hs.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  HANDLE c = hs.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  const HANDLE set[] = {a, b, c};
  // Since a is unset, the lowest signalled index is 1, and only b is reset. The second call
  // therefore finds c at index 2, and the third finds nothing.
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, set, FALSE, 0));
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, set, FALSE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, set, FALSE, 0));
}

TEST(WaitTest, BlockedWaitAllCompletesOnlyWhenEveryObjectIsSetAtOnce) {
  Handles hs;
  HANDLE a = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE b = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE done = hs.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  platform::kernel::Thread waiter;
  DWORD result = WAIT_FAILED;
  waiter.Start([&] {
    const HANDLE set[] = {a, b};
    result = WaitForMultipleObjects(2, set, TRUE, INFINITE);
    SetEvent(done);
  });
  // With only a set the waiter must stay blocked. The test then takes a itself, so setting b
  // leaves the pair incomplete again; only the second SetEvent(a) makes both signalled together.
  SetEvent(a);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 30));
  // The waiter holds nothing back: a is still ours to take.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0));
  SetEvent(b);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 30));
  SetEvent(a);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
  // Joining before result is read ensures that the waiter's lambda is finished with the local
  // variables it captured by reference.
  waiter.Join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
  // Both auto-reset events are now unset, so the completed wait-all took both signals.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(b, 0));
}

TEST(WaitTest, TimeOutAndBadHandles) {
  Handles hs;
  HANDLE a = hs.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 40));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

  // Naming the same object twice in a wait-all is refused as a bad parameter, which differs from
  // the time-out an unset event would give.
  const HANDLE twice[] = {a, a};
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, twice, TRUE, 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

  // Created signalled, so a wait that still reached the object would succeed. The failure shows
  // that the handle is checked first.
  HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(closed, 0));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
}

TEST(WaitTest, HandleClosedDuringAWaitStaysUsableByTheWaiter) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  platform::kernel::Thread waiter;
  DWORD result = WAIT_FAILED;
  waiter.Start([&] {
    // Signalled just before the wait begins, so the close can land on either side of it. A close
    // before the wait gives WAIT_FAILED; a close during it leaves the waiter to time out after 50
    // ms. Both results are accepted below.
    SetEvent(started);
    result = WaitForSingleObject(a, 50);
  });
  WaitForSingleObject(started, INFINITE);
  CloseHandle(a);
  waiter.Join();
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED);
  CloseHandle(started);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  platform::kernel::CriticalSection cs;
  cs.Enter();
  {
    platform::kernel::ScopedLock again(cs);  // the owner may enter again
    bool other_got_it = true;
    // Must run on another thread, since the owner's own TryEnter would succeed on a recursive
    // lock.
    std::thread([&] { other_got_it = cs.TryEnter(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  bool still_held = true;
  std::thread([&] { still_held = !cs.TryEnter(); }).join();
  EXPECT_TRUE(still_held) << "one Leave of two must not release it";
  cs.Leave();
  bool free_now = false;
  std::thread([&] {
    free_now = cs.TryEnter();
    // The thread that entered has to leave, as the lock belongs to a thread and this one is about
    // to end.
    if (free_now) cs.Leave();
  }).join();
  EXPECT_TRUE(free_now);
}

TEST(InterlockedTest, CountersAreAtomicAndReturnTheDocumentedValues) {
  volatile LONG v = 5;
  // The steps trace v: comparand 4 does not match, so 5 stays; comparand 5 matches and stores 9;
  // the exchange returns 9 and stores 0; the add returns 0 and stores 3; the decrement returns the
  // new value 2.
  EXPECT_EQ(5, InterlockedCompareExchange(&v, 9, 4));
  EXPECT_EQ(5, v);
  EXPECT_EQ(5, InterlockedCompareExchange(&v, 9, 5));
  EXPECT_EQ(9, InterlockedExchange(&v, 0));
  EXPECT_EQ(0, InterlockedExchangeAdd(&v, 3));
  EXPECT_EQ(2, InterlockedDecrement(&v));

  volatile LONG counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // Four threads adding 10000 each give 40000; an increment that was not atomic could lose
      // updates and end lower.
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(40000, counter);
}

TEST(ClockTest, ReadingsWrapAndCompareBySubtraction) {
  platform::kernel::SetClockOffset(0);
  const DWORD raw = GetTickCount();
  // The sum raw + offset is 0xFFFFFFEB, so the clock reaches 0 after 21 more milliseconds, well
  // within the 60 ms wait below.
  platform::kernel::SetClockOffset(0xFFFFFFFFu - 20u - raw);  // 20 ms before the wrap
  const DWORD before = GetTickCount();
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 60);
  CloseHandle(never);
  const DWORD after = timeGetTime();
  platform::kernel::SetClockOffset(0);

  EXPECT_GT(before, 0xFFFF0000u);
  EXPECT_LT(after, before) << "the reading wrapped past zero";
  // Unsigned subtraction survives the wrap: 0xFFFFFFEB plus 60 reads 39, and 39 - 0xFFFFFFEB is 60
  // again. The upper limit only leaves room for a slow machine.
  EXPECT_GE(after - before, 60u);
  EXPECT_LT(after - before, 60000u);
  // With before at 0xFFFFFFEB the deadline wraps to 29, which a reading of 39 has passed. The
  // reverse check must fail although before is the larger number.
  EXPECT_TRUE(platform::kernel::TickReached(after, before + 50));
  EXPECT_FALSE(platform::kernel::TickReached(before, after));
}

TEST(SettingsTest, OverridesWinOverEnvironmentOverDefaults) {
  platform::settings::ClearOverrides();
  setenv("TARNEX_TIMEOUTS", "login_wait=250,bad=x,request_wait=15", 1);
  setenv("TARNEX_SETTING_DB_PASS_PHRASE", "from-env", 1);
  EXPECT_EQ(15u, platform::settings::TimeoutMs("request_wait", 20000));
  EXPECT_EQ(250u, platform::settings::TimeoutMs("login_wait", 120000));
  // The entry's text is not a number, so the caller's default is used, just as for tick, which has
  // no entry.
  EXPECT_EQ(7u, platform::settings::TimeoutMs("bad", 7));
  EXPECT_EQ(25u, platform::settings::TimeoutMs("tick", 25));
  // The variable name is the setting's name in upper case with the dot and the hyphen turned into
  // underscores.
  EXPECT_EQ("from-env", platform::settings::Value("db.pass-phrase", "default"));
  EXPECT_EQ("default", platform::settings::Value("other", "default"));

  // The in-process value 3 must now hide the 15 that is still in the environment.
  platform::settings::SetTimeoutMs("request_wait", 3);
  platform::settings::SetValue("db.pass-phrase", "in-process");
  EXPECT_EQ(3u, platform::settings::TimeoutMs("request_wait", 20000));
  EXPECT_EQ("in-process", platform::settings::Value("db.pass-phrase", "default"));

  platform::settings::ClearOverrides();
  unsetenv("TARNEX_TIMEOUTS");
  unsetenv("TARNEX_SETTING_DB_PASS_PHRASE");
  EXPECT_EQ(20000u, platform::settings::TimeoutMs("request_wait", 20000));
}

}  // namespace
