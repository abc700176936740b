// ZqMsgBox: the skinned message box.
//
// Constructed with its text, the button set (1: OK alone; 2: OK and
// Cancel), a default-button value, a kind (0: a notice; any other value:
// an error, drawn with the error icon) and the owner; DoModal shows it
// modally and returns the button pressed (IDOK / IDCANCEL). It runs through
// the platform's message box, so a person's answer comes from the
// platform's message-box answerer in tests and headless runs.
#pragma once

#include "platform/afx.h"

class ZqMsgBox {
 public:
  ZqMsgBox(const CString& text, int buttons, int defaultButton, int kind, CWnd* owner);
  ~ZqMsgBox() = default;
  ZqMsgBox(const ZqMsgBox&) = delete;
  ZqMsgBox& operator=(const ZqMsgBox&) = delete;

  INT_PTR DoModal();

  const CString& GetText() const { return m_strText; }
  int GetKind() const { return m_nKind; }
  // The message-box type the box is shown with.
  UINT GetType() const;

 private:
  CString m_strText;
  int m_nButtons;
  int m_nDefault;
  int m_nKind;
  CWnd* m_pOwner;
};
