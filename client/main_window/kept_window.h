// KeptWindow: a window that frees itself when it is closed, as its maker
// keeps it: the object is used only while its window still exists and is
// still its own, so a closed (and freed) window is never touched.
//
// User-interface thread only.
#pragma once

#include "platform/afx.h"

template <class Wnd>
class KeptWindow {
 public:
  // The kept window, or null when none is kept or it has gone.
  Wnd* Get() const {
    if (wnd_ == nullptr || !::IsWindow(hwnd_)) return nullptr;
    if (CWnd::FromHandlePermanent(hwnd_) != wnd_) return nullptr;
    return wnd_;
  }
  void Keep(Wnd* wnd) {
    wnd_ = wnd;
    hwnd_ = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
  }
  void Forget() {
    wnd_ = nullptr;
    hwnd_ = nullptr;
  }

 private:
  Wnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
};
