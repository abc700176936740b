/*
 * Turns the stored button set, kind and default into platform flags, then shows the box modally
 * over its owner.
 */
#include "outside/Fulbray/zq_msg_box.h"

ZqMsgBox::ZqMsgBox(const CString& text, int buttons, int defaultButton, int kind, CWnd* owner)
    : m_strText(text), m_nButtons(buttons), m_nDefault(defaultButton), m_nKind(kind), m_pOwner(owner) {}

UINT ZqMsgBox::GetType() const {
  UINT type = m_nButtons == 2 ? MB_OKCANCEL : MB_OK;
  type |= m_nKind == 0 ? MB_ICONINFORMATION : MB_ICONERROR;
  // The default counts from zero: 1 preselects Cancel, other values leave OK.
  if (m_nButtons == 2 && m_nDefault == 1) type |= MB_DEFBUTTON2;
  return type;
}

INT_PTR ZqMsgBox::DoModal() {
  HWND owner = m_pOwner != nullptr ? m_pOwner->GetSafeHwnd() : nullptr;
  return ::MessageBox(owner, m_strText, GBK("提示"), GetType());
}
