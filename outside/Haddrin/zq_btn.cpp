/*
 * Paints two kinds of owner-drawn push button and tracks the mouse over them. The mouse handlers
 * do no drawing: they update the hover flag or let the native button handle the press, then
 * invalidate, and OnPaint works out the look from the current state. Hover is kept in a flag
 * because it has to last between messages, while pressed and disabled are asked of the window each
 * time. Both classes share the hover helpers below.
 */
#include "outside/Haddrin/zq_btn.h"

#include "platform/gdi/scoped_select.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::button::kFace;

namespace {

// LineTo leaves out the end pixel, so x1 and y1 are exclusive. The selection is declared after the
// pen and so ends first, which frees the pen for deletion.
void Line(CDC& dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  CPen pen(PS_SOLID, 1, colour);
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(x0, y0);
  dc.LineTo(x1, y1);
}

// On the first move over `button`: asks for the leave message and repaints
// it hovered.
void EnterHover(CButton& button, bool& hover) {
  // A leave request is used up by one WM_MOUSELEAVE, so it is made once per visit; without it the
  // button would stay hovered after the mouse has gone.
  if (hover) return;
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, button.m_hWnd, 0};
  ::TrackMouseEvent(&track);
  hover = true;
  button.Invalidate();
}

// Clearing the flag also lets the next move ask for a leave message again.
void LeaveHover(CButton& button, bool& hover) {
  hover = false;
  button.Invalidate();
}

}  // namespace

// ---- ZqBtimapBtn ---------------------------------------------------------------

ZqBtimapBtn::ZqBtimapBtn() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_MOUSEMOVE, &ZqBtimapBtn::OnMouseMove);
  OnMessage(WM_MOUSELEAVE, &ZqBtimapBtn::OnMouseLeave);
  OnMessage(WM_LBUTTONDOWN, &ZqBtimapBtn::OnPress);
  OnMessage(WM_LBUTTONUP, &ZqBtimapBtn::OnRelease);
  OnMessage(WM_ERASEBKGND, &ZqBtimapBtn::OnEraseBkgnd);
}

ZqBtimapBtn::~ZqBtimapBtn() = default;

void ZqBtimapBtn::SetBtnBmp(UINT normal, UINT hover, UINT pressed, UINT disabled) {
  const UINT ids[kStateCount] = {normal, hover, pressed, disabled};
  // Each slot is emptied before loading, so calling this again replaces the pictures. Id 0 leaves
  // its slot empty, and OnPaint then uses the normal one.
  for (int i = 0; i < kStateCount; ++i) {
    m_nBmpIds[i] = ids[i];
    m_Bitmaps[i].DeleteObject();
    if (ids[i] != 0) m_Bitmaps[i].LoadBitmap(ids[i]);
  }
  if (m_hWnd != nullptr) Invalidate();
}

CSize ZqBtimapBtn::GetBmpSize() const {
  BITMAP info{};
  if (m_Bitmaps[kNormal].GetSafeHandle() == nullptr || m_Bitmaps[kNormal].GetBitmap(&info) == 0) {
    return CSize(0, 0);
  }
  return CSize(info.bmWidth, info.bmHeight);
}

// The order sets the priority: disabled beats pressed, and pressed beats hover, since a button
// being pressed usually has the mouse over it too.
ZqBtimapBtn::State ZqBtimapBtn::GetState() const {
  if (!IsWindowEnabled()) return kDisabled;
  if (IsPressed()) return kPressed;
  if (m_bHover) return kHover;
  return kNormal;
}

LRESULT ZqBtimapBtn::OnMouseMove(WPARAM, LPARAM) {
  EnterHover(*this, m_bHover);
  return Default();
}

LRESULT ZqBtimapBtn::OnMouseLeave(WPARAM, LPARAM) {
  LeaveHover(*this, m_bHover);
  return 0;
}

LRESULT ZqBtimapBtn::OnPress(WPARAM, LPARAM) {
  // The native handling runs first so that the repaint finds the new pressed state.
  LRESULT result = Default();
  Invalidate();
  return result;
}

LRESULT ZqBtimapBtn::OnRelease(WPARAM, LPARAM) {
  LRESULT result = Default();
  if (m_hWnd != nullptr) Invalidate();  // a click may have closed the dialog
  return result;
}

void ZqBtimapBtn::OnPaint() {
  CPaintDC dc(this);
  State state = GetState();
  if (m_Bitmaps[state].GetSafeHandle() == nullptr) state = kNormal;
  CBitmap& bitmap = m_Bitmaps[state];
  CRect client;
  GetClientRect(&client);
  // Reached only when the normal slot is empty as well: the button is drawn as a plain face with
  // its text.
  if (bitmap.GetSafeHandle() == nullptr) {
    dc.FillSolidRect(&client, kFace);
    CString text;
    GetWindowText(text);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  BITMAP info{};
  bitmap.GetBitmap(&info);
  CDC source;
  source.CreateCompatibleDC(&dc);
  {
    // The inner scope takes the bitmap out of the memory DC before that DC is destroyed.
    ScopedSelect use_bitmap(source, bitmap);
    dc.BitBlt(0, 0, info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
  }
  // The caption over the picture (set from the template or at run time).
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_clrText);
  // The caption is centred on the picture, not on the client area, which may be larger.
  CRect box(0, 0, info.bmWidth, info.bmHeight);
  if (state == kPressed) box.OffsetRect(1, 1);
  dc.DrawText(text, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- ZqBtn -----------------------------------------------------------------------

ZqBtn::ZqBtn() {
  OnMessage(WM_MOUSEMOVE, &ZqBtn::OnMouseMove);
  OnMessage(WM_MOUSELEAVE, &ZqBtn::OnMouseLeave);
  OnMessage(WM_ERASEBKGND, &ZqBtn::OnEraseBkgnd);
}

LRESULT ZqBtn::OnMouseMove(WPARAM, LPARAM) {
  EnterHover(*this, m_bHover);
  return Default();
}

LRESULT ZqBtn::OnMouseLeave(WPARAM, LPARAM) {
  LeaveHover(*this, m_bHover);
  return 0;
}

void ZqBtn::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  const bool pressed = IsPressed();
  dc.FillSolidRect(&c, m_bHover ? m_clrBkBrush : m_clrLeaveBkBrush);
  CRect inner = c;
  inner.DeflateRect(2, 2);
  dc.FillSolidRect(&inner, m_clrBrush);
  CBrush border(m_clrBorder);
  dc.FrameRect(&c, &border);
  // The inner sides lie one pixel inside the border. Right and bottom are exclusive: at a height
  // of 25 the border's last row is 24 and the inner bottom line is row 23. Later lines win the
  // shared corners, so the right side covers both of its ends.
  Line(dc, pressed ? m_clrInTopSel : m_clrInTop, c.left + 1, c.top + 1, c.right - 1, c.top + 1);
  Line(dc, pressed ? m_clrInLeftSel : m_clrInLeft, c.left + 1, c.top + 1, c.left + 1, c.bottom - 1);
  Line(dc, pressed ? m_clrInBottomSel : m_clrInBottom, c.left + 1, c.bottom - 2, c.right - 1,
       c.bottom - 2);
  Line(dc, pressed ? m_clrInRightSel : m_clrInRight, c.right - 2, c.top + 1, c.right - 2,
       c.bottom - 1);
  CString text;
  GetWindowText(text);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_clrText);
  dc.DrawText(text, &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
