// CScreenCutBmp: the screen-capture dialog. The caller makes it with an
// owner and runs it modally; it covers the whole screen with a dimmed view
// and lets the user drag a rectangle. A double click inside the rectangle
// (or Enter) takes it: the dialog keeps the chosen area (GetSelection) and
// ends with IDOK; a right click with nothing chosen (or "取消") ends it with
// IDCANCEL, a right click with a rectangle drops the rectangle.
//
// Look: the screen in a dark veil, the chosen area clear with a blue frame
// and its size ("320 x 200") above it, the hint line at the top.
#pragma once

#include "outside/Corbelin/zq_base_dlg.h"

class CScreenCutBmp : public ZqBaseDlg {
 public:
  explicit CScreenCutBmp(CWnd* owner = nullptr);
  ~CScreenCutBmp() override;

  // The area chosen so far (screen coordinates, normalised; empty for none).
  CRect GetSelection() const;
  bool IsSelecting() const { return m_bDragging; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;

 private:
  LRESULT OnDoubleClick(WPARAM, LPARAM lParam);
  LRESULT OnRightClick(WPARAM, LPARAM);

  CPoint m_From;
  CPoint m_To;
  bool m_bDragging = false;
  bool m_bHasSelection = false;
};
