// Handles, events, waits and threads over one dispatcher mutex.
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <openssl/crypto.h>

#include "platform/kernel/object.h"

namespace platform::kernel {

// One thread blocked in a wait; objects it waits on wake it through cv.
struct Waiter {
  // Used with the dispatcher mutex; one per blocked thread, so a signal wakes just the threads
  // waiting on that object.
  std::condition_variable cv;
};

class Dispatcher {
 public:
  static void Wake(KernelObject* object) {
    // Wakes every waiter, not one: a wait-all thread may still lack another object, and the signal
    // must then reach somebody else. Each woken thread tests again under the mutex and sleeps on
    // if it got nothing.
    for (Waiter* w : object->waiters_) w->cv.notify_one();
  }
  static void AddWaiter(KernelObject* object, Waiter* w) { object->waiters_.push_back(w); }
  static void RemoveWaiter(KernelObject* object, Waiter* w) {
    auto& list = object->waiters_;
    // Removes one entry per call, since a wait-any that names the same handle twice adds its
    // waiter twice. Each removal must pair with an earlier AddWaiter, or find returns end().
    list.erase(std::find(list.begin(), list.end(), w));
  }
  static int& Refs(KernelObject* object) { return object->refs_; }
};

namespace {

std::unordered_set<KernelObject*>& LiveObjects() {
  // Allocated and never freed, so detached threads can still use the set while static objects are
  // destroyed at exit.
  static auto* live = new std::unordered_set<KernelObject*>();
  return *live;
}

class Event : public KernelObject {
 public:
  Event(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}
  bool IsSignalled() const override { return signalled_; }
  void Acquire() override {
    // Runs when a wait succeeds, under the same lock as the test, so one auto-reset signal cannot
    // satisfy two waits.
    if (!manual_) signalled_ = false;
  }
  void Set() {
    signalled_ = true;
    WakeWaiters();
  }
  void Reset() { signalled_ = false; }

 private:
  const bool manual_;
  bool signalled_;
};

// Nothing sets ended_ back to false, so once the thread has ended, later waits on it succeed at
// once.
class ThreadObject : public KernelObject {
 public:
  bool IsSignalled() const override { return ended_; }
  void End(DWORD code) {
    exit_code_ = code;
    ended_ = true;
    WakeWaiters();
  }
  DWORD ExitCode() const { return ended_ ? exit_code_ : STILL_ACTIVE; }

