// A person at the headless display, for tests that use the windows as a
// person does: the synthetic hand of input.h aimed at a window's points,
// with the calling thread's message loop run after each gesture so that
// its windows have handled what the person did when the call returns.
//
// The pointer lands where the live display's would: on the deepest visible
// window at that screen point, of the front-most top-level window there. A
// gesture that opens a modal loop (a menu, a dialog) returns when that loop
// ends; scripts for the loop go to SetModalHook or SetMenuHook beforehand.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/popup_menu.h"

namespace platform::ui {

// Runs the calling thread's posted messages as its message loop does (the
// PreTranslateMessage walk, then dispatch), until none is left. Paints and
// timers are left for the loop to run later (UpdateWindow paints at once).
void RunPendingInput();

namespace person {

// The screen point of a window's client point.
POINT ScreenPoint(HWND hwnd, int x, int y);
// The pointer moved onto the window's client point.
void MoveTo(HWND hwnd, int x, int y);
// A click of `button` (1 left, 3 right) there, `count` presses in a row
// (2: a double click).
void Click(HWND hwnd, int x, int y, int button = 1, int count = 1);
void RightClick(HWND hwnd, int x, int y);
void DoubleClick(HWND hwnd, int x, int y);
// The left button pressed at one point, moved to another and released.
void Drag(HWND hwnd, int fromX, int fromY, int toX, int toY);
// The wheel turned there (+ up, - down), in notches.
void Wheel(HWND hwnd, int x, int y, int notches);
// A key pressed and released with the modifiers (MOD_SHIFT, MOD_CONTROL,
// MOD_ALT) held around it.
void Press(UINT vk, UINT modifiers = 0);
// Text typed (UTF-8), as an input method gives it.
void Type(const std::string& utf8);

// The person's answer to the next pop-up menu that comes up: a click on the
// enabled item with this text (UTF-8), or Esc when the menu has no such
// item or `item` is empty. Give it before the gesture that opens the menu.
void AnswerNextMenu(const std::string& item);
// What the last menu answered so showed (empty: none came up).
std::vector<ShownMenuItem> LastMenu();
// The command ids of the last menu's items, separators left out.
std::vector<UINT> LastMenuIds();

}  // namespace person
}  // namespace platform::ui
