// SearchDlgBase: what the skinned search windows (find-and-add, group
// search) share. A fixed-size dialog, centred on the screen when it opens,
// titled by the derived window:
//   - on top, a keyword edit with "查找" beside it: the button, Enter in
//     the edit (and a derived window's own callers) run Search with the
//     edit's text;
//   - below, the result list: a white box with a thin frame, one row per
//     result, the selected row on a light blue; with no rows, one grey line
//     of the derived window's hint. It is the platform's list beside the
//     dialog's scroll bar, so every row of an answer can be reached: the
//     wheel (three rows a notch), the bar, and, once a click on a row gave
//     it the keyboard, Up, Down, PageUp, PageDown, Home and End move the
//     selection and scroll it into view;
//   - at the bottom, the accept button (IDOK) and "关闭" (IDCANCEL, which
//     closes the window as the caption's close button does).
// OK with a row selected (the accept button, or Enter anywhere but in the
// keyword edit), or a double click on a row, hands that row to the derived
// window (TakeChoice) and ends the dialog with IDOK, for the caller to act
// on; with none, or when the row is gone, a message box says that a row is
// to be chosen first.
#pragma once

#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/ui/afxcmn.h"
#include "outside/Corbelin/palette/skin_palette.h"

class SearchDlgBase : public ZqBaseDlg {
 public:
  // The derived window's measures, texts and control ids.
  struct Layout {
    int width = 0;
    int height = 0;
    int searchTop = 0;  // the keyword edit's top
    int rowHeight = 0;
    UINT keywordEdit = 0;
    UINT searchButton = 0;
    UINT resultList = 0;
    const char* title = "";       // UTF-8
    const char* acceptText = "";  // UTF-8
  };
  static constexpr int kMargin = 14;

  SearchDlgBase(CWnd* parent, const Layout& layout);
  ~SearchDlgBase() override;

  // Searches for `keyword` as "查找" does.
  virtual void Search(const CString& keyword) = 0;
  void SetSelection(int row);
  // Where result row `row` is now (client coordinates; outside the list
  // while scrolled out of sight, empty for no such row).
  CRect RowRect(int row) const;
  CListBox& GetResultList() { return m_ResultList; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 protected:
  // ---- what the derived window tells (on the window's thread) ----
  // The rows the list shows.
  virtual int RowCount() const = 0;
  // Draws result row `row` in `place` (the selection is drawn already).
  virtual void DrawRow(CDC& dc, int row, const CRect& place) = 0;
  // The grey line of an empty list (UTF-8).
  virtual const char* EmptyText() const = 0;
  // Keeps the row OK chose; false when there is no such row (any more).
  virtual bool TakeChoice(int row) = 0;

  // ---- for the derived window ----
  // Runs Search with the keyword edit's text, as "查找" does.
  void SearchTyped();
  // Sends `receiver` `message` with the trimmed keyword followed by
  // `more` (CString*, wParam) and `results` (lParam) once `results` is
  // emptied, then lists the rows anew; false, with nothing sent, for an
  // empty keyword or a receiver that is no window.
  bool SendSearch(CWnd* receiver, UINT message, const CString& keyword, std::vector<CString>* results,
                  const CString& more = CString());
  // Lists RowCount() rows anew from the top, none selected.
  void ShowResults();
  // The result list's place, its scroll bar included (client coordinates).
  CRect ListRect() const;

  static constexpr COLORREF kFrame = skin::kEditFrame;
  static constexpr COLORREF kName = skin::search::kName;
  static constexpr COLORREF kDetail = skin::search::kDetail;

  const Layout m_Layout;
  ZqEdt m_KeywordEdit;
  ZqBtn m_SearchButton;
  ZqBtn m_AcceptButton;
  ZqBtn m_CloseButton;

 private:
  // The result rows; the list's selection is the chosen row. The derived
  // window draws each row; a double click on a row is OK.
  class ResultRows : public CListBox {
   public:
    explicit ResultRows(SearchDlgBase& owner) : m_owner(owner) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

   protected:
    void OnPaint() override;

   private:
    SearchDlgBase& m_owner;
  };

  ResultRows m_ResultList{*this};
};
