// The foreground (active) window.
#include <mutex>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::detail {
namespace {

struct Foreground {
  std::mutex mu;
  HWND hwnd = nullptr;  // GUARDED_BY(mu)
};

Foreground& foreground() {
  static NoDestructor<Foreground> f;
  return *f.get();
}

}  // namespace

// Makes `hwnd` the active window and tells both windows (WM_ACTIVATE).
void ActivateWindow(HWND hwnd, WORD how) {
  HWND previous = nullptr;
  {
    Foreground& f = foreground();
    std::lock_guard<std::mutex> lock(f.mu);
    previous = f.hwnd;
    f.hwnd = hwnd;
  }
  if (previous == hwnd) return;
  if (previous != nullptr && ::IsWindow(previous)) {
    ::SendNotifyMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd != nullptr) {
    ::SendNotifyMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(previous));
  }
}

}  // namespace platform::ui::detail

BOOL SetForegroundWindow(HWND hwnd) {
  hwnd = platform::ui::detail::TopLevelOf(hwnd);
  if (hwnd == nullptr) return FALSE;
  platform::ui::detail::ActivateWindow(hwnd, WA_ACTIVE);
  platform::ui::detail::Display().WindowActivated(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  platform::ui::detail::Foreground& f = platform::ui::detail::foreground();
  std::lock_guard<std::mutex> lock(f.mu);
  if (f.hwnd != nullptr && !::IsWindow(f.hwnd)) f.hwnd = nullptr;
  return f.hwnd;
}
