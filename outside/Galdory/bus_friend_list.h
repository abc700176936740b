// CBusFriendList: the owner-drawn list of the business-partner panel. Its
// rows are define_by_wmk::ItemInfo records: group roots (no parent) and
// company rows under them. It builds on the people list of Pemberra
// (UserList) for the rows it keeps, inserts, moves and frees, and adds what
// a partner list needs: the contact persons bound to each company
// (define_by_wmk::GroupListItem copies, keyed by the company id text), the
// company's state, and the company-wide changes.
//
// Painting: a group root with its arrow, caption and "[companies]"; a
// company row with its picture (a building in blue while the company has
// someone online, grey otherwise), the caption, the signature under it
// (large icons) and at the right "online/bound" of its contact persons; the
// selected row and the row under the mouse on their backgrounds.
//
// The selected company row opens: it grows by one line per bound person
// (name, employee number, on line or not) and each line ends in
// "设为首要联系人"; a click there sends the parent WM_PARTNER_PRIMARY_CONTACT
// (wParam the person's GroupListItem, lParam 0).
//
// Every call runs on the list's own (user-interface) thread.
#pragma once

#include <map>
#include <vector>

#include "protocol/shared_records.h"
#include "outside/Pemberra/user_list.h"

class CBusFriendList : public UserList {
 public:
  CBusFriendList();
  ~CBusFriendList() override;

  // The company row at a list index; null for roots and out of range.
  define_by_wmk::ItemInfo* GetCompanyRow(int index) const;
  // Removes a company row; `free` frees the list's copy (always the case
  // here: the list never hands a row over).
  void DeleteFriend(define_by_wmk::ItemInfo* row, bool free);
  // Empties the list and frees every row and bound person.
  void FreeNode();
  // The selected row (the base list's), opening it when it is a company row.
  void SetSelIndex(int index);
  // The picture size toggle and a company's move of the base list; the
  // open row stays open.
  void SetIconSize();
  void MoveFriend(unsigned long targetKey, define_by_wmk::ItemInfo* row);
  // The height of one bound person's line in the open row.
  static constexpr int kPersonLine = 20;
  // The rectangle (list coordinates) of "设为首要联系人" on line `line` of
  // the open row; empty when there is none.
  CRect PrimaryContactLink(int line) const;

  // ---- contact persons bound to a company ----
  // Keeps a copy of the person under the company id text.
  void InsertBusPartnerInfo(const define_by_wmk::GroupListItem& item, const CString& companyIdText);
  // Sets the presence of a person bound to the company of the row at
  // `index`; true when the person is bound to it and his presence changed.
  bool UpdateLineState(int index, LONGLONG personId, int state);
  // Forgets the persons (id texts) bound to the company.
  void DeleteBindInfo(const std::vector<CString>& personIds, const CString& companyIdText);
  // The persons bound to a company, and how many of them are online
  // (states 1 to 3).
  const std::vector<define_by_wmk::GroupListItem>& GetBindPersons(const CString& companyIdText) const;
  int OnlineCount(const CString& companyIdText) const;

  // ---- company-wide changes ----
  // Every company row of the enterprise number takes the state.
  void ItemStateChg(const CString& enterprise, int state);
  // Every company row of the enterprise number takes the signature, the
  // logo and the state (a number in text).
  void UpdateItem(const CString& enterprise, const CString& signature, const CString& logo,
                  const CString& stateText);

 protected:
  void OnPaint() override;

 private:
  void DrawRoot(CDC& dc, const CRect& row, const define_by_wmk::ItemInfo& info);
  void DrawCompany(CDC& dc, const CRect& row, const define_by_wmk::ItemInfo& info);
  void DrawBindPersons(CDC& dc, const CRect& row, const define_by_wmk::ItemInfo& info);
  LRESULT OnLButtonDown(WPARAM flags, LPARAM point);
  // Closes the open row (back to its own height) and opens `row` (null:
  // none), as high as its bound persons need.
  void OpenRow(define_by_wmk::ItemInfo* row);
  int IndexOfRow(const define_by_wmk::ItemInfo* row) const;

  std::map<CString, std::vector<define_by_wmk::GroupListItem>> m_BindPersons;
  define_by_wmk::ItemInfo* m_pOpenRow = nullptr;  // the company row showing its persons
  int m_nOpenExtra = 0;                           // the height it grew by
  CFont m_ListFont;
  CFont m_BoldFont;
};
