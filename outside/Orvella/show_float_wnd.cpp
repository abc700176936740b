/*
 * Shows a small topmost card with the details of a company, department, person or group, and hides
 * it once the mouse has left. CreateFloatWnd has to come first, since nothing is shown without a
 * window, and SetFloatWndLogoRect names the area that also counts as pointing at the card.
 * SetSelectFloatInfo turns a record into title, subtitle, logo and label/value lines, ShowAt
 * places the card and starts the watch timer, and OnPaint draws from those members. Each tick asks
 * CursorStaysOn and hides the card when the answer is no.
 */
#include "outside/Orvella/show_float_wnd.h"

#include <algorithm>

#include "outside/Yarrick/yarrick_manage.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::float_card::kFrame;
using skin::float_card::kHeader;
using skin::float_card::kBack;
using skin::float_card::kTitle;
using skin::float_card::kLabel;
using skin::float_card::kValue;
constexpr int kHeaderHeight = 56;
constexpr int kLogoSize = 40;
constexpr int kLineHeight = 20;
constexpr int kMargin = 8;

CString Number(int value) {
  CString text;
  text.Format("%d", value);
  return text;
}

}  // namespace

ShowFloatWnd::ShowFloatWnd() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  m_TitleFont.CreateFont(14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  // OnPaint fills the whole client area, so erasing first would only add flicker.
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
}

ShowFloatWnd::~ShowFloatWnd() {
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL ShowFloatWnd::CreateFloatWnd(CWnd* owner) {
  if (owner == nullptr || !::IsWindow(owner->GetSafeHwnd())) return FALSE;
  m_pOwner = owner;
  // Created hidden, as WS_VISIBLE is absent; the extended styles keep the card off the taskbar and
  // stop a click from activating it.
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "", GBK("名片"), WS_POPUP, 0, 0, 261, 174,
                  owner->GetSafeHwnd(),
                  0);
}

// The rectangle is in client coordinates of the given window. A null owner falls back to the one
// from CreateFloatWnd, so that call has to come before.
void ShowFloatWnd::SetFloatWndLogoRect(const CRect& rect, CWnd* owner) {
  m_rcLogo = rect;
  m_pLogoOwner = owner != nullptr ? owner : m_pOwner;
}

// info must point to the struct that belongs to kind, as the casts below are unchecked. The old
// texts are cleared first because a department card sets no logo or subtitle and would show the
// previous card's.
void ShowFloatWnd::SetSelectFloatInfo(int kind, const CRect& rect, const void* info) {
  m_Lines.clear();
  m_strTitle.Empty();
  m_strSubtitle.Empty();
  m_strLogo.Empty();
  m_nKind = info != nullptr ? kind : kEmptyCard;
  switch (m_nKind) {
    case kCompanyCard: {
      const auto& card = *static_cast<const CompanyCardInfo*>(info);
      m_strTitle = card.name;
      m_strLogo = card.logo;
      m_Lines = {{GBK("电话"), card.phone},
                 {GBK("传真"), card.fax},
                 {GBK("地址"), card.address},
                 {GBK("员工"), card.employees + GBK(" 人, 在线 ") + card.online + GBK(" 人")}};
      break;
    }
    case kDepartmentCard: {
      const auto& card = *static_cast<const DepartmentCardInfo*>(info);
      m_strTitle = card.name;
      m_Lines = {{GBK("员工"), Number(card.employees) + GBK(" 人")}, {GBK("在线"), Number(card.online) + GBK(" 人")}};
      break;
    }
    case kPersonCard: {
      const auto& card = *static_cast<const PersonCardInfo*>(info);
      m_strTitle = card.name;
      // Without a department the company stands alone, with no trailing dash.
      m_strSubtitle = card.department.IsEmpty() ? card.company : card.company + " - " + card.department;
      m_strLogo = card.logo;
      m_Lines = {{GBK("办公电话"), card.officePhone}, {GBK("手机"), card.mobile}, {GBK("邮箱"), card.email}};
      break;
    }
    case kGroupCard: {
      const auto& card = *static_cast<const GroupCardInfo*>(info);
      m_strTitle = card.name;
      m_strSubtitle = GBK("群号 ") + card.number;
      m_Lines = {{GBK("简介"), card.introduction},
                 {GBK("成员"), card.members + GBK(" 人, 在线 ") + card.online + GBK(" 人")}};
      break;
    }
    default:
      m_nKind = kEmptyCard;
      break;
  }
  ShowAt(rect);
}

void ShowFloatWnd::ShowWndOnly(const CRect& rect) {
  m_nKind = kEmptyCard;
  m_Lines.clear();
  m_strTitle.Empty();
  m_strSubtitle.Empty();
  m_strLogo.Empty();
  ShowAt(rect);
}

