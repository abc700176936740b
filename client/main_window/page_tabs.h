// The main window's page area: the tabs in order, which one is current,
// where each panel's page sits, and the slide bar that folds the page area
// away and back. User-interface thread only.
#pragma once

#include <vector>

#include "client/main_window/page_item.h"
#include "platform/afx.h"

struct PageTabs {
  // The window's timers of the slide up and down.
  static constexpr UINT_PTR kSlideUpTimer = 1006;
  static constexpr UINT_PTR kSlideDownTimer = 1007;

  // The pages in tab order, and the slide bar's resting place.
  std::vector<PageItem> items;
  int Count() const { return static_cast<int>(items.size()); }
  PageItem slideRest;
  CSize tabSize;
  // The current page, and each panel's page (-1 while the panel does not
  // exist).
  int current = 0;
  int localOrg = -1;
  int friends = -1;
  int partners = -1;
  int groups = -1;
  int recent = -1;
  // Whether the page area is shown (not folded away by the slide bar).
  bool inView = true;
  // True until the first size message laid the page area out.
  bool firstSize = true;
  // The slide bar where it is now, and whether a slide runs.
  CRect slideBar;
  bool sliding = false;

  // True while `page` exists and is the one shown.
  bool IsShown(int page) const { return page >= 0 && current == page; }
  // The tab under `point` (-1 for none).
  int TabAt(CPoint point) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[i].rect.PtInRect(point)) return i;
    }
    return -1;
  }
  bool IsOnSlideBar(CPoint point) const { return slideBar.PtInRect(point) != FALSE; }
};
