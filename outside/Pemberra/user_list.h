// UserList: the owner-drawn list of people and groups that the panels and
// the change-group dialog show (list box window; rows are
// define_by_wmk::ItemInfo records).
//
// The list keeps its own copy of every row it is given. A group row
// (inserted with parent key 0) is appended at the end; a person row goes
// after the last row of its group, and the group is found by its key, the
// address of the list's copy of the group row (GetRowKey). Each list box row
// carries the address of its copy as its item value.
//
// Painting: every row on its background (selected, under the mouse, or
// normal), its caption (and a person's signature), and, once DrawBorderLine
// was called, a one-pixel frame around the client area in that colour.
#pragma once

#include <memory>
#include <vector>

#include "client/protocol/shared_records.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

class UserList : public CListBox {
 public:
  UserList();
  ~UserList() override;

  void SetParentWnd(const CWnd* parent);
  const CWnd* GetParentWnd() const { return m_pParentWnd; }

  // Adds a row (a copy of `row`) under the group whose key is `parentKey`
  // (0: a group row at the end). Answers the list index, -1 when the window
  // does not exist or the parent is unknown.
  int InsertNode(const define_by_wmk::ItemInfo& row, const unsigned long& parentKey);
  // The list's copy of the row at a list index (null when out of range).
  define_by_wmk::ItemInfo* GetRow(int index) const;
  // The key of the list's copy of the row at a list index (0 when out of range).
  unsigned long GetRowKey(int index) const;

  // Frames the client area in this colour from the next paint on.
  void DrawBorderLine(COLORREF colour);
  COLORREF GetBorderLineColour() const { return m_clrBorder; }

  // Inline settings.
  void SetListType(bool groupList) { m_bGroupList = groupList; }
  bool GetListType() const { return m_bGroupList; }
  void SetSeledBkColor(const COLORREF& c) { m_clrSelectedBk = c; }
  void SetnormalBkColor(const COLORREF& c) { m_clrNormalBk = c; }
  void SetmouseItemBkColor(const COLORREF& c) { m_clrHoverBk = c; }
  void SetTextColor(const COLORREF& c) { m_clrText = c; }
  void SetSignatureColor(const COLORREF& c) { m_clrSignature = c; }
  void SetRootNodeHeight(const int& h) { m_nRootHeight = h; }
  void SetLeafNodeHeight(const int& h) { m_nLeafHeight = h; }
  int GetLogoWidth() { return m_nLogoWidth; }
  void SetSelIndex(int index) { m_nSelIndex = index; }
  int GetSelIndex() const { return m_nSelIndex; }
  int GetHoverIndex() const { return m_nHoverIndex; }

 protected:
  void OnPaint() override;

 private:
  LRESULT OnMouseMove(WPARAM flags, LPARAM point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

  const CWnd* m_pParentWnd = nullptr;
  std::vector<std::unique_ptr<define_by_wmk::ItemInfo>> m_Rows;
  bool m_bGroupList = false;
  COLORREF m_clrSelectedBk = RGB(252, 235, 166);
  COLORREF m_clrNormalBk = RGB(255, 255, 255);
  COLORREF m_clrHoverBk = RGB(252, 240, 193);
  COLORREF m_clrText = RGB(0, 0, 0);
  COLORREF m_clrSignature = RGB(128, 128, 128);
  COLORREF m_clrBorder = CLR_INVALID;
  int m_nRootHeight = 24;
  int m_nLeafHeight = 40;
  int m_nLogoWidth = 32;
  int m_nSelIndex = -1;
  int m_nHoverIndex = -1;
  CFont m_Font;
};
