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
// normal). A group row shows an open or closed arrow, its caption and the
// count of its people who are present out of all; a person row its
// picture (a face in the colour of the person's state: grey when offline
// or stopped, with a state mark for busy, away and stopped), the caption
// and the signature. Once DrawBorderLine was called, a one-pixel frame
// goes around the client area in that colour.
//
// Mouse: the list selects and scrolls as the native list box does; the
// moves and the button presses and releases that reach it (not the wheel)
// go on to the parent window (SetParentWnd, else the window's parent) in
// its client coordinates, for its menus and hover cards.
//
// Ownership: each copy is freed exactly once, when its row is deleted
// (DeleteFriend, DeleteGroup) or when the list is destroyed; a row that is
// no longer the list's is ignored.
#pragma once

#include <memory>
#include <vector>

#include "protocol/shared_records.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "outside/Corbelin/palette/skin_palette.h"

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

  // ---- the friend list's operations ----
  // The first person row of (enterprise number, person id); null for none.
  define_by_wmk::ItemInfo* GetItem(const CString& enterprise, LONGLONG personId) const;
  // The key of the group row whose group id is the decimal text; 0 for none.
  unsigned long GetRootItemById(const CString& groupIdText) const;
  // The group row of a group id; null for none.
  define_by_wmk::ItemInfo* GetRootItem(LONGLONG groupId) const;
  // The list index of one of the list's rows; -1 when it is not listed.
  int GetItemIndex(const define_by_wmk::ItemInfo* row) const;
  bool IsRootNode(int index) const;
  // The row under a point of the client area, -1 for none.
  int IsClickedItem(CPoint point) const;
  // Switches between large (40 pixels, 32-pixel pictures) and small rows.
  void SetIconSize();
  bool IsLargeIcons() const { return m_bLargeIcons; }
  // Sets the state of the first person row of (enterprise, id) and repaints.
  void ItemStateChg(const CString& enterprise, LONGLONG personId, int state);
  void UpdateItem(const CString& enterprise, LONGLONG personId, const CString& name, const CString& signature,
                  const CString& logo);
  // Every person row shown offline (a stopped account stays stopped).
  void ChgAllItemGray();
  // The group rows, in list order.
  std::vector<define_by_wmk::ItemInfo*> GetGroupInfo() const;
  bool HasFriendInGroup(const define_by_wmk::ItemInfo* group) const;
  // Takes a person row out of the list box (when still there) and frees it.
  void DeleteFriend(define_by_wmk::ItemInfo* row);
  // Takes a group row (which has no people left) out and frees it.
  void DeleteGroup(define_by_wmk::ItemInfo* row);
  // Moves a person row under the group row of `targetKey`.
  void MoveFriend(unsigned long targetKey, define_by_wmk::ItemInfo* row);
  // Repaints one row.
  void RedrawRow(const define_by_wmk::ItemInfo* row);
  // How many copies the list holds (rows not yet freed).
  size_t GetRowCopies() const { return m_Rows.size(); }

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

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  LRESULT OnMouseMove(WPARAM flags, LPARAM point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
  // The rows in list order: a mirror of the list box's item data that the
  // list's own operations keep; made again from the list box when a row was
  // taken out from outside (the friend list's removal path does that).
  const std::vector<define_by_wmk::ItemInfo*>& Order() const;
  // Frees the list's copy of a row once; false when it is not the list's.
  bool FreeRow(const define_by_wmk::ItemInfo* row);
  void DrawGroupRow(CDC& dc, const CRect& row, const define_by_wmk::ItemInfo& info);
  void DrawPersonRow(CDC& dc, const CRect& row, const define_by_wmk::ItemInfo& info);

  const CWnd* m_pParentWnd = nullptr;
  std::vector<std::unique_ptr<define_by_wmk::ItemInfo>> m_Rows;
  mutable std::vector<define_by_wmk::ItemInfo*> m_Order;
  bool m_bGroupList = false;
  COLORREF m_clrSelectedBk = skin::kChosenRow;
  COLORREF m_clrNormalBk = skin::kWhite;
  COLORREF m_clrHoverBk = skin::kHotRow;
  COLORREF m_clrText = skin::kBlack;
  COLORREF m_clrSignature = skin::person_list::kSignature;
  COLORREF m_clrBorder = CLR_INVALID;
  int m_nRootHeight = 24;
  int m_nLeafHeight = 40;
  int m_nLogoWidth = 32;
  bool m_bLargeIcons = true;
  int m_nSelIndex = -1;
  int m_nHoverIndex = -1;
  CFont m_Font;
};
