// Posting, sending across threads, the order of sent and posted messages,
// the pumping wait and timers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/ui/tests/ui_test_util.h"

namespace platform::ui::testing {
namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;
constexpr UINT kPosted = WM_USER + 3;
constexpr UINT kSent = WM_USER + 4;

// Leaves the calling thread's queue empty, so tests sharing the main
// thread do not see each other's messages.
class UiMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(UiMessages, PostedMessagesArriveInOrder) {
  std::vector<WPARAM> got;
  Event done;
  HWND target = nullptr;
  // Thread messages and window messages share one FIFO queue.
  UiThread receiver([&](UiThread& self) {
    FnWnd wnd([&](UINT, WPARAM w, LPARAM) {
      got.push_back(w);
      return 0;
    });
    target = wnd.m_hWnd;
    self.ready();
    MSG msg;
    while (got.size() < 300 && GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr) got.push_back(msg.wParam);
      DispatchMessage(&msg);
    }
    done.Set();
  });
  for (WPARAM i = 0; i < 300; ++i) {
    ASSERT_TRUE(i % 2 == 0 ? PostMessage(target, kPosted, i, 0)
                           : PostThreadMessage(receiver.id(), kPosted, i, 0));
  }
  ASSERT_TRUE(done.Wait(10000));
  ASSERT_EQ(got.size(), 300u);
  for (WPARAM i = 0; i < 300; ++i) EXPECT_EQ(got[i], i);
}

TEST_F(UiMessages, PostToThreadOrWindowThatIsGoneFails) {
  DWORD id = 0;
  HWND hwnd = nullptr;
  {
    UiThread t([&](UiThread& self) {
      hwnd = CreateWindowEx(0, "plain", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      self.ready();
    });
    id = t.id();
    t.Join();
  }
  EXPECT_FALSE(PostThreadMessage(id, kPosted, 0, 0));
  EXPECT_FALSE(IsWindow(hwnd));  // the thread's windows end with it
  EXPECT_FALSE(PostMessage(hwnd, kPosted, 0, 0));
  EXPECT_EQ(SendMessage(hwnd, kSent, 0, 0), 0);
}

// A payload that counts the live copies of itself.
struct Payload {
  static inline std::atomic<int> alive{0};
  Payload() { ++alive; }
  ~Payload() { --alive; }
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
};

// The payload of an owned post is freed exactly once: by the receiver that
// takes the message, or by the queue when the message is discarded unread —
// the window goes first, the thread ends first, or the post fails.
TEST_F(UiMessages, OwnedPayloadIsFreedOnceWhetherDeliveredOrDiscarded) {
  std::atomic<int> taken{0};
  auto take = [&](UINT, WPARAM w, LPARAM) -> LRESULT {
    std::unique_ptr<Payload> payload(reinterpret_cast<Payload*>(w));
    ++taken;
    return 0;
  };
  MSG msg;
  {  // Delivered: the receiver frees it, the queue does not.
    FnWnd wnd(take);
    ASSERT_TRUE(PostOwnedMessage(wnd.m_hWnd, kPosted, std::make_unique<Payload>()));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(Payload::alive.load(), 0);
  }
  {  // The window is destroyed with the message queued; so is its child.
    auto wnd = std::make_unique<FnWnd>(take);
    auto child = std::make_unique<FnWnd>(take, wnd->m_hWnd, WS_CHILD);
    ASSERT_TRUE(PostOwnedMessage(wnd->m_hWnd, kPosted, std::make_unique<Payload>()));
    ASSERT_TRUE(PostOwnedMessage(child->m_hWnd, kPosted, std::make_unique<Payload>()));
    ASSERT_TRUE(PostMessage(wnd->m_hWnd, kPing, 0, 0));  // a plain post goes with the window too
    EXPECT_EQ(Payload::alive.load(), 2);
    wnd.reset();
    EXPECT_EQ(Payload::alive.load(), 0);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(taken.load(), 1);
  }
  {  // The window's thread ends with window and thread messages queued.
    HWND hwnd = nullptr;
    Event posted;
    UiThread owner([&](UiThread& self) {
      hwnd = CreateWindowEx(0, "plain", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      self.ready();
      posted.Wait();
    });
    ASSERT_TRUE(PostOwnedMessage(hwnd, kPosted, std::make_unique<Payload>()));
    ASSERT_TRUE(PostOwnedThreadMessage(owner.id(), kPosted, std::make_unique<Payload>()));
    EXPECT_EQ(Payload::alive.load(), 2);
    posted.Set();
    owner.Join();
    EXPECT_EQ(Payload::alive.load(), 0);
    // Posting to what is gone fails and frees the payload at once.
    EXPECT_FALSE(PostOwnedMessage(hwnd, kPosted, std::make_unique<Payload>()));
    EXPECT_FALSE(PostOwnedThreadMessage(owner.id(), kPosted, std::make_unique<Payload>()));
    EXPECT_EQ(Payload::alive.load(), 0);
  }
  {  // A message kept by a peek without PM_REMOVE is still the queue's.
    auto wnd = std::make_unique<FnWnd>(take);
    ASSERT_TRUE(PostOwnedMessage(wnd->m_hWnd, kPosted, std::make_unique<Payload>()));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    wnd.reset();
    EXPECT_EQ(Payload::alive.load(), 0);
  }
}

TEST_F(UiMessages, SendAcrossThreadsRunsOnOwnerAndReturnsResult) {
  std::atomic<DWORD> ran_on{0};
  HWND hwnd = nullptr;
  UiThread owner([&](UiThread& self) {
    FnWnd wnd([&](UINT, WPARAM w, LPARAM l) -> LRESULT {
      ran_on = GetCurrentThreadId();
      return static_cast<LRESULT>(w) * 10 + l;
    });
    hwnd = wnd.m_hWnd;
    self.ready();
    PumpUntilQuit();
  });
  EXPECT_EQ(SendMessage(hwnd, kSent, 4, 2), 42);
  EXPECT_EQ(ran_on.load(), owner.id());
  EXPECT_NE(ran_on.load(), GetCurrentThreadId());
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), owner.id());
}

