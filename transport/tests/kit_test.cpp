#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "transport/kit/check.h"
#include "transport/kit/crc32.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/lock.h"
#include "transport/kit/lock_free_queue.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/kit/thread.h"
#include "transport/vrt_settings.h"

TEST(Crc32, LibraryVectors) {
  CRC32& crc = CRC32::Instance();
  EXPECT_EQ(crc.TableEntry(1), 0x77073096u);
  EXPECT_EQ(crc.TableEntry(255), 0x2D02EF8Du);
  EXPECT_EQ(crc.Compute("abc", 3), 0xB37F2436u);
  EXPECT_EQ(crc.Compute("123456789", 9), 0xFC9E4DC1u);
  EXPECT_EQ(crc.Compute("", 0), 0u);
}

TEST(SmartBuff, CapacityRulesAndGrowthKeepsContents) {
  CRefPtr<CSmartBuff> b(NewSmartBuff());
  b->Free();
  b->SetSize(0);
  EXPECT_EQ(b->GetCapacity(), 1628);
  char* block = b->SetSize(1499);
  EXPECT_EQ(b->GetCapacity(), 1628);
  std::memcpy(block, "hello", 5);
  char* grown = b->SetSize(1500);
  EXPECT_EQ(b->GetCapacity(), 1629);
  EXPECT_NE(grown, block);
  EXPECT_EQ(std::string(grown, 5), "hello");  // contents survive growth
}

TEST(SmartBuff, ConsumeTakesFromTheFront) {
  CRefPtr<CSmartBuff> b(NewSmartBuff());
  b->Assign("abcdef", 6);
  char out[4] = {};
  EXPECT_EQ(b->Consume(out, 7), 0);
  EXPECT_EQ(b->Consume(out, 2), 1);
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_EQ(std::string(b->GetData(), b->GetSize()), "cdef");
}

TEST(FifoArray, ReadWholeAndPartial) {
  CFifoArray fifo;
  fifo.Write("0123456789", 10, 4);  // 4 + 4 + 2
  EXPECT_EQ(fifo.GetCount(), 3);
  EXPECT_EQ(fifo.GetTotal(), 10);
  char out[16] = {};
  // A first buffer longer than len with `whole` leaves the FIFO unchanged.
  EXPECT_EQ(fifo.Read(out, 3, true), 0);
  EXPECT_EQ(fifo.GetTotal(), 10);
  EXPECT_EQ(fifo.Read(out, 6, true), 4);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(fifo.Read(out, 3, false), 3);
  EXPECT_EQ(std::string(out, 3), "456");
  EXPECT_EQ(fifo.GetTotal(), 3);
  EXPECT_EQ(fifo.Read(out, 16, false), 3);
  EXPECT_EQ(std::string(out, 3), "789");
}

TEST(FifoArray, SignalFollowsContents) {
  CEvent signal;
  CFifoArray fifo;
  fifo.SetSignal(&signal);
  fifo.Write("ab", 2, 0);
  EXPECT_TRUE(signal.IsSet());
  CSmartBuff* b = fifo.Pop();
  ASSERT_NE(b, nullptr);
  b->Release();
  EXPECT_FALSE(signal.IsSet());
}

TEST(FifoArray, BatchesKeepOrderTotalsAndSignal) {
  CEvent signal;
  CFifoArray fifo;
  fifo.SetSignal(&signal);
  CSmartBuff* in[3];
  for (int i = 0; i < 3; ++i) {
    in[i] = NewSmartBuff();
    in[i]->Assign("xyz", i + 1);
  }
  fifo.PushBackMany(in, 3);
  for (CSmartBuff* b : in) b->Release();  // the FIFO holds its own references
  EXPECT_TRUE(signal.IsSet());
  EXPECT_EQ(fifo.GetTotal(), 6);
  CSmartBuff* out[4] = {};
  ASSERT_EQ(fifo.PopMany(out, 2), 2);
  EXPECT_EQ(out[0]->GetSize(), 1);
  EXPECT_EQ(out[1]->GetSize(), 2);
  EXPECT_EQ(fifo.GetTotal(), 3);
  EXPECT_TRUE(signal.IsSet());
  ASSERT_EQ(fifo.PopMany(out + 2, 2), 1);
  EXPECT_EQ(out[2]->GetSize(), 3);
  EXPECT_FALSE(signal.IsSet());
  EXPECT_EQ(fifo.PopMany(out, 4), 0);
  for (int i = 0; i < 3; ++i) out[i]->Release();
}

// A large block still leaves the buffer when it goes back to its pool; the
// next large buffer of the thread may get it again, and growth into such a
// block keeps the contents.
TEST(SmartBuff, LargeBlocksLeaveOnResetAndGrowthKeepsContents) {
  CTemplRefPool<CSmartBuff> pool;
  CSmartBuff* a = pool.GetObject();
  a->SetSize(70000);
  EXPECT_EQ(a->Release(), 0);  // back to its pool
  CRefPtr<CSmartBuff> again(pool.GetObject());
  EXPECT_EQ(again.get(), a);
  EXPECT_EQ(again->GetCapacity(), 0);
  CRefPtr<CSmartBuff> b(NewSmartBuff());
  std::memcpy(b->SetSize(5), "hello", 5);
  char* grown = b->SetSize(60000);
  EXPECT_GE(b->GetCapacity(), 60129);
  EXPECT_EQ(std::string(grown, 5), "hello");
  EXPECT_EQ(grown[b->GetCapacity() - 1], 0);
}

