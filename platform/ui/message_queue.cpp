// Per-thread message queues: posting, sending across threads, retrieving,
// timers and the pumping wait.
#include <algorithm>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"

namespace platform::ui::detail {
namespace {

// Ends a queue when its thread ends: sends still waiting for this thread are
// answered 0, messages still posted to it are discarded (their clean-ups
// run), its windows stop being windows, posts to it fail.
void Retire(const std::shared_ptr<MessageQueue>& q) {
  Registry& reg = registry();
  {
    // The registry lock is released before the queue's own lock is taken below, so the two are not
    // nested here.
    std::lock_guard<std::mutex> lock(reg.mu);
    auto it = reg.queues.find(q->thread_id());
    // The system can reuse thread ids, so the entry is erased only if it still refers to this
    // queue.
    if (it != reg.queues.end() && it->second == q) reg.queues.erase(it);
    for (auto w = reg.windows.begin(); w != reg.windows.end();) {
      if (w->second->owner == q) {
        if (reg.focus == w->second->hwnd) reg.focus = nullptr;
        w = reg.windows.erase(w);
      } else {
        ++w;
      }
    }
    // Must follow the erasing above: a handle is dropped from the order when its window can no
    // longer be found.
    std::erase_if(reg.order, [&](HWND h) { return FindLocked(h) == nullptr; });
  }
  std::deque<std::shared_ptr<SentMessage>> pending;
  std::deque<PostedMessage> discarded;
  HANDLE event = nullptr;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    // Set under the same lock that PostTo and QueueSent hold when they test it. A message is thus
    // either in the lists swapped out here or refused, and none is stranded.
    q->dead = true;
    pending.swap(q->sent);
    discarded.swap(q->posted);
    q->timers.clear();
    q->paint.clear();
    event = q->wake_event;
    // Cleared under the lock, under which the posting functions signal it, so none of them can
    // touch the handle once it is closed below.
    q->wake_event = nullptr;
  }
  // Done without this queue's lock, since Complete takes the sender's lock and holding two queue
  // locks at once could deadlock.
  for (auto& m : pending) Complete(m, 0);
  for (const PostedMessage& m : discarded) m.Discard();
  if (event != nullptr) CloseHandle(event);
}

// Ties the queue to the life of its thread: the thread_local instance below is destroyed at thread
// exit, and that retires the queue.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (queue) Retire(queue);
  }
};

thread_local QueueHolder t_holder;

// Both limits zero means no filter, as for GetMessage; otherwise both ends are included.
bool InRange(UINT message, UINT lo, UINT hi) {
  return (lo == 0 && hi == 0) || (message >= lo && message <= hi);
}

// NULL takes every message; (HWND)-1 only thread messages; else one window.
bool WindowMatches(HWND target, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return target == nullptr;
  return target == filter;
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// Which kinds of queued messages a PeekMessage takes (its PM_QS_ flags).
struct Kinds {
  bool posted = true;
  bool paint = true;
  bool timers = true;
};

// The high word of the PeekMessage flags selects the kinds; zero there takes all of them.
// PM_REMOVE | (QS_PAINT << 16), for instance, yields paint messages and leaves posted ones and
// timers alone. Sent messages are not affected, as NextMessage runs them regardless.
Kinds KindsOf(UINT removeMsg) {
  const UINT wanted = removeMsg >> 16;
  if (wanted == 0) return Kinds{};
  Kinds k;
  k.posted = (wanted & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT)) != 0;
  k.paint = (wanted & QS_PAINT) != 0;
  k.timers = (wanted & QS_TIMER) != 0;
  return k;
}

