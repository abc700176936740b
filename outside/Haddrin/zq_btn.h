// The skinned buttons: ZqBtimapBtn, a push button drawn from bitmaps (one
// per state), and ZqBtn, a push button drawn from colours.
//
// ZqBtimapBtn paints the bitmap of its state at its top-left corner: the
// disabled bitmap while disabled (when one was given), the pressed bitmap
// while the left button is held on it, the hover bitmap while the mouse is
// over it, else the normal one; a missing bitmap falls back to the normal
// one. Bitmaps are resources (CBitmap::LoadBitmap), 0 for none. The window
// text is drawn centred over the picture (one pixel down and right while
// pressed), in "宋体" 12 and the text colour. Clicking
// works as the native button: BN_CLICKED to the parent.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "outside/Corbelin/palette/skin_palette.h"

class ZqBtimapBtn : public CButton {
 public:
  enum State { kNormal = 0, kHover, kPressed, kDisabled, kStateCount };

  ZqBtimapBtn();
  ~ZqBtimapBtn() override;

  // Loads the four state bitmaps (resource ids, 0 for none).
  void SetBtnBmp(UINT normal, UINT hover, UINT pressed, UINT disabled);
  // The size of the normal bitmap ((0, 0) when there is none).
  CSize GetBmpSize() const;
  State GetState() const;
  UINT GetBmpId(State state) const { return m_nBmpIds[state]; }
  void SetTextColor(COLORREF colour) { m_clrText = colour; }

 protected:
  void OnPaint() override;

 private:
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnPress(WPARAM, LPARAM);
  LRESULT OnRelease(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

  CBitmap m_Bitmaps[kStateCount];
  UINT m_nBmpIds[kStateCount] = {0, 0, 0, 0};
  bool m_bHover = false;
  CFont m_Font;
  COLORREF m_clrText = skin::kBlack;
};

// A push button drawn from colours: a border, four inner border sides (their
// own colours while pressed), the text centred, on a background brush.
class ZqBtn : public CButton {
 public:
  ZqBtn();

  void setBdyColor(COLORREF c) { m_clrBorder = c; }
  void setInBdyLeftColor(COLORREF c) { m_clrInLeft = c; }
  void setInBdyRightColor(COLORREF c) { m_clrInRight = c; }
  void setInBdyTopColor(COLORREF c) { m_clrInTop = c; }
  void setInBdyBtomColor(COLORREF c) { m_clrInBottom = c; }
  void setInBdyLeftSelColor(COLORREF c) { m_clrInLeftSel = c; }
  void setInBdyRightSelColor(COLORREF c) { m_clrInRightSel = c; }
  void setInBdyTopSelColor(COLORREF c) { m_clrInTopSel = c; }
  void setInBdyBtomSelColor(COLORREF c) { m_clrInBottomSel = c; }
  void setBtnTextColor(COLORREF c) { m_clrText = c; }
  void setBrushColor(COLORREF c) { m_clrBrush = c; }
  void setBkBrushColor(COLORREF c) { m_clrBkBrush = c; }
  void setLeaveBkBrushColor(COLORREF c) { m_clrLeaveBkBrush = c; }

 protected:
  void OnPaint() override;

 private:
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

  bool m_bHover = false;
  COLORREF m_clrBorder = skin::button::kBorder;
  COLORREF m_clrInLeft = skin::button::kLightEdge;
  COLORREF m_clrInRight = skin::button::kShadeEdge;
  COLORREF m_clrInTop = skin::button::kLightEdge;
  COLORREF m_clrInBottom = skin::button::kShadeEdge;
  COLORREF m_clrInLeftSel = skin::button::kShadeEdge;
  COLORREF m_clrInRightSel = skin::button::kLightEdge;
  COLORREF m_clrInTopSel = skin::button::kShadeEdge;
  COLORREF m_clrInBottomSel = skin::button::kLightEdge;
  COLORREF m_clrText = skin::kBlack;
  COLORREF m_clrBrush = skin::button::kFace;
  COLORREF m_clrBkBrush = skin::button::kHoverFace;
  COLORREF m_clrLeaveBkBrush = skin::button::kFace;
};
