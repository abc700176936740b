// Kernel objects behind HANDLE values.
//
// Every handle the layer hands out (events, threads, find handles, named
// locks) points at a KernelObject registered in one process-wide table. The
// table lets CloseHandle and the waits refuse a handle that was never issued
// or is already closed, instead of touching freed memory.
//
// All object state that a wait looks at is guarded by one dispatcher mutex.
// That single lock is what makes a wait-all atomic: a waiter checks and takes
// every object it waits for without another thread seeing a half-taken set.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace platform::kernel {

struct Waiter;

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  // Both run with the dispatcher mutex held.
  // True when a wait on the object would be satisfied now.
  virtual bool IsSignalled() const { return false; }
  // Takes the signal a wait was satisfied with (an auto-reset event resets).
  virtual void Acquire() {}

 protected:
  // Wakes every thread waiting on this object so that it checks again.
  // Call with the dispatcher mutex held, after changing the state.
  void WakeWaiters();

 private:
  friend class Dispatcher;
  int refs_ = 1;  // the handle's reference plus one per wait/owner in flight
  std::vector<Waiter*> waiters_;
};

// The process-wide dispatcher mutex.
std::mutex& DispatcherMutex();

// Registers a new object (reference count 1, owned by the handle) and
// returns its handle.
HANDLE RegisterHandle(KernelObject* object);

// With the dispatcher mutex held: the live object of a handle, or nullptr.
KernelObject* FindObject(HANDLE handle);

// With the dispatcher mutex held: adds/drops a reference. DropReference
// deletes the object when the last reference goes.
void AddReference(KernelObject* object);
void DropReference(KernelObject* object);

// Looks up a handle of a given kind; nullptr when the handle is not live or
// is of another kind. The caller must not use the pointer after closing the
// handle (as with any Win32 handle).
template <class T>
T* HandleAs(HANDLE handle) {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  return dynamic_cast<T*>(FindObject(handle));
}

}  // namespace platform::kernel