// Takes the next message for this thread, running sent messages first.
// Order: sent, posted (FIFO), quit, paint, timers. Returns false when nothing
// is there and `wait` is false.
bool NextMessage(MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool wait, Kinds kinds = Kinds{}) {
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  std::unique_lock<std::mutex> lock(q->mu);
  for (;;) {
    if (!q->sent.empty()) {
      std::shared_ptr<SentMessage> m = q->sent.front();
      q->sent.pop_front();
      // The window procedure runs unlocked because it may post, send or set timers on this very
      // queue. It may have changed anything, so the search starts again from the top.
      lock.unlock();
      HandleSent(m);
      lock.lock();
      continue;
    }
    // Messages that the filter rejects are stepped over and keep their place for a later call.
    for (auto it = q->posted.begin(); kinds.posted && it != q->posted.end(); ++it) {
      if (WindowMatches(it->msg.hwnd, filter) && InRange(it->msg.message, lo, hi)) {
        *out = it->msg;
        if (remove) q->posted.erase(it);
        lock.unlock();
        RouteKeyboardInput(out);
        return true;
      }
    }
    // Quit is a flag, not a queue entry, so it shows up only once no matching posted message is
    // left, even one posted after PostQuitMessage. It disregards the window and range filters.
    if (q->quit_posted && kinds.posted) {
      *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0);
      if (remove) q->quit_posted = false;
      return true;
    }
    if (kinds.paint && InRange(WM_PAINT, lo, hi)) {
      for (auto it = q->paint.begin(); it != q->paint.end(); ++it) {
        if (WindowMatches(*it, filter)) {
          *out = MakeMsg(*it, WM_PAINT, 0, 0);
          if (remove) q->paint.erase(it);
          return true;
        }
      }
    }
    Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    Clock::time_point next = Clock::time_point::max();
    if (kinds.timers && InRange(WM_TIMER, lo, hi)) {
      for (Timer& t : q->timers) {
        if (!WindowMatches(t.hwnd, filter)) continue;
        // The timer longest overdue goes first, so a short interval cannot starve the others.
        if (t.due <= now && (due == nullptr || t.due < due->due)) due = &t;
        // Tracks the earliest deadline among the matching timers, which limits the sleep below.
        next = std::min(next, t.due);
      }
    }
    if (due != nullptr) {
      *out = MakeMsg(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
      // Restarts from now rather than from the old deadline, so missed ticks merge into one: a 50
      // ms timer due at 100 but taken at 180 is next due at 230. A peek without removal leaves it
      // due.
      if (remove) due->due = now + std::chrono::milliseconds(due->interval_ms);
      return true;
    }
    if (!wait) return false;
    // The maximum value stands for no matching timer, so only a notification can end the sleep.
    // After any wake-up the loop looks at everything again, which makes spurious ones harmless.
    if (next == Clock::time_point::max()) {
      q->cv.wait(lock);
    } else {
      q->cv.wait_until(lock, next);
    }
  }
}

// Queues a posted message; false when the thread has ended (the caller still
// owns what the message carries).
bool PostTo(const std::shared_ptr<MessageQueue>& q, const MSG& m, PostedCleanup cleanup) {
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->dead) return false;
    q->posted.push_back(PostedMessage{m, cleanup});
    // There are two ways of waking: the event reaches a thread waiting on handles, the condition
    // variable one sleeping in NextMessage or SendMessage. The event is signalled under the lock
    // because Retire may close it afterwards.
    if (q->wake_event != nullptr) SetEvent(q->wake_event);
  }
  q->cv.notify_all();
  return true;
}

// Queues a sent message for another thread; false when that thread ended.
bool QueueSent(const std::shared_ptr<MessageQueue>& q, const std::shared_ptr<SentMessage>& m) {
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->dead) return false;
    q->sent.push_back(m);
    if (q->wake_event != nullptr) SetEvent(q->wake_event);
  }
  q->cv.notify_all();
  return true;
}

// Runs one message sent to this thread, if there is one.
bool RunOneSent(const std::shared_ptr<MessageQueue>& q) {
  std::shared_ptr<SentMessage> m;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->sent.empty()) {
      // Reset while the lock is held and the list is known to be empty. A send arriving later must
      // take the lock first and signals again, so no wake-up is lost.
      if (q->wake_event != nullptr) ResetEvent(q->wake_event);
      return false;
    }
    m = q->sent.front();
    q->sent.pop_front();
  }
  HandleSent(m);
  return true;
}

// Creates the queue's manual-reset event on first need; the queue owns it and Retire closes it.
// What was queued before it existed never signalled it, so callers must look at the queue before
// they wait.
HANDLE WakeEvent(const std::shared_ptr<MessageQueue>& q) {
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->wake_event == nullptr) q->wake_event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  return q->wake_event;
}

