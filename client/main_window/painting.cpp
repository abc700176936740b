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
// loaded at the first paint that draws it and kept (a missing file draws
// nothing and is looked for again at the next paint). A paint draws only
// the parts that reach its update rectangle.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "client/main_window/main_wnd.h"
#include "client/session/section_lock.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/dialog_controls.h"
#include "local_store/dorvane.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"

namespace {

using skin::kHeaderTop;
using skin::kHeaderBottom;
using skin::kLogoFrame;
using skin::kLogoBack;
using skin::kHeaderText;
using skin::kWhite;
using skin::kLowerArea;
using skin::kCurrentTab;
using skin::kCurrentTabEdge;
using skin::kHoverTab;
using skin::kTab;
using skin::kPressedFrame;
using skin::kSeparator;
using skin::kHotOuter;
using skin::kHotInner;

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
constexpr UINT kNotConnectedIcon = 165;  // the tray's, while the link is lost

HICON LoadResourceIcon(UINT id, int cx, int cy) {
  return static_cast<HICON>(reinterpret_cast<void*>(::LoadImage(nullptr, MAKEINTRESOURCE(id), IMAGE_ICON, cx, cy, 0)));
}

// The icons the paint draws, each loaded once at its size and kept for the
// process (program files by their full path, resources by their id).
class PaintIcons {
 public:
  ~PaintIcons() {
    for (auto& [key, icon] : icons_) ::DestroyIcon(icon);
  }

  HICON File(const char* relative, int cx, int cy) {
    const CString path = startup_ui::ProgramFile(relative);
    return Find(Key{path.GetString(), 0, cx, cy}, [&] { return startup_ui::LoadProgramIcon(relative, cx, cy); });
  }
  HICON Resource(UINT id, int cx, int cy) {
    return Find(Key{std::string(), id, cx, cy}, [&] { return LoadResourceIcon(id, cx, cy); });
  }

 private:
  using Key = std::tuple<std::string, UINT, int, int>;

  template <class Load>
  HICON Find(const Key& key, Load load) {
    SectionGuard hold(lock_);
    auto it = icons_.find(key);
    if (it != icons_.end()) return it->second;
    HICON icon = load();
    if (icon != nullptr) icons_.emplace(key, icon);
    return icon;
  }

