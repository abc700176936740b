// Skinned scroll bars: SkinWndScroll wraps a list (or tree) window in a frame
// window that draws a skinned vertical scroll bar along its right edge.
//
// The frame is made a sibling of the wrapped window, in the same parent,
// just below it, and keeps the wrapped window laid out inside itself:
// whenever the frame is moved or sized, the wrapped window takes the
// frame's rectangle less the bar's width at the right, and is shown and
// hidden with the frame. The bar shows where
// a list box is scrolled to: a thumb as long as the part of the rows shown,
// placed as far down the track as the list is scrolled; it follows the
// list however it scrolls (the wheel, the keys, a new selection, rows added
// or taken). A person drags the thumb to scroll, clicks the track above or
// below it to scroll a page, and turns the wheel over the bar as over the
// list. The frame is owned by the library and destroyed with its window
// (or with the parent).
//
// A skin is an opaque handle made by LoadScrollSkin; the skinned base dialog
// keeps one and hands it to its derived dialogs.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "outside/Corbelin/palette/skin_palette.h"

struct ScrollSkinColours {
  COLORREF track = skin::scroll::kTrack;
  COLORREF thumb = skin::scroll::kThumb;
  COLORREF border = skin::scroll::kThumb;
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

  CWnd* GetWrapped() const { return CWnd::FromHandlePermanent(m_hWrapped); }
  int GetBarWidth() const { return m_colours.width; }
  // The bar's track and its thumb, in client coordinates (the thumb fills
  // the track while every row shows).
  CRect GetTrackRect() const;
  CRect GetThumbRect() const;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  void PostNcDestroy() override;

 private:
  // The rows' heights and where the list is, in pixels.
  struct Span {
    int total = 0;    // all rows
    int shown = 0;    // the list's client height
    int offset = 0;   // rows above the top row
  };
  LRESULT OnMove(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
  CListBox* List() const;
  Span Measure() const;
  // Scrolls the list so that its rows start `offset` pixels above the top.
  void ScrollToOffset(int offset);
  void LayOut();
  void Subclass();
  static LRESULT WrappedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWrapped = nullptr;
  WNDPROC m_wrappedProc = nullptr;  // the wrapped window's own procedure
  ScrollSkinColours m_colours;
  bool m_bDragging = false;
  int m_nDragFrom = 0;  // the press's distance from the thumb's top
};