 private:
  bool ended_ = false;
  DWORD exit_code_ = 0;
};

// Counting starts at 1 because 0 in t_thread_id means that the thread has no number yet.
std::atomic<DWORD> g_next_thread_id{1};
thread_local DWORD t_thread_id = 0;

using Clock = std::chrono::steady_clock;

// Satisfies the wait now if it can; the dispatcher mutex is held.
bool TryTake(const std::vector<KernelObject*>& objects, bool wait_all, DWORD* index) {
  if (wait_all) {
    // Tests all objects before taking any, so a failed wait-all leaves auto-reset events as they
    // were.
    for (KernelObject* o : objects)
      if (!o->IsSignalled()) return false;
    for (KernelObject* o : objects) o->Acquire();
    *index = 0;
    return true;
  }
  // If objects 1 and 2 of three are signalled, index becomes 1 and object 2 stays signalled for a
  // later wait.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignalled()) {
      objects[i]->Acquire();
      *index = static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

void KernelObject::WakeWaiters() { Dispatcher::Wake(this); }

std::mutex& DispatcherMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

// Takes the dispatcher mutex itself; the mutex is not recursive, so callers must not hold it.
HANDLE RegisterHandle(KernelObject* object) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  LiveObjects().insert(object);
  return object;
}

// The caller must hold the dispatcher mutex, also while using the result. The handle is looked up
// as a plain pointer value and not dereferenced, so a closed one simply gives null.
KernelObject* FindObject(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto& live = LiveObjects();
  return live.count(handle) != 0 ? handle : nullptr;
}

void AddReference(KernelObject* object) { ++Dispatcher::Refs(object); }

// Call with the dispatcher mutex held, and take the object out of the live set before its last
// reference goes.
void DropReference(KernelObject* object) {
  if (--Dispatcher::Refs(object) == 0) delete object;
}

}  // namespace platform::kernel

using platform::kernel::DispatcherMutex;
using platform::kernel::FindObject;
using platform::kernel::KernelObject;

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  KernelObject* object = FindObject(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle becomes invalid at once, even if a wait or a running thread keeps the object;
  // closing it again then fails with ERROR_INVALID_HANDLE.
  platform::kernel::LiveObjects().erase(object);
  platform::kernel::DropReference(object);
  return TRUE;
}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
  return platform::kernel::RegisterHandle(
      new platform::kernel::Event(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  // A dead handle and a live handle of another type, such as a thread, both end up null here.
  auto* e = dynamic_cast<platform::kernel::Event*>(FindObject(event));
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  auto* e = dynamic_cast<platform::kernel::Event*>(FindObject(event));
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  return WaitForMultipleObjects(1, &handle, FALSE, ms);
}

DWORD WaitForMultipleObjects(DWORD n, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  using namespace platform::kernel;
  if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Fixed once, so wakeups that yield nothing do not lengthen the wait. For INFINITE the value is
  // not used.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(DispatcherMutex());
  std::vector<KernelObject*> objects;
  objects.reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    KernelObject* o = FindObject(handles[i]);
    if (o == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Otherwise one signal of an auto-reset event listed twice would count for both places.
    if (waitAll && std::find(objects.begin(), objects.end(), o) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(o);
  }
  DWORD index = 0;
  if (TryTake(objects, waitAll != FALSE, &index)) return WAIT_OBJECT_0 + index;
  if (ms == 0) return WAIT_TIMEOUT;

  // Hold a reference to each object so a CloseHandle meanwhile cannot free it.
  Waiter waiter;
  for (KernelObject* o : objects) {
    AddReference(o);
    Dispatcher::AddWaiter(o, &waiter);
  }
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (ms == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A signal may arrive between the timeout and getting the mutex back, so a last test lets it
      // win over WAIT_TIMEOUT.
      if (TryTake(objects, waitAll != FALSE, &index)) result = WAIT_OBJECT_0 + index;
      break;
    }
    if (TryTake(objects, waitAll != FALSE, &index)) {
      result = WAIT_OBJECT_0 + index;
      break;
    }
  }
  for (KernelObject* o : objects) {
    // The mutex is held again here. The waiter lives on this stack, so it must leave every list
    // before the return, and before DropReference, which may delete the object.
    Dispatcher::RemoveWaiter(o, &waiter);
    DropReference(o);
  }
  return result;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE fn, void* arg, DWORD, DWORD* threadId) {
  using namespace platform::kernel;
  if (fn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* object = new ThreadObject();
  const DWORD id = g_next_thread_id.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(DispatcherMutex());
    // Taken before the thread starts, because the caller may close the handle while fn runs and
    // End still needs the object. The block ends before RegisterHandle locks the same mutex.
    AddReference(object);  // the running thread's own reference
  }
  HANDLE handle = RegisterHandle(object);
  try {
    std::thread([object, fn, arg, id] {
      // Stored before fn runs, so GetCurrentThreadId inside it gives the same number that the
      // creator receives through threadId.
      t_thread_id = id;
      const DWORD code = fn(arg);
      // The crypto library's state of this thread (its random generators,
      // its error queue) goes before the thread counts as ended, as a
      // library's thread detach runs on the desktop: a waiter that then
      // ends the process would otherwise end it while the state is held.
      OPENSSL_thread_stop();
      std::lock_guard<std::mutex> lock(DispatcherMutex());
      object->End(code);
      // Frees the object if its handle is already closed; otherwise it stays for waits and
      // GetExitCodeThread until CloseHandle.
      DropReference(object);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(DispatcherMutex());
    LiveObjects().erase(object);
    // The thread never ran, so both references are given back here: the handle's and the one meant
    // for the thread.
    DropReference(object);
    DropReference(object);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  auto* t = dynamic_cast<platform::kernel::ThreadObject*>(FindObject(thread));
  if (t == nullptr || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = t->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  using namespace platform::kernel;
  // Threads not started by CreateThread, such as the main thread, draw a number from the same
  // counter on their first call and keep it.
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
  return t_thread_id;
}