// What is left of a timeout that began at start: 30 ms into a 100 ms wait gives 70. Once the time
// is spent it is 0, so the unsigned subtraction cannot wrap; INFINITE stays INFINITE.
DWORD Remaining(Clock::time_point start, DWORD ms) {
  if (ms == INFINITE) return INFINITE;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= static_cast<long long>(ms) ? 0 : ms - static_cast<DWORD>(spent);
}

}  // namespace

Registry& registry() {
  static NoDestructor<Registry> reg;
  return *reg.get();
}

// Creates and registers the calling thread's queue on first use. Until then posts to the thread's
// id fail, as nothing is registered under it. t_holder needs no lock, being private to the thread.
std::shared_ptr<MessageQueue> CurrentQueue() {
  if (!t_holder.queue) {
    auto q = std::make_shared<MessageQueue>(GetCurrentThreadId());
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    reg.queues[q->thread_id()] = q;
    t_holder.queue = q;
  }
  return t_holder.queue;
}

// Runs on the receiving thread and must be called without a queue lock. Each message taken from a
// sent list has to reach Complete, or its sender would wait for ever.
void HandleSent(const std::shared_ptr<SentMessage>& m) {
  LRESULT result = CallProc(m->hwnd, m->message, m->wParam, m->lParam);
  Complete(m, result);
}

void Complete(const std::shared_ptr<SentMessage>& m, LRESULT result) {
  // Messages from SendNotifyMessage carry no sender, since nobody waits for their result.
  if (!m->sender) return;
  {
    // The result and the done flag are guarded by the sender's lock, not the receiver's, because
    // the sender tests them under its own lock before it sleeps.
    std::lock_guard<std::mutex> lock(m->sender->mu);
    m->result = result;
    m->done = true;
  }
  m->sender->cv.notify_all();
}

