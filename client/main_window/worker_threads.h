// WorkerThreads: a fixed set of worker-thread slots and the one quit event
// they all end on. A slot holds at most one running thread; a thread that
// has ended is replaced by the next start of its slot. Once the quit event
// is set no slot starts again.
//
// Threads: Start and ThreadId from any thread; TakeAll and JoinAll on the
// owner's thread (the user-interface thread).
#pragma once

#include <memory>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class WorkerThreads {
 public:
  explicit WorkerThreads(int count);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts proc(arg) in slot `which`; false once the quit event is set,
  // while the slot's thread still runs, or when no thread could be started.
  bool Start(int which, AFX_THREADPROC proc, LPVOID arg);
  // The thread id of the slot's running thread (0 when none).
  DWORD ThreadId(int which) const;
  // The slot's thread (null when none); valid until the slot starts again
  // or TakeAll.
  CWinThread* Thread(int which) const;
  // Manual-reset; set once by TakeAll.
  HANDLE QuitEvent() const { return quitEvent_; }
  // True once the quit event is set; otherwise waits up to ms for it.
  bool WaitForQuit(DWORD ms) const;
  // Sets the quit event and takes every thread out of its slot, in slot
  // order (null where none). The slots' lock is let go before the threads
  // are joined, since a worker may start another on its way out.
  std::vector<std::unique_ptr<CWinThread>> TakeAll();
  // Posts WM_QUIT to each thread (a message loop ends on it; the others
  // wait on the quit event), then joins them in order. The messages sent to
  // the calling thread keep running while it waits, so a worker inside
  // SendMessage to one of its windows cannot hold it up.
  static void JoinAll(std::vector<std::unique_ptr<CWinThread>>& threads);

 private:
  HANDLE quitEvent_;
  mutable SectionLock lock_;
  std::vector<std::unique_ptr<CWinThread>> threads_;  // GUARDED_BY(lock_)
};