TEST(BoundedQueue, HoldsNinetyNine) {
  ArrayLockFreeQueue<int, 100> q;
  for (int i = 0; i < 99; ++i) ASSERT_EQ(q.Push(i), 1);
  EXPECT_EQ(q.Push(99), 0);
  int v = -1;
  EXPECT_EQ(q.Pop(&v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(q.Push(99), 1);
  for (int i = 1; i <= 99; ++i) {
    ASSERT_EQ(q.Pop(&v), 1);
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(q.Pop(&v), 0);
}

TEST(Ref, ReleaseAtZeroFiresCheckAndPoolsReuse) {
  CTemplRefPool<CSmartBuff> pool;
  CSmartBuff* a = pool.GetObject();
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(pool.FreeCount(), 1);
  long before = VrtCheckFailures();
  a->Release();  // already 0: the internal check reports, the program goes on
  EXPECT_EQ(VrtCheckFailures(), before + 1);
  CSmartBuff* b = pool.GetObject();
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->GetRefCount(), 1);
  b->Release();
}

// The library's buffers are made on one thread and released on another
// (the user queues, the worker sends; the receive thread parses, the event
// thread delivers). Through the per-thread caches and the shared list, a
// buffer is never handed out while still held, always comes back empty, and
// buffers of threads that ended are taken again.
TEST(CachedPool, BuffersCrossThreadsAndComeBackEmptyAndUnheld) {
  std::mutex lock;
  std::condition_variable moved;
  std::deque<CSmartBuff*> queue;
  std::set<CSmartBuff*> held;
  int reused = 0, notEmpty = 0, handedTwice = 0;
  constexpr int kCount = 20000;
  std::thread consumer([&] {
    for (int i = 0; i < kCount; ++i) {
      std::unique_lock<std::mutex> l(lock);
      moved.wait(l, [&] { return !queue.empty(); });
      CSmartBuff* b = queue.front();
      queue.pop_front();
      held.erase(b);
      moved.notify_all();
      l.unlock();
      b->Release();
    }
  });
  std::set<CSmartBuff*> seen;
  for (int round = 0; round < 2; ++round) {
    // The second producer is a new thread: it starts with an empty cache.
    std::thread producer([&] {
      for (int i = 0; i < kCount / 2; ++i) {
        CSmartBuff* b = NewSmartBuff();
        const bool empty = b->GetSize() == 0;
        b->SetSize(8);
        std::unique_lock<std::mutex> l(lock);
        moved.wait(l, [&] { return queue.size() < 64; });
        if (!empty) ++notEmpty;
        if (!held.insert(b).second) ++handedTwice;
        if (!seen.insert(b).second) ++reused;
        queue.push_back(b);
        moved.notify_all();
      }
    });
    producer.join();
  }
  consumer.join();
  EXPECT_EQ(handedTwice, 0);
  EXPECT_EQ(notEmpty, 0);
  // Released buffers flow back to the producing threads.
  EXPECT_GT(reused, kCount / 2);
}

// A router's tick shrinks every cached pool from its own thread while
// another thread makes its first buffer of a kind, and with it that kind's
// pool: the tick sees the pool only once it is whole (the race detector
// reported the pool's list made after the tick could see it).
TEST(CachedPool, AShrinkOnAnotherThreadSeesAPoolOnlyOnceItIsMade) {
  std::atomic<bool> ticking{false};
  std::atomic<bool> made{false};
  std::thread tick([&] {
    while (!made.load()) {
      CCachedRefPool::ShrinkAll(0);
      ticking.store(true);
    }
  });
  while (!ticking.load()) std::this_thread::yield();
  CTemplCachedPool<CSmartBuff> pool;
  made.store(true);
  tick.join();
  CSmartBuff* buff = pool.GetObject();
  ASSERT_NE(buff, nullptr);
  EXPECT_EQ(buff->GetRefCount(), 1);
  buff->Release();
}

TEST(SafeLong, TestAndSet) {
  CSafeLong v;
  EXPECT_EQ(v.TestAndSet(), 1);
  EXPECT_EQ(v.TestAndSet(), 0);
  v.Clear();
  EXPECT_EQ(v.Increment(), 1);
  EXPECT_EQ(v.Decrement(), 0);
}

struct EntryProbe : IThreadCall {
  int called = -1;
  void ThreadEntry7() override { called = 7; }
};

TEST(CustCallThread, RunsTheNumberedEntry) {
  EntryProbe probe;
  {
    CCustCallThread<EntryProbe> t;
    t.Start(&probe, 7);
    t.Wait();
  }
  EXPECT_EQ(probe.called, 7);
  probe.called = -1;
  CCustCallThread<EntryProbe> t;
  t.Start(&probe, 25);  // no such entry: nothing
  t.Wait();
  EXPECT_EQ(probe.called, -1);
}
