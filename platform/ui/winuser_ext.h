// More of the user interface that dialogs use: check boxes and radio
// buttons, system-wide hot keys, WM_COPYDATA, and the edit control's
// constants.
//
// - CCheckButton is the native check box / radio button: BM_SETCHECK and
//   BM_GETCHECK keep its state; a click (press and release inside it, or
//   BM_CLICK) toggles an automatic check box and checks an automatic radio
//   button, then BN_CLICKED goes to the parent as for a push button. It
//   paints a small box (a round one for a radio button) and its text.
// - RegisterHotKey keeps (window, id) -> (modifiers, key) in a process-wide
//   table; a key combination that another registration already holds is
//   refused (FALSE), as the system refuses a combination taken by another
//   program (on the live display: when another program grabbed the keys).
//   Pressing the combination posts WM_HOTKEY (wParam id, lParam
//   MAKELPARAM(modifiers, key)) to the window, or to the registering thread
//   for a NULL window. Headless, PressHotKey presses it.
// - SetForegroundWindow makes a top-level window the active one (on the
//   live display it is raised and given the keyboard); GetForegroundWindow
//   answers the window made active last, by the program or by the user.
#pragma once

#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/ui/afxcmn.h"

// Check boxes and radio buttons.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr DWORD BS_CHECKBOX = 0x00000002;
constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
constexpr DWORD BS_RADIOBUTTON = 0x00000004;
constexpr DWORD BS_AUTORADIOBUTTON = 0x00000009;
constexpr DWORD BS_TYPEMASK = 0x0000000F;

BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

class CCheckButton : public CButton {
 public:
  CCheckButton() = default;
  int GetCheck() const;
  void SetCheck(int check);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  int check_ = BST_UNCHECKED;
  HFONT font_ = nullptr;
};

// Edit controls.
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr UINT VK_BACK = 0x08;

// The dialog manager.
//  - WM_GETDLGCODE asks a control which keys it wants for itself (wParam:
//    the key, lParam: the MSG); the DLGC_ flags answer.
//  - IsDialogMessage(dialog, msg): a key for the dialog or one of its
//    controls that the control with the focus does not want: Tab and
//    Shift+Tab move the focus to the next or previous control with
//    WS_TABSTOP (all of the dialog's visible, enabled descendants, in
//    creation order; an edit reached so has all its text selected); Enter
//    clicks the push button that has the focus, else the default button
//    (DM_GETDEFID, IDOK when none is set) through WM_COMMAND to the dialog;
//    Esc sends IDCANCEL. TRUE when the key was taken. A disabled default
//    or Cancel button takes nothing.
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
constexpr UINT DLGC_WANTMESSAGE = 0x0004;
constexpr UINT DLGC_HASSETSEL = 0x0008;
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_WANTCHARS = 0x0080;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

BOOL IsDialogMessage(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// Data handed to another window.
constexpr UINT WM_COPYDATA = 0x004A;
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DROPFILES = 0x0233;

// Hot keys.
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;

constexpr UINT MOD_WIN = 0x0008;

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT key);
BOOL UnregisterHotKey(HWND hwnd, int id);

// Window icons (lParam: the HICON; the window keeps using it).
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Activation: WM_ACTIVATE's low word of wParam.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// Asks for the person's attention to a top-level window (TRUE) or stops
// asking (FALSE): on the live display the window's urgency hint, which the
// desktop shows on its task-bar button. Activating the window stops it.
BOOL FlashWindow(HWND hwnd, BOOL invert);
// Whether the window asks for attention now.
BOOL IsWindowFlashing(HWND hwnd);

// More mouse and keyboard messages and their flags.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
#ifndef GET_WHEEL_DELTA_WPARAM
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<SHORT>(HIWORD(w)))
#endif

// Virtual keys (letters and digits are their upper-case ASCII codes).
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_APPS = 0x5D;  // the menu key

SHORT GetKeyState(int key);  // high bit: the key is down (live display only)

namespace platform::ui {
// The (modifiers, key) registered for (hwnd, id); false when none is.
bool GetRegisteredHotKey(HWND hwnd, int id, std::pair<UINT, UINT>* combination);
// What a person pressing the combination does: posts WM_HOTKEY to the
// registration that holds it. False when none does.
bool PressHotKey(UINT modifiers, UINT key);
}  // namespace platform::ui
