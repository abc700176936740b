// The skinned dialogs' lists (the group windows', the search windows'): a
// list box made over a place of a skinned dialog, beside a scroll bar in the
// dialog's skin (the wheel, the keys and the bar scroll it as every list of
// the client).
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

class ZqBaseDlg;

// Makes `list` a child of `dialog` filling `place` (the dialog's client
// coordinates) with its scroll bar at the right; `more` adds list styles
// (LBS_NOTIFY: the dialog is told of a selection a person makes).
BOOL CreateScrolledList(CListBox& list, ZqBaseDlg& dialog, const CRect& place, UINT id, DWORD more = 0);
// The list's row `row` in its parent's client coordinates, where it is now
// (outside the list while scrolled out of sight); empty for no such row.
CRect ListRowRect(const CListBox& list, int row);
