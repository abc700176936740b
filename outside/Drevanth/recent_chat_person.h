// RecentChatPerson: the owner-drawn list of the persons and groups the user
// chatted with most recently, newest first (a list box window).
//
// Every row carries a define_by_wmk::RecentChatInfo as its item value: a
// person (its data an ItemInfo), a group (a GroupItemInfo) or the loading
// row (a CString). The list owns every record it is given or makes, and
// frees it with its row.
//
// Adding (AddRecentChatPerson, key parts 1 and 2 and the kind "0" person or
// "1" group): a row with the same kind and key moves to the top; otherwise
// the list asks its parent window for the row's data with
// WM_RECENT_ITEM_INFO (SendMessage, wParam = the request texts: kind, key
// part 1, key part 2; lParam = a RecentChatInfo to fill) and puts the new
// row on top when the parent filled it. A person's key is (enterprise
// number, person id), a group's (group kind, group number).
//
// Mouse: the native list box's choosing, scrolling and keys; the moves and
// the button presses and releases go on to the parent window (SetParentWnd,
// else the window's parent) in its client coordinates, for its menus and
// cards.
//
// Painting: each row 48 pixels high (24 with small pictures) with its
// picture (a rounded square with the first character of the name: blue for
// a person who is online, grey when offline, orange for a group) and its
// name; a person's signature under the name; the selected row and the row
// under the mouse on their backgrounds.
#pragma once

#include <memory>
#include <vector>

#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

constexpr UINT WM_RECENT_ITEM_INFO = WM_USER + 644;

namespace define_by_wmk {

// One row of the recent contacts: kind 0 person (data: ItemInfo*), 1 group
// (GroupItemInfo*), 2 the loading row (CString*).
struct RecentChatInfo {
  RecentChatInfo() = default;
  RecentChatInfo(const RecentChatInfo&) = delete;
  RecentChatInfo& operator=(const RecentChatInfo&) = delete;
  ~RecentChatInfo();
  void* data = nullptr;
  int kind = 0;
  // Frees the data of its kind and empties the record.
  void Clear();
  ItemInfo* Person() const { return kind == 0 ? static_cast<ItemInfo*>(data) : nullptr; }
  GroupItemInfo* Group() const { return kind == 1 ? static_cast<GroupItemInfo*>(data) : nullptr; }
};

}  // namespace define_by_wmk

class RecentChatPerson : public CListBox {
 public:
  static constexpr int kRowHeight = 48;
  static constexpr int kSmallRowHeight = 24;
  static constexpr int kLogoLeft = 9;

  RecentChatPerson();
  ~RecentChatPerson() override;

  void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
  // Takes a record the owner put at list row `index` (its item value).
  void InsertRecentChatInfo(define_by_wmk::RecentChatInfo* info);
  // Adds or moves a contact to the top (see above); the row index, -1 when
  // the parent knew no data.
  int AddRecentChatPerson(const CString& key1, const CString& key2, const CString& kind);
  void DeleteRecentChatFromList(int index);
  // Removes the row of that key and kind when there is one.
  void DeleteRecentChatFromList(const CString& key1, const CString& key2, const CString& kind);
  void DeleteAllChatPerson();
  // A person's picture text and presence.
  void UpdateItem(LONGLONG personId, const CString& logo);
  void ChangeLogoState(const CString& enterpriseNumber, LONGLONG personId, int state);
  // Flips between large and small pictures.
  void ChangeItemHeight();
  int IsClickedItem(CPoint point) const;
  void SetSeledSel(int index);
  define_by_wmk::RecentChatInfo* GetInfo(int index) const;
  // The row of a key and kind, -1 when none.
  int FindRow(const CString& key1, const CString& key2, const CString& kind) const;

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  void Forget(define_by_wmk::RecentChatInfo* info);
  void DrawRow(CDC& dc, const CRect& row, const define_by_wmk::RecentChatInfo& info);

  CWnd* m_pParentWnd = nullptr;
  std::vector<std::unique_ptr<define_by_wmk::RecentChatInfo>> m_Owned;
  bool m_bSmall = false;
  int m_nSelIndex = -1;
  int m_nHoverIndex = -1;
  CFont m_Font;
  CFont m_BoldFont;
};
