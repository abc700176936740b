/*
 * Makes a multi-line edit control that reports Enter and Ctrl+Enter to its parent and keeps them
 * out of the text. Each resize insets the text rectangle again before the message goes on to the
 * base class.
 */
#include "outside/Estrivel/chat_input.h"

BOOL ChatInput::Create(const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, rect, parent, id);
}

void ChatInput::NotifyParent(WORD code) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
  }
}

LRESULT ChatInput::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && (wParam == '\r' || wParam == '\n')) {
    // Enter types a carriage return, Ctrl+Enter a line feed.
    NotifyParent(wParam == '\r' ? kNotifyEnter : kNotifyCtrlEnter);
    return 0;
  }
  if (message == WM_SIZE) {
    CRect area(0, 0, LOWORD(lParam), HIWORD(lParam));
    // A client area of 200 by 60 gives text from (4, 4) to (196, 56).
    area.DeflateRect(kPadding, kPadding);
    ::SendMessage(m_hWnd, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(static_cast<LPRECT>(area)));
  }
  return ZqEdt::DefWindowProc(message, wParam, lParam);
}
