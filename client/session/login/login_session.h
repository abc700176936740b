// LoginSession: the login session behind the login dialog. It owns the
// dialog's session threads:
//
//   receive-dispatch thread  started with the dialog (StartDispatcher), the
//                            receiving thread of the main and report links;
//                            told to quit (WM_QUIT) and joined at the end
//   login thread             one per attempt (LoginThreadProc); joined before
//                            the next attempt starts
//   reconnect thread         at most one at a time (ReconnectThreadProc)
//
// Every thread ends by itself: its waits give up when the cancel flag or the
// stopping flag is set, and Shutdown joins them all before it closes the
// local stores.
//
// The sign-in itself runs here: lookup, folders and database, login, then
// the wait for the login-time data; the outcome goes to the dialog as
// WM_LOGIN_RESULT. Each wait ends only on the answer it waits for
// (AnswerCount moved), on the cancel flag, on the loss of the main link
// (MainLinkLossCount moved: the attempt ends at once with "网络连接失败!") or
// when the program ends (SetSessionStopping). A re-login (2443) is answered
// by 2443 or by a login answer (6), which signs in only when it accepts;
// it resets the load counters and steps and starts the login-time lists
// afresh, keeping the old records until the session ends, as the main
// window may point into them (its wait for their data: login_loaders.h).
// A 58 in answer (the account is signed in elsewhere) ends the reconnect
// thread: the main window asks the user, and only his answer signs in
// again. The session sees the dialog only as a LoginHost.
//
// The main window comes from a factory (SetMainWndFactory): the program
// installs its main window, tests install theirs. Without one a successful
// sign-in cannot show a main window and ends like a failed one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "client/session/login_handoff.h"
#include "client/session/login_host.h"
#include "client/session/section_lock.h"
#include "platform/afx.h"
#include "platform/kernel/kernel.h"

class MainWndSession;
class ZqMsgBox;

using MainWndFactory = std::function<std::unique_ptr<MainWndSession>()>;
void SetMainWndFactory(MainWndFactory factory);
// A new main window object (no window yet), or null without a factory.
std::unique_ptr<MainWndSession> CreateMainWnd();

// What a re-login left behind: the records of the previous sign-in's lists,
// which the main window may still point to. They are freed with the session.
class RetiredLoginData;

class LoginSession : public ILoginSession {
 public:
  // Results of LookupServer and SendLogin.
  static constexpr int kRequestCancelled = 1;
  static constexpr int kRequestAnswered = 2;
  static constexpr int kRequestNoConnection = 3;  // cannot connect, or the link was lost
  static constexpr int kRequestNoAnswer = 4;
  // Results of TryLogin; with kTryShowMessage the box to show is in *message.
  static constexpr int kTrySignedIn = 0;
  static constexpr int kTryShowMessage = 1;
  static constexpr int kTryNothing = -1;
  // Outcome kinds of WM_LOGIN_RESULT (lParam).
  static constexpr LPARAM kLoginFailed = 1;  // wParam: a heap ZqMsgBox the handler deletes, or 0
  static constexpr LPARAM kLoginForcedOut = 2;
  static constexpr LPARAM kLoginIncomplete = 3;
  static constexpr LPARAM kLoginSucceeded = 4;

  LoginSession();
  ~LoginSession() override;  // joins whatever still runs
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  void StartDispatcher(LoginHost& dlg) override;
  void ClearPreviousAttempt(LoginHost& dlg) override;
  void StartLoginThread(LoginHost& dlg, const LoginInput& input) override;
  LRESULT OnLoginCancelled(LoginHost& dlg, WPARAM wParam) override;
  LRESULT OnReconnect(LoginHost& dlg) override;
  void StartReconnectThread(LoginHost& dlg) override;
  void Shutdown(LoginHost& dlg) override;

