// ILoginSession: what the login dialog hands over to the login session.
//
// The dialog checks the input, takes the per-account lock, shows the
// waiting window and then asks the session to run the attempt on its login
// thread; the session's threads talk back through the dialog's messages,
// which the dialog passes on here. The session also owns the dialog's
// receive-dispatch thread and the reconnect thread.
//
// Until a session is installed (SetLoginSessionFactory) the dialog runs
// without one: nothing is dispatched and a sign-in ends at the waiting
// window, which the user can cancel.
#pragma once

#include <functional>
#include <memory>

#include "platform/afx.h"

class CTarnexClientDlg;

// Window messages of the login session to the login dialog.
constexpr UINT WM_LOGIN_RESULT = WM_USER + 678;  // lParam: outcome kind; wParam: message box or 0
constexpr UINT WM_RECONNECT = WM_USER + 722;

class ILoginSession {
 public:
  virtual ~ILoginSession() = default;
  // At the dialog's initialisation: start the receive-dispatch thread and
  // make it the receiving thread of the main link and the report link.
  virtual void StartDispatcher(CTarnexClientDlg& dlg) = 0;
  // First step of every attempt: forget what the previous attempt left.
  virtual void ClearPreviousAttempt(CTarnexClientDlg& dlg) = 0;
  // The input is checked, the lock held and the waiting window shown:
  // start the login thread.
  virtual void StartLoginThread(CTarnexClientDlg& dlg) = 0;
  // Handlers of WM_LOGIN_RESULT, WM_LOGIN_CANCELLED and WM_RECONNECT.
  virtual LRESULT OnLoginResult(CTarnexClientDlg& dlg, WPARAM wParam, LPARAM kind) = 0;
  virtual LRESULT OnLoginCancelled(CTarnexClientDlg& dlg, WPARAM wParam) = 0;
  virtual LRESULT OnReconnect(CTarnexClientDlg& dlg) = 0;
  // The main link was lost while the main window exists (the receive-
  // dispatch thread): start the reconnect thread unless one runs already.
  virtual void StartReconnectThread(CTarnexClientDlg& dlg) = 0;
  // The program ends (the dialog's WM_CLOSE, after the quit event is set):
  // wait at most 2 s for the dispatch thread and 2 s for a reconnect thread.
  virtual void Shutdown(CTarnexClientDlg& dlg) = 0;
};

using LoginSessionFactory = std::function<std::unique_ptr<ILoginSession>()>;
void SetLoginSessionFactory(LoginSessionFactory factory);
std::unique_ptr<ILoginSession> CreateLoginSession();  // null without a factory
