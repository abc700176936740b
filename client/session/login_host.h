// LoginHost: the login dialog as the login session and its receive-dispatch
// thread see it: its window, its receiving side, its links and its waiting
// window. The dialog owns one and fills it in; the code in
// login/ reads it and calls nothing of the dialog, so the dialog stands
// above the session and the arrows run one way.
//
// Threads: the window, the receiving side and the links are set while the
// dialog is made, before any session thread starts. The waiting window's
// handle is published by the user-interface thread once the window is made
// and taken back before it is destroyed; the session's threads only post to
// it (never the window's object, whose handle field that thread writes).
#pragma once

#include <atomic>

#include "platform/afx.h"

class IServerLink;
class ReceiveDispatcher;

class LoginHost {
 public:
  LoginHost(CWnd& window, ReceiveDispatcher& receiver) : window_(window), receiver_(receiver) {}
  LoginHost(const LoginHost&) = delete;
  LoginHost& operator=(const LoginHost&) = delete;

  // The window the session posts its outcomes to and that owns its message
  // boxes.
  CWnd& Window() const { return window_; }
  // The receiving side: what the server answered and sent.
  ReceiveDispatcher& Receiver() const { return receiver_; }
  // The main link and the report link (may be null).
  IServerLink* MainLink() const { return main_link_; }
  IServerLink* ReportLink() const { return report_link_; }
  void SetLinks(IServerLink* mainLink, IServerLink* reportLink) {
    main_link_ = mainLink;
    report_link_ = reportLink;
  }
  // The waiting window while a sign-in runs (may be null).
  HWND WaitingWindow() const { return waiting_.load(); }
  void SetWaitingWindow(HWND waiting) { waiting_.store(waiting); }

 private:
  CWnd& window_;
  ReceiveDispatcher& receiver_;
  IServerLink* main_link_ = nullptr;
  IServerLink* report_link_ = nullptr;
  std::atomic<HWND> waiting_{nullptr};
};