// Sweeps out everything queued for one window. Entries are collected under the lock and settled
// after it is released: waiting senders get 0, and posted messages have their clean-ups run.
void ForgetWindowInQueue(const std::shared_ptr<MessageQueue>& q, HWND hwnd) {
  std::vector<std::shared_ptr<SentMessage>> dropped;
  std::vector<PostedMessage> discarded;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase(q->paint, hwnd);
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      if ((*it)->hwnd == hwnd) {
        dropped.push_back(*it);
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = q->posted.begin(); it != q->posted.end();) {
      if (it->msg.hwnd == hwnd) {
        discarded.push_back(*it);
        it = q->posted.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& m : dropped) Complete(m, 0);
  for (const PostedMessage& m : discarded) m.Discard();
}

// Passing through the lock closes a gap: a thread that has checked its conditions but is not yet
// asleep still holds it, so the notification cannot slip in between. Callers change the state
// first, then call this.
void Wake(const std::shared_ptr<MessageQueue>& q) {
  { std::lock_guard<std::mutex> lock(q->mu); }
  q->cv.notify_all();
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  std::shared_ptr<MessageQueue> owner = OwnerOf(hwnd);
  if (!owner) return 0;
  // On the window's own thread the procedure is called directly, ahead of anything queued.
  if (owner == self) return CallProc(hwnd, msg, wParam, lParam);

  auto m = std::make_shared<SentMessage>();
  m->hwnd = hwnd;
  m->message = msg;
  m->wParam = wParam;
  m->lParam = lParam;
  m->sender = self;
  if (!QueueSent(owner, m)) return 0;

  // Wait for the answer, running what others send to us meanwhile.
  std::unique_lock<std::mutex> lock(self->mu);
  for (;;) {
    if (m->done) return m->result;
    // Without this, two threads sending to each other would both wait for ever. Posted messages
    // are not run here and stay queued until the next retrieval.
    if (!self->sent.empty()) {
      std::shared_ptr<SentMessage> incoming = self->sent.front();
      self->sent.pop_front();
      lock.unlock();
      HandleSent(incoming);
      lock.lock();
      continue;
    }
    self->cv.wait(lock);
  }
}

BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  std::shared_ptr<MessageQueue> owner = OwnerOf(hwnd);
  if (!owner) return FALSE;
  if (owner == self) {
    CallProc(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  // The sender is left unset, so the receiver reports to no one and this call returns as soon as
  // the message is queued.
  auto m = std::make_shared<SentMessage>();
  m->hwnd = hwnd;
  m->message = msg;
  m->wParam = wParam;
  m->lParam = lParam;
  return QueueSent(owner, m) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return platform::ui::PostMessageWithCleanup(hwnd, msg, wParam, lParam, nullptr);
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  return platform::ui::PostThreadMessageWithCleanup(threadId, msg, wParam, lParam, nullptr);
}

namespace platform::ui {

// Takes over what the message carries whether or not the post succeeds: on failure the clean-up
// runs here, so the caller must not free it again. A null window posts to the calling thread.
BOOL PostMessageWithCleanup(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, PostedCleanup cleanup) {
  const MSG m = MakeMsg(hwnd, msg, wParam, lParam);
  std::shared_ptr<MessageQueue> q = hwnd == nullptr ? CurrentQueue() : OwnerOf(hwnd);
  if (!q || !PostTo(q, m, cleanup)) {
    PostedMessage{m, cleanup}.Discard();
    return FALSE;
  }
  // The window may have been destroyed between finding its queue and
  // queuing: its destruction has then already swept the queue, so sweep
  // again. Whoever sweeps first discards the message; it is never lost.
  if (hwnd != nullptr && !IsWindow(hwnd)) ForgetWindowInQueue(q, hwnd);
  return TRUE;
}

BOOL PostThreadMessageWithCleanup(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam,
                                  PostedCleanup cleanup) {
  const MSG m = MakeMsg(nullptr, msg, wParam, lParam);
  std::shared_ptr<MessageQueue> q;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    auto it = reg.queues.find(threadId);
    // The shared pointer keeps the queue alive after the registry is unlocked. Should the thread
    // end in between, PostTo finds the queue dead and refuses.
    if (it != reg.queues.end()) q = it->second;
  }
  if (!q || !PostTo(q, m, cleanup)) {
    PostedMessage{m, cleanup}.Discard();
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform::ui

// Calling it again before the quit is taken only replaces the exit code; there is still one
// WM_QUIT.
void PostQuitMessage(int exitCode) {
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->quit_posted = true;
    q->quit_code = exitCode;
    if (q->wake_event != nullptr) SetEvent(q->wake_event);
  }
  q->cv.notify_all();
}

// Returns -1 for a null message pointer or a filter window that no longer exists. That is nonzero,
// so a caller testing just for zero takes it for a message.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) return -1;
  NextMessage(msg, hwnd, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Even when it returns FALSE, messages sent by other threads have been run on the way.
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (msg == nullptr) return FALSE;
  return NextMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0, false, KindsOf(removeMsg))
             ? TRUE
             : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  // NextMessage puts the timer's callback in lParam. Such a timer bypasses the window procedure
  // and so works without a window too.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A timer is known by its window and id together: setting an existing pair replaces it and
// restarts its interval. Without a window, an id that is not in use is replaced by a fresh one, so
// the caller must keep the returned value for KillTimer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::shared_ptr<MessageQueue> q = hwnd == nullptr ? CurrentQueue() : OwnerOf(hwnd);
  if (!q) return 0;
  UINT interval = std::max(elapseMs, USER_TIMER_MINIMUM);
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->dead) return 0;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (hwnd == nullptr && it == q->timers.end()) id = q->next_thread_timer++;
    Timer t{hwnd, id, interval, proc, Clock::now() + std::chrono::milliseconds(interval)};
    if (it != q->timers.end()) {
      *it = t;
    } else {
      q->timers.push_back(t);
    }
    // A thread already asleep worked out its deadline without this timer and has to be woken to
    // count it in.
    if (q->wake_event != nullptr) SetEvent(q->wake_event);
  }
  q->cv.notify_all();
  return id == 0 ? 1 : id;
}

