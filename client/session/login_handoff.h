// ILoginSession: what the login dialog hands over to the login session.
//
// The dialog checks the input, takes the per-account lock, shows the
// waiting window and then asks the session to run the attempt on its login
// thread, handing it the password as it was typed (read once, on the
// user-interface thread). The session runs the protocol steps and posts the
// outcome to the dialog (WM_LOGIN_RESULT), which shows it. The session also
// owns the dialog's receive-dispatch thread and the reconnect thread. It
// sees the dialog as a LoginHost (login_host.h).
//
// Until a session is installed (SetLoginSessionFactory) the dialog runs
// without one: nothing is dispatched and a sign-in ends at the waiting
// window, which the user can cancel.
#pragma once

#include <functional>
#include <memory>

#include "platform/afx.h"

class LoginHost;

// Window messages of the login session to the login dialog.
constexpr UINT WM_LOGIN_RESULT = WM_USER + 678;  // lParam: outcome kind; wParam: message box or 0
constexpr UINT WM_RECONNECT = WM_USER + 722;

// What one attempt starts from, read once on the user-interface thread:
// the password as it was typed and the lookup server of the server
// configuration.
struct LoginInput {
  CString password;
  CString lookupAddress;
  CString lookupPort;
};

class ILoginSession {
 public:
  virtual ~ILoginSession() = default;
  // At the dialog's initialisation: start the receive-dispatch thread and
  // make it the receiving thread of the main link and the report link.
  virtual void StartDispatcher(LoginHost& dlg) = 0;
  // First step of every attempt: forget what the previous attempt left.
  virtual void ClearPreviousAttempt(LoginHost& dlg) = 0;
  // The input is checked, the lock held and the waiting window shown:
  // start the login thread.
  virtual void StartLoginThread(LoginHost& dlg, const LoginInput& input) = 0;
  // The session's part of WM_LOGIN_CANCELLED (wParam 0: the user cancelled)
  // and of WM_RECONNECT.
  virtual LRESULT OnLoginCancelled(LoginHost& dlg, WPARAM wParam) = 0;
  virtual LRESULT OnReconnect(LoginHost& dlg) = 0;
  // The main link was lost while the main window exists (the receive-
  // dispatch thread): start the reconnect thread unless one runs already.
  virtual void StartReconnectThread(LoginHost& dlg) = 0;
  // The program ends (the dialog's WM_CLOSE): set the quit event, then
  // wait at most 2 s for the dispatch thread and 2 s for a reconnect thread.
  virtual void Shutdown(LoginHost& dlg) = 0;
};

using LoginSessionFactory = std::function<std::unique_ptr<ILoginSession>()>;
void SetLoginSessionFactory(LoginSessionFactory factory);
std::unique_ptr<ILoginSession> CreateLoginSession();  // null without a factory
