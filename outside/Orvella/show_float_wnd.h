// ShowFloatWnd: the hover card of a contact. One top-most pop-up per owner
// (the main window, a panel) that shows a company, a department, a person
// or a group beside the owner while the cursor rests on the item's logo.
//
// The owner tells the card where the hovered logo is (SetFloatWndLogoRect,
// an empty rectangle when the cursor is on none), then shows it with the
// item's data (SetSelectFloatInfo) or as an empty card (ShowWndOnly) at a
// rectangle on the screen: the owners place it left of their window; where
// the screen has no room there it goes to the window's right, and it never
// leaves the screen. The card hides itself once the cursor is
// neither on that logo nor on the card (it looks every kWatchMs), and on
// SetFloatWndState(0).
//
// The data records (kinds of SetSelectFloatInfo); the card copies them:
//   0 CompanyCardInfo     name, phone, fax, address, logo, employees, online
//   1 DepartmentCardInfo  name, employees, online
//   2 PersonCardInfo      company, department, name with title, logo,
//                         office phone, mobile, e-mail
//   3 GroupCardInfo       name, number, introduction, members, online,
//                         (unused), group kind
//
// Look: a white card with a blue frame; a header band with the logo (the
// stored picture text, or the default picture) and the title; under it a
// label and a value per line. Every call runs on the owner's thread.
#pragma once

#include <utility>
#include <vector>

#include "platform/afx.h"

struct CompanyCardInfo {
  CString name;
  CString phone;
  CString fax;
  CString address;
  CString logo;
  CString employees;
  CString online;
};

struct DepartmentCardInfo {
  CString name;
  int employees = 0;
  int online = 0;
};

struct PersonCardInfo {
  CString company;
  CString department;
  CString name;  // with the title
  CString logo;
  CString officePhone;
  CString mobile;
  CString email;
  bool flag = true;
};

struct GroupCardInfo {
  CString name;
  CString number;
  CString introduction;
  CString members;
  CString online;
  CString unused;
  CString kind;
};

class ShowFloatWnd : public CWnd {
 public:
  enum CardKind { kCompanyCard = 0, kDepartmentCard = 1, kPersonCard = 2, kGroupCard = 3, kEmptyCard = -1 };
  static constexpr UINT kWatchMs = 300;

  ShowFloatWnd();
  ~ShowFloatWnd() override;

  // Makes the hidden card for `owner`; FALSE when it cannot be made.
  BOOL CreateFloatWnd(CWnd* owner);
  // The hovered logo in the client coordinates of `owner` (the card's own
  // owner when null); an empty rectangle: no logo is hovered.
  void SetFloatWndLogoRect(const CRect& rect, CWnd* owner = nullptr);
  // Shows the card of `kind` with a copy of `info` at `rect` (screen).
  void SetSelectFloatInfo(int kind, const CRect& rect, const void* info);
  // Shows an empty card (nothing stored for the item) at `rect`.
  void ShowWndOnly(const CRect& rect);
  // 0 hides the card; any other value shows it where it was.
  void SetFloatWndState(int state);

  // What the card shows.
  int GetKind() const { return m_nKind; }
  CString GetTitle() const { return m_strTitle; }
  // (label, value) per line under the header.
  const std::vector<std::pair<CString, CString>>& GetLines() const { return m_Lines; }
  CRect GetLogoRect() const { return m_rcLogo; }
  bool IsShown() const;

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;

 private:
  static constexpr UINT_PTR kWatchTimer = 1;
  void ShowAt(const CRect& wanted);
  // Where a card asked for at `rect` goes (see above).
  CRect OnScreen(const CRect& rect) const;
  // True while the cursor is on the logo or on the card.
  bool CursorStaysOn() const;

  CWnd* m_pOwner = nullptr;
  CWnd* m_pLogoOwner = nullptr;
  CRect m_rcLogo;
  int m_nKind = kEmptyCard;
  CString m_strTitle;
  CString m_strSubtitle;
  CString m_strLogo;
  std::vector<std::pair<CString, CString>> m_Lines;
  CBitmap m_Logo;
  CFont m_Font;
  CFont m_TitleFont;
};
