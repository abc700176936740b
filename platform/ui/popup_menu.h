// Pop-up menus: a menu shown at a point of the screen in a window of its
// own, used with the mouse and the keyboard, the way TrackPopupMenu shows
// one on the desktop.
//
// TrackMenu shows the menu with its top-left corner at the point (moved to
// the other side of the point where the screen ends) and runs its loop on
// the calling thread until a command is picked or the menu is cancelled:
//  - the item under the pointer is highlighted; a sub-menu opens beside its
//    item when the pointer comes to it; a click on an enabled command (a
//    press and release inside the menu, or the release after pressing the
//    menu's button outside and moving in) picks it; a greyed item, a
//    separator or a sub-menu's item picks nothing;
//  - Up and Down move the highlight, Right opens the highlighted sub-menu
//    and Left closes it, Enter picks the highlighted command, Esc closes
//    the innermost menu (the last one: nothing picked);
//  - a click outside every menu cancels it, and so do the owner's window
//    ceasing to be the active window and the mouse capture going elsewhere.
// While it runs, the thread's other messages run as usual (sent ones,
// posted ones, timers and paints); the mouse and the keys are the menu's.
// The answer is the command picked, 0 when none was.
//
// Headless, nobody is there to pick unless a test is: the menu hook
// (SetMenuHook) runs when the menu has come up, with the menu's window, and
// gives the menu a person's input (input.h; person.h's gestures only post
// while a menu runs, the menu's loop takes them). Without a hook a headless
// menu closes at once with nothing picked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/colour.h"
#include "platform/ui/ui.h"

// Menu flags (TrackPopupMenu and the menu item states).
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

namespace platform::ui {

struct MenuItem {
  UINT id = 0;                  // the command (none for a separator or a sub-menu)
  std::string text;             // GBK
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  std::vector<MenuItem> items;  // a sub-menu's items
};

// How a menu looks (COLORREF values).
struct MenuLook {
  COLORREF back = 0xFFFFFF;
  COLORREF frame = 0xB9A48F;
  COLORREF text = 0x000000;
  COLORREF grayed = 0xA0A0A0;
  COLORREF highlight = 0xF7DEB8;
  COLORREF highlight_text = 0x000000;
  COLORREF separator = 0xDDD2C6;
  COLORREF stripe = 0xF6F0EA;  // the column of the check marks
  int item_height = 22;
  int min_width = 110;
};

// `flags`: TPM_ alignment (where the point is on the menu: left or right,
// top or bottom, centre) and TPM_RIGHTBUTTON (the right button picks too).
UINT TrackMenu(const std::vector<MenuItem>& items, UINT flags, int x, int y, HWND owner,
               const MenuLook& look = MenuLook());

// Whether a menu runs on the calling thread now.
bool InMenuLoop();

using MenuHook = std::function<void(HWND menu)>;
void SetMenuHook(MenuHook hook);  // empty: no hook

// What a menu window shows, for the hand of a person in a test: its items
// with their places on the screen.
struct ShownMenuItem {
  UINT id = 0;
  std::string text;  // GBK
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  bool submenu = false;
  RECT place{};      // screen coordinates
};
std::vector<ShownMenuItem> MenuItemsOf(HWND menu);
// The menu windows open now on the calling thread, the outermost first.
std::vector<HWND> OpenMenus();

}  // namespace platform::ui
