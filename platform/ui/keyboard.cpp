// The keyboard state, and the characters that come with a key.
//
// A display turns one key press into WM_KEYDOWN followed by the WM_CHAR
// messages of the text the key typed (GBK, one message per byte), all posted
// at once to the top-level window and marked with one serial number in the
// upper half of lParam (a key release: WM_KEYUP with a serial of its own).
//  - When a thread takes such a message from its queue, it goes to the
//    window that has the focus at that moment, if that is the top-level
//    window or one of its children: a click that moves the focus counts for
//    the keys typed after it, however fast they came.
//  - The characters reach their window only when their WM_KEYDOWN was
//    dispatched: a message loop that swallows the key in PreTranslateMessage
//    (a dialog taking Enter or Esc) swallows its characters too, as
//    TranslateMessage is then not reached on Windows.
//  - The window procedures see the lParam without the serial.
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::detail {
namespace {

struct KeyState {
  std::array<std::atomic<bool>, 256> down{};
};

KeyState& keys() {
  static NoDestructor<KeyState> state;
  return *state.get();
}

struct Released {
  std::mutex mu;
  std::deque<DWORD> serials;  // GUARDED_BY(mu); the most recent key presses dispatched
};

Released& released() {
  static NoDestructor<Released> r;
  return *r.get();
}

constexpr size_t kRememberedKeys = 256;
std::atomic<DWORD> g_next_serial{1};

}  // namespace

void SetKeyDown(UINT key, bool down) {
  if (key < 256) keys().down[key].store(down, std::memory_order_relaxed);
}

LPARAM MarkKeyMessage(LPARAM lParam, DWORD serial) {
  return static_cast<LPARAM>((static_cast<ULONG_PTR>(serial) << 32) |
                             (static_cast<ULONG_PTR>(lParam) & 0xFFFFFFFFu));
}

DWORD NextKeySerial() {
  DWORD serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  return serial != 0 ? serial : g_next_serial.fetch_add(1, std::memory_order_relaxed);
}

namespace {

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
         message == WM_CHAR;
}

DWORD SerialOf(LPARAM lParam) { return static_cast<DWORD>(static_cast<ULONG_PTR>(lParam) >> 32); }

}  // namespace

void RouteKeyboardInput(MSG* msg) {
  if (!IsKeyMessage(msg->message) || SerialOf(msg->lParam) == 0 || msg->hwnd == nullptr) return;
  const HWND focus = ::GetFocus();
  if (focus != nullptr && (focus == msg->hwnd || ::IsChild(msg->hwnd, focus))) msg->hwnd = focus;
}

bool FilterKeyMessage(UINT message, LPARAM* lParam) {
  if (!IsKeyMessage(message)) return true;
  const DWORD serial = SerialOf(*lParam);
  if (serial == 0) return true;
  *lParam = static_cast<LPARAM>(static_cast<ULONG_PTR>(*lParam) & 0xFFFFFFFFu);
  if (message == WM_KEYUP || message == WM_SYSKEYUP) return true;
  Released& r = released();
  std::lock_guard<std::mutex> lock(r.mu);
  if (message != WM_CHAR) {
    r.serials.push_back(serial);
    if (r.serials.size() > kRememberedKeys) r.serials.pop_front();
    return true;
  }
  return std::find(r.serials.begin(), r.serials.end(), serial) != r.serials.end();
}

}  // namespace platform::ui::detail

SHORT GetKeyState(int key) {
  if (key < 0 || key >= 256) return 0;
  return platform::ui::detail::keys().down[static_cast<size_t>(key)].load(std::memory_order_relaxed)
             ? static_cast<SHORT>(0x8000)
             : 0;
}