// Each thread sends to the other's window while the other sends to it; each
// handler sends back to the first thread before it answers. A sender that
// did not run incoming sends while it waits would deadlock here.
TEST_F(UiMessages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  constexpr int kRounds = 200;
  HWND windows[2] = {nullptr, nullptr};
  Event created[2];
  Event go;
  Event finished[2];
  std::atomic<int> failures{0};
  auto body = [&](int me) {
    return [&, me](UiThread& self) {
      int other = 1 - me;
      FnWnd wnd([&, other](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == kPing) return SendMessage(windows[other], kPong, w, 0) + 1;
        return static_cast<LRESULT>(w) * 2;  // kPong
      });
      windows[me] = wnd.m_hWnd;
      created[me].Set();
      self.ready();
      created[other].Wait();
      go.Wait();
      for (int i = 0; i < kRounds; ++i) {
        if (SendMessage(windows[other], kPing, static_cast<WPARAM>(i), 0) != 2 * i + 1) ++failures;
      }
      finished[me].Set();
      // Keep answering the other thread until it is done too.
      if (PumpingWait(finished[other].handle(), 20000) != WAIT_OBJECT_0) ++failures;
    };
  };
  {
    UiThread a(body(0));
    UiThread b(body(1));
    go.Set();
    EXPECT_TRUE(finished[0].Wait(20000));
    EXPECT_TRUE(finished[1].Wait(20000));
  }
  EXPECT_EQ(failures.load(), 0);
}

// A send that is queued while posted messages wait is run first, inside the
// GetMessage that would have returned the first posted one.
TEST_F(UiMessages, SentMessagesAreHandledBeforePostedOnes) {
  std::vector<UINT> order;
  HWND hwnd = nullptr;
  Event posted;
  UiThread receiver([&](UiThread& self) {
    FnWnd wnd([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
      order.push_back(msg);
      return 7;
    });
    hwnd = wnd.m_hWnd;
    self.ready();
    posted.Wait();
    // Wait until the send is queued, without taking it.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_SENDMESSAGE), WAIT_OBJECT_0);
    PumpUntilQuit();
  });
  ASSERT_TRUE(PostMessage(hwnd, kPosted, 1, 0));
  ASSERT_TRUE(PostMessage(hwnd, kPosted, 2, 0));
  posted.Set();
  EXPECT_EQ(SendMessage(hwnd, kSent, 0, 0), 7);
  receiver.Quit();  // after the two posts in the queue
  receiver.Join();
  EXPECT_EQ(order, (std::vector<UINT>{kSent, kPosted, kPosted}));
}

