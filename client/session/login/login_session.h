// LoginSession: the login session behind the login dialog. It owns the
// dialog's session threads:
//
//   receive-dispatch thread  started with the dialog (StartDispatcher), the
//                            receiving thread of the main and report links;
//                            told to quit (WM_QUIT) and joined at the end
//   login thread             one per attempt (CTarnexClientDlg::LoginThreadProc);
//                            joined before the next attempt starts
//   reconnect thread         at most one at a time
//                            (CTarnexClientDlg::ReconnectThreadProc)
//
// Every thread ends by itself: its waits give up when the cancel flag or the
// dialog's stopping flag is set, and Shutdown joins them all before it closes
// the local stores. The sign-in itself (lookup, folders, login, loading,
// outcome) is made of the dialog's members in login_session.cpp.
//
// The main window comes from a factory (SetMainWndFactory): the program
// installs its main window, tests install theirs. Without one a successful
// sign-in cannot show a main window and ends like a failed one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "client/session/login_handoff.h"
#include "platform/afx.h"
#include "platform/kernel/kernel.h"

class MainWndSession;

using MainWndFactory = std::function<std::unique_ptr<MainWndSession>()>;
void SetMainWndFactory(MainWndFactory factory);
// A new main window object (no window yet), or null without a factory.
std::unique_ptr<MainWndSession> CreateMainWnd();

// What a re-login left behind: the records of the previous sign-in's lists,
// which the main window may still point to. They are freed with the session.
class RetiredLoginData;

class LoginSession : public ILoginSession {
 public:
  LoginSession();
  ~LoginSession() override;  // joins whatever still runs
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  void StartDispatcher(CTarnexClientDlg& dlg) override;
  void ClearPreviousAttempt(CTarnexClientDlg& dlg) override;
  void StartLoginThread(CTarnexClientDlg& dlg) override;
  LRESULT OnLoginResult(CTarnexClientDlg& dlg, WPARAM wParam, LPARAM kind) override;
  LRESULT OnLoginCancelled(CTarnexClientDlg& dlg, WPARAM wParam) override;
  LRESULT OnReconnect(CTarnexClientDlg& dlg) override;
  void StartReconnectThread(CTarnexClientDlg& dlg) override;
  void Shutdown(CTarnexClientDlg& dlg) override;

  // Starts the reconnect thread with the given automatic flag; false (and
  // nothing changes) while one runs or after Shutdown.
  bool StartReconnect(CTarnexClientDlg& dlg, bool automatic);
  bool IsReconnectRunning() const { return reconnect_running_.load(); }
  // The receive-dispatch thread, null before StartDispatcher and after Shutdown.
  CWinThread* GetDispatchThread() const { return dispatch_.get(); }

  // Empties the login-time lists and kept texts for a re-login while the
  // main window exists: their records are kept until the session ends.
  void RetireLoginData();

 private:
  void StopDispatcher(CTarnexClientDlg& dlg);

  CTarnexClientDlg* dlg_ = nullptr;  // the dialog whose dispatch thread runs
  std::unique_ptr<CWinThread> dispatch_;
  platform::kernel::Thread login_;
  std::mutex reconnect_lock_;  // starting the reconnect thread
  platform::kernel::Thread reconnect_;
  std::atomic<bool> reconnect_running_{false};
  bool shut_down_ = false;  // under reconnect_lock_
  std::mutex retired_lock_;
  std::unique_ptr<RetiredLoginData> retired_;
};

// Frees every record of the login-time lists and maps, empties them and
// frees the kept texts (before a sign-in, when no main window uses them).
void FreeLoginData();

// Installs LoginSession as the login dialog's session (the program and the
// session's tests).
void InstallLoginSession();