  // Starts the reconnect thread with the given automatic flag; false (and
  // nothing changes) after Shutdown, and for an automatic start while one
  // runs. The user's ask (not automatic) while one runs is kept (true):
  // when the running one ends without signing in, or a 58 came after it
  // signed in, the thread runs once more without the automatic flag, so
  // his answer to a forced sign-out always leads to one re-login.
  bool StartReconnect(LoginHost& dlg, bool automatic);
  bool IsReconnectRunning() const { return reconnect_running_.load(); }
  // The receive-dispatch thread, null before StartDispatcher and after Shutdown.
  CWinThread* GetDispatchThread() const { return dispatch_.get(); }

  // Empties the login-time lists and kept texts for a re-login while the
  // main window exists: their records are kept until the session ends.
  void RetireLoginData();

  // ---- the protocol steps (the login and reconnect threads) ----
  int TryLogin(std::unique_ptr<ZqMsgBox>* message);
  int LookupServer(const CString& account);
  static bool CreateUserFolders();
  int SendLogin();
  bool ReLogin();
  // After a sign-in: the presence (2450) and the network card (2492); neither waits.
  bool SendStatus();
  bool SendMacAddress();
  static bool GetMacAddress(CString& address);

  bool IsCancelled();
  void SetCancelled(bool cancelled);
  // The program ends: every wait of the session's threads gives up.
  void SetSessionStopping() { stopping_.store(true); }
  bool IsSessionStopping() const { return stopping_.load(); }
  const CString& GetLookupAddress() const { return lookup_address_; }
  // The password of the current attempt, as it was typed.
  const CString& GetTypedPassword() const { return input_.password; }

 private:
  void StopDispatcher(LoginHost& dlg);
  void RunLogin();
  // Re-logins until one signs in (the kick count it started from), a 58
  // answers or the program ends (-1).
  int RunReconnect();
  // Waits for the reply event until answered() holds; false on the time-out,
  // the cancel flag, a loss of the main link after linkLosses, or the end of
  // the program. *lost tells whether the link was lost.
  bool WaitForAnswer(const std::function<bool()>& answered, DWORD ms, int linkLosses, bool* lost);
  // Waits up to ms for the quit event or the end of the program: true when
  // the thread is to end.
  bool WaitForQuit(DWORD ms);
  // Makes the message of a network failure once per press of the login button.
  bool TakeErrorShown();
  ZqMsgBox* NewMessageBox(const char* utf8Text, int kind);
  void PostResult(std::unique_ptr<ZqMsgBox> box, LPARAM kind);

  // The dialog the session serves: set by the first call that names it (the
  // dispatcher's start, before any thread of the session runs).
  LoginHost* dlg_ = nullptr;
  std::unique_ptr<CWinThread> dispatch_;
  platform::kernel::Thread login_;
  SectionLock reconnect_lock_;  // starting the reconnect thread
  platform::kernel::Thread reconnect_;
  std::atomic<bool> reconnect_running_{false};
  bool shut_down_ = false;  // GUARDED_BY(reconnect_lock_)
  // The user asked for a re-login while the thread ran: it runs again.
  bool asked_again_ = false;  // GUARDED_BY(reconnect_lock_)
  SectionLock retired_lock_;
  std::unique_ptr<RetiredLoginData> retired_;  // GUARDED_BY(retired_lock_)

  SectionLock cancel_lock_;
  bool cancelled_ = false;     // GUARDED_BY(cancel_lock_)
  bool error_shown_ = false;   // GUARDED_BY(cancel_lock_)
  std::atomic<bool> stopping_{false};
  std::atomic<bool> auto_reconnect_{true};
  HANDLE quit_ = nullptr;  // auto-reset; set when the program ends
  int reconnect_ms_ = 30000;
  // Written by the login thread (the lookup address, the losses counted when
  // the login was sent) and by the user-interface thread before it starts.
  LoginInput input_;
  CString lookup_address_;
  int login_link_losses_ = 0;
};

// Frees every record of the login-time lists and maps, empties them and
// frees the kept texts (before a sign-in, when no main window uses them).
void FreeLoginData();

// Installs LoginSession as the login dialog's session (the program and the
// session's tests).
void InstallLoginSession();
