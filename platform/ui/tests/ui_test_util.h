// Helpers for the ui tests: a thread with a message loop, and events.
#pragma once

#include <atomic>
#include <functional>

#include "platform/afx.h"

namespace platform::ui::testing {

// An event that closes itself.
class Event {
 public:
  explicit Event(bool manual = true) : h_(CreateEvent(nullptr, manual, FALSE, nullptr)) {}
  ~Event() { CloseHandle(h_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set() { SetEvent(h_); }
  bool Wait(DWORD ms = INFINITE) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
  HANDLE handle() const { return h_; }

 private:
  HANDLE h_;
};

// Runs messages until WM_QUIT.
inline void PumpUntilQuit() {
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A thread of its own with a message queue. `body` runs on it; it calls
// ready() once its windows exist, then usually PumpUntilQuit().
class UiThread {
 public:
  explicit UiThread(std::function<void(UiThread&)> body) {
    thread_.Start([this, body] {
      EnsureMessageQueue();
      id_ = GetCurrentThreadId();
      body(*this);
      ready();  // in case the body ended early
    });
    ready_.Wait();
  }
  ~UiThread() {
    Quit();
    thread_.Join();
  }
  void ready() { ready_.Set(); }
  void Quit() { PostThreadMessage(id_, WM_QUIT, 0, 0); }
  void Join() { thread_.Join(); }
  DWORD id() const { return id_; }

 private:
  Event ready_;
  DWORD id_ = 0;
  platform::kernel::Thread thread_;
};

// A window whose messages go to a std::function.
class FnWnd : public CWnd {
 public:
  using Fn = std::function<LRESULT(UINT, WPARAM, LPARAM)>;
  explicit FnWnd(Fn fn, HWND parent = nullptr, DWORD style = WS_POPUP) : fn_(std::move(fn)) {
    CreateEx(0, "test", "", style, 0, 0, 100, 50, parent, 0);
  }
  ~FnWnd() override = default;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) return fn_(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  Fn fn_;
};

}  // namespace platform::ui::testing
