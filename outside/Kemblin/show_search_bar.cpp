/*
 * Draws a search box with a magnifier and a grey hint, and forwards what is typed to the owner
 * window. creatSearchBar has to succeed first; until then the other calls return early or yield
 * empty values. A click goes through ShowEdt, after which each EN_CHANGE of the edit runs
 * OnEditChanged, which hands the current text to the owner. Whether the edit is visible decides if
 * OnPaint draws the hint, so ShowEdt and HideEdt both invalidate the bar.
 */
#include "outside/Kemblin/show_search_bar.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::search_bar::kBack;
using skin::search_bar::kHint;
using skin::search_bar::kGlass;

}  // namespace

ShowSearchBar::ShowSearchBar() {
  OnControl(EN_CHANGE, kEditId, [this] { OnEditChanged(); });
  OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
    ShowEdt();
    return 0;
  });
}

// Destroyed here, while m_Edit and this class's handlers still exist; by the base destructor both
// would be gone.
ShowSearchBar::~ShowSearchBar() {
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL ShowSearchBar::creatSearchBar(CWnd* owner) {
  if (!TakeOwner(owner)) return FALSE;
  if (!CreateEx(0, "", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), owner, 0)) return FALSE;
  if (!m_Edit.CreateEx(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 10, 10), this, kEditId)) {
    DestroyWindow();
    return FALSE;
  }
  m_Edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), 0);
  return TRUE;
}

void ShowSearchBar::moveBar(const CRect& rect) {
  if (m_hWnd == nullptr) return;
  MoveWindow(&rect);
  ShowWindow(SW_SHOW);
}

void ShowSearchBar::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // WM_SIZE can arrive before the edit is created, hence the handle test. A 247 x 20 bar gives an
  // edit of 224 x 16 at (20, 2); a tiny bar is clamped to size 0.
  if (m_Edit.m_hWnd != nullptr) m_Edit.MoveWindow(kIconWidth, 2, std::max(0, cx - kIconWidth - 3), std::max(0, cy - 4));
}

void ShowSearchBar::ShowEdt() {
  if (m_Edit.m_hWnd == nullptr) return;
  m_Edit.ShowWindow(SW_SHOW);
  m_Edit.SetFocus();
  Invalidate();
}

void ShowSearchBar::HideEdt() {
  if (m_Edit.m_hWnd == nullptr) return;
  m_Edit.ShowWindow(SW_HIDE);
  // Silent: the owner is not told of a search that was given up.
  m_Edit.SetWindowText("");
  Invalidate();
}

bool ShowSearchBar::IsEditShown() const { return m_Edit.m_hWnd != nullptr && m_Edit.IsWindowVisible(); }

CString ShowSearchBar::GetKeyword() const {
  CString text;
  if (m_Edit.m_hWnd != nullptr) m_Edit.GetWindowText(text);
  return text;
}

CRect ShowSearchBar::getWndRect() const {
  CRect rect;
  if (m_hWnd != nullptr) GetWindowRect(&rect);
  return rect;
}

void ShowSearchBar::OnEditChanged() {
  if (m_pOwner == nullptr) return;
  // The owner gets a pointer to this local, valid until SendMessage returns, so it must copy the
  // text to keep it.
  CString keyword = GetKeyword();
  m_pOwner->SendMessage(WM_LOCAL_SEARCH, reinterpret_cast<WPARAM>(&keyword), 0);
}

BOOL ShowSearchBar::PreTranslateMessage(MSG* msg) {
  // TRUE swallows the key, so the edit's caret does not move, even when there is no owner.
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_Edit.m_hWnd && msg->wParam == VK_DOWN) {
    if (m_pOwner != nullptr) m_pOwner->SendMessage(WM_SEARCH_LIST_FOCUS, 0, 0);
    return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}

void ShowSearchBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBack);
  {
    CPen pen(PS_SOLID, 1, kFrame);
    CPen glass(PS_SOLID, 2, kGlass);
    ScopedSelect use_pen(dc, pen);
    ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
    dc.RoundRect(&client, CPoint(6, 6));
    // The magnifier: a ring and its handle.
    dc.SelectObject(&glass);
    // In a bar 20 high the middle is 10: the ring spans y 4 to 13 and the handle runs from (13,
    // 12) to (17, 16).
    const int cy = client.Height() / 2;
    CRect ring(5, cy - 6, 14, cy + 3);
    dc.RoundRect(&ring, CPoint(9, 9));
    dc.MoveTo(13, cy + 2);
    dc.LineTo(17, cy + 6);
  }
  if (!IsEditShown()) {
    ScopedSelect use_font(dc, m_Font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kHint);
    CRect hint(kIconWidth + 2, 0, client.right - 4, client.bottom);
    dc.DrawText(CString(GBK("搜索联系人、员工号...")), &hint, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}
