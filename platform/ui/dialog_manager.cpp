// The dialog manager: the keys a dialog takes from its controls (Tab,
// Enter, Esc); see winuser_ext.h.
#include <algorithm>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace {

bool Usable(HWND hwnd) { return ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd); }

// The dialog's visible, enabled descendants that take the Tab key, in
// creation order, depth first.
void CollectTabStops(HWND parent, const std::vector<HWND>& order, std::vector<HWND>* out) {
  for (HWND h : order) {
    // The list holds windows from all levels, so only direct children pass. Skipping a hidden or
    // disabled one skips its whole subtree too. The WS_CHILD test keeps out owned pop-ups, for
    // which GetParent returns the owner.
    if (::GetParent(h) != parent || (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) == 0 || !Usable(h)) continue;
    if ((::GetWindowLongPtr(h, GWL_STYLE) & WS_TABSTOP) != 0) out->push_back(h);
    CollectTabStops(h, order, out);
  }
}

bool Inside(HWND dialog, HWND hwnd) { return hwnd != nullptr && (hwnd == dialog || ::IsChild(dialog, hwnd)); }

// Clicks a control as a person pressing it would: WM_COMMAND to its parent.
void Press(HWND dialog, int id, HWND control) {
  // A null control still sends the command, so Esc yields IDCANCEL in a dialog without a Cancel
  // button.
  if (control != nullptr && !::IsWindowEnabled(control)) return;
  ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  CollectTabStops(dialog, platform::ui::AllWindows(), &stops);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A control that is not a tab stop, or null, starts at one end of the order. From a known stop
  // the search wraps: after the last comes the first, and the reverse going back.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
  return it + 1 == stops.end() ? stops.front() : *(it + 1);
}

BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN || !Inside(dialog, msg->hwnd)) return FALSE;
  const UINT key = static_cast<UINT>(msg->wParam);
  if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return FALSE;
  // The message goes along in lParam, so the control can decide about this very key; with
  // DLGC_WANTMESSAGE it keeps it.
  const UINT code = static_cast<UINT>(
      ::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
  if ((code & DLGC_WANTMESSAGE) != 0) return FALSE;
  switch (key) {
    case VK_TAB: {
      if ((code & DLGC_WANTTAB) != 0) return FALSE;
      const bool back = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      HWND next = GetNextDlgTabItem(dialog, msg->hwnd == dialog ? nullptr : msg->hwnd, back ? TRUE : FALSE);
      if (next == nullptr) return TRUE;
      ::SetFocus(next);
      // A text field reached by Tab gets all its text selected, so typing replaces it.
      if ((::SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) ::SendMessage(next, EM_SETSEL, 0, -1);
      return TRUE;
    }
    case VK_RETURN: {
      if ((code & DLGC_DEFPUSHBUTTON) != 0 || (code & DLGC_UNDEFPUSHBUTTON) != 0) {
        // Sent to the button's own parent, which may be a window nested inside the dialog.
        Press(::GetParent(msg->hwnd), ::GetDlgCtrlID(msg->hwnd), msg->hwnd);
        return TRUE;
      }
      const LRESULT def = ::SendMessage(dialog, DM_GETDEFID, 0, 0);
      // Uses the id from the low word only if the dialog says it has a default button; otherwise
      // Enter means IDOK.
      const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
      Press(dialog, id, ::GetDlgItem(dialog, id));
      return TRUE;
    }
    default:  // VK_ESCAPE
      Press(dialog, IDCANCEL, ::GetDlgItem(dialog, IDCANCEL));
      return TRUE;
  }
}
