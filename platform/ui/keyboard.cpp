// The keyboard state, and the characters that come with a key.
//
// A display turns one key press into WM_KEYDOWN followed by the WM_CHAR
// messages of the text the key typed (GBK, one message per byte), all posted
// at once to the top-level window and marked in the upper half of lParam
// (a key release: WM_KEYUP with a mark of its own):
//
//   bits 32-55  serial number of the key press (never 0)
//   bits 56-63  the modifiers held when it happened (kShift, kControl, kAlt)
//
//  - When a thread takes such a message from its queue, it goes to the
//    window that has the focus at that moment, if that is the top-level
//    window or one of its children: a click that moves the focus counts for
//    the keys typed after it, however fast they came.
//  - The characters reach their window only when their WM_KEYDOWN was
//    dispatched: a message loop that swallows the key in PreTranslateMessage
//    (a dialog taking Enter or Esc) swallows its characters too, as
//    TranslateMessage is then not reached on Windows.
//  - While a thread handles a key message, GetKeyState answers for Shift,
//    Ctrl and Alt what was held when the key came, not what is held now (a
//    person types faster than a busy program reads): Shift+Right selects
//    even when Shift was let go before the program got to the key.
//  - The window procedures see the lParam without the mark.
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
constexpr DWORD kSerialMask = 0x00FFFFFF;
constexpr unsigned kShift = 1;
constexpr unsigned kControl = 2;
constexpr unsigned kAlt = 4;
constexpr unsigned kSnapshot = 0x80;  // the modifiers below are known
std::atomic<DWORD> g_next_serial{1};

// The modifiers of the key message this thread handles (0: none handled yet).
thread_local unsigned t_modifiers = 0;

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
         message == WM_CHAR;
}

DWORD SerialOf(LPARAM lParam) { return static_cast<DWORD>(static_cast<ULONG_PTR>(lParam) >> 32) & kSerialMask; }

unsigned ModifiersOf(LPARAM lParam) { return static_cast<unsigned>(static_cast<ULONG_PTR>(lParam) >> 56); }

}  // namespace

void SetKeyDown(UINT key, bool down) {
  if (key < 256) keys().down[key].store(down, std::memory_order_relaxed);
}

bool IsKeyDown(UINT key) { return key < 256 && keys().down[key].load(std::memory_order_relaxed); }

LPARAM MarkKeyMessage(LPARAM lParam, DWORD serial) {
  unsigned modifiers = kSnapshot;
  if (IsKeyDown(VK_SHIFT)) modifiers |= kShift;
  if (IsKeyDown(VK_CONTROL)) modifiers |= kControl;
  if (IsKeyDown(VK_MENU)) modifiers |= kAlt;
  return static_cast<LPARAM>((static_cast<ULONG_PTR>(modifiers) << 56) |
                             (static_cast<ULONG_PTR>(serial & kSerialMask) << 32) |
                             (static_cast<ULONG_PTR>(lParam) & 0xFFFFFFFFu));
}

DWORD NextKeySerial() {
  for (;;) {
    const DWORD serial = g_next_serial.fetch_add(1, std::memory_order_relaxed) & kSerialMask;
    if (serial != 0) return serial;
  }
}

void RouteKeyboardInput(MSG* msg) {
  if (!IsKeyMessage(msg->message) || SerialOf(msg->lParam) == 0 || msg->hwnd == nullptr) return;
  const HWND focus = ::GetFocus();
  if (focus != nullptr && (focus == msg->hwnd || ::IsChild(msg->hwnd, focus))) msg->hwnd = focus;
}

bool FilterKeyMessage(UINT message, LPARAM* lParam) {
  if (!IsKeyMessage(message)) return true;
  const DWORD serial = SerialOf(*lParam);
  if (serial == 0) return true;
  const unsigned modifiers = ModifiersOf(*lParam);
  *lParam = static_cast<LPARAM>(static_cast<ULONG_PTR>(*lParam) & 0xFFFFFFFFu);
  if ((modifiers & kSnapshot) != 0) t_modifiers = modifiers;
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
  using namespace platform::ui::detail;
  if (key < 0 || key >= 256) return 0;
  bool down = IsKeyDown(static_cast<UINT>(key));
  if (t_modifiers != 0) {
    if (key == VK_SHIFT) down = (t_modifiers & kShift) != 0;
    if (key == VK_CONTROL) down = (t_modifiers & kControl) != 0;
    if (key == VK_MENU) down = (t_modifiers & kAlt) != 0;
  }
  return down ? static_cast<SHORT>(0x8000) : 0;
}
