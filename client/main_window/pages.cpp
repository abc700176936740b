// Panels and page switching: the search bar, the hover card and the panels
// the main window hosts, the page list with its tabs, the layout of every
// rectangle of the window, page switching and the slide of the
// platform-links panel.
//
// The lower part of the window, from the top down:
//
//   130              tab strip (one tab per page, tab height from bitmap 679)
//   130 + tab height page panels (the current page's shows)
//   B - 106          slide bar, 30 high (only with a business level; with
//                    level 0 the page panels reach over it to B - 76)
//   B - 76           function bar, eight buttons, 30 high
//   B - 46           home button, 40 x 45, centred
//
// where B is the bottom of the client rectangle grown by 2. The home page
// and the platform-links panel take the page area and the slide bar's
// place. A click on the slide bar slides the bar up to the tab strip in
// 30-pixel steps (timer 1006), uncovering the platform-links panel under
// it, or puts it back down (timer 1007).
//
// Everything here runs on the user-interface thread.
#include <algorithm>

#include "client/main_window/main_wnd.h"
#include "client/main_window/panel_factory.h"
#include "client/session/client_globals.h"
#include "platform/text/gbk.h"

namespace {

// Dialog templates of the panels.
constexpr UINT kFriendListDialog = 132;
constexpr UINT kPartnerDialog = 133;
constexpr UINT kGroupDialog = 134;
constexpr UINT kLocalTreeDialog = 135;
constexpr UINT kRecentDialog = 103;

// Bitmaps of every page; the second one's size is the tab size.
constexpr int kPageBitmaps[3] = {685, 679, 32875};
constexpr UINT kTabBitmap = 679;
constexpr int kDefaultTabWidth = 53;
constexpr int kDefaultTabHeight = 33;

constexpr int kTabTop = 130;
constexpr int kSlideHeight = 30;
constexpr int kSlideStep = 30;
constexpr int kFunctionBarTop = 76;     // above B
constexpr int kFunctionBarBottom = 46;  // above B
constexpr int kIconSize = 16;
constexpr int kIconMargin = 4;

constexpr int kHomeIcon = 694;
constexpr int kHomeSecondIcon = 695;

struct FunctionButton {
  int icon;
  const char* caption;  // UTF-8
};
constexpr FunctionButton kFunctionButtons[MainHeader::kFunctionButtonCount] = {
    {686, "组织架构管理"}, {687, "个人信息设置"}, {688, "查找"},         {689, "消息记录"},
    {690, "系统设置"},     {683, "视频会议"},     {692, "发送系统消息"}, {693, "退出"},
};
constexpr int kSendSystemMessageButton = 6;

// A page's panel, made from its dialog template as a hidden child of the
// main window; null when it cannot be made.
std::unique_ptr<CWnd> MakePanel(UINT templateId, CWnd* host) {
  auto panel = std::make_unique<CPagePanel>();
  if (!panel->Create(templateId, host)) return nullptr;
  return panel;
}

void Show(CWnd* wnd, bool show) {
  if (wnd != nullptr && ::IsWindow(wnd->GetSafeHwnd())) wnd->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

bool IsShown(const CWnd* wnd) { return wnd != nullptr && ::IsWindow(wnd->GetSafeHwnd()) && wnd->IsWindowVisible(); }

void Place(CWnd* wnd, const CRect& rect) {
  if (wnd != nullptr && ::IsWindow(wnd->GetSafeHwnd())) wnd->MoveWindow(&rect);
}

}  // namespace

// ---- creation ------------------------------------------------------------------

void CMainWnd::ReadTabSize() { LoadTabMetrics(); }

void CMainWnd::LoadTabMetrics() {
  m_PageTabs.tabSize = CSize(kDefaultTabWidth, kDefaultTabHeight);
  CBitmap tab;
  BITMAP info{};
  if (tab.LoadBitmap(kTabBitmap) && tab.GetBitmap(&info) != 0 && info.bmWidth > 0 && info.bmHeight > 0) {
    m_PageTabs.tabSize = CSize(info.bmWidth, info.bmHeight);
  }
}

bool CMainWnd::CreatePanels() {
  auto bar = std::make_unique<ShowSearchBar>();
  if (!bar->creatSearchBar(this)) return false;
  m_Panels.searchBar = std::move(bar);
  auto card = std::make_unique<ShowFloatWnd>();
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return false;
  }
  m_Panels.floatWnd = std::move(card);

