// ShowSearchBar: the search box under the main window's header. A child
// window of its owner holding a one-line edit.
//
// Look: a white box with a rounded frame, a magnifier at its left; while no
// search is typed the hint "搜索联系人、员工号..." in grey. A click on the
// box shows the edit and gives it the focus.
//
// What it tells its owner (SendMessage, the text stays the bar's):
//   WM_LOCAL_SEARCH (CString* keyword, 0)  on every change of the typed
//                                          text, the empty text included
//   WM_SEARCH_LIST_FOCUS (0, 0)            the down-arrow key in the edit
// Every call runs on the owner's thread.
#pragma once

#include "outside/Corbelin/search_wnd_base.h"
#include "outside/Sifrane/zq_edt.h"

class ShowSearchBar : public SearchWndBase {
 public:
  static constexpr UINT kEditId = 1;

  ShowSearchBar();
  ~ShowSearchBar() override;

  // Creates the bar as a child of `owner` (hidden edit, empty text); FALSE
  // when it cannot be made.
  BOOL creatSearchBar(CWnd* owner);
  // Places the bar (owner's client coordinates) and shows it.
  void moveBar(const CRect& rect);
  // Hides the edit and forgets the typed text (the hint shows again).
  void HideEdt();
  // The bar's rectangle on the screen.
  CRect getWndRect() const;

  bool IsEditShown() const;
  CString GetKeyword() const;
  ZqEdt& GetEdit() { return m_Edit; }
  // What a click on the box does: shows the edit with the focus.
  void ShowEdt();

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  static constexpr int kIconWidth = 20;
  void OnEditChanged();

  ZqEdt m_Edit;
};
