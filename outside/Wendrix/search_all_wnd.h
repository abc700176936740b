// CSearchAllWnd: the search-and-add window. The caller makes it with the
// main window as its parent, gives it the user and what to look for
// (SetSearchInfo) and runs it modally.
//
// Three pages, chosen by the kind and by a click on their tabs: 0 "找人"
// (persons), 1 "找群" (groups), 2 "找企业" (companies). "查找" with a
// keyword asks the main window (SendMessage WM_PERSON_SEARCH, CString*
// text, the window's result list); the text is the keyword, the field
// separator, the page's kind and the field separator, so the server looks
// for what the page finds. Each text of the answer is one row, its fields
// each followed by the field separator:
//   persons    id, name, employee number, enterprise number, company,
//              department
//   groups     number, kind, name, introduction, id, note
//   companies  id, BOSS number, name, short name, enterprise number
// and the list shows each row's name and a detail beside it, every row of
// the answer (the list scrolls). Choosing a
// row and "添加" (or a double click on it) ends the dialog with IDOK and
// the chosen text (GetChoice), for the caller to ask for the friend or to
// apply to join the group; "关闭" ends it with IDCANCEL.
#pragma once

#include <vector>

#include "outside/Corbelin/search_dlg_base.h"

class CSearchAllWnd : public SearchDlgBase {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 400;
  static constexpr int kRowHeight = 26;
  static constexpr int kTabWidth = 90;
  static constexpr UINT kKeywordEdit = 1601;
  static constexpr UINT kSearchButton = 1602;
  static constexpr UINT kResultList = 1603;

  struct SearchInfo {
    CString ownId;
    CString account;
    CString employeeNumber;
    CString text1;
    CString text2;
    CString companyId;
    CString text3;
    bool fullLevel = false;  // the client's business level is 2
    int kind = 0;
  };

  explicit CSearchAllWnd(CWnd* parent = nullptr);
  ~CSearchAllWnd() override;

  void SetSearchInfo(const CString& ownId, const CString& account, const CString& employeeNumber,
                     const CString& text1, const CString& text2, const CString& companyId, const CString& text3,
                     bool fullLevel, int kind);
  const SearchInfo& GetSearchInfo() const { return m_Info; }

  // Runs a search for `keyword` as "查找" does.
  void Search(const CString& keyword) override;
  const std::vector<CString>& GetResults() const { return m_Results; }
  // What result row `row` shows: its name, and the detail beside it.
  struct ShownRow {
    CString name;
    CString detail;
  };
  ShownRow GetShownRow(int row) const;
  // Where the page's tab is (client coordinates).
  CRect TabRect(int kind) const;
  const CString& GetChoice() const { return m_strChoice; }
  int GetKind() const { return m_Info.kind; }

  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 protected:
  int RowCount() const override { return static_cast<int>(m_Results.size()); }
  void DrawRow(CDC& dc, int row, const CRect& place) override;
  const char* EmptyText() const override { return m_bSearched ? "没有找到相关结果" : "输入关键字查找"; }
  bool TakeChoice(int row) override;

 private:
  SearchInfo m_Info;
  std::vector<CString> m_Results;
  int m_nResultKind = 0;  // the page whose search gave m_Results
  bool m_bSearched = false;
  CString m_strChoice;
};
