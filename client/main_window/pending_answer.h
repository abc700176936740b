// PendingAnswer: one kind of answer that a request of the main window can
// wait for, with the event that wakes the waiting sender and the caller's
// result that the answer fills.
//
// Sender (the user-interface thread):
//   slot.Begin(result, {answer codes});   before the packet is sent
//   ... send ...
//   slot.Wait(ms);                         pumping wait on the event
//   bool answered = slot.End();            the result is forgotten
//
// Answer side (a receive thread):
//   slot.Answer(code, [&](Result* r) { ... fill r (may be null) ... });
//
// An answer counts only while a wait is open and only when its code is one
// of the codes that wait named: a push or another request's late answer of
// another code changes nothing and sets no event. The result pointer, the
// codes and the answered flag are guarded by the slot's lock; End takes the
// same lock, so once End has returned no answer can touch the caller's
// result, whatever the timing. The answered flag (not the wait's return
// value) decides the outcome, so an answer that lands in the instant between
// a time-out and End still counts and its filled result is reported as such.
//
// The event is auto-reset and unsignalled at first; Begin resets it before
// the packet goes out, so an answer that arrives before the sender starts
// to wait still ends the wait at once.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/afx.h"

// The result type of a slot whose answer fills nothing.
struct NoResult {};

template <class Result>
class PendingAnswer {
 public:
  PendingAnswer() : event_(::CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}
  ~PendingAnswer() { ::CloseHandle(event_); }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  // Opens a wait for `codes`, keeping `result` (may be null) for the answer.
  void Begin(Result* result, std::initializer_list<WORD> codes) {
    Begin(result, std::vector<WORD>(codes));
  }
  void Begin(Result* result, std::vector<WORD> codes) {
    SectionGuard hold(lock_);
    result_ = result;
    codes_ = std::move(codes);
    open_ = true;
    answered_ = false;
    ::ResetEvent(event_);
  }

  // The user-interface thread's wait: messages sent to it from other
  // threads are handled meanwhile. WAIT_OBJECT_0 or WAIT_TIMEOUT.
  DWORD Wait(DWORD ms) { return platform::ui::PumpingWait(event_, ms); }

  // Closes the wait and forgets the result; true when an answer came.
  bool End() {
    SectionGuard hold(lock_);
    bool answered = answered_;
    result_ = nullptr;
    codes_.clear();
    open_ = false;
    answered_ = false;
    return answered;
  }

  // Hands an answer of `code` to the open wait: when the wait accepts the
  // code, runs fill(result) under the lock (result null when the sender
  // kept none), marks the wait answered and sets the event. With
  // forgetResult the result is forgotten after filling, so a second answer
  // fills nothing. False, with nothing done, when no wait accepts the code.
  template <class Fill>
  bool Answer(WORD code, Fill&& fill, bool forgetResult = false) {
    SectionGuard hold(lock_);
    if (!open_ || std::find(codes_.begin(), codes_.end(), code) == codes_.end()) return false;
    fill(result_);
    if (forgetResult) result_ = nullptr;
    answered_ = true;
    ::SetEvent(event_);
    return true;
  }
  // An answer that fills nothing.
  bool Answer(WORD code) {
    return Answer(code, [](Result*) {});
  }

  // Forgets the open wait's result: an answer still ends the wait, and
  // fills nothing.
  void ForgetResult() {
    SectionGuard hold(lock_);
    result_ = nullptr;
  }

  // True while a wait is open (for tests and diagnostics).
  bool IsOpen() {
    SectionGuard hold(lock_);
    return open_;
  }

  HANDLE Event() const { return event_; }

 private:
  SectionLock lock_;
  Result* result_ = nullptr;  // GUARDED_BY(lock_)
  std::vector<WORD> codes_;   // GUARDED_BY(lock_)
  bool open_ = false;         // GUARDED_BY(lock_)
  bool answered_ = false;     // GUARDED_BY(lock_)
  HANDLE event_;
};