// WM_TIMER is made up at retrieval, so removing the entry leaves no tick of it waiting in the
// queue.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<MessageQueue> q = hwnd == nullptr ? CurrentQueue() : OwnerOf(hwnd);
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lock(q->mu);
  return std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0
             ? TRUE
             : FALSE;
}

namespace platform::ui {

void EnsureMessageQueue() { CurrentQueue(); }

DWORD PumpingWait(HANDLE handle, DWORD ms) { return PumpingWaitMultiple(1, &handle, FALSE, ms); }

// Waits on handles while still answering messages sent from other threads, so a thread blocked
// here does not hang its senders. Posted messages, paint and timers are left in the queue.
DWORD PumpingWaitMultiple(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  // A single wait takes at most 64 handles, and the wake event needs one of those places.
  if (count == 0 || count > 63 || handles == nullptr) return WAIT_FAILED;
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  HANDLE wake = WakeEvent(q);
  if (wake == nullptr) return WAIT_FAILED;
  std::vector<HANDLE> set(handles, handles + count);
  // Placed last so the caller's handles keep their indices in the result, and index count can only
  // mean the wake event.
  set.push_back(wake);
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (RunOneSent(q)) continue;  // an empty queue resets `wake`
    DWORD remaining = Remaining(start, ms);
    if (waitAll) {
      // Waiting for all cannot include the wake event, so the handles are
      // tested between short waits on it.
      DWORD r = WaitForMultipleObjects(count, handles, TRUE, 0);
      if (r != WAIT_TIMEOUT) return r;
      if (remaining == 0) return WAIT_TIMEOUT;
      // At most 10 ms passes before the handles are tested again, while a sent message cuts the
      // pause short.
      WaitForSingleObject(wake, std::min<DWORD>(remaining, 10));
      continue;
    }
    DWORD r = WaitForMultipleObjects(count + 1, set.data(), FALSE, remaining);
    if (r == WAIT_OBJECT_0 + count) continue;
    return r;
  }
}

}  // namespace platform::ui

// Reports that input is ready but neither takes nor runs it. As it looks at what is in the queue,
// not just at new arrivals, it returns at once again until the caller retrieves the messages.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask) {
  if (waitAll || count > 63 || (count > 0 && handles == nullptr)) return WAIT_FAILED;
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  HANDLE wake = WakeEvent(q);
  if (wake == nullptr) return WAIT_FAILED;
  std::vector<HANDLE> set(handles, handles + count);
  set.push_back(wake);
  const Clock::time_point start = Clock::now();
  for (;;) {
    Clock::time_point next_timer = Clock::time_point::max();
    {
      std::lock_guard<std::mutex> lock(q->mu);
      bool ready = ((wakeMask & QS_SENDMESSAGE) != 0 && !q->sent.empty()) ||
                   ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0 && (!q->posted.empty() || q->quit_posted)) ||
                   ((wakeMask & QS_PAINT) != 0 && !q->paint.empty());
      if ((wakeMask & QS_TIMER) != 0) {
        Clock::time_point now = Clock::now();
        for (const Timer& t : q->timers) {
          if (t.due <= now) ready = true;
          next_timer = std::min(next_timer, t.due);
        }
      }
      if (ready) return WAIT_OBJECT_0 + count;
      // Reset under the lock, once nothing wanted was found, so a later arrival signals again. One
      // outside wakeMask merely causes another round.
      ResetEvent(wake);
    }
    DWORD remaining = Remaining(start, ms);
    DWORD slice = remaining;
    if (next_timer != Clock::time_point::max()) {
      // Rounded up: with 0.4 ms to go, rounding down would give waits of 0 ms and spin until the
      // timer fell due.
      auto until = std::chrono::ceil<std::chrono::milliseconds>(next_timer - Clock::now()).count();
      slice = std::min<DWORD>(slice, until <= 0 ? 0 : static_cast<DWORD>(until));
    }
    DWORD r = WaitForMultipleObjects(count + 1, set.data(), FALSE, slice);
    if (r == WAIT_OBJECT_0 + count) continue;
    if (r == WAIT_TIMEOUT && slice < remaining) continue;  // a timer fell due
    return r;
  }
}
