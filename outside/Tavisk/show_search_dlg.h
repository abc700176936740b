// ShowSearchDlg: the drop-down under the main window's search box that
// lists what the local store holds for the typed keyword: persons (by name,
// employee number or account), groups (by name or number) and companies
// (by name or number), at most kMaxRows of each kind.
//
// The owner makes it once (creatSearchResultDlg), then for each keyword
// places it (moveDlgWnd, screen coordinates), gives it the keyword, the
// store and the user (setSearchKeyWord, setDb, setUserInfo), lets it search
// (showResult) and shows it (setDlgState(5)); setDlgState(0) and hideResult
// hide it.
//
// Choosing a row (a click, or Enter while the list has the focus) hides the
// drop-down and sends the owner WM_LOCATE_PERSON with a PersonLocateInfo of
// the row (wParam) and the keyword (CString*, lParam); both stay the
// drop-down's. postMsg chooses the selected row (the first one when none
// is). The up and down keys move the selection while the list has the
// focus (setListFocus), and the list scrolls to keep it in sight; the
// wheel over the list scrolls it three rows a notch, so every row can be
// seen and clicked however few fit.
//
// Look: a white pop-up with a thin frame; per row a coloured square with
// the kind's glyph (人, 群, 企), the name and, in grey, the detail (company
// and department, group number, enterprise number); the selected row on
// the list colour (SetListColor); "没有找到相关结果" when nothing matches.
// Every value reaches the store as a bound argument.
#pragma once

#include <list>
#include <vector>

#include "outside/Corbelin/search_wnd_base.h"
#include "outside/Corbelin/palette/skin_palette.h"

class Dorvane;

// What the drop-down hands its owner for the chosen row. kind 1 a person
// (key person id, second text enterprise number, third text name); 2 a
// group (key group number, second text group kind, third text name); 3 a
// company (key company id, second text enterprise number, third text name).
struct PersonLocateInfo {
  CString key;
  CString second;
  CString third;
  int kind = 0;
};

class ShowSearchDlg : public SearchWndBase {
 public:
  static constexpr int kMaxRows = 8;
  static constexpr int kRowHeight = 36;

  struct ResultRow {
    PersonLocateInfo target;
    CString name;
    CString detail;
  };

  ShowSearchDlg();
  ~ShowSearchDlg() override;

  BOOL creatSearchResultDlg(CWnd* owner);
  void moveDlgWnd(const CRect& rect);
  // The keyword and the kind of search (0: everything).
  void setSearchKeyWord(const CString& keyword, int kind);
  void setDb(Dorvane* db) { m_pDb = db; }
  // The user's id (decimal) and the ids of the companies he may see.
  void setUserInfo(const CString& ownId, const std::list<CString>& companyIds);
  // Searches the store for the keyword and lists the rows.
  void showResult();
  void SetListColor(COLORREF selected = skin::kSelectedRow, COLORREF back = skin::kWhite);
  // 0 hides, any other value shows (an SW_ value).
  void setDlgState(int state);
  // 1: the drop-down shows its rows; 0: it shows nothing but its frame.
  void setDispState(int state);
  void hideResult() { setDlgState(0); }
  void setListFocus();
  // Chooses the selected row (the first when none is); false when there is
  // no row.
  bool postMsg();

  const std::vector<ResultRow>& GetRows() const { return m_Rows; }
  int GetSelection() const { return m_nSelected; }
  void SetSelection(int row);
  const CString& GetKeyword() const { return m_strKeyword; }
  bool IsShown() const;
  // The row under a client point (-1: none), and where row `row` is drawn
  // now (client coordinates; outside the client area while scrolled out of
  // sight, empty for no such row).
  int RowAt(CPoint client) const;
  CRect RowRect(int row) const;
  int GetTopRow() const { return m_nTopRow; }

 protected:
  void OnPaint() override;

 private:
  bool Choose(int row);
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  // The rows the client area shows whole (at least one).
  int WholeRows() const;
  // Shows the rows from `top` on, as far as the last row can come up.
  void ScrollTo(int top);

  Dorvane* m_pDb = nullptr;
  CString m_strOwnId;
  std::list<CString> m_CompanyIds;
  CString m_strKeyword;
  int m_nSearchKind = 0;
  int m_nDispState = 1;
  std::vector<ResultRow> m_Rows;
  int m_nSelected = -1;
  int m_nTopRow = 0;   // the first row shown
  int m_nWheel = 0;    // the wheel turned less than a notch
  COLORREF m_crSelected = skin::kSelectedRow;
  COLORREF m_crBack = skin::kWhite;
  CFont m_BoldFont;
};
