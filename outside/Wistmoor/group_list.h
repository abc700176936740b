// GroupList: the owner-drawn list of the user's groups on the my-groups
// page (a list box window). Row 0 is the root row the panel adds first;
// every other row is a group whose item value is the panel's
// GroupItemInfo record (the list never frees it).
//
// The root row expands and collapses: a left-button press on it flips the
// expanded state before the list box selects the row, so the parent, told
// of the selection change, reads the new state with RootIsExpand.
//
// Mouse: the native list box's choosing, scrolling and keys; the moves and
// the button presses and releases go on to the parent window (SetParentWnd,
// else the window's parent) in its client coordinates, for its menus and
// group cards.
//
// Painting: the root row as a band with an arrow (right: collapsed, down:
// expanded) and its text; a group row with the group picture (a rounded
// square in the colour of the group's kind, internal or external, with the
// first character of the name), the row's text and, under it, the group's
// kind; the selected row and the row under the mouse on their backgrounds.
#pragma once

#include "protocol/login_records.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

class GroupList : public CListBox {
 public:
  static constexpr int kLogoLeft = 9;
  static constexpr int kLogoSize = 34;

  GroupList();
  ~GroupList() override;

  void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
  CWnd* GetParentWnd() const { return m_pParentWnd; }
  bool RootIsExpand() const { return m_bExpanded; }
  // The row under a point in list coordinates; -1 when none.
  int IsClickedItem(CPoint point) const;
  void SetSelIndex(int index);
  int GetSelIndex() const { return m_nSelIndex; }
  // The group record of a row (null for the root row and out of range).
  GroupItemInfo* GetGroup(int index) const;

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  void DrawRoot(CDC& dc, const CRect& row, const CString& text);
  void DrawGroup(CDC& dc, const CRect& row, const CString& text, const GroupItemInfo& group);

  CWnd* m_pParentWnd = nullptr;
  bool m_bExpanded = true;
  int m_nSelIndex = -1;
  int m_nHoverIndex = -1;
  CFont m_Font;
  CFont m_BoldFont;
};
