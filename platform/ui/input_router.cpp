// What a person does becomes the messages the desktop posts, the same for
// the headless display's synthetic hand and for the live X display (see
// display_backend.h for the rules).
#include <cstdlib>
#include <mutex>

#include "platform/text/gbk.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::detail {
namespace {

constexpr DWORD kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
constexpr UINT VK_PACKET = 0xE7;  // a key that only types text

struct Pointer {
  std::mutex mu;
  HWND pressed = nullptr;  // GUARDED_BY(mu): holds the mouse while buttons are down
  WPARAM buttons = 0;      // GUARDED_BY(mu): MK_ flags of the buttons down
  struct Click {
    HWND hwnd = nullptr;
    int button = 0;
    DWORD time = 0;
    POINT at{};
  } last;  // GUARDED_BY(mu): the press a second one makes a double click of
};

Pointer& pointer() {
  static NoDestructor<Pointer> p;
  return *p.get();
}

WPARAM ButtonFlag(int button) {
  switch (button) {
    case 1: return MK_LBUTTON;
    case 2: return MK_MBUTTON;
    case 3: return MK_RBUTTON;
    default: return 0;
  }
}

UINT DownMessage(int button) {
  return button == 1 ? WM_LBUTTONDOWN : button == 3 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}

UINT UpMessage(int button) { return button == 1 ? WM_LBUTTONUP : button == 3 ? WM_RBUTTONUP : WM_MBUTTONUP; }

LPARAM ClientPoint(HWND hwnd, POINT screen) {
  POINT at = screen;
  ::ScreenToClient(hwnd, &at);
  return MAKELPARAM(at.x, at.y);
}

// The window under the pointer, and where a mouse message goes: the
// capture, else the window holding the mouse, else that one. NULL: nobody.
struct Targets {
  HWND under = nullptr;
  HWND target = nullptr;
};

// `press`: the event is a button going down.
Targets Resolve(HWND top, POINT pt, bool press) {
  Targets t;
  if (top != nullptr) t.under = WindowAtPoint(top, pt);
  const HWND capture = ::GetCapture();
  if (capture != nullptr) {
    t.target = capture;
    return t;
  }
  {
    Pointer& p = pointer();
    std::lock_guard<std::mutex> lock(p.mu);
    // A window gone holds the mouse no longer. Nor does one hidden while a
    // button was down on it, once a button goes down again: the desktop
    // dropped its grab when it went, and the release went to no window of
    // this program, so the new press is a click of its own.
    if (p.pressed != nullptr && (!::IsWindow(p.pressed) || (press && !::IsWindowVisible(p.pressed)))) {
      p.pressed = nullptr;
      p.buttons = 0;
    }
    if (p.pressed != nullptr) {
      t.target = p.pressed;
      return t;
    }
  }
  if (top != nullptr && ::IsWindowEnabled(top)) t.target = t.under;
  return t;
}

// A click makes its top-level window the active one, as the desktop does
// (not for windows that never take the activation, such as menus).
void ActivateOnClick(HWND target) {
  const HWND top = TopLevelOf(target);
  if (top == nullptr || top == ::GetForegroundWindow()) return;
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtr(top, GWL_EXSTYLE));
  if ((ex_style & WS_EX_NOACTIVATE) != 0) return;
  ActivateWindow(top, WA_CLICKACTIVE);
}

}  // namespace

HWND PressedWindow() {
  Pointer& p = pointer();
  std::lock_guard<std::mutex> lock(p.mu);
  return p.pressed;
}

void PointerMoved(HWND top, POINT pt, POINT screen, WPARAM keys) {
  const Targets t = Resolve(top, pt, false);
  MouseAt(screen, t.under);
  if (t.target == nullptr) return;
  ::PostMessage(t.target, WM_MOUSEMOVE, keys, ClientPoint(t.target, screen));
}

void PointerButton(HWND top, POINT pt, POINT screen, int button, bool down, WPARAM keys, DWORD time) {
  const WPARAM flag = ButtonFlag(button);
  if (flag == 0) return;
  const Targets t = Resolve(top, pt, down);
  MouseAt(screen, t.under);
  if (t.target == nullptr) return;
  const LPARAM at = ClientPoint(t.target, screen);
  Pointer& p = pointer();
  if (!down) {
    {
      std::lock_guard<std::mutex> lock(p.mu);
      p.buttons &= ~flag;
      if (p.buttons == 0) p.pressed = nullptr;
    }
    ::PostMessage(t.target, UpMessage(button), keys & ~flag, at);
    return;
  }
  if (::GetCapture() == nullptr) ActivateOnClick(t.target);
  UINT message = DownMessage(button);
  {
    std::lock_guard<std::mutex> lock(p.mu);
    const bool twice = button != 2 && p.last.hwnd == t.target && p.last.button == button &&
                       time - p.last.time <= kDoubleClickMs &&
                       std::abs(screen.x - p.last.at.x) <= kDoubleClickDistance &&
                       std::abs(screen.y - p.last.at.y) <= kDoubleClickDistance;
    if (twice) {
      message += 2;  // WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK
      p.last = Pointer::Click{};  // a third press starts again
    } else {
      p.last = Pointer::Click{t.target, button, time, screen};
    }
    if (p.pressed == nullptr) p.pressed = t.target;
    p.buttons |= flag;
  }
  ::PostMessage(t.target, message, keys | flag, at);
}

void PointerWheel(HWND top, POINT pt, POINT screen, int delta, WPARAM keys) {
  const HWND capture = ::GetCapture();
  HWND target = capture;
  if (target == nullptr && top != nullptr && ::IsWindowEnabled(top)) target = WindowAtPoint(top, pt);
  if (target == nullptr) return;
  ::PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<SHORT>(delta))),
                MAKELPARAM(screen.x, screen.y));
}

void KeyChanged(HWND top, UINT vk, bool down, const std::string& text, LPARAM scan) {
  const bool was_down = vk != 0 && IsKeyDown(vk);
  if (vk != 0) SetKeyDown(vk, down);
  if (top == nullptr || !::IsWindowEnabled(top)) return;
  const bool alt = IsKeyDown(VK_MENU) && vk != VK_MENU;
  if (!down) {
    if (vk == 0) return;
    const LPARAM up = MarkKeyMessage(1 | scan | (1L << 30) | (1L << 31), NextKeySerial());
    ::PostMessage(top, alt ? WM_SYSKEYUP : WM_KEYUP, vk, up);
    return;
  }
  std::string typed = alt ? std::string() : platform::text::Utf8ToGbk(text);
  std::erase(typed, '\x7F');  // Delete types nothing
  if (vk == VK_RETURN && IsKeyDown(VK_CONTROL)) typed.assign(1, '\n');  // Ctrl+Enter types a line feed
  if (vk == 0 && !typed.empty()) vk = VK_PACKET;
  if (vk == 0) return;
  const LPARAM flags = MarkKeyMessage(1 | scan | (was_down ? (1L << 30) : 0), NextKeySerial());
  ::PostMessage(top, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, flags);
  for (char byte : typed) ::PostMessage(top, WM_CHAR, static_cast<unsigned char>(byte), flags);
}

}  // namespace platform::ui::detail
