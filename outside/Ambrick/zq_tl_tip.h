// ZqTlTip: the tooltip of the main window. One small top-most pop-up that
// shows one line of text below and right of a point (moved left or above
// it where the screen ends, so the whole tip is on the screen); the caller
// says where the text applies (SetRect) and hides it when the cursor leaves.
//
// Look: a pale yellow box with a thin grey frame, the text in "宋体" 12,
// 4 pixels of padding; the box is as wide as the text.
//
// The tip is made lazily by the first Show (it needs its parent first,
// SetParentWnd), hides itself after kShowTimeMs (a tooltip that "timed
// out"; the caller then does not show the same rectangle again until the
// cursor has left it) and as soon as the cursor is out of the rectangle it
// was shown for (it looks every kWatchMs: the cursor may leave the parent
// and send it no more moves) or its parent is hidden, and goes with its
// parent. Every call runs on
// the parent's thread.
#pragma once

#include "platform/afx.h"

class ZqTlTip : public CWnd {
 public:
  static constexpr UINT kShowTimeMs = 5000;
  static constexpr UINT kWatchMs = 100;
  static constexpr int kPadding = 4;
  // The offset of the box from the point given to Show; where the screen
  // ends below the box, it shows kAboveGap above the point instead, and
  // where it ends at its right, as far right as the screen lets it.
  static constexpr int kOffsetX = 12;
  static constexpr int kOffsetY = 20;
  static constexpr int kAboveGap = 4;

  ZqTlTip();
  ~ZqTlTip() override;

  // The window the tip belongs to; points are in its client coordinates.
  void SetParentWnd(CWnd* parent);
  CWnd* GetParentWnd() const { return m_pParent; }
  // Shows `text` near `point` (client coordinates of the parent).
  void Show(const CString& text, CPoint point);
  // The rectangle (client coordinates of the parent) the shown text
  // belongs to.
  void SetRect(const CRect& rect) { m_rcFor = rect; }
  CRect GetRect() const { return m_rcFor; }
  void Hide();

  bool IsShown() const;
  const CString& GetText() const { return m_strText; }

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;

 private:
  static constexpr UINT_PTR kHideTimer = 1;
  static constexpr UINT_PTR kWatchTimer = 2;
  bool EnsureWindow();

  CWnd* m_pParent = nullptr;
  CString m_strText;
  CRect m_rcFor;
  CFont m_Font;
};
