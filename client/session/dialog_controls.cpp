/*
 * Builds paths and loads icons relative to the program's folder, and implements a text control
 * that paints itself. When painting, the control first asks its parent for a background brush,
 * then either fills with it or copies the parent's picture, and draws its text on top.
 */
#include "client/session/dialog_controls.h"

#include "outside/Yarrick/yarrick_manage.h"
#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/gdi/window_canvas.h"

namespace startup_ui {

CString ProgramFile(const char* relative) {
  CYarrickManage helper;
  CString path = helper.GetExeFilePath();
  CString rest(relative);
  while (!rest.IsEmpty() && rest[0] == '\\') rest.Delete(0);
  // No separator is added, so the folder path has to end in one; leading backslashes are dropped
  // to avoid doubling it.
  return path + rest;
}

HICON LoadProgramIcon(const char* relative, int cx, int cy) {
  return static_cast<HICON>(
      reinterpret_cast<void*>(::LoadImage(nullptr, ProgramFile(relative), IMAGE_ICON, cx, cy, LR_LOADFROMFILE)));
}

}  // namespace startup_ui

BOOL CStaticText::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Turns the rectangle's edges into a size: left 10 and right 110 give a width of 100.
  return CreateEx(0, "STATIC", text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

LRESULT CStaticText::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFONT) {
    // Only the handle is kept, so the font must outlive its use here.
    font_ = reinterpret_cast<HFONT>(wParam);
    return 0;
  }
  if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(font_);
  // Reports the background as erased, because OnPaint draws it.
  if (message == WM_ERASEBKGND) return TRUE;
  return CWnd::DefWindowProc(message, wParam, lParam);
}

void CStaticText::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  HWND parent = ::GetParent(m_hWnd);
  HBRUSH brush = nullptr;
  if (parent != nullptr) {
    brush = reinterpret_cast<HBRUSH>(::SendMessage(parent, WM_CTLCOLORSTATIC,
                                                   reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                   reinterpret_cast<LPARAM>(m_hWnd)));
  }
  // The mode is read after the parent has answered, since its handler may have changed the device
  // context.
  if (dc.GetBkMode() != TRANSPARENT && brush != nullptr) {
    ::FillRect(dc.GetSafeHdc(), &client, brush);
  } else if (parent != nullptr) {
    // Transparent: the parent's picture shows through.
    CRect place;
    GetWindowRect(&place);
    // Moves the control's screen position into the parent's client coordinates. For a control at
    // 20,30, pixel 5,2 is then read from 25,32.
    CWnd::FromHandle(parent)->ScreenToClient(&place);
    const platform::gdi::Canvas* under = platform::gdi::FindWindowCanvas(parent);
    if (under != nullptr) {
      for (int y = 0; y < client.Height(); ++y) {
        for (int x = 0; x < client.Width(); ++x) {
          const COLORREF colour = under->GetColour(place.left + x, place.top + y);
          // Pixels the parent's canvas cannot supply are left as they are.
          if (colour != CLR_INVALID) dc.SetPixel(x, y, colour);
        }
      }
    }
  }
  HFONT font = font_;
  // Without a font of its own, the control uses its parent's.
  if (font == nullptr && parent != nullptr) {
    font = reinterpret_cast<HFONT>(::SendMessage(parent, WM_GETFONT, 0, 0));
  }
  ScopedSelect use_font(dc, font);
  CString text;
  GetWindowText(text);
  UINT format = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  format |= (GetStyle() & startup_ui::SS_CENTER) != 0 ? DT_CENTER : DT_LEFT;
  // Transparent mode keeps the text from painting boxes over the background just drawn.
  const int old_mode = dc.SetBkMode(TRANSPARENT);
  dc.DrawText(text, &client, format);
  dc.SetBkMode(old_mode);
}
