#include "transport/kit/thread.h"

void IThreadCall::CallEntry(int entry) {
  switch (entry) {
    case 0: ThreadEntry0(); break;
    case 1: ThreadEntry1(); break;
    case 2: ThreadEntry2(); break;
    case 3: ThreadEntry3(); break;
    case 4: ThreadEntry4(); break;
    case 5: ThreadEntry5(); break;
    case 6: ThreadEntry6(); break;
    case 7: ThreadEntry7(); break;
    case 8: ThreadEntry8(); break;
    case 9: ThreadEntry9(); break;
    case 10: ThreadEntry10(); break;
    case 11: ThreadEntry11(); break;
    case 12: ThreadEntry12(); break;
    case 13: ThreadEntry13(); break;
    case 14: ThreadEntry14(); break;
    case 15: ThreadEntry15(); break;
    case 16: ThreadEntry16(); break;
    case 17: ThreadEntry17(); break;
    case 18: ThreadEntry18(); break;
    case 19: ThreadEntry19(); break;
    default: break;
  }
}

CThread::~CThread() {
  Wait();
  // Destroyed on its own thread (an owner freed from its own callback): the
  // thread ends by itself right after; it cannot join itself.
  if (thread_.joinable()) thread_.detach();
}

void CThread::Start() {
  if (thread_.joinable()) return;
  // The new thread passes the start lock only once thread_ is assigned, so
  // that it may look at its own thread object (a Wait or a destruction on
  // its own thread).
  std::lock_guard<std::mutex> lock(startMutex_);
  thread_ = std::thread([this] {
    { std::lock_guard<std::mutex> started(startMutex_); }
    Run();
  });
}

void CThread::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
