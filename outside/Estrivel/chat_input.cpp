#include "outside/Estrivel/chat_input.h"

#include <algorithm>

namespace {

constexpr char kLineFeed = '\n';
constexpr int kPadding = 4;

}  // namespace

BOOL ChatInput::Create(const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent, id);
}

void ChatInput::NotifyParent(WORD code) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
  }
}

LRESULT ChatInput::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    NotifyParent(kNotifyEnter);
    return 0;
  }
  if (message == WM_CHAR && static_cast<char>(wParam) == kLineFeed) {
    NotifyParent(kNotifyCtrlEnter);
    return 0;
  }
  return ZqEdt::DefWindowProc(message, wParam, lParam);
}

void ChatInput::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, IsWindowEnabled() ? RGB(255, 255, 255) : RGB(240, 240, 240));
  HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  CFont* oldFont = font != nullptr ? dc.SelectObject(CFont::FromHandle(font)) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CString text;
  GetWindowText(text);
  CRect area = client;
  area.DeflateRect(kPadding, kPadding);
  dc.DrawText(text, &area, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  if (::GetFocus() == m_hWnd) {
    // The caret after the last character.
    CRect measured = area;
    dc.DrawText(text.IsEmpty() ? CString(" ") : text, &measured,
                DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    TEXTMETRIC tm{};
    dc.GetTextMetrics(&tm);
    const int lineHeight = tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 12;
    const int lines = std::max(1, measured.Height() / lineHeight);
    // The width of the last line: the text after its last wrap, measured.
    int lastWidth = 0;
    if (!text.IsEmpty()) {
      CString tail = text;
      for (int cut = 0; cut < tail.GetLength();
           cut += static_cast<unsigned char>(tail[cut]) >= 0x81 ? 2 : 1) {
        CRect probe = area;
        dc.DrawText(tail.Mid(cut), &probe, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        if (probe.Height() <= lineHeight) {
          lastWidth = dc.GetTextExtent(tail.Mid(cut)).cx;
          break;
        }
      }
    }
    const int x = area.left + lastWidth;
    const int y = area.top + (lines - 1) * lineHeight;
    dc.FillSolidRect(x, y, 1, lineHeight, RGB(0, 0, 0));
  }
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}