CRect ShowFloatWnd::OnScreen(const CRect& rect) const {
  CRect place = rect;
  const int screen_w = ::GetSystemMetrics(SM_CXSCREEN);
  const int screen_h = ::GetSystemMetrics(SM_CYSCREEN);
  if (place.left < 0 && m_pOwner != nullptr && ::IsWindow(m_pOwner->GetSafeHwnd())) {
    // No room left of the owner's window: the card goes to its right.
    HWND top = m_pOwner->GetSafeHwnd();
    while ((::GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) != 0 && ::GetParent(top) != nullptr) top = ::GetParent(top);
    CRect window;
    ::GetWindowRect(top, &window);
    // Keeps the gap the card had on the left: a window from 100 to 400 and a card ending at 90
    // give 400 + 10 = 410. A card that overlapped the window gets a gap of 2.
    place.MoveToX(window.right + (rect.right <= window.left ? window.left - rect.right : 2));
  }
  // The clamps run after the flip, which may push the card past the right edge. On a screen 1920
  // wide a card of 261 stops at 1659; the max puts an oversized card at 0.
  if (place.right > screen_w) place.MoveToX(std::max(0, screen_w - place.Width()));
  if (place.left < 0) place.MoveToX(0);
  if (place.bottom > screen_h) place.MoveToY(std::max(0, screen_h - place.Height()));
  if (place.top < 0) place.MoveToY(0);
  return place;
}

void ShowFloatWnd::ShowAt(const CRect& wanted) {
  if (m_hWnd == nullptr) return;
  CYarrickManage helper;
  helper.LoadLogoBmpFromStr(m_Logo, m_strLogo, true);
  const CRect rect = OnScreen(wanted);
  SetWindowPos(&wndTopMost, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  // A card already visible at the same place and size would otherwise keep its old picture.
  Invalidate();
  // Setting the same timer id again restarts it, so repeated calls do not add timers.
  SetTimer(kWatchTimer, kWatchMs);
}

// State 0 hides the card and ends the watch; any other state only shows the window, without
// placing it or starting the timer.
void ShowFloatWnd::SetFloatWndState(int state) {
  if (m_hWnd == nullptr) return;
  if (state == 0) {
    KillTimer(kWatchTimer);
    ShowWindow(SW_HIDE);
  } else {
    ShowWindow(SW_SHOWNOACTIVATE);
  }
}

bool ShowFloatWnd::IsShown() const { return m_hWnd != nullptr && IsWindowVisible(); }

bool ShowFloatWnd::CursorStaysOn() const {
  POINT cursor{};
  if (!::GetCursorPos(&cursor)) return false;
  CRect card;
  GetWindowRect(&card);
  if (card.PtInRect(cursor)) return true;
  if (m_rcLogo.IsRectEmpty() || m_pLogoOwner == nullptr || !::IsWindow(m_pLogoOwner->GetSafeHwnd())) return false;
  CRect logo = m_rcLogo;
  // Converted anew on each check, so the area follows its window when that moves.
  m_pLogoOwner->ClientToScreen(&logo);
  return logo.PtInRect(cursor) != FALSE;
}

void ShowFloatWnd::OnTimer(UINT_PTR id) {
  if (id != kWatchTimer) {
    CWnd::OnTimer(id);
    return;
  }
  if (!CursorStaysOn()) SetFloatWndState(0);
}

void ShowFloatWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBack);
  CRect header(client.left, client.top, client.right, client.top + kHeaderHeight);
  dc.FillSolidRect(&header, kHeader);
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_title_font(dc, m_TitleFont);

  int textLeft = kMargin;
  if (m_nKind == kPersonCard || m_nKind == kCompanyCard) {
    BITMAP info{};
    if (m_Logo.GetSafeHandle() != nullptr && m_Logo.GetBitmap(&info) != 0 && info.bmWidth > 0) {
      CDC memory;
      memory.CreateCompatibleDC(&dc);
      ScopedSelect use_logo(memory, m_Logo);
      const int top = (kHeaderHeight - kLogoSize) / 2;
      dc.SetStretchBltMode(HALFTONE);
      dc.StretchBlt(kMargin, top, kLogoSize, kLogoSize, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    }
    // Room for the logo is kept even when there is no bitmap to draw, so the text starts at 8 + 40
    // + 8 = 56 for both kinds.
    textLeft = kMargin + kLogoSize + kMargin;
  }
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  dc.SetTextColor(kTitle);
  if (m_nKind == kEmptyCard) {
    CRect none = client;
    dc.SelectObject(&m_Font);
    dc.SetTextColor(kLabel);
    dc.DrawText(CString(GBK("暂无资料")), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else {
    CRect title(textLeft, 8, client.right - kMargin, 28);
    dc.DrawText(m_strTitle, &title, oneLine);
    dc.SelectObject(&m_Font);
    dc.SetTextColor(kLabel);
    CRect subtitle(textLeft, 30, client.right - kMargin, 48);
    dc.DrawText(m_strSubtitle, &subtitle, oneLine);
    // Lines start at 56 + 6 = 62, so the four of a company card end at 142.
    int top = kHeaderHeight + 6;
    for (const auto& [label, value] : m_Lines) {
      CRect labelRect(kMargin, top, kMargin + 60, top + kLineHeight);
      dc.SetTextColor(kLabel);
      dc.DrawText(label + GBK("："), &labelRect, oneLine);
      CRect valueRect(kMargin + 62, top, client.right - kMargin, top + kLineHeight);
      dc.SetTextColor(kValue);
      dc.DrawText(value, &valueRect, oneLine);
      top += kLineHeight;
    }
  }
  // Drawn last, because the background and header fills would cover the border.
  CBrush frame(kFrame);
  dc.FrameRect(&client, &frame);
}
