// The foreground (active) window, and what activation does to the focus.
//
// One window of the program is active at a time (or none, while another
// program has the desktop's keyboard). Activation brings the window to the
// front of the stacking order and tells both windows (WM_ACTIVATE, sent).
// DefWindowProc's answer to WM_ACTIVATE moves the focus as the desktop does:
// a window becoming active takes the focus back to the control that had it
// when it was left, or to itself; a window left remembers its focus.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::detail {
namespace {

struct Foreground {
  std::mutex mu;
  HWND hwnd = nullptr;       // GUARDED_BY(mu)
  std::vector<HWND> urgent;  // GUARDED_BY(mu): windows asking for attention
};

Foreground& foreground() {
  static NoDestructor<Foreground> f;
  return *f.get();
}

// A window that activation may go to.
bool CanBeActive(HWND hwnd) {
  if (hwnd == nullptr || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd) || ::IsIconic(hwnd)) return false;
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, GWL_EXSTYLE));
  return (ex_style & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) == 0;
}

}  // namespace

void ActivateWindow(HWND hwnd, WORD how) {
  HWND previous = nullptr;
  bool was_urgent = false;
  {
    Foreground& f = foreground();
    std::lock_guard<std::mutex> lock(f.mu);
    previous = f.hwnd;
    f.hwnd = hwnd;
    was_urgent = hwnd != nullptr && std::erase(f.urgent, hwnd) > 0;
  }
  if (was_urgent) Display().WindowUrgent(hwnd, false);  // the person came
  if (hwnd != nullptr) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    RaiseLocked(hwnd);
  }
  if (previous == hwnd) return;
  if (previous != nullptr && ::IsWindow(previous)) {
    ::SendNotifyMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd != nullptr) {
    ::SendNotifyMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(previous));
  } else {
    // The program lost the keyboard to another one.
    const HWND focus = ::GetFocus();
    if (focus != nullptr && previous != nullptr && (focus == previous || ::IsChild(previous, focus))) {
      ::SetFocus(nullptr);
    }
  }
}

void ActivateAnotherThan(HWND leaving) {
  if (::GetForegroundWindow() != leaving) return;
  HWND next = nullptr;
  const HWND owner = TopLevelOf(::GetParent(leaving));
  if (owner != leaving && CanBeActive(owner)) {
    next = owner;
  } else {
    for (HWND h : StackingOrder()) {
      if (h != leaving && ::GetParent(h) != leaving && CanBeActive(h)) {
        next = h;
        break;
      }
    }
  }
  ActivateWindow(next, WA_ACTIVE);
  if (next != nullptr) Display().WindowActivated(next);
}

// What DefWindowProc does with WM_ACTIVATE.
void FocusOnActivation(HWND hwnd, WPARAM wParam) {
  const HWND focus = ::GetFocus();
  const bool inside = focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus));
  Registry& reg = registry();
  if (LOWORD(wParam) == WA_INACTIVE) {
    if (!inside) return;
    std::lock_guard<std::mutex> lock(reg.mu);
    if (WindowState* w = FindLocked(hwnd)) w->last_focus = focus;
    return;
  }
  if (inside || ::IsIconic(hwnd)) return;
  HWND remembered = nullptr;
  {
    std::lock_guard<std::mutex> lock(reg.mu);
    if (WindowState* w = FindLocked(hwnd)) remembered = w->last_focus;
  }
  const bool usable = remembered != nullptr && ::IsChild(hwnd, remembered) && ::IsWindowVisible(remembered) &&
                      ::IsWindowEnabled(remembered);
  ::SetFocus(usable ? remembered : hwnd);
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

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  hwnd = platform::ui::detail::TopLevelOf(hwnd);
  if (hwnd == nullptr) return FALSE;
  bool was = false;
  {
    platform::ui::detail::Foreground& f = platform::ui::detail::foreground();
    std::lock_guard<std::mutex> lock(f.mu);
    std::erase_if(f.urgent, [](HWND h) { return !::IsWindow(h); });
    was = std::find(f.urgent.begin(), f.urgent.end(), hwnd) != f.urgent.end();
    if (invert && !was) f.urgent.push_back(hwnd);
    if (!invert && was) std::erase(f.urgent, hwnd);
  }
  if ((invert != FALSE) != was) platform::ui::detail::Display().WindowUrgent(hwnd, invert != FALSE);
  return was ? TRUE : FALSE;
}

BOOL IsWindowFlashing(HWND hwnd) {
  platform::ui::detail::Foreground& f = platform::ui::detail::foreground();
  std::lock_guard<std::mutex> lock(f.mu);
  return std::find(f.urgent.begin(), f.urgent.end(), hwnd) != f.urgent.end() ? TRUE : FALSE;
}