TEST_F(UiMessages, SendToWindowWhoseThreadEndsWhileWaitingReturnsZero) {
  HWND hwnd = nullptr;
  Event stop;
  UiThread owner([&](UiThread& self) {
    hwnd = CreateWindowEx(0, "plain", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    self.ready();
    // The send arrives, but this thread ends without ever taking it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_SENDMESSAGE);
  });
  EXPECT_EQ(SendMessage(hwnd, kSent, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(UiMessages, SendToWindowDestroyedBeforeItRanReturnsZero) {
  HWND hwnd = nullptr;
  std::atomic<int> handled{0};
  UiThread owner([&](UiThread& self) {
    auto wnd = std::make_unique<FnWnd>([&](UINT, WPARAM, LPARAM) -> LRESULT {
      ++handled;
      return 5;
    });
    hwnd = wnd->m_hWnd;
    self.ready();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_SENDMESSAGE);
    wnd.reset();  // destroys the window with the send still queued
    PumpUntilQuit();
  });
  EXPECT_EQ(SendMessage(hwnd, kSent, 0, 0), 0);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(SendMessage(hwnd, kSent, 0, 0), 0);  // and later sends
}

TEST_F(UiMessages, PumpingWaitRunsSendsButNotPostsAndTimesOut) {
  std::vector<UINT> seen;
  FnWnd wnd([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(msg);
    return 99;
  });
  ASSERT_TRUE(wnd.PostMessage(kPosted));
  Event never;
  std::atomic<LRESULT> answer{0};
  Event answered;
  platform::kernel::Thread sender;
  sender.Start([&] {
    answer = SendMessage(wnd.m_hWnd, kSent, 0, 0);
    answered.Set();
  });

  // Let the send be queued first (not taken), so the wait below must run it.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PumpingWait(never.handle(), 300), WAIT_TIMEOUT);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  ASSERT_TRUE(answered.Wait(20000));  // nothing else on this thread answers it
  EXPECT_EQ(answer.load(), 99);
  EXPECT_EQ(seen, std::vector<UINT>{kSent});  // the post was left queued

  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPosted);
  sender.Join();
}

TEST_F(UiMessages, PumpingWaitEndsWhenObjectSignalled) {
  FnWnd wnd([&](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
  Event reply;
  platform::kernel::Thread worker;
  // The worker's send must be answered before it can signal: only a
  // pumping wait gets there.
  worker.Start([&] {
    if (SendMessage(wnd.m_hWnd, kSent, 0, 0) == 1) reply.Set();
  });
  EXPECT_EQ(PumpingWait(reply.handle(), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(PumpingWait(reply.handle(), 0), WAIT_OBJECT_0);
  Event none;
  EXPECT_EQ(PumpingWait(none.handle(), 0), WAIT_TIMEOUT);
  worker.Join();
}

TEST_F(UiMessages, PumpingWaitForAll) {
  Event a, b;
  HANDLE both[2] = {a.handle(), b.handle()};
  a.Set();
  EXPECT_EQ(PumpingWaitMultiple(2, both, TRUE, 30), WAIT_TIMEOUT);
  b.Set();
  EXPECT_EQ(PumpingWaitMultiple(2, both, TRUE, 0), WAIT_OBJECT_0);
  Event c;
  HANDLE any[2] = {c.handle(), b.handle()};
  EXPECT_EQ(PumpingWaitMultiple(2, any, FALSE, 0), WAIT_OBJECT_0 + 1);
}

TEST_F(UiMessages, TimersFireOnOwningThreadAndStopAfterKillTimer) {
  int ticks = 0;
  int sentinel = 0;
  DWORD fired_on = 0;
  class TimerWnd : public CWnd {
   public:
    std::function<void(UINT_PTR)> on_timer;
    void OnTimer(UINT_PTR id) override { on_timer(id); }
  } wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0));
  wnd.on_timer = [&](UINT_PTR id) {
    fired_on = GetCurrentThreadId();
    if (id == 7 && ++ticks == 3) wnd.KillTimer(7);
    if (id == 8) ++sentinel;
  };
  // Set from another thread: the timer still belongs to the window's thread.
  platform::kernel::Thread setter;
  setter.Start([&] { EXPECT_EQ(::SetTimer(wnd.m_hWnd, 7, 10, nullptr), 7u); });
  setter.Join();
  MSG msg;
  while (ticks < 3 && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  EXPECT_EQ(fired_on, GetCurrentThreadId());
  // After the kill only the slower sentinel timer ticks.
  wnd.SetTimer(8, 40);
  while (sentinel < 3 && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  EXPECT_EQ(ticks, 3);
  wnd.KillTimer(8);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(wnd.KillTimer(8));
}

TEST_F(UiMessages, TimerMessageWaitsBehindPostedOnes) {
  FnWnd wnd([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  wnd.SetTimer(1, 10);
  // Wait until the timer is due, without taking anything.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_TIMER), WAIT_OBJECT_0);
  wnd.PostMessage(kPosted, 1);
  wnd.PostMessage(kPosted, 2);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, kPosted);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, kPosted);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 1u);
  wnd.KillTimer(1);
}

TEST_F(UiMessages, ThreadTimerWithProcedure) {
  static std::atomic<int> calls{0};
  calls = 0;
  struct Proc {
    static void Tick(HWND hwnd, UINT msg, UINT_PTR, DWORD) {
      if (hwnd == nullptr && msg == WM_TIMER) ++calls;
    }
  };
  UINT_PTR id = SetTimer(nullptr, 0, 10, &Proc::Tick);
  ASSERT_NE(id, 0u);
  MSG msg;
  while (calls < 2 && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(UiMessages, QuitMessageEndsGetMessageAfterPostedOnes) {
  PostThreadMessage(GetCurrentThreadId(), kPosted, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, kPosted);
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UiMessages, PeekMessageFiltersAndKeeps) {
  FnWnd a([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  FnWnd b([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  a.PostMessage(kPosted, 1);
  b.PostMessage(kPing, 2);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, b.m_hWnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, kPing, kPing, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b.m_hWnd);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a.m_hWnd);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
}  // namespace platform::ui::testing
