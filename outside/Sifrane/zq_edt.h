// ZqEdt: the skinned single-line edit control.
//
// It is the native edit control (CEdit) in the skin's look: the text in its
// font (WM_SETFONT) on the background its dialog gives edits (white in the
// skinned dialogs), vertically centred in the formatting rectangle that
// the base dialog lays out (ZqBaseDlg::SetEditVerticalCenter), '*' for
// every character under ES_PASSWORD. Typing, the caret, selection and the
// clipboard are the native control's; the parent hears EN_CHANGE for a
// person's changes, never for SetWindowText, and EN_SETFOCUS and
// EN_KILLFOCUS.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/winuser_ext.h"

class ZqEdt : public CEdit {
 public:
  ZqEdt() = default;
};
