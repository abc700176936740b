// ZqEdt: the skinned single-line edit control.
//
// It keeps its text as the window text and paints it on white in its font
// (WM_SETFONT), inside the formatting rectangle (CEdit), left aligned and
// vertically centred, with '*' for every character under ES_PASSWORD. The
// selected range (EM_SETSEL, -1 for the end) is drawn highlighted while
// the edit has the focus.
//
// Typing (WM_CHAR: a printable byte appends it, backspace removes the last
// character) replaces a whole selection first, and tells the parent
// EN_CHANGE through WM_COMMAND, as a person's typing does. Setting the text
// from code (SetWindowText) changes it silently. Gaining the focus tells
// the parent EN_SETFOCUS.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/winuser_ext.h"

class ZqEdt : public CEdit {
 public:
  ZqEdt() = default;

  void SetSel(int start, int end);
  void GetSel(int& start, int& end) const;
  // What the edit shows: the text, or '*' for each byte of a password.
  CString GetShownText() const;

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  void Notify(WORD code);
  void TypeChar(char ch);

  int sel_start_ = 0;
  int sel_end_ = 0;
  HFONT font_ = nullptr;
};
