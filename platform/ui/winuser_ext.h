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
//   program. Headless: nothing presses them; tests read the table.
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

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT key);
BOOL UnregisterHotKey(HWND hwnd, int id);

namespace platform::ui {
// The (modifiers, key) registered for (hwnd, id); false when none is.
bool GetRegisteredHotKey(HWND hwnd, int id, std::pair<UINT, UINT>* combination);
}  // namespace platform::ui
