// Skinned scroll bars: SkinWndScroll wraps a list (or tree) window in a frame
// window that draws a skinned vertical scroll bar along its right edge.
//
// The frame is made a sibling of the wrapped window, in the same parent, and
// keeps the wrapped window laid out inside itself: whenever the frame is
// moved or sized, the wrapped window takes the frame's rectangle less the
// bar's width at the right. A click on the bar's upper half scrolls a list
// box up one row, on the lower half down one row. The frame is owned by the
// library and destroyed with its window (or with the parent).
//
// A skin is an opaque handle made by LoadScrollSkin; the skinned base dialog
// keeps one and hands it to its derived dialogs.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

struct ScrollSkinColours {
  COLORREF track = RGB(238, 234, 229);
  COLORREF thumb = RGB(201, 189, 177);
  COLORREF border = RGB(201, 189, 177);
  int width = 12;
};

// A skin with these colours; freed by FreeScrollSkin.
HANDLE LoadScrollSkin(const ScrollSkinColours& colours = ScrollSkinColours());
void FreeScrollSkin(HANDLE skin);

// Wraps `wnd` and answers the frame window; null for a null window or skin,
// or a skin LoadScrollSkin did not make.
CWnd* SkinWndScroll(CWnd* wnd, HANDLE skin);

// The frame that SkinWndScroll makes.
class ScrollFrame : public CWnd {
 public:
  ScrollFrame(CWnd* wrapped, const ScrollSkinColours& colours);

  CWnd* GetWrapped() const { return m_pWrapped; }
  int GetBarWidth() const { return m_colours.width; }

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  void PostNcDestroy() override;

 private:
  LRESULT OnMove(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
  void LayOut();

  CWnd* m_pWrapped;
  ScrollSkinColours m_colours;
};
