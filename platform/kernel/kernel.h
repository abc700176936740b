// Windows kernel facilities the system calls: events, waits, threads,
// critical sections, interlocked counters, sleeping and the millisecond
// clocks, and the per-thread last-error value.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/types.h"

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

// ---- error values --------------------------------------------------------

#define ERROR_SUCCESS 0U
#define NO_ERROR 0U
#define ERROR_FILE_NOT_FOUND 2U
#define ERROR_PATH_NOT_FOUND 3U
#define ERROR_ACCESS_DENIED 5U
#define ERROR_INVALID_HANDLE 6U
#define ERROR_NOT_ENOUGH_MEMORY 8U
#define ERROR_NO_MORE_FILES 18U
#define ERROR_NOT_SAME_DEVICE 17U
#define ERROR_SHARING_VIOLATION 32U
#define ERROR_FILE_EXISTS 80U
#define ERROR_INVALID_PARAMETER 87U
#define ERROR_INSUFFICIENT_BUFFER 122U
#define ERROR_MOD_NOT_FOUND 126U
#define ERROR_PROC_NOT_FOUND 127U
#define ERROR_DIR_NOT_EMPTY 145U
#define ERROR_ALREADY_EXISTS 183U
#define ERROR_FILENAME_EXCED_RANGE 206U
#define ERROR_TIMEOUT 1460U

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- handles, events and waits ------------------------------------------

#define INFINITE 0xFFFFFFFFU
#define WAIT_OBJECT_0 0x00000000U
#define WAIT_ABANDONED 0x00000080U
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_TIMEOUT 0x00000102U
#define WAIT_FAILED 0xFFFFFFFFU
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259U

// Closes any handle of the layer (event, thread, find handle, named lock).
// The object lives on while a wait or a running thread still uses it.
BOOL CloseHandle(HANDLE handle);

// An event; manualReset: stays signalled until ResetEvent and releases every
// waiter; otherwise (auto-reset) each SetEvent releases exactly one waiter
// and the event resets as that waiter returns. Names are ignored (the system
// uses only unnamed events).
HANDLE CreateEvent(void* attrs, BOOL manualReset, BOOL initialState, LPCSTR name);
#define CreateEventA CreateEvent
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled (WAIT_OBJECT_0) or ms have passed
// (WAIT_TIMEOUT); ms = 0 only tests, INFINITE waits without limit. A handle
// that is not live gives WAIT_FAILED with ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);

// waitAll false: WAIT_OBJECT_0 + the lowest index of a signalled object
// (only that one is taken). waitAll true: WAIT_OBJECT_0 once every object is
// signalled at the same moment; all auto-reset objects are then taken
// together, never some of them. n must be 1..MAXIMUM_WAIT_OBJECTS and, for
// wait-all, the handles distinct (else WAIT_FAILED, ERROR_INVALID_PARAMETER).
DWORD WaitForMultipleObjects(DWORD n, const HANDLE* handles, BOOL waitAll, DWORD ms);

// ---- threads -------------------------------------------------------------

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);
#define CREATE_SUSPENDED 0x00000004U

// Runs fn(arg) on a new thread. The handle is signalled when fn returns; its
// result is then the exit code (GetExitCodeThread; STILL_ACTIVE before).
// Threads always end by returning; closing the handle does not stop the
// thread. flags are ignored (the system starts its threads at once).
HANDLE CreateThread(void* attrs, size_t stack, LPTHREAD_START_ROUTINE fn, void* arg, DWORD flags,
                    DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// A small process-unique number of the calling thread, never 0.
DWORD GetCurrentThreadId();

// ---- critical sections (recursive) ---------------------------------------

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// ---- interlocked counters ------------------------------------------------
// Increment/Decrement return the new value; Exchange, CompareExchange and
// ExchangeAdd return the value before.

LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);

// ---- time ----------------------------------------------------------------

// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD ms);

// Milliseconds of a monotonic clock, cut to 32 bits: they wrap after about
// 49.7 days. Compare two readings only by unsigned subtraction
// (now - then), never with < or >.
DWORD GetTickCount();
DWORD timeGetTime();

namespace platform::kernel {

// Shifts both clocks by offset ms so tests can run across the 32-bit wrap.
// The start value comes from the setting "tick_offset" (default 0).
void SetClockOffset(DWORD offset);

// True when the clock reading now is at or past deadline (wrap-safe).
inline bool TickReached(DWORD now, DWORD deadline) {
  return static_cast<LONG>(now - deadline) >= 0;
}

// A recursive critical section owned by its object.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&cs_); }
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }
  bool TryEnter() { return TryEnterCriticalSection(&cs_) != FALSE; }

 private:
  CRITICAL_SECTION cs_;
};

// Holds a critical section for its scope.
class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : section_(&cs) { section_->Enter(); }
  explicit ScopedLock(CRITICAL_SECTION* cs) : raw_(cs) { EnterCriticalSection(raw_); }
  ~ScopedLock() {
    if (section_ != nullptr) section_->Leave();
    if (raw_ != nullptr) LeaveCriticalSection(raw_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection* section_ = nullptr;
  CRITICAL_SECTION* raw_ = nullptr;
};

// A joinable worker thread; the destructor joins. The function should watch
// its owner's quit event and return; nothing ever kills a thread.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Waits for an earlier run to end, then runs fn on a new thread.
  // False when no thread could be started.
  bool Start(std::function<void()> fn);
  // Waits for the thread to end; nothing when none runs.
  void Join();
  bool IsStarted() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

}  // namespace platform::kernel
