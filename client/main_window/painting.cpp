// Painting: the main window paints its header, tab strip, slide bar and
// function bar itself (there is no control for them); the base dialog calls
// DrawWnd between its background and its caption. Also the own logo and
// signature, which the header shows.
//
// The header, top down (R: the client rectangle grown by 2; the own logo's
// box at (12, 46, 60, 94)):
//
//   y  36  company name, from x 72, light text
//   y  57  status icon and drop-down mark (the status area, 40 x 20), then
//          the own name "[" employee number "]" in bold white
//   y  82  the own signature, or "编辑个性签名" when there is none
//   y 105  the search bar (a child window)
//   y 130  the tab strip
//
// Colours are COLORREF values (red in the low byte). The pictures come from
// the program folder's "Image" folder and the resource folder; each is
// loaded for the paint and freed after it (a missing file draws nothing).
#include <algorithm>

#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/dialog_controls.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

namespace {

constexpr COLORREF kHeaderTop = 0xA76B09;
constexpr COLORREF kHeaderBottom = 0xCCA23F;
constexpr COLORREF kLogoFrame = 0xC8C8C8;
constexpr COLORREF kLogoBack = 0xF9F4EB;
constexpr COLORREF kHeaderText = 0xFAF1CF;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kLowerArea = 0xE5C98C;
constexpr COLORREF kCurrentTab = 0xF7EEE0;
constexpr COLORREF kCurrentTabEdge = 0xE1CB9D;
constexpr COLORREF kHoverTab = 0xF4E1C5;
constexpr COLORREF kTab = 0xF7EEDA;
constexpr COLORREF kPressedFrame = 0xD9C8A7;
constexpr COLORREF kSeparator = 0xE3CDA4;
constexpr COLORREF kHotOuter = 0xB57919;
constexpr COLORREF kHotInner = 0xE8C476;

constexpr int kTabTop = 130;
constexpr int kLineHeight = 16;
constexpr int kStatusWidth = 40;
constexpr int kStatusHeight = 20;
constexpr int kSlideArrowWidth = 123;
constexpr int kSlideArrowHeight = 23;
constexpr int kBadgeSize = 28;
constexpr int kHomeIconSize = 38;
constexpr int kIconSize = 16;

constexpr UINT kDropDownMark = 677;
constexpr UINT kStatusIcons[] = {0, 672, 676, 675, 674};  // by status 1-4

HICON LoadFileIcon(const char* file, int cx, int cy) { return startup_ui::LoadProgramIcon(file, cx, cy); }

HICON LoadResourceIcon(UINT id, int cx, int cy) {
  return static_cast<HICON>(reinterpret_cast<void*>(::LoadImage(nullptr, MAKEINTRESOURCE(id), IMAGE_ICON, cx, cy, 0)));
}

// Draws the icon at cx x cy and frees it.
void DrawAndFree(CDC& dc, HICON icon, int x, int y, int cx, int cy) {
  if (icon == nullptr) return;
  ::DrawIconEx(dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
  ::DestroyIcon(icon);
}

// The cx x cy icon centred in rect.
void DrawCentred(CDC& dc, HICON icon, const CRect& rect, int cx, int cy) {
  DrawAndFree(dc, icon, rect.left + (rect.Width() - cx) / 2, rect.top + (rect.Height() - cy) / 2, cx, cy);
}

void HorizontalLine(CDC& dc, int left, int right, int y, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(left, y);
  dc.LineTo(right, y);
  dc.SelectObject(old);
}

void VerticalLine(CDC& dc, int x, int top, int bottom, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(x, top);
  dc.LineTo(x, bottom);
  dc.SelectObject(old);
}

}  // namespace

// ---- the own logo and signature ------------------------------------------------------------

void CMainWnd::SetOwnLogo(const CString& logo) {
  {
    SectionGuard hold(m_OwnProfileLock);
    m_strOwnLogo = logo;
  }
  g_SelfInfo.logo = logo;
  PrepareOwnLogo();
}

void CMainWnd::PrepareOwnLogo() {
  CString logo;
  {
    SectionGuard hold(m_OwnProfileLock);
    logo = m_strOwnLogo;
  }
  if (m_OwnLogoBmp.GetSafeHandle() != nullptr && logo == m_strLogoOfBitmaps) return;
  CYarrickManage helper;
  m_OwnLogoBmp.DeleteObject();
  m_OwnLogoGrayBmp.DeleteObject();
  helper.LoadLogoBmpFromStr(m_OwnLogoBmp, logo, true);
  helper.LoadLogoBmpFromStr(m_OwnLogoGrayBmp, logo, true);
  helper.ChangeBitmapToGray(m_OwnLogoGrayBmp);
  m_strLogoOfBitmaps = logo;
}

void CMainWnd::LoadOwnLogoAndSignature() {
  std::vector<CString> args = {user_id::UserIdText(g_SelfInfo.userId), g_SelfInfo.account};
  CString logo;
  CString signature;
  {
    ManageDb db(g_UserDb);
    if (db.ExeOrders(SO_GetUserLogoSignature, &args)) {
      const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
      if (rows != nullptr && !rows->empty() && rows->front().size() >= 2) {
        logo = rows->front()[0];
        signature = rows->front()[1];
      }
    }
  }
  SetOwnLogo(logo);
  {
    SectionGuard hold(m_OwnProfileLock);
    m_strOwnSignature = signature;
  }
  if (::IsWindow(GetSafeHwnd())) {
    InvalidateRect(&m_rcOwnLogo, FALSE);
    InvalidateRect(&m_rcSignature, FALSE);
  }
}

void CMainWnd::SetStatusIcon(int status) {
  if (status < 1 || status > 4) return;
  ZqBaseDlg::SetStatusIcon(LoadResourceIcon(kStatusIcons[status], 14, 16));
}

// ---- DrawWnd -------------------------------------------------------------------------------

void CMainWnd::DrawWnd(CDC& dc, const CRect& rect) {
  if (m_pUserFriendWnd == nullptr || m_Pages.empty()) return;
  CRect r = rect;
  r.InflateRect(2, 2);
  const int level = g_BusinessLevel.load();
  const int caption = GetCaptionHeight();
  const int tab_bottom = m_Pages[0].rect.bottom;

  // Header background and pictures.
  CRect header(r.left, r.top, r.right, kTabTop);
  DrawGraduallyChangeBk(dc, header, kHeaderTop, kHeaderBottom, true);
  if (level != 0) {
    DrawAndFree(dc, LoadFileIcon("\\Image\\mivo2013.ico", 80, 19), r.left + 12, r.top + 5, 80, 19);
    const char* badge = level == 1 ? "\\Image\\p.ico" : level == 2 ? "\\Image\\E.ico" : nullptr;
    if (badge != nullptr) {
      DrawAndFree(dc, LoadFileIcon(badge, kBadgeSize, kBadgeSize), r.right - 48, caption + 22, kBadgeSize, kBadgeSize);
    }
  } else {
    DrawAndFree(dc, LoadFileIcon("\\Image\\mivo2013.ico", 80, 19), r.left + 52, r.top + 10, 80, 19);
    DrawAndFree(dc, LoadFileIcon("\\Image\\specialLogo.ico", kBadgeSize, kBadgeSize), r.left + 12, r.top + 5,
                kBadgeSize, kBadgeSize);
  }

  // The own logo: a rounded box, and over it the logo in colour while
  // signed in, else in grey; the logo's place is its hot area.
  CRect logo(12, caption + 17, 60, caption + 65);
  {
    CPen pen(PS_SOLID, 1, kLogoFrame);
    CBrush brush(kLogoBack);
    CPen* old_pen = dc.SelectObject(&pen);
    CBrush* old_brush = dc.SelectObject(&brush);
    dc.RoundRect(&logo, CPoint(5, 5));
    dc.SelectObject(old_pen);
    dc.SelectObject(old_brush);
  }
  CRect picture = logo;
  picture.InflateRect(2, 2);
  PrepareOwnLogo();
  {
    CBitmap& bitmap = g_SelfInfo.signedIn ? m_OwnLogoBmp : m_OwnLogoGrayBmp;
    BITMAP info{};
    if (bitmap.GetSafeHandle() != nullptr && bitmap.GetBitmap(&info) != 0) {
      CDC memory;
      memory.CreateCompatibleDC(&dc);
      CBitmap* old = memory.SelectObject(&bitmap);
      const int old_mode = dc.SetStretchBltMode(HALFTONE);
      dc.StretchBlt(picture.left, picture.top, picture.Width(), picture.Height(), &memory, 0, 0, info.bmWidth,
                    info.bmHeight, SRCCOPY);
      dc.SetStretchBltMode(old_mode);
      memory.SelectObject(old);
    }
  }
  m_rcOwnLogo = picture;

  // Line 1: the company.
  CFont* old_font = dc.SelectObject(&m_NormalFont);
  const int old_bk_mode = dc.SetBkMode(TRANSPARENT);
  const COLORREF old_colour = dc.SetTextColor(kHeaderText);
  CRect line1(logo.right + 12, logo.top - 10, r.right, logo.top - 10 + kLineHeight);
  dc.DrawText(g_SelfInfo.companyName, &line1, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);

  // The status area: the status icon and the drop-down mark.
  SetStatusIcon(g_SelfInfo.status);
  m_rcStatus = CRect(line1.left, line1.bottom + 5, line1.left + kStatusWidth, line1.bottom + 5 + kStatusHeight);
  if (HICON status = GetStatusIcon()) {
    ::DrawIconEx(dc, m_rcStatus.left, m_rcStatus.top, status, 14, 16, 0, nullptr, DI_NORMAL);
  }
  DrawAndFree(dc, LoadResourceIcon(kDropDownMark, 9, 8), m_rcStatus.left + 19, m_rcStatus.top + 5, 9, 8);

  // Line 2: the own name and employee number.
  dc.SelectObject(&m_BoldFont);
  dc.SetTextColor(kWhite);
  CRect line2(m_rcStatus.right + 5, line1.bottom + 5, r.right, m_rcStatus.bottom);
  CString name;
  name.Format("%s[%s]", g_SelfInfo.name.GetString(), g_SelfInfo.employeeNumber.GetString());
  dc.DrawText(name, &line2, DT_SINGLELINE | DT_VCENTER);

  // Line 3: the signature.
  dc.SelectObject(&m_NormalFont);
  dc.SetTextColor(kHeaderText);
  CRect line3(logo.right + 12, line2.bottom + 5, r.right, line2.bottom + 5 + kLineHeight);
  CString signature;
  {
    SectionGuard hold(m_OwnProfileLock);
    signature = m_strOwnSignature;
  }
  if (signature.IsEmpty()) signature = GBK("编辑个性签名");
  dc.DrawText(signature, &line3, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_bk_mode);
  if (old_font != nullptr) dc.SelectObject(old_font);

  // The lower area under the function bar.
  const int bar_top = m_FunctionButtons[0].rect.top;
  const int bar_bottom = m_FunctionButtons[0].rect.bottom;
  CRect lower(r.left, bar_bottom + 1, r.right, r.bottom);
  dc.FillSolidRect(&lower, kLowerArea);

  // Tabs.
  for (int i = 0; i < GetPageCount(); ++i) {
    const PageItem& page = m_Pages[i];
    if (i == m_nCurrentPage) {
      dc.FillSolidRect(&page.rect, kCurrentTab);
      VerticalLine(dc, page.rect.left, page.rect.top, page.rect.bottom - 2, kCurrentTabEdge);
      VerticalLine(dc, page.rect.right - 1, page.rect.top, page.rect.bottom - 2, kCurrentTabEdge);
    } else {
      dc.FillSolidRect(&page.rect, page.hover ? kHoverTab : kTab);
    }
  }
  for (const PageItem& page : m_Pages) DrawCentred(dc, LoadResourceIcon(page.icon, kIconSize, kIconSize), page.rect, kIconSize, kIconSize);

  // Home button.
  DrawCentred(dc, LoadFileIcon(m_HomeButton.hover ? "\\Image\\SelHomePage.ico" : "\\Image\\HomePage.ico",
                               kHomeIconSize, kHomeIconSize),
              m_HomeButton.rect, kHomeIconSize, kHomeIconSize);

  // Function buttons.
  {
    CPen pen(PS_SOLID, 1, kPressedFrame);
    for (const PageItem& button : m_FunctionButtons) {
      if (!button.pressed) continue;
      CPen* old_pen = dc.SelectObject(&pen);
      CGdiObject* old_brush = dc.SelectStockObject(NULL_BRUSH);
      dc.RoundRect(&button.iconRect, CPoint(5, 5));
      dc.SelectObject(old_pen);
      if (old_brush != nullptr) dc.SelectObject(old_brush);
    }
  }
  for (const PageItem& button : m_FunctionButtons) {
    DrawCentred(dc, LoadResourceIcon(button.icon, kIconSize, kIconSize), button.rect, kIconSize, kIconSize);
  }

  // Separators under the tab strip.
  HorizontalLine(dc, r.left, r.right, tab_bottom - 2, kWhite);
  HorizontalLine(dc, r.left, r.right, tab_bottom - 1, kSeparator);

  // The slide bar with its arrow, and the function bar's edges.
  if (level != 0) {
    HorizontalLine(dc, r.left, r.right, m_rcSlideBar.top, kSeparator);
    const bool up = m_rcSlideBar.top == tab_bottom;
    DrawCentred(dc,
                LoadFileIcon(up ? "\\Image\\ToJqDown.ico" : "\\Image\\ToJqUp.ico", kSlideArrowWidth, kSlideArrowHeight),
                m_rcSlideBar, kSlideArrowWidth, kSlideArrowHeight);
    HorizontalLine(dc, r.left, r.right, bar_top, kSeparator);
    HorizontalLine(dc, r.left, r.right, bar_bottom, kWhite);
  }

  // Hover frames of the status area and the signature line.
  if (m_bStatusHover) DrawRectangle(dc, m_rcStatus, kHotOuter, kHotInner, true);
  if (m_bSignatureHover) DrawRectangle(dc, m_rcSignature, kHotOuter, kHotInner, true);
}
