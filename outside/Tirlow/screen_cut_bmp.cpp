/*
 * Lets the user mark a rectangle on a full-screen dialog and draws it as it changes. A press sets
 * both corners, moves and the release carry the second one along, and each of these repaints the
 * dialog through DrawWnd. The corners are kept in screen coordinates, so mouse points are
 * converted on the way in and the area is converted back for drawing.
 */
#include "outside/Tirlow/screen_cut_bmp.h"

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::screen_cut::kVeil;
using skin::screen_cut::kClear;
using skin::screen_cut::kFrame;
using skin::screen_cut::kHint;

}  // namespace

CScreenCutBmp::CScreenCutBmp(CWnd* owner) : ZqBaseDlg(0, owner) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_bDragMove = FALSE;
  m_bMinBox = FALSE;
  OnMessage(WM_LBUTTONDBLCLK, &CScreenCutBmp::OnDoubleClick);
  OnMessage(WM_RBUTTONUP, &CScreenCutBmp::OnRightClick);
  OnCommandId(IDCANCEL, [this] { EndDialog(IDCANCEL); });
}

CScreenCutBmp::~CScreenCutBmp() = default;

CRect CScreenCutBmp::GetSelection() const {
  if (!m_bHasSelection) return CRect();
  // A drag may run in either direction along both axes: from (300, 250) to (100, 100) becomes
  // (100, 100, 300, 250), the order PtInRect needs.
  CRect area(m_From, m_To);
  area.NormalizeRect();
  return area;
}

BOOL CScreenCutBmp::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("截屏"));
  MoveWindow(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  return TRUE;
}

void CScreenCutBmp::OnOK() {
  // A plain click leaves both corners equal and so an empty area; the dialog then stays open
  // instead of ending without one.
  if (GetSelection().IsRectEmpty()) return;
  EndDialog(IDOK);
}

void CScreenCutBmp::OnLButtonDown(UINT, CPoint point) {
  ClientToScreen(&point);
  m_From = m_To = point;
  m_bDragging = true;
  m_bHasSelection = true;
  Invalidate(FALSE);
}

void CScreenCutBmp::OnMouseMove(UINT, CPoint point) {
  if (!m_bDragging) return;
  ClientToScreen(&point);
  m_To = point;
  Invalidate(FALSE);
}

void CScreenCutBmp::OnLButtonUp(UINT, CPoint point) {
  if (!m_bDragging) return;
  ClientToScreen(&point);
  m_To = point;
  m_bDragging = false;
  Invalidate(FALSE);
}

LRESULT CScreenCutBmp::OnDoubleClick(WPARAM, LPARAM lParam) {
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  ClientToScreen(&point);
  if (GetSelection().PtInRect(point)) OnOK();
  return 0;
}

LRESULT CScreenCutBmp::OnRightClick(WPARAM, LPARAM) {
  if (m_bHasSelection) {
    m_bHasSelection = false;
    // Ends a drag still under way, so OnMouseMove and OnLButtonUp ignore the rest of it.
    m_bDragging = false;
    Invalidate(FALSE);
  } else {
    EndDialog(IDCANCEL);
  }
  return 0;
}

void CScreenCutBmp::DrawWnd(CDC& dc, const CRect& rect) {
  dc.FillSolidRect(&rect, kVeil);
  CRect area = GetSelection();
  ScreenToClient(&area);
  if (!area.IsRectEmpty()) {
    dc.FillSolidRect(&area, kClear);
    CBrush frame(kFrame);
    CRect outline = area;
    // One pixel outside the area, so the frame covers none of it.
    outline.InflateRect(1, 1);
    dc.FrameRect(&outline, &frame);
    CString size;
    size.Format("%d x %d", area.Width(), area.Height());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kHint);
    CRect label(area.left, area.top - 20, area.left + 200, area.top - 2);
    dc.DrawText(size, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(kHint);
  ScopedSelect use_font(dc, GetFont());
  CRect hint(rect.left + 16, rect.top + 10, rect.right - 16, rect.top + 34);
  dc.DrawText(GBK("拖动鼠标选择截图区域，双击或按回车完成，右键取消"), &hint, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
