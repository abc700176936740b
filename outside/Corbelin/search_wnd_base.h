// SearchWndBase: what the main window's search box (ShowSearchBar) and its
// drop-down of results (ShowSearchDlg) share: the owner window they tell
// what the user does, the 12-pixel "宋体" text font, the search frame
// colour, and a background they paint whole (WM_ERASEBKGND does nothing).
// The derived window destroys its window in its own destructor, before its
// members go.
#pragma once

#include "platform/afx.h"
#include "outside/Corbelin/palette/skin_palette.h"

class SearchWndBase : public CWnd {
 protected:
  static constexpr COLORREF kFrame = skin::kEditFrame;

  SearchWndBase();
  ~SearchWndBase() override;

  // Keeps `owner`; false, with nothing kept, when it is no window.
  bool TakeOwner(CWnd* owner);

  CWnd* m_pOwner = nullptr;
  CFont m_Font;
};
