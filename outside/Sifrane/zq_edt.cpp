#include "outside/Sifrane/zq_edt.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/gdi/afxgdi.h"

void ZqEdt::SetSel(int start, int end) { ::SendMessage(m_hWnd, EM_SETSEL, start, end); }

void ZqEdt::GetSel(int& start, int& end) const {
  start = sel_start_;
  end = sel_end_;
}

CString ZqEdt::GetShownText() const {
  CString text;
  GetWindowText(text);
  if ((GetStyle() & ES_PASSWORD) != 0) return CString(std::string(text.GetLength(), '*'));
  return text;
}

void ZqEdt::Notify(WORD code) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) return;
  ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void ZqEdt::TypeChar(char ch) {
  CString text;
  GetWindowText(text);
  const int length = text.GetLength();
  int start = std::min(std::max(sel_start_, 0), length);
  int end = sel_end_ < 0 ? length : std::min(sel_end_, length);
  if (end < start) std::swap(start, end);
  if (start != end) {
    text.Delete(start, end - start);
  } else if (ch == static_cast<char>(VK_BACK)) {
    if (start == 0) return;
    // The character before the caret goes whole: a GBK character is a lead
    // byte (0x81 and up) and the byte after it.
    const std::string& bytes = text.str();
    int previous = 0;
    for (int i = 0; i < start;) {
      previous = i;
      i += static_cast<unsigned char>(bytes[static_cast<size_t>(i)]) >= 0x81 && i + 1 < length ? 2 : 1;
    }
    text.Delete(previous, start - previous);
    start = previous;
  }
  if (ch != static_cast<char>(VK_BACK)) {
    text.Insert(start, ch);
    ++start;
  }
  ::SetWindowText(m_hWnd, text);
  sel_start_ = sel_end_ = start;
  Invalidate();
  Notify(EN_CHANGE);
}

LRESULT ZqEdt::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case EM_SETSEL: {
      const int length = GetWindowTextLength();
      int start = static_cast<int>(static_cast<LONG>(wParam));
      int end = static_cast<int>(static_cast<LONG>(lParam));
      if (start < 0) {
        start = end = length;  // -1 removes the selection
      }
      if (end < 0 || end > length) end = length;
      if (start > length) start = length;
      sel_start_ = start;
      sel_end_ = end;
      Invalidate();
      return 0;
    }
    case EM_GETSEL:
      return MAKELONG(sel_start_, sel_end_);
    case WM_CHAR: {
      const char ch = static_cast<char>(wParam);
      if (ch == static_cast<char>(VK_BACK) || static_cast<unsigned char>(ch) >= 0x20) TypeChar(ch);
      return 0;
    }
    case WM_SETFOCUS:
      Invalidate();
      Notify(EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Invalidate();
      Notify(EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus();
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
      return TRUE;
    default:
      return CEdit::DefWindowProc(message, wParam, lParam);
  }
}

void ZqEdt::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, IsWindowEnabled() ? RGB(255, 255, 255) : RGB(240, 240, 240));
  CRect format;
  GetRect(&format);
  CFont* old_font = font_ != nullptr ? dc.SelectObject(CFont::FromHandle(font_)) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(IsWindowEnabled() ? RGB(0, 0, 0) : RGB(128, 128, 128));
  const CString shown = GetShownText();
  CRect text_rect = format;
  text_rect.left += 2;
  const bool focused = ::GetFocus() == m_hWnd;
  if (focused && sel_end_ > sel_start_) {
    const int before = dc.GetTextExtent(shown.Left(sel_start_)).cx;
    const int through = dc.GetTextExtent(shown.Left(sel_end_)).cx;
    CRect mark(text_rect.left + before, format.top + 2, text_rect.left + through, format.bottom - 2);
    dc.FillSolidRect(&mark, RGB(51, 153, 255));
  }
  dc.DrawText(shown, &text_rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old_font != nullptr) dc.SelectObject(old_font);
}