  const bool business = g_BusinessLevel.load() != 0;
  auto add_page = [this](std::unique_ptr<CWnd>& slot, UINT templateId, std::unique_ptr<CWnd> made = nullptr) {
    slot = made != nullptr ? std::move(made) : MakePanel(templateId, this);
    PageItem page;
    page.window = slot.get();
    m_PageTabs.items.push_back(page);
    return static_cast<int>(m_PageTabs.items.size()) - 1;
  };
  m_PageTabs.items.clear();
  m_PageTabs.friends = AddFriendPage();
  if (business) {
    m_PageTabs.partners =
        add_page(m_Panels.partners, kPartnerDialog, panel_factory::MakePartnerPanel(*this, GetQuitEvent()));
  }
  m_PageTabs.localOrg =
      add_page(m_Panels.localOrg, kLocalTreeDialog, panel_factory::MakeLocalFramePanel(*this));
  m_PageTabs.groups = add_page(m_Panels.groups, kGroupDialog, panel_factory::MakeGroupPanel(*this));
  m_PageTabs.recent = add_page(m_Panels.recent, kRecentDialog, panel_factory::MakeRecentPanel(*this));

  auto home = std::make_unique<CHomePageWnd>();
  if (home->Create(CHomePageWnd::kTemplateId, this)) m_Panels.homePage = std::move(home);
  m_Header.homeButton.window = m_Panels.homePage.get();
  if (business) m_Panels.platformLinks = panel_factory::MakePlatformLinksPanel(*this);

  m_PageTabs.current = 0;
  Show(m_PageTabs.items[0].window, true);
  return true;
}

void CMainWnd::LayoutPages() {
  LayoutBars();
  SetPageIcons();
}

void CMainWnd::SetPageIcons() {
  for (PageItem& page : m_PageTabs.items) {
    page.firstBitmap = kPageBitmaps[0];
    page.secondBitmap = kPageBitmaps[1];
    page.thirdBitmap = kPageBitmaps[2];
  }
  SetPageCaptions();
}

void CMainWnd::SetPageCaptions() {
  struct PageEntry {
    int index;
    int icon;
    const char* caption;
  };
  const PageEntry pages[] = {
      {m_PageTabs.friends, 680, "常用联系人"}, {m_PageTabs.partners, 800, "商务伙伴"}, {m_PageTabs.localOrg, 686, "本地组织架构"},
      {m_PageTabs.groups, 681, "我的群"},      {m_PageTabs.recent, 684, "最近联系人"},
  };
  for (const PageEntry& entry : pages) {
    if (entry.index < 0 || entry.index >= m_PageTabs.Count()) continue;
    m_PageTabs.items[entry.index].icon = entry.icon;
    m_PageTabs.items[entry.index].caption = platform::text::GbkText(entry.caption);
  }
  m_Header.homeButton.icon = kHomeIcon;
  m_Header.homeButton.secondIcon = kHomeSecondIcon;
  m_Header.homeButton.caption = GBK("主面板");
  for (int j = 0; j < MainHeader::kFunctionButtonCount; ++j) {
    m_Header.functionButtons[j].icon = kFunctionButtons[j].icon;
    m_Header.functionButtons[j].caption = platform::text::GbkText(kFunctionButtons[j].caption);
  }
  if ((g_SelfInfo.rightsFlags & define_by_wmk::kRightSendSystemMessage) == 0) {
    m_Header.functionButtons[kSendSystemMessageButton].caption = GBK("发送系统消息, 你无该权限");
  }
}

// ---- layout ----------------------------------------------------------------------

void CMainWnd::LayoutBars() {
  CRect c;
  GetClientRect(&c);
  c.InflateRect(2, 2);
  const int w = c.Width();
  const int b = c.bottom;
  const int count = m_PageTabs.Count();
  if (count > 0) {
    const int t = (w - 2) / count;
    for (int i = 0; i < count; ++i) {
      CRect& tab = m_PageTabs.items[i].rect;
      tab.left = 1 + i * t;
      tab.top = kTabTop;
      tab.right = i == count - 1 ? c.right : tab.left + t;
      tab.bottom = kTabTop + m_PageTabs.tabSize.cy;
    }
  }
  const int f = (w - 2) / MainHeader::kFunctionButtonCount;
  for (int j = 0; j < MainHeader::kFunctionButtonCount; ++j) {
    PageItem& button = m_Header.functionButtons[j];
    button.rect = CRect(1 + j * f, b - kFunctionBarTop, 1 + j * f + f, b - kFunctionBarBottom);
    const CPoint centre = button.rect.CenterPoint();
    button.iconRect = CRect(centre.x - kIconSize / 2, centre.y - kIconSize / 2, centre.x + kIconSize / 2,
                            centre.y + kIconSize / 2);
    button.iconRect.InflateRect(kIconMargin, kIconMargin);
  }
  m_PageTabs.slideRest.rect = CRect(1, b - kFunctionBarTop - kSlideHeight, c.right - 1, b - kFunctionBarTop);
  const int home_left = (w - 42) / 2;
  m_Header.homeButton.rect = CRect(home_left, b - kFunctionBarBottom, home_left + 40, b - 1);
  m_Header.ownLogo = CRect(5, GetCaptionHeight() + 17, 53, GetCaptionHeight() + 65);
  m_Header.signature = CRect(63, 80, c.right - 12, 102);
}

void CMainWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  if (m_Panels.friends == nullptr || m_PageTabs.items.empty()) return;
  if (m_PageTabs.firstSize) {
    // The window starts as wide as its tabs.
    m_PageTabs.firstSize = false;
    const int width = m_PageTabs.Count() * m_PageTabs.tabSize.cx + 2;
    m_nMinWidth = width + (g_BusinessLevel.load() == 1 ? m_PageTabs.tabSize.cx : 0);
    CRect window;
    GetWindowRect(&window);
    if (window.Width() != width) {
      MoveWindow(window.left, window.top, width, window.Height());  // lays out again
      return;
    }
  }
  CRect c;
  GetClientRect(&c);
  c.InflateRect(2, 2);
  if (m_Panels.searchBar != nullptr) m_Panels.searchBar->moveBar(CRect(3, 105, c.right - 3, 125));
  LayoutBars();
  if (::IsWindow(m_Header.signatureEdit.GetSafeHwnd())) m_Header.signatureEdit.MoveWindow(&m_Header.signature);

  const int b = c.bottom;
  const int tab_bottom = kTabTop + m_PageTabs.tabSize.cy;
  const bool business = g_BusinessLevel.load() != 0;
  const CRect pages(c.left + 1, tab_bottom, c.right - 1, business ? b - kFunctionBarTop - kSlideHeight : b - kFunctionBarTop);
  for (PageItem& page : m_PageTabs.items) Place(page.window, pages);
  const CRect covered(pages.left, pages.top, pages.right, std::min(pages.bottom + kSlideHeight, b - kFunctionBarTop));
  Place(m_Panels.homePage.get(), covered);
  if (m_PageTabs.inView) {
    m_PageTabs.slideBar = m_PageTabs.slideRest.rect;
    Place(m_Panels.platformLinks.get(), covered);
  } else {
    // The platform-links panel is up: the bar stays under the tabs.
    m_PageTabs.slideBar = CRect(m_PageTabs.slideRest.rect.left, tab_bottom, m_PageTabs.slideRest.rect.right, tab_bottom + kSlideHeight);
    Place(m_Panels.platformLinks.get(), CRect(pages.left, m_PageTabs.slideBar.bottom, pages.right, m_PageTabs.slideRest.rect.bottom));
  }
  CRect strip(c.left, kTabTop, c.right, tab_bottom);
  InvalidateRect(&strip, FALSE);
  InvalidateRect(&m_Header.homeButton.rect, FALSE);
}

// ---- page switching ----------------------------------------------------------------

void CMainWnd::SelectPage(int index) {
  if (index < 0 || index >= m_PageTabs.Count()) return;
  if (index != m_PageTabs.current) {
    Show(m_PageTabs.items[m_PageTabs.current].window, false);
    InvalidateRect(&m_PageTabs.items[m_PageTabs.current].rect, FALSE);
    m_PageTabs.current = index;
    InvalidateRect(&m_PageTabs.items[m_PageTabs.current].rect, FALSE);
  }
  // Bring the page back: over a raised platform-links panel and the home
  // page.
  Show(m_PageTabs.items[m_PageTabs.current].window, true);
  if (!m_PageTabs.inView) {
    InvalidateRect(&m_PageTabs.slideBar, FALSE);
    m_PageTabs.slideBar = m_PageTabs.slideRest.rect;
    InvalidateRect(&m_PageTabs.slideBar, FALSE);
    Show(m_Panels.platformLinks.get(), false);
    m_PageTabs.inView = true;
  }
  if (m_Header.homeButton.state != 0) {
    Show(m_Panels.homePage.get(), false);
    m_Header.homeButton.state = 0;
    InvalidateRect(&m_Header.homeButton.rect, FALSE);
  }
}

