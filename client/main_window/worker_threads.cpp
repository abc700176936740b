/*
 * Starts, replaces and stops threads whose ownership moves from list to list. Start puts a thread
 * in its slot, TakeAll hands all of them to the caller, and Join lets go of those that end and
 * parks the rest in unfinished_. One lock guards both lists and also orders Start against the quit
 * event.
 */
#include "client/main_window/worker_threads.h"

#include <utility>

#include "platform/ui/ui.h"

WorkerThreads::WorkerThreads(int count)
    : quitEvent_(::CreateEvent(nullptr, TRUE, FALSE, nullptr)), threads_(static_cast<size_t>(count)) {}

WorkerThreads::~WorkerThreads() {
  Join(TakeAll(), INFINITE);
  // Threads left by an earlier bounded Join are no longer in the slots, so they need this second
  // wait before the event is closed.
  JoinUnfinished();
  ::CloseHandle(quitEvent_);
}

bool WorkerThreads::Start(int which, AFX_THREADPROC proc, LPVOID arg) {
  SectionGuard hold(lock_);
  // Checked under the lock that TakeAll holds while setting the event, so no thread can slip into
  // a slot already emptied.
  if (::WaitForSingleObject(quitEvent_, 0) == WAIT_OBJECT_0) return false;
  std::unique_ptr<CWinThread>& slot = threads_[static_cast<size_t>(which)];
  if (slot != nullptr) {
    if (::WaitForSingleObject(slot->m_hThread, 0) != WAIT_OBJECT_0) return false;
    slot.reset();  // an earlier run that has ended
  }
  auto thread = std::make_unique<CWinThread>(proc, arg);
  // Otherwise the thread object would delete itself on ending, while the slot still owns it and
  // its handle is needed for waiting.
  thread->m_bAutoDelete = FALSE;
  if (!thread->CreateThread()) return false;
  slot = std::move(thread);
  return true;
}

bool WorkerThreads::Restart(int which, AFX_THREADPROC proc, LPVOID arg) {
  {
    // Held while the returning thread ends, so TakeAll cannot take it away
    // meanwhile; that thread needs nothing of this object.
    SectionGuard hold(lock_);
    std::unique_ptr<CWinThread>& slot = threads_[static_cast<size_t>(which)];
    if (slot != nullptr) {
      ::WaitForSingleObject(slot->m_hThread, INFINITE);
      slot.reset();
    }
  }
  // The lock is free again here, so another Start may take the slot first; this one then returns
  // false.
  return Start(which, proc, arg);
}

DWORD WorkerThreads::ThreadId(int which) const {
  SectionGuard hold(lock_);
  const std::unique_ptr<CWinThread>& slot = threads_[static_cast<size_t>(which)];
  return slot != nullptr ? slot->m_nThreadID : 0;
}

CWinThread* WorkerThreads::Thread(int which) const {
  SectionGuard hold(lock_);
  return threads_[static_cast<size_t>(which)].get();
}

bool WorkerThreads::WaitForQuit(DWORD ms) const { return ::WaitForSingleObject(quitEvent_, ms) == WAIT_OBJECT_0; }

std::vector<std::unique_ptr<CWinThread>> WorkerThreads::TakeAll() {
  SectionGuard hold(lock_);
  ::SetEvent(quitEvent_);
  std::vector<std::unique_ptr<CWinThread>> taken(threads_.size());
  for (size_t i = 0; i < threads_.size(); ++i) taken[i] = std::move(threads_[i]);
  return taken;
}

bool WorkerThreads::Join(std::vector<std::unique_ptr<CWinThread>> threads, DWORD eachMs) {
  // Every thread is told before the first wait, so they wind down side by side. The limit is per
  // thread: three threads at 1000 ms may take about 3000 ms.
  for (auto& thread : threads) {
    if (thread != nullptr) thread->PostThreadMessage(WM_QUIT, 0, 0);
  }
  bool allEnded = true;
  for (auto& thread : threads) {
    if (thread == nullptr) continue;
    if (platform::ui::PumpingWait(thread->m_hThread, eachMs) == WAIT_OBJECT_0) continue;
    allEnded = false;
    SectionGuard hold(lock_);
    unfinished_.push_back(std::move(thread));
  }
  return allEnded;
}

void WorkerThreads::JoinUnfinished() {
  std::vector<std::unique_ptr<CWinThread>> unfinished;
  {
    SectionGuard hold(lock_);
    // Taken out under the lock, so that the unlimited waits below run without holding it.
    unfinished.swap(unfinished_);
  }
  for (auto& thread : unfinished) platform::ui::PumpingWait(thread->m_hThread, INFINITE);
}
