/*
 * Keeps the state of check boxes and radio buttons and draws them on top of CButton. The dialog
 * helpers, GetCheck and SetCheck all work by sending BM_GETCHECK or BM_SETCHECK, which
 * CCheckButton::DefWindowProc answers from check_. A click changes check_ in the same method
 * before the message goes on to the base class, and a radio button clears its siblings by message.
 * Both paths invalidate the window, and OnPaint then draws the box, mark and label from check_,
 * font_ and the parent's picture.
 */
#include "platform/ui/winuser_ext.h"

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/gdi/window_canvas.h"
#include "platform/gdi/system_colours.h"

using system_colours::check_box::kBoxFrame;
using system_colours::check_box::kCheckMark;

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = ::GetDlgItem(dialog, id);
  if (button == nullptr) return FALSE;
  ::SendMessage(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = ::GetDlgItem(dialog, id);
  if (button == nullptr) return BST_UNCHECKED;
  return static_cast<UINT>(::SendMessage(button, BM_GETCHECK, 0, 0));
}

int CCheckButton::GetCheck() const {
  return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0));
}

void CCheckButton::SetCheck(int check) { ::SendMessage(m_hWnd, BM_SETCHECK, check, 0); }

LRESULT CCheckButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK:
      return check_;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case BM_SETCHECK:
      // Setting the state it already has causes no repaint, so code may send BM_SETCHECK freely.
      if (check_ != static_cast<int>(wParam)) {
        check_ = static_cast<int>(wParam);
        Invalidate();
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_KEYUP:
    case BM_CLICK: {
      // The pressed state is read and check_ updated before the base class gets the message below,
      // so a parent told of the click from there already reads the new state.
      const bool was_pressed = IsPressed();
      bool inside = message == BM_CLICK;
      if (message == WM_LBUTTONUP) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // PtInRect leaves out the right and bottom edges: in a client area 80 wide, x = 79 counts
        // as inside and x = 80 does not.
        inside = was_pressed && ::PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      if (message == WM_KEYUP) inside = was_pressed && wParam == VK_SPACE;
      if (inside && IsWindowEnabled()) {
        const DWORD kind = GetStyle() & BS_TYPEMASK;
        if (kind == BS_AUTOCHECKBOX) check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (kind == BS_AUTORADIOBUTTON) {
          // One radio button of a group is checked: its siblings clear.
          for (HWND sibling : platform::ui::AllWindows()) {
            if (sibling == m_hWnd || ::GetParent(sibling) != ::GetParent(m_hWnd)) continue;
            if ((::GetWindowLongPtr(sibling, GWL_STYLE) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
            // An ordinary CButton with the same style bits is passed over; a handle with no
            // permanent CWnd gives null here too.
            if (dynamic_cast<CCheckButton*>(CWnd::FromHandlePermanent(sibling)) == nullptr) continue;
            ::SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
          }
          check_ = BST_CHECKED;
        }
        Invalidate();
      }
      return CButton::DefWindowProc(message, wParam, lParam);
    }
    case WM_GETDLGCODE: {
      const DWORD kind = GetStyle() & BS_TYPEMASK;
      return DLGC_BUTTON | (kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON ? DLGC_RADIOBUTTON : 0);
    }
    default:
      return CButton::DefWindowProc(message, wParam, lParam);
  }
}

void CCheckButton::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const bool radio = (GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON ||
                     (GetStyle() & BS_TYPEMASK) == BS_RADIOBUTTON;
  // The parent's picture shows through; its WM_CTLCOLORSTATIC answer gives
  // the text colour.
  HWND parent = ::GetParent(m_hWnd);
  COLORREF text_colour = system_colours::kWindowText;
  if (parent != nullptr) {
    RECT place{};
    ::GetWindowRect(m_hWnd, &place);
    // The button's top left corner in the parent's client coordinates; pixel (x, y) of the button
    // lies over (at.x + x, at.y + y) there.
    POINT at{place.left, place.top};
    ::ScreenToClient(parent, &at);
    if (const platform::gdi::Canvas* under = platform::gdi::FindWindowCanvas(parent)) {
      for (int y = 0; y < client.Height(); ++y) {
        for (int x = 0; x < client.Width(); ++x) {
          const COLORREF colour = under->GetColour(at.x + x, at.y + y);
          if (colour != CLR_INVALID) dc.SetPixel(x, y, colour);
        }
      }
    } else {
      dc.FillSolidRect(&client, system_colours::kWindow);
    }
    ::SendMessage(parent, 0x0138 /* WM_CTLCOLORSTATIC */, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                  reinterpret_cast<LPARAM>(m_hWnd));
    // Read back after the message, since the parent answers by setting the colour on this same
    // device context.
    text_colour = dc.GetTextColor();
  }
  const int box = 13;
  // Centres the box vertically: in a client area 20 high, (20 - 13) / 2 = 3, so it spans 3 to 16.
  CRect mark(0, (client.Height() - box) / 2, box, (client.Height() - box) / 2 + box);
  CBrush white(system_colours::kWindow);
  CPen frame(PS_SOLID, 1, kBoxFrame);
  // Declared after the pen and brush, so the selections are destroyed before the objects they
  // refer to.
  ScopedSelect use_frame(dc, frame);
  ScopedSelect use_white(dc, white);
  if (radio) {
    dc.RoundRect(&mark, CPoint(box, box));
  } else {
    dc.Rectangle(&mark);
  }
  if (check_ == BST_CHECKED) {
    CRect inner = mark;
    // Three pixels off each side of the 13-pixel box leave a 7 x 7 mark.
    inner.DeflateRect(3, 3);
    dc.FillSolidRect(&inner, kCheckMark);
  }
  CString text;
  GetWindowText(text);
  CRect label = client;
  label.left = box + 4;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(text_colour);
  CFont* font = font_ != nullptr ? CFont::FromHandle(font_) : nullptr;
  ScopedSelect use_font(dc, font);
  dc.DrawText(text, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