void CMainWnd::OnTabClick(int index) {
  if (m_PageTabs.sliding || index < 0 || index >= m_PageTabs.Count()) return;
  if (index == m_PageTabs.current && IsShown(m_PageTabs.items[index].window)) return;
  SelectPage(index);
}

void CMainWnd::OnHomeButtonClick() {
  if (m_PageTabs.sliding || m_Panels.homePage == nullptr) return;
  CWnd* covered = m_PageTabs.inView ? (m_PageTabs.items.empty() ? nullptr : m_PageTabs.items[m_PageTabs.current].window) : m_Panels.platformLinks.get();
  if (m_Header.homeButton.state != 0) {
    Show(covered, true);
    Show(m_Panels.homePage.get(), false);
  } else {
    Show(covered, false);
    Show(m_Panels.homePage.get(), true);
  }
  m_Header.homeButton.state = m_Header.homeButton.state != 0 ? 0 : 1;
  InvalidateRect(&m_Header.homeButton.rect, FALSE);
}

// ---- the slide -------------------------------------------------------------------

void CMainWnd::OnSlideBarClick() {
  if (m_PageTabs.sliding || g_BusinessLevel.load() == 0 || m_PageTabs.items.empty()) return;
  if (m_PageTabs.inView) {
    SetTimer(PageTabs::kSlideUpTimer, 1);
    Show(m_PageTabs.items[m_PageTabs.current].window, false);
  } else {
    Show(m_Panels.platformLinks.get(), false);
    SetTimer(PageTabs::kSlideDownTimer, 1);
  }
  m_PageTabs.inView = !m_PageTabs.inView;
  m_PageTabs.sliding = true;
}

void CMainWnd::OnSlideUpTick() {
  if (m_PageTabs.items.empty()) return;
  const int tab_bottom = m_PageTabs.items[0].rect.bottom;
  if (m_PageTabs.slideBar.top == tab_bottom) {
    KillTimer(PageTabs::kSlideUpTimer);
    m_PageTabs.sliding = false;
    return;
  }
  const CRect old = m_PageTabs.slideBar;
  m_PageTabs.slideBar.top = std::max(m_PageTabs.slideBar.top - kSlideStep, tab_bottom);
  m_PageTabs.slideBar.bottom = m_PageTabs.slideBar.top + kSlideHeight;
  InvalidateRect(&old, FALSE);
  InvalidateRect(&m_PageTabs.slideBar, FALSE);
  if (m_Panels.platformLinks != nullptr) {
    CRect c;
    GetClientRect(&c);
    c.InflateRect(2, 2);
    Place(m_Panels.platformLinks.get(), CRect(c.left + 1, m_PageTabs.slideBar.bottom, c.right - 1, m_PageTabs.slideRest.rect.bottom));
    Show(m_Panels.platformLinks.get(), true);
  }
  m_PageTabs.sliding = true;
}

void CMainWnd::OnSlideDownTick() {
  if (m_PageTabs.items.empty()) return;
  const CRect& rest = m_PageTabs.slideRest.rect;
  if (m_PageTabs.slideBar.bottom == rest.bottom) {
    KillTimer(PageTabs::kSlideDownTimer);
    m_PageTabs.sliding = false;
    return;
  }
  // Going down, a bar still wholly above its resting place jumps onto it;
  // a step never takes it past its resting place.
  const CRect old = m_PageTabs.slideBar;
  m_PageTabs.slideBar.OffsetRect(0, kSlideStep);
  if (m_PageTabs.slideBar.bottom < rest.top) m_PageTabs.slideBar = rest;
  if (m_PageTabs.slideBar.bottom > rest.bottom) m_PageTabs.slideBar = rest;
  InvalidateRect(&old, FALSE);
  InvalidateRect(&m_PageTabs.slideBar, FALSE);
  PageItem& page = m_PageTabs.items[m_PageTabs.current];
  if (page.window != nullptr) {
    CRect c;
    GetClientRect(&c);
    c.InflateRect(2, 2);
    Place(page.window, CRect(c.left + 1, m_PageTabs.items[0].rect.bottom, c.right - 1, m_PageTabs.slideBar.top));
    Show(page.window, true);
    InvalidateRect(&page.rect, FALSE);
  }
  m_PageTabs.sliding = true;
}
