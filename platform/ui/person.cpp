/*
 * Plays a person's mouse and keyboard input for tests. Each gesture converts client coordinates to
 * screen ones, queues input through the Pointer and Key functions, then calls RunPendingInput so
 * the program has reacted before the call returns. Menus work the other way round: AnswerNextMenu
 * must be called before the menu opens, and its hook picks the item and records what was shown for
 * LastMenu and LastMenuIds.
 */
#include "platform/ui/person.h"

#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui {

void RunPendingInput() {
  // Inside a menu's hook the menu's loop takes the input once the hook returns.
  if (InMenuLoop()) return;
  // The high word limits the peek to posted messages and input. Paint and timers stay queued, so a
  // repeating timer cannot keep this loop going.
  constexpr UINT kPosted = PM_REMOVE | ((QS_POSTMESSAGE | QS_INPUT | QS_SENDMESSAGE) << 16);
  MSG msg{};
  // Bounded: a window that posts to itself for ever must not hold a test.
  for (int handled = 0; handled < 100000 && ::PeekMessage(&msg, nullptr, 0, 0, kPosted); ++handled) {
    // Put back for the program's own loop, which is the one that must end.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (AfxPreTranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

void InjectMouseMove(HWND hwnd, int x, int y) { person::MoveTo(hwnd, x, y); }
void InjectClick(HWND hwnd, int x, int y) { person::Click(hwnd, x, y); }

namespace person {

POINT ScreenPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ::ClientToScreen(hwnd, &p);
  return p;
}

void MoveTo(HWND hwnd, int x, int y) {
  const POINT p = ScreenPoint(hwnd, x, y);
  PointerMoveTo(p.x, p.y);
  RunPendingInput();
}

// The move is handled on its own first, so the window has seen the pointer arrive before the
// press.
void Click(HWND hwnd, int x, int y, int button, int count) {
  const POINT p = ScreenPoint(hwnd, x, y);
  PointerMoveTo(p.x, p.y);
  RunPendingInput();
  // A click is quicker than the program: the button is up again before the
  // program handles the press (which may open a modal loop that runs until
  // the test's hook has done its part).
  for (int i = 0; i < count; ++i) {
    // The flag is false for the first press and true for those after it, which is how DoubleClick,
    // with a count of 2, marks its second press.
    PointerPress(button, i > 0);
    PointerRelease(button);
    RunPendingInput();
  }
}

void RightClick(HWND hwnd, int x, int y) { Click(hwnd, x, y, 3); }
void DoubleClick(HWND hwnd, int x, int y) { Click(hwnd, x, y, 1, 2); }

void Drag(HWND hwnd, int fromX, int fromY, int toX, int toY) {
  const POINT from = ScreenPoint(hwnd, fromX, fromY);
  // Both points are converted before anything moves, so a window that follows the drag does not
  // shift the target.
  const POINT to = ScreenPoint(hwnd, toX, toY);
  PointerMoveTo(from.x, from.y);
  PointerPress(1);
  RunPendingInput();
  // A stop halfway gives the program more than one move to follow: from (10, 20) to (50, 40) it
  // passes (30, 30).
  PointerMoveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
  PointerMoveTo(to.x, to.y);
  RunPendingInput();
  PointerRelease(1);
  RunPendingInput();
}

void Wheel(HWND hwnd, int x, int y, int notches) {
  const POINT p = ScreenPoint(hwnd, x, y);
  PointerMoveTo(p.x, p.y);
  PointerWheel(notches);
  RunPendingInput();
}

// Modifiers go down before the key and come up after it, and all of it is queued before the
// program handles any.
void Press(UINT vk, UINT modifiers) {
  const UINT held[] = {(modifiers & MOD_CONTROL) != 0 ? VK_CONTROL : 0u, (modifiers & MOD_SHIFT) != 0 ? VK_SHIFT : 0u,
                       (modifiers & MOD_ALT) != 0 ? VK_MENU : 0u};
  for (UINT key : held) {
    if (key != 0) PressKey(key);
  }
  PressKey(vk);
  ReleaseKey(vk);
  for (UINT key : held) {
    if (key != 0) ReleaseKey(key);
  }
  RunPendingInput();
}

void Type(const std::string& utf8) {
  TypeText(utf8);
  RunPendingInput();
}

namespace {

std::vector<ShownMenuItem>& last_menu() {
  static std::vector<ShownMenuItem> shown;
  return shown;
}

}  // namespace

// Arms a hook for the next menu and returns at once. The wanted text is converted to GBK, since
// that is what the shown items are compared in, and is captured by value because the hook runs
// after this call has ended.
void AnswerNextMenu(const std::string& item) {
  last_menu().clear();
  const std::string wanted = platform::text::Utf8ToGbk(item);
  SetMenuHook([wanted](HWND menu) {
    SetMenuHook(nullptr);  // this menu only
    last_menu() = MenuItemsOf(menu);
    for (const ShownMenuItem& shown : last_menu()) {
      if (wanted.empty() || shown.text != wanted || shown.grayed || shown.separator || shown.submenu) continue;
      const POINT centre{(shown.place.left + shown.place.right) / 2, (shown.place.top + shown.place.bottom) / 2};
      PointerMoveTo(centre.x, centre.y);
      PointerPress(1);
      PointerRelease(1);
      return;
    }
    // No usable item matched, so Esc is sent to close the menu; otherwise it would stay open
    // waiting for input.
    PressKey(VK_ESCAPE);
    ReleaseKey(VK_ESCAPE);
  });
}

std::vector<ShownMenuItem> LastMenu() { return last_menu(); }

std::vector<UINT> LastMenuIds() {
  std::vector<UINT> ids;
  for (const ShownMenuItem& item : last_menu()) {
    if (!item.separator) ids.push_back(item.id);
  }
  return ids;
}

}  // namespace person
}  // namespace platform::ui
