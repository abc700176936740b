// ShellTooltip: the tooltip of the main window's tabs and function buttons
// and the rectangle it showed last. A tip shows once per rectangle the
// cursor enters; within the same rectangle a tip that timed out stays
// hidden. User-interface thread only.
#pragma once

#include "outside/Ambrick/zq_tl_tip.h"
#include "platform/afx.h"

class ShellTooltip {
 public:
  ZqTlTip& Tip() { return tip_; }
  // Shows `caption` at `point` for `rect`, unless `rect` is the one shown
  // last.
  void Offer(const CRect& rect, const CString& caption, CPoint point) {
    if (rect == lastRect_) return;
    tip_.Hide();
    lastRect_ = rect;
    tip_.Show(caption, point);
    tip_.SetRect(rect);
  }
  // Hides the tip and forgets its rectangle.
  void Hide() {
    tip_.Hide();
    lastRect_.SetRectEmpty();
  }

 private:
  ZqTlTip tip_;
  CRect lastRect_;
};
