/*
 * Creates a list box as a dialog's child under the dialog's scroll skin, and finds a row's
 * rectangle in the parent's coordinates.
 */
#include "outside/Corbelin/scrolled_list.h"

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Vindrel/skin_scroll.h"

BOOL CreateScrolledList(CListBox& list, ZqBaseDlg& dialog, const CRect& place, UINT id, DWORD more) {
  // The list starts small: the scroll frame lays it out beside its bar.
  if (!list.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | more,
                   CRect(place.left, place.top, place.left + 1, place.top + 1), &dialog, id))
    return FALSE;
  // The outermost window takes the place; without a frame the list itself must grow from its 1 x 1
  // start.
  if (CWnd* frame = SkinWndScroll(&list, dialog.GetScrollSkin())) {
    frame->MoveWindow(&place);
  } else {
    list.MoveWindow(&place);
  }
  return TRUE;
}

CRect ListRowRect(const CListBox& list, int row) {
  CRect rect;
  if (list.GetSafeHwnd() == nullptr || list.GetItemRect(row, &rect) == LB_ERR) return CRect();
  CRect place;
  list.GetWindowRect(&place);
  if (CWnd* parent = list.GetParent()) parent->ScreenToClient(&place);
  // A row at 18 in a list at 50 gives 68.
  rect.OffsetRect(place.left, place.top);
  return rect;
}