  SectionLock lock_;
  std::map<Key, HICON> icons_;  // GUARDED_BY(lock_)
};

PaintIcons& Icons() {
  static PaintIcons icons;
  return icons;
}

HICON FileIcon(const char* file, int cx, int cy) { return Icons().File(file, cx, cy); }
HICON ResourceIcon(UINT id, int cx, int cy) { return Icons().Resource(id, cx, cy); }

// Draws the icon at cx x cy when that reaches the paint's update rectangle.
void DrawIconAt(CDC& dc, HICON icon, int x, int y, int cx, int cy) {
  const CRect place(x, y, x + cx, y + cy);
  if (icon == nullptr || !dc.RectVisible(&place)) return;
  ::DrawIconEx(dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
}

// The cx x cy icon centred in rect.
void DrawCentred(CDC& dc, HICON icon, const CRect& rect, int cx, int cy) {
  DrawIconAt(dc, icon, rect.left + (rect.Width() - cx) / 2, rect.top + (rect.Height() - cy) / 2, cx, cy);
}

void HorizontalLine(CDC& dc, int left, int right, int y, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(left, y);
  dc.LineTo(right, y);
}

void VerticalLine(CDC& dc, int x, int top, int bottom, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(x, top);
  dc.LineTo(x, bottom);
}

}  // namespace

// ---- the own logo and signature ------------------------------------------------------------

void CMainWnd::SetOwnLogo(const CString& logo) {
  m_OwnProfile.SetLogo(logo);
  g_SelfInfo.logo = logo;
  PrepareOwnLogo();
}

void CMainWnd::PrepareOwnLogo() {
  const CString logo = m_OwnProfile.Logo();
  if (m_Header.ownLogoBmp.GetSafeHandle() != nullptr && logo == m_Header.logoOfBitmaps) return;
  CYarrickManage helper;
  m_Header.ownLogoBmp.DeleteObject();
  m_Header.ownLogoGrayBmp.DeleteObject();
  helper.LoadLogoBmpFromStr(m_Header.ownLogoBmp, logo, true);
  helper.LoadLogoBmpFromStr(m_Header.ownLogoGrayBmp, logo, true);
  helper.ChangeBitmapToGray(m_Header.ownLogoGrayBmp);
  m_Header.logoOfBitmaps = logo;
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
  m_OwnProfile.SetSignature(signature);
  if (::IsWindow(GetSafeHwnd())) {
    InvalidateRect(&m_Header.ownLogo, FALSE);
    InvalidateRect(&m_Header.signature, FALSE);
  }
}

void CMainWnd::SetStatusIcon(int status) {
  if (status < 1 || status > 4) return;
  ZqBaseDlg::SetStatusIcon(LoadResourceIcon(kStatusIcons[status], 14, 16));
}

// ---- DrawWnd -------------------------------------------------------------------------------

void CMainWnd::DrawWnd(CDC& dc, const CRect& rect) {
  if (m_Panels.friends == nullptr || m_PageTabs.items.empty()) return;
  CRect r = rect;
  r.InflateRect(2, 2);
  const int level = g_BusinessLevel.load();
  const int caption = GetCaptionHeight();
  const int tab_bottom = m_PageTabs.items[0].rect.bottom;

  // Header background and pictures.
  CRect header(r.left, r.top, r.right, kTabTop);
  DrawGraduallyChangeBk(dc, header, kHeaderTop, kHeaderBottom, true);
  if (level != 0) {
    DrawIconAt(dc, FileIcon("\\Image\\mivo2013.ico", 80, 19), r.left + 12, r.top + 5, 80, 19);
    const char* badge = level == 1 ? "\\Image\\p.ico" : level == 2 ? "\\Image\\E.ico" : nullptr;
    if (badge != nullptr) {
      DrawIconAt(dc, FileIcon(badge, kBadgeSize, kBadgeSize), r.right - 48, caption + 22, kBadgeSize, kBadgeSize);
    }
  } else {
    DrawIconAt(dc, FileIcon("\\Image\\mivo2013.ico", 80, 19), r.left + 52, r.top + 10, 80, 19);
    DrawIconAt(dc, FileIcon("\\Image\\specialLogo.ico", kBadgeSize, kBadgeSize), r.left + 12, r.top + 5, kBadgeSize,
             kBadgeSize);
  }

  // The own logo: a rounded box, and over it the logo in colour while
  // signed in, else in grey; the logo's place is its hot area.
  CRect logo(12, caption + 17, 60, caption + 65);
  CRect picture = logo;
  picture.InflateRect(2, 2);
  PrepareOwnLogo();
  if (dc.RectVisible(&picture)) {
    CPen pen(PS_SOLID, 1, kLogoFrame);
    CBrush brush(kLogoBack);
    ScopedSelect use_pen(dc, pen);
    ScopedSelect use_brush(dc, brush);
    dc.RoundRect(&logo, CPoint(5, 5));
  }
  if (dc.RectVisible(&picture)) {
    CBitmap& bitmap = g_SelfInfo.signedIn ? m_Header.ownLogoBmp : m_Header.ownLogoGrayBmp;
    BITMAP info{};
    if (bitmap.GetSafeHandle() != nullptr && bitmap.GetBitmap(&info) != 0) {
      CDC memory;
      memory.CreateCompatibleDC(&dc);
      ScopedSelect use_bitmap(memory, bitmap);
      const int old_mode = dc.SetStretchBltMode(HALFTONE);
      dc.StretchBlt(picture.left, picture.top, picture.Width(), picture.Height(), &memory, 0, 0, info.bmWidth,
                    info.bmHeight, SRCCOPY);
      dc.SetStretchBltMode(old_mode);
    }
  }
  m_Header.ownLogo = picture;

  // The three lines beside the logo, and the status area on the second.
  const CRect line1(logo.right + 12, logo.top - 10, r.right, logo.top - 10 + kLineHeight);
  m_Header.status = CRect(line1.left, line1.bottom + 5, line1.left + kStatusWidth, line1.bottom + 5 + kStatusHeight);
  const CRect line2(m_Header.status.right + 5, line1.bottom + 5, r.right, m_Header.status.bottom);
  const CRect line3(logo.right + 12, line2.bottom + 5, r.right, line2.bottom + 5 + kLineHeight);
  const CRect lines(line1.left, line1.top, r.right, line3.bottom);
  if (dc.RectVisible(&lines)) {
    // Line 1: the company.
    ScopedSelect use_font(dc, m_Header.normalFont);
    const int old_bk_mode = dc.SetBkMode(TRANSPARENT);
    const COLORREF old_colour = dc.SetTextColor(kHeaderText);
    CRect text = line1;
    dc.DrawText(g_SelfInfo.companyName, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);

    // The status area: the status icon and the drop-down mark.
    // While the link is lost the area says so, as the tray icon does, and
    // shows the chosen status again once the link is back.
    if (g_SelfInfo.signedIn) {
      SetStatusIcon(g_SelfInfo.status);
    } else {
      ZqBaseDlg::SetStatusIcon(LoadResourceIcon(kNotConnectedIcon, 14, 16));
    }
    if (HICON status = GetStatusIcon()) {
      ::DrawIconEx(dc, m_Header.status.left, m_Header.status.top, status, 14, 16, 0, nullptr, DI_NORMAL);
    }
    DrawIconAt(dc, ResourceIcon(kDropDownMark, 9, 8), m_Header.status.left + 19, m_Header.status.top + 5, 9, 8);

    // Line 2: the own name and employee number.
    {
      ScopedSelect use_bold(dc, m_Header.boldFont);
      dc.SetTextColor(kWhite);
      CString name;
      name.Format("%s[%s]", g_SelfInfo.name.GetString(), g_SelfInfo.employeeNumber.GetString());
      text = line2;
      dc.DrawText(name, &text, DT_SINGLELINE | DT_VCENTER);
    }

    // Line 3: the signature.
    dc.SetTextColor(kHeaderText);
    CString signature = m_OwnProfile.Signature();
    if (signature.IsEmpty()) signature = GBK("编辑个性签名");
    text = line3;
    dc.DrawText(signature, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    dc.SetTextColor(old_colour);
    dc.SetBkMode(old_bk_mode);
  }

  // The lower area under the function bar.
  const int bar_top = m_Header.functionButtons[0].rect.top;
  const int bar_bottom = m_Header.functionButtons[0].rect.bottom;
  CRect lower(r.left, bar_bottom + 1, r.right, r.bottom);
  dc.FillSolidRect(&lower, kLowerArea);

  // Tabs.
  for (int i = 0; i < m_PageTabs.Count(); ++i) {
    const PageItem& page = m_PageTabs.items[i];
    if (i == m_PageTabs.current) {
      dc.FillSolidRect(&page.rect, kCurrentTab);
      VerticalLine(dc, page.rect.left, page.rect.top, page.rect.bottom - 2, kCurrentTabEdge);
      VerticalLine(dc, page.rect.right - 1, page.rect.top, page.rect.bottom - 2, kCurrentTabEdge);
    } else {
      dc.FillSolidRect(&page.rect, page.hover ? kHoverTab : kTab);
    }
  }
  for (const PageItem& page : m_PageTabs.items) DrawCentred(dc, ResourceIcon(page.icon, kIconSize, kIconSize), page.rect, kIconSize, kIconSize);

  // Home button.
  DrawCentred(dc, FileIcon(m_Header.homeButton.hover ? "\\Image\\SelHomePage.ico" : "\\Image\\HomePage.ico",
                               kHomeIconSize, kHomeIconSize),
              m_Header.homeButton.rect, kHomeIconSize, kHomeIconSize);

  // Function buttons.
  {
    CPen pen(PS_SOLID, 1, kPressedFrame);
    for (const PageItem& button : m_Header.functionButtons) {
      if (!button.pressed) continue;
      ScopedSelect use_pen(dc, pen);
      ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
      dc.RoundRect(&button.iconRect, CPoint(5, 5));
    }
  }
  for (const PageItem& button : m_Header.functionButtons) {
    DrawCentred(dc, ResourceIcon(button.icon, kIconSize, kIconSize), button.rect, kIconSize, kIconSize);
  }

  // Separators under the tab strip.
  HorizontalLine(dc, r.left, r.right, tab_bottom - 2, kWhite);
  HorizontalLine(dc, r.left, r.right, tab_bottom - 1, kSeparator);

  // The slide bar with its arrow, and the function bar's edges.
  if (level != 0) {
    HorizontalLine(dc, r.left, r.right, m_PageTabs.slideBar.top, kSeparator);
    const bool up = m_PageTabs.slideBar.top == tab_bottom;
    DrawCentred(dc,
                FileIcon(up ? "\\Image\\ToJqDown.ico" : "\\Image\\ToJqUp.ico", kSlideArrowWidth, kSlideArrowHeight),
                m_PageTabs.slideBar, kSlideArrowWidth, kSlideArrowHeight);
    HorizontalLine(dc, r.left, r.right, bar_top, kSeparator);
    HorizontalLine(dc, r.left, r.right, bar_bottom, kWhite);
  }

  // Hover frames of the status area and the signature line.
  if (m_Header.statusHover) DrawRectangle(dc, m_Header.status, kHotOuter, kHotInner, true);
  if (m_Header.signatureHover) DrawRectangle(dc, m_Header.signature, kHotOuter, kHotInner, true);
}
