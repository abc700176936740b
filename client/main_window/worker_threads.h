// WorkerThreads: a fixed set of worker-thread slots and the one quit event
// they all end on. A slot holds at most one running thread; a thread that
// has ended is replaced by the next start of its slot. Once the quit event
// is set no slot starts again.
//
// Stopping: the quit event is set, then each thread is given a bounded wait
// to end. A thread is never killed: one that has not ended within its wait
// stays with this object, still running, until JoinUnfinished (or the
// destructor) waits for it without limit.
//
// Threads: Start, Restart and ThreadId from any thread; TakeAll, Join and
// JoinUnfinished on the owner's thread (the user-interface thread).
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
  // As Start, for a caller that knows the slot's running thread has done
  // its work and is only returning: waits for it to end, then starts.
  bool Restart(int which, AFX_THREADPROC proc, LPVOID arg);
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
  // wait on the quit event), then waits up to eachMs for each in order
  // (INFINITE: until it ends). The messages sent to the calling thread keep
  // running while it waits, so a worker inside SendMessage to one of its
  // windows cannot hold it up. A thread that has not ended by then is kept
  // as unfinished. True when every thread ended.
  bool Join(std::vector<std::unique_ptr<CWinThread>> threads, DWORD eachMs);
  // Waits, without limit, for the threads an earlier Join left running.
  void JoinUnfinished();

 private:
  HANDLE quitEvent_;
  mutable SectionLock lock_;
  std::vector<std::unique_ptr<CWinThread>> threads_;     // GUARDED_BY(lock_)
  std::vector<std::unique_ptr<CWinThread>> unfinished_;  // GUARDED_BY(lock_)
};
