#include "outside/Ambrick/zq_tl_tip.h"

#include <algorithm>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::tip::kBack;
using skin::tip::kFrame;
using skin::tip::kText;

}  // namespace

ZqTlTip::ZqTlTip() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
}

ZqTlTip::~ZqTlTip() {
  if (m_hWnd != nullptr) DestroyWindow();
}

void ZqTlTip::SetParentWnd(CWnd* parent) {
  if (parent == m_pParent) return;
  // A tip made for another parent goes; the next Show makes a new one.
  if (m_hWnd != nullptr) DestroyWindow();
  m_pParent = parent;
}

bool ZqTlTip::EnsureWindow() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) return true;
  m_hWnd = nullptr;
  if (m_pParent == nullptr || !::IsWindow(m_pParent->GetSafeHwnd())) return false;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "", "", WS_POPUP, 0, 0, 10, 10, m_pParent->GetSafeHwnd(),
                  0) != FALSE;
}

void ZqTlTip::Show(const CString& text, CPoint point) {
  if (!EnsureWindow()) return;
  m_strText = text;
  CSize size(2 * kPadding + 2, 12 + 2 * kPadding + 2);
  {
    CClientDC dc(this);
    ScopedSelect use_font(dc, m_Font);
    const CSize extent = dc.GetTextExtent(text);
    size.cx += extent.cx;
    size.cy = std::max(size.cy, static_cast<LONG>(extent.cy + 2 * kPadding + 2));
  }
  CPoint at = point;
  m_pParent->ClientToScreen(&at);
  // The whole tip stays on the screen: at the right edge it moves left, at
  // the bottom it goes above the point.
  const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  int x = std::min(at.x + kOffsetX, screenWidth - size.cx);
  int y = at.y + kOffsetY;
  if (y + size.cy > screenHeight) y = at.y - kAboveGap - size.cy;
  x = std::max(x, 0);
  y = std::max(std::min(y, screenHeight - size.cy), 0);
  SetWindowPos(&wndTopMost, x, y, size.cx, size.cy, SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  Invalidate();
  SetTimer(kHideTimer, kShowTimeMs);
  SetTimer(kWatchTimer, kWatchMs);
}

void ZqTlTip::Hide() {
  if (m_hWnd == nullptr) return;
  KillTimer(kHideTimer);
  KillTimer(kWatchTimer);
  ShowWindow(SW_HIDE);
}

bool ZqTlTip::IsShown() const { return m_hWnd != nullptr && IsWindowVisible(); }

void ZqTlTip::OnTimer(UINT_PTR id) {
  if (id == kHideTimer) {
    Hide();
    return;
  }
  if (id == kWatchTimer) {
    // A parent hidden (a panel or dialog took its place) takes its tip
    // along, though the cursor may still be where the text was.
    if (m_pParent == nullptr || !::IsWindow(m_pParent->GetSafeHwnd()) || !m_pParent->IsWindowVisible()) {
      Hide();
      return;
    }
    CPoint cursor;
    ::GetCursorPos(&cursor);
    CRect place = m_rcFor;
    m_pParent->ClientToScreen(&place);
    if (place.IsRectEmpty() || !place.PtInRect(cursor)) Hide();  // the cursor went away
    return;
  }
  CWnd::OnTimer(id);
}

void ZqTlTip::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBack);
  CBrush frame(kFrame);
  dc.FrameRect(&client, &frame);
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(kText);
  CRect text = client;
  text.DeflateRect(kPadding + 1, 0);
  dc.DrawText(m_strText, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
