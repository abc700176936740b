// ReceiveDispatcher: the receive-dispatch thread of the login dialog, with
// what it fills: the login-time loaders and the early messages.
//
// The thread (ThreadProc, argument: the dispatcher) takes every packet the
// main link and the report link post, calls its handler (a loader, a
// main-window handler, or a fixed action), frees the packet and sets the
// reply event. Chat messages go to the early messages (the chat path), but a
// person or trade text whose header names the user himself (his own, sent
// back by the server) to the main window (OnChatTextReturned); the
// rows they leave in the chat log are written once no further message
// waits in the thread's queue, before the reply event is set. It ends, returning 0, when its loop receives WM_QUIT.
// A thread timer of its own ends a re-login's wait for its login-time sets
// when they stop coming, and hands the main window the sets that come after
// that wait (LoginLoaders::ReloadDueInMs), on this thread.
// Packets of the report link other than 2486 are dropped; a report link's
// loss starts nothing. Code 58 closes the main link, so a wait for an answer
// on it also ends on IsForcedLogout() (before the main window exists) or on
// KickCount() (a re-login's).
//
// What the session's waits read after the reply event (each written before
// the reply event is set):
//   AnswerCount(6 | 2075 | 2443)  how many answers of that code arrived
//                                 from the server (a header naming a
//                                 sender is no answer): a wait for one
//                                 ends only when its count moved, never on
//                                 a push of another code
//   MainLinkLossCount()           losses of the main link so far
//   LastHandledCode()             the code of the last packet handled
//   Loaders()                     the login answer's result, the lookup answer
#pragma once

#include <atomic>
#include <functional>

#include "client/session/login/early_messages.h"
#include "client/session/login/login_loaders.h"
#include "platform/afx.h"

class LoginHost;

class ReceiveDispatcher {
 public:
  explicit ReceiveDispatcher(LoginHost& host);
  ~ReceiveDispatcher();  // closes the reply event
  ReceiveDispatcher(const ReceiveDispatcher&) = delete;
  ReceiveDispatcher& operator=(const ReceiveDispatcher&) = delete;

  static UINT ThreadProc(LPVOID dispatcher);
  // What starts the reconnect thread when the main link is lost while the
  // main window exists; set before the thread starts.
  void SetReconnectStarter(std::function<void()> start) { start_reconnect_ = std::move(start); }

  LoginLoaders& Loaders() { return loaders_; }
  const LoginLoaders& Loaders() const { return loaders_; }
  EarlyMessages& Early() { return early_; }
  const EarlyMessages& Early() const { return early_; }

  // The reply event (auto-reset): set after every packet.
  HANDLE GetReplyEvent() const { return reply_; }
  int AnswerCount(WORD code) const;
  int MainLinkLossCount() const { return link_losses_.load(); }
  int LastHandledCode() const { return last_code_.load(); }
  // Set when the main link is lost while the main window exists; the
  // reconnect clears it.
  bool IsReconnecting() const { return reconnecting_.load(); }
  void SetReconnecting(bool reconnecting) { reconnecting_.store(reconnecting); }
  // Set when code 58 arrives before the main window exists; cleared before
  // each attempt.
  bool IsForcedLogout() const { return forced_logout_.load(); }
  void SetForcedLogout(bool forced) { forced_logout_.store(forced); }
  // How many times code 58 (signed in elsewhere) arrived; counted before
  // the main window asks the user, so a re-login waiting for its answer
  // ends on it.
  int KickCount() const { return kicks_.load(); }
  void NoteKicked() { kicks_.fetch_add(1); }

 private:
  void DispatchPacket(MSG& msg);
  // The thread timer that ends a re-login's wait for its data and refills
  // what its late sets show (LoginLoaders::ReloadDueInMs): set again after
  // every packet, and on its WM_TIMER whichever is due is done. Dispatch
  // thread only.
  void ScheduleReloadEnd();
  void OnReloadTimer(UINT_PTR timer);

  LoginHost& host_;
  LoginLoaders loaders_;
  EarlyMessages early_;
  std::function<void()> start_reconnect_;
  HANDLE reply_ = nullptr;
  std::atomic<int> lookup_answers_{0};   // 2075 answers (the lookup's wait)
  std::atomic<int> login_answers_{0};    // 6 answers (the login's wait)
  std::atomic<int> relogin_answers_{0};  // 2443 answers (the re-login's wait)
  std::atomic<int> link_losses_{0};
  std::atomic<int> last_code_{0};
  std::atomic<bool> reconnecting_{false};
  std::atomic<bool> forced_logout_{false};
  std::atomic<int> kicks_{0};
  UINT_PTR reload_timer_ = 0;  // dispatch thread only
};
