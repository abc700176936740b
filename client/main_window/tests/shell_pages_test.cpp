// The main window's shell: its panels and pages, the layout and page
// switching, the slide of the platform-links panel, what it paints in each
// state (pixels at the painted places, a picture per state), and the tray
// icon with its tip, flash, hover pop-up, double click and menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "outside/Tavisk/show_search_dlg.h"
#include "client/session/dialog_controls.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/tray.h"

namespace {

using namespace main_wnd_test;
using platform::gdi::Canvas;
using platform::gdi::Pixel;
using platform::gdi::PixelFromColour;

// The window as the login dialog leaves it: the waiting window's size.
const int kWidth = startup_ui::DluX(210);
const int kHeight = startup_ui::DluY(423);
constexpr int kTabHeight = 33;

// The main window with only its shell started (no link, no thread); its
// timers run the ticks they drive, as the window's timer handler does, and
// each is counted.
class ShellWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    ZqBaseDlg::OnInitDialog();
    m_Header.boldFont.CreateFont(14, 0, 0, 0, 700, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Tahoma");
    ReadTabSize();
    CreatePanels();
    LayoutPages();
    AddTrayIcon();
    SendMessage(WM_SIZE, 0, 0);
    return TRUE;
  }
  void OnTimer(UINT_PTR id) override {
    ++ticks[id];
    switch (id) {
      case TrayIcon::kFlashTimer: OnTrayFlashTick(); break;
      case PageTabs::kSlideUpTimer: OnSlideUpTick(); break;
      case PageTabs::kSlideDownTimer: OnSlideDownTick(); break;
      case TrayIcon::kNoticePopupTimer: OnNoticePopupTick(); break;
      default: CMainWnd::OnTimer(id);
    }
  }
  void ExitProgram() override { ++exits; }

  // What the mouse handler sets.
  void SetTabHover(int index, bool hover) { m_PageTabs.items[index].hover = hover; }
  void SetHomeHover(bool hover) { m_Header.homeButton.hover = hover; }
  void SetButtonPressed(int index, bool pressed) { m_Header.functionButtons[index].pressed = pressed; }
  void SetHeaderHover(bool status, bool signature) {
    m_Header.statusHover = status;
    m_Header.signatureHover = signature;
  }
  void SetExitQuestion(bool open) { m_Exit.questionOpen = open; }
  void SetSignature(const CString& text) { m_OwnProfile.SetSignature(text); }
  int MinWidth() const { return m_nMinWidth; }
  // True while the window's timer runs (it is killed to find out).
  bool TimerRuns(UINT_PTR id) { return ::KillTimer(GetSafeHwnd(), id) != FALSE; }

  std::map<UINT_PTR, int> ticks;
  int exits = 0;
};

// A 48 x 48 BMP of one colour as the store keeps a logo: Base64 text.
CString LogoText(COLORREF colour) {
  const int size = 48;
  const int row = size * 3;
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string bmp = "BM";
  le(bmp, 14 + 40 + row * size, 4);
  le(bmp, 0, 4);
  le(bmp, 14 + 40, 4);
  for (uint32_t v : {40u, static_cast<uint32_t>(size), static_cast<uint32_t>(size)}) le(bmp, v, 4);
  le(bmp, 1, 2);
  le(bmp, 24, 2);
  for (int i = 0; i < 6; ++i) le(bmp, 0, 4);
  for (int i = 0; i < size * size; ++i) {
    bmp.push_back(static_cast<char>(GetBValue(colour)));
    bmp.push_back(static_cast<char>(GetGValue(colour)));
    bmp.push_back(static_cast<char>(GetRValue(colour)));
  }
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bmp.size(); i += 3) {
    const auto byte = [&](size_t k) { return k < bmp.size() ? static_cast<uint32_t>(static_cast<unsigned char>(bmp[k])) : 0u; };
    const uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    text.push_back(kAlphabet[(n >> 18) & 63]);
    text.push_back(kAlphabet[(n >> 12) & 63]);
    text.push_back(i + 1 < bmp.size() ? kAlphabet[(n >> 6) & 63] : '=');
    text.push_back(i + 2 < bmp.size() ? kAlphabet[n & 63] : '=');
  }
  return CString(text.c_str());
}

class ShellPagesTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    // The program's pictures, as installed beside the program.
    const std::filesystem::path bin = TARNEX_BIN_DIR;
    std::filesystem::create_directory_symlink(bin / "res", folder_ / "res");
    std::filesystem::create_directory_symlink(bin / "Image", folder_ / "Image");
    g_SelfInfo.companyName = G("远景贸易有限公司");
    g_SelfInfo.status = define_by_wmk::kStatusOnline;
    g_SelfInfo.signedIn = true;
    platform::settings::SetTimeoutMs("tray_hover_poll", 20);
    std::filesystem::create_directories(kArtefacts);
  }
  void TearDown() override {
    platform::ui::SetMenuHook(nullptr);
    Close();
    MainWndFixture::TearDown();
  }

  void Open(int businessLevel) {
    wnd_ = std::make_unique<ShellWnd>();
    wnd_->SetBusinessLevel(businessLevel);
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    wnd_->MoveWindow(40, 40, kWidth, kHeight);
    wnd_->ShowWindow(SW_SHOW);
  }

  // Ends the window as the program's exit does, its tray icon with it.
  void Close() {
    if (wnd_ == nullptr) return;
    wnd_->Tray().Remove();
    EndWindow(*wnd_);
    wnd_.reset();
  }

  // Paints the window, saves it as <name>.png and gives its picture.
  Canvas Picture(const std::string& name) {
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(wnd_->GetSafeHwnd(), kArtefacts + "/" + name + ".png"));
    Canvas canvas;
    EXPECT_TRUE(platform::gdi::ComposeWindowTree(wnd_->GetSafeHwnd(), &canvas));
    return canvas;
  }

  static bool Near(Pixel p, COLORREF c, int tolerance = 8) {
    const Pixel q = PixelFromColour(c);
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > tolerance) {
        return false;
      }
    }
    return true;
  }
  static int Red(Pixel p) { return (p >> 16) & 0xFF; }
  static int Green(Pixel p) { return (p >> 8) & 0xFF; }
  static int Blue(Pixel p) { return p & 0xFF; }

  CRect ClientRect() {
    CRect c;
    wnd_->GetClientRect(&c);
    return c;
  }
  static bool Visible(const CWnd* wnd) { return wnd != nullptr && wnd->IsWindowVisible(); }

  platform::ui::TrayIcon Tray() {
    platform::ui::TrayIcon icon;
    EXPECT_TRUE(platform::ui::FindTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, &icon));
    return icon;
  }
  static int OpaquePixels(const Canvas& image) {
    int n = 0;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) n += (image.At(x, y) >> 24) != 0 ? 1 : 0;
    }
    return n;
  }

  // Queues a group message as the receive thread does: a notice, and the
  // tray starts flashing.
  void QueueNotice() {
    define_by_wmk::ChatMsg msg;
    msg.message = "hello";
    msg.kind = "52";
    msg.time = "2026-12-14 10:00:00";
    CString number = "5001";
    CString kind = "1";
    wnd_->NotifyChatMsg(msg, number, kind);
  }

  const std::string kArtefacts = std::string(TARNEX_ARTEFACT_DIR) + "/shell";
  std::unique_ptr<ShellWnd> wnd_;
};

// ---- pages -----------------------------------------------------------------

// The window's own start-up makes the search bar, the hover card, the pages
// and the tray icon in its order, and lays them out.
TEST_F(ShellPagesTest, StartUpMakesThePanelsAndTheTrayIcon) {
  server_.Script().Answer(protocol::MSG_USER_GETOFFLINEMSGS, {Reply(protocol::MSG_USER_OFFLINEMSGS, "nCount=0|")});
  auto wnd = std::make_unique<CMainWnd>();
  wnd->SetSecondaryServer("127.0.0.1", server_.Port());
  wnd->SetBusinessLevel(2);
  ASSERT_TRUE(wnd->Create(CMainWnd::kTemplateId, nullptr));
  EXPECT_NE(wnd->GetSearchBar(), nullptr);
  EXPECT_NE(wnd->GetFloatWnd(), nullptr);
  EXPECT_EQ(wnd->Pages().Count(), 5);
  EXPECT_NE(wnd->GetHomePage(), nullptr);
  EXPECT_NE(wnd->GetPlatformLinksPanel(), nullptr);
  platform::ui::TrayIcon icon;
  ASSERT_TRUE(platform::ui::FindTrayIcon(wnd->GetSafeHwnd(), TrayIcon::kIconId, &icon));
  EXPECT_EQ(icon.callback_message, WM_TRAYICON);
  EXPECT_EQ(icon.tip, G("VantreMivo:张三(7)").str());
  wnd->MoveWindow(40, 40, kWidth, kHeight);
  wnd->ShowWindow(SW_SHOW);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(wnd->GetSafeHwnd(), kArtefacts + "/start_up.png"));
  EXPECT_TRUE(wnd->Pages().items[0].window->IsWindowVisible());
  wnd->Tray().Remove();
  EndWindow(*wnd);
}

// The pages by business level: the partner page only with a level, the
// tabs share the width and the last one reaches the right edge, the page
// panels stop over the slide bar only with a level, and the first size sets
// the minimum width (one tab wider with level 1).
TEST_F(ShellPagesTest, PagesAndLayoutFollowTheBusinessLevel) {
  struct Case {
    int level;
    std::vector<const char*> captions;
    int partnerPage;
  };
  const Case cases[] = {
      {0, {"常用联系人", "本地组织架构", "我的群", "最近联系人"}, -1},
      {1, {"常用联系人", "商务伙伴", "本地组织架构", "我的群", "最近联系人"}, 1},
      {2, {"常用联系人", "商务伙伴", "本地组织架构", "我的群", "最近联系人"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Open(c.level);
    const int count = static_cast<int>(c.captions.size());
    ASSERT_EQ(wnd_->Pages().Count(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(wnd_->Pages().items[i].caption, G(c.captions[i]));
    EXPECT_EQ(wnd_->Pages().partners, c.partnerPage);
    EXPECT_EQ(wnd_->Pages().recent, count - 1);
    EXPECT_EQ(wnd_->Pages().localOrg, c.partnerPage < 0 ? 1 : 2);
    EXPECT_EQ(wnd_->GetPlatformLinksPanel() != nullptr, c.level != 0);

    CRect r = ClientRect();
    r.InflateRect(2, 2);
    const int tab = (r.Width() - 2) / count;
    for (int i = 0; i < count; ++i) {
      const CRect& rect = wnd_->Pages().items[i].rect;
      EXPECT_EQ(rect.left, 1 + i * tab);
      EXPECT_EQ(rect.top, 130);
      EXPECT_EQ(rect.bottom, 130 + kTabHeight);
      EXPECT_EQ(rect.right, i == count - 1 ? r.right : rect.left + tab);
    }
    CRect panel;
    wnd_->Pages().items[0].window->GetWindowRect(&panel);
    wnd_->ScreenToClient(&panel);
    EXPECT_EQ(panel, CRect(r.left + 1, 130 + kTabHeight, r.right - 1, r.bottom - (c.level == 0 ? 76 : 106)));
    EXPECT_EQ(wnd_->Pages().slideRest.rect, CRect(1, r.bottom - 106, r.right - 1, r.bottom - 76));
    EXPECT_EQ(wnd_->GetHomeButton().rect, CRect((r.Width() - 42) / 2, r.bottom - 46, (r.Width() - 42) / 2 + 40,
                                                r.bottom - 1));
    for (int j = 0; j < MainHeader::kFunctionButtonCount; ++j) {
      const int f = (r.Width() - 2) / 8;
      EXPECT_EQ(wnd_->GetFunctionButton(j).rect, CRect(1 + j * f, r.bottom - 76, 1 + j * f + f, r.bottom - 46));
    }
    // The window was first made as wide as its tabs.
    EXPECT_EQ(wnd_->MinWidth(), count * 53 + 2 + (c.level == 1 ? 53 : 0));
    Close();
  }
}

// A click on each tab shows its panel only; the home button swaps the page
// area for the home page and back; a tab click brings the page back over
// the home page.
TEST_F(ShellPagesTest, EachTabAndTheHomeButtonShowTheirPanel) {
  Open(1);
  for (int i = wnd_->Pages().Count() - 1; i >= 0; --i) {
    wnd_->OnTabClick(i);
    EXPECT_EQ(wnd_->Pages().current, i);
    for (int k = 0; k < wnd_->Pages().Count(); ++k) EXPECT_EQ(Visible(wnd_->Pages().items[k].window), k == i) << i << k;
  }
  CWnd* page = wnd_->Pages().items[0].window;
  wnd_->OnHomeButtonClick();
  EXPECT_TRUE(wnd_->IsHomePageShown());
  EXPECT_TRUE(Visible(wnd_->GetHomePage()));
  EXPECT_FALSE(Visible(page));
  Picture("home_page");
  wnd_->OnHomeButtonClick();
  EXPECT_FALSE(wnd_->IsHomePageShown());
  EXPECT_FALSE(Visible(wnd_->GetHomePage()));
  EXPECT_TRUE(Visible(page));

  wnd_->OnHomeButtonClick();
  wnd_->OnTabClick(0);  // the current tab, its panel covered
  EXPECT_FALSE(wnd_->IsHomePageShown());
  EXPECT_FALSE(Visible(wnd_->GetHomePage()));
  EXPECT_TRUE(Visible(page));
  wnd_->OnHomeButtonClick();
  wnd_->OnTabClick(3);
  EXPECT_FALSE(Visible(wnd_->GetHomePage()));
  EXPECT_TRUE(Visible(wnd_->Pages().items[3].window));
  EXPECT_FALSE(Visible(page));
}

// The slide: up to the tab strip in 30-pixel steps, the platform-links
// panel following the bar; no tab click while it runs; down again to its
// resting place, the page back above the bar. Each step is one tick of the
// slide's timer.
TEST_F(ShellPagesTest, TheSlideBarSlidesInItsStepsAndBack) {
  Open(1);
  const CRect rest = wnd_->Pages().slideRest.rect;
  const int tab_bottom = 130 + kTabHeight;
  CWnd* links = wnd_->GetPlatformLinksPanel();
  CWnd* page = wnd_->Pages().items[0].window;

  wnd_->OnSlideBarClick();
  EXPECT_TRUE(wnd_->Pages().sliding);
  EXPECT_FALSE(wnd_->Pages().inView);
  EXPECT_FALSE(Visible(page));
  EXPECT_TRUE(wnd_->TimerRuns(PageTabs::kSlideUpTimer));
  int top = rest.top;
  while (top != tab_bottom) {
    wnd_->OnSlideUpTick();
    top = std::max(top - 30, tab_bottom);
    ASSERT_EQ(wnd_->Pages().slideBar, CRect(rest.left, top, rest.right, top + 30));
    CRect placed;
    links->GetWindowRect(&placed);
    wnd_->ScreenToClient(&placed);
    EXPECT_EQ(placed.top, top + 30);
    EXPECT_EQ(placed.bottom, rest.bottom);
    EXPECT_TRUE(Visible(links));
    // Tabs do nothing while the bar moves.
    wnd_->OnTabClick(2);
    EXPECT_EQ(wnd_->Pages().current, 0);
  }
  wnd_->OnSlideUpTick();  // at the tab strip: the slide ends
  EXPECT_FALSE(wnd_->Pages().sliding);
  Picture("slide_up");

  wnd_->OnSlideBarClick();
  EXPECT_FALSE(Visible(links));
  EXPECT_TRUE(wnd_->TimerRuns(PageTabs::kSlideDownTimer));
  wnd_->OnSlideDownTick();
  EXPECT_EQ(wnd_->Pages().slideBar, rest);
  CRect placed;
  page->GetWindowRect(&placed);
  wnd_->ScreenToClient(&placed);
  EXPECT_EQ(placed.top, tab_bottom);
  EXPECT_EQ(placed.bottom, rest.top);
  EXPECT_TRUE(Visible(page));
  wnd_->OnSlideDownTick();
  EXPECT_FALSE(wnd_->Pages().sliding);
  EXPECT_TRUE(wnd_->Pages().inView);

  // The same slide run by its timer.
  wnd_->OnSlideBarClick();
  ASSERT_TRUE(PumpUntil([&] { return !wnd_->Pages().sliding; }));
  EXPECT_EQ(wnd_->Pages().slideBar.top, tab_bottom);
  EXPECT_GE(wnd_->ticks[PageTabs::kSlideUpTimer], (rest.top - tab_bottom + 29) / 30 + 1);
  // A tab click while the links are up brings the page back and the bar
  // down at once.
  wnd_->OnTabClick(1);
  EXPECT_TRUE(wnd_->Pages().inView);
  EXPECT_EQ(wnd_->Pages().slideBar, rest);
  EXPECT_FALSE(Visible(links));
  EXPECT_TRUE(Visible(wnd_->Pages().items[1].window));
}

// With no business level the slide bar does nothing.
// The home page's shortcuts 0-4 (friends, partners, organisation tree,
// groups, recent contacts) open their own pages at either level; without
// partner features the partners' shortcut opens nothing.
TEST_F(ShellPagesTest, TheHomePageShortcutsOpenTheirPagesAtEitherLevel) {
  for (int level : {1, 0}) {
    Open(level);
    const int pages[] = {wnd_->Pages().friends, wnd_->Pages().partners, wnd_->Pages().localOrg,
                         wnd_->Pages().groups, wnd_->Pages().recent};
    for (int index : {4, 3, 2, 1, 0}) {
      wnd_->OnTabClick(wnd_->Pages().groups == pages[index] ? wnd_->Pages().friends : wnd_->Pages().groups);
      const int before = wnd_->Pages().current;
      wnd_->OnHomeButtonClick();
      wnd_->SendMessage(WM_HOME_ACTION, reinterpret_cast<WPARAM>(&index), 0);
      const int expected = pages[index] >= 0 ? pages[index] : before;
      EXPECT_EQ(wnd_->Pages().current, expected) << level << " " << index;
      EXPECT_EQ(wnd_->IsHomePageShown(), pages[index] < 0) << level << " " << index;
    }
    Close();
  }
}

// A company chosen in the search box's drop-down is selected in the
// partner panel, whose page becomes current; an unknown one changes
// nothing.
TEST_F(ShellPagesTest, ACompanyFromTheSearchBoxIsShownInThePartnerPanel) {
  auto* group = new define_by_wmk::BusinessGroupInfo;
  group->groupId = 11;
  group->flag = 2;  // a company-friend group
  group->name = G("合作单位");
  g_BusinessGroups.push_back(group);
  auto* company = new CompanyFriendInfo;
  company->companyId = 601;
  company->enterpriseNumber = "6001#9000";
  company->companyName = G("华东物流");
  company->partnerGroupId = 11;
  company->kind = 2;
  g_CompanyFriends.push_back(company);
  Open(1);
  for (const char* number : {"7777#9000", "6001#9000"}) {
    const int before = wnd_->Pages().current;
    PersonLocateInfo target;
    target.key = "601";
    target.second = number;
    target.kind = 3;
    CString search = "hua";
    wnd_->SendMessage(WM_LOCATE_PERSON, reinterpret_cast<WPARAM>(&target), reinterpret_cast<LPARAM>(&search));
    const bool known = std::string(number) == "6001#9000";
    EXPECT_EQ(wnd_->Pages().current, known ? wnd_->Pages().partners : before) << number;
  }
  Close();
  for (auto* c : g_CompanyFriends) delete c;
  g_CompanyFriends.clear();
  for (auto* g : g_BusinessGroups) delete g;
  g_BusinessGroups.clear();
}

TEST_F(ShellPagesTest, WithoutABusinessLevelThereIsNoSlide) {
  Open(0);
  wnd_->OnSlideBarClick();
  EXPECT_FALSE(wnd_->Pages().sliding);
  EXPECT_TRUE(wnd_->Pages().inView);
  EXPECT_TRUE(Visible(wnd_->Pages().items[0].window));
}

// ---- painting --------------------------------------------------------------

// The header, tab strip, function bar and lower area at the places the
// window paints them; the logo in colour while signed in and grey when not,
// and the status area with it;
// the hover state of a tab, the home button, a function button, the status
// area and the signature line.
TEST_F(ShellPagesTest, PaintsEachStateAtItsPlaces) {
  Open(1);
  wnd_->SetOwnLogo(LogoText(RGB(220, 30, 30)));
  const CRect c = ClientRect();
  const int tab_bottom = 130 + kTabHeight;
  const CRect tab0 = wnd_->Pages().items[0].rect;
  const CRect tab1 = wnd_->Pages().items[1].rect;
  const CPoint home = wnd_->GetHomeButton().rect.CenterPoint();

  Canvas normal = Picture("normal");
  EXPECT_TRUE(Near(normal.At(10, 128), 0xCCA23F, 12));            // the header's gradient, at its bottom
  EXPECT_TRUE(Near(normal.At(tab0.left + 4, tab0.top + 4), 0xF7EEE0));  // the current tab
  EXPECT_TRUE(Near(normal.At(tab0.right - 1, tab0.top + 4), 0xE1CB9D));  // and its edge
  EXPECT_TRUE(Near(normal.At(tab1.left + 4, tab1.top + 4), 0xF7EEDA));  // another tab
  EXPECT_TRUE(Near(normal.At(tab1.left + 4, tab_bottom - 2), 0xFFFFFF));
  EXPECT_TRUE(Near(normal.At(tab1.left + 4, tab_bottom - 1), 0xE3CDA4));
  EXPECT_TRUE(Near(normal.At(5, c.bottom - 8), 0xE5C98C));          // the lower area
  EXPECT_TRUE(Near(normal.At(5, wnd_->Pages().slideRest.rect.top), 0xE3CDA4));
  // The own logo, in colour.
  const CRect logo = wnd_->GetOwnLogoRect();
  EXPECT_EQ(logo, CRect(10, 44, 62, 96));
  const Pixel colour_logo = normal.At(logo.CenterPoint().x, logo.CenterPoint().y);
  EXPECT_GT(Red(colour_logo), 180);
  EXPECT_LT(Green(colour_logo), 80);
  // The home button's picture, normal: blue.
  const Pixel home_normal = normal.At(home.x, home.y + 15);
  EXPECT_GT(Blue(home_normal), Red(home_normal));

  wnd_->SetTabHover(1, true);
  wnd_->SetHomeHover(true);
  wnd_->SetButtonPressed(2, true);
  wnd_->SetHeaderHover(true, true);
  wnd_->Invalidate(FALSE);
  Canvas hover = Picture("hover");
  EXPECT_TRUE(Near(hover.At(tab1.left + 4, tab1.top + 4), 0xF4E1C5));
  const Pixel home_hover = hover.At(home.x, home.y + 15);
  EXPECT_GT(Red(home_hover), Blue(home_hover));
  const CRect pressed = wnd_->GetFunctionButton(2).iconRect;
  EXPECT_TRUE(Near(hover.At(pressed.left, pressed.CenterPoint().y), 0xD9C8A7));
  const CRect status = wnd_->GetStatusRect();
  EXPECT_TRUE(Near(hover.At(status.left, status.top + 10), 0xB57919));
  EXPECT_TRUE(Near(hover.At(status.left + 1, status.top + 10), 0xE8C476));
  const CRect signature = wnd_->GetSignatureRect();
  EXPECT_TRUE(Near(hover.At(signature.left, signature.top + 10), 0xB57919));

  // Not signed in: the logo in grey.
  g_SelfInfo.signedIn = false;
  wnd_->SetTabHover(1, false);
  wnd_->SetHomeHover(false);
  wnd_->SetButtonPressed(2, false);
  wnd_->SetHeaderHover(false, false);
  wnd_->Invalidate(FALSE);
  Canvas grey = Picture("offline");
  const Pixel grey_logo = grey.At(logo.CenterPoint().x, logo.CenterPoint().y);
  EXPECT_NEAR(Red(grey_logo), Green(grey_logo), 3);
  EXPECT_NEAR(Green(grey_logo), Blue(grey_logo), 3);
  EXPECT_FALSE(Near(grey.At(pressed.left, pressed.CenterPoint().y), 0xD9C8A7));
  // The status area says the link is lost: not the green of 在线.
  EXPECT_FALSE(Near(grey.At(status.left + 10, status.top + 8), RGB(40, 170, 60), 24));
}

// Each status shows its icon in the status area; the offline status keeps
// the icon shown last.
TEST_F(ShellPagesTest, EachStatusShowsItsIcon) {
  Open(0);
  const struct {
    int status;
    COLORREF colour;
    const char* name;
  } cases[] = {
      {1, RGB(40, 170, 60), "status_online"},   {2, RGB(210, 50, 40), "status_busy"},
      {3, RGB(230, 170, 30), "status_away"},    {4, RGB(150, 150, 150), "status_invisible"},
      {5, RGB(150, 150, 150), "status_offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    g_SelfInfo.status = c.status;
    wnd_->Invalidate(FALSE);
    Canvas picture = Picture(c.name);
    const CRect status = wnd_->GetStatusRect();
    EXPECT_EQ(status.Size(), CSize(40, 20));
    EXPECT_TRUE(Near(picture.At(status.left + 10, status.top + 8), c.colour, 24));
  }
}

// Level 0: the special badge at the header's left and no slide arrow; a
// signature shows, an empty one gives the prompt.
TEST_F(ShellPagesTest, HeaderOfLevelZeroAndTheSignatureLine) {
  Open(0);
  wnd_->SetSignature("");
  Canvas empty = Picture("level0_no_signature");
  // The special badge: white in its middle on the blue header.
  const Pixel badge = empty.At(10 + 8, 3 + 14);
  EXPECT_GT(Red(badge), 200);
  EXPECT_GT(Green(badge), 200);
  const CRect signature = wnd_->GetSignatureRect();
  auto text_pixels = [&](const Canvas& picture) {
    int n = 0;
    for (int y = signature.top; y < signature.bottom; ++y) {
      for (int x = signature.left; x < signature.left + 100; ++x) n += Near(picture.At(x, y), 0xFAF1CF, 30);
    }
    return n;
  };
  EXPECT_GT(text_pixels(empty), 20);  // "编辑个性签名"
  wnd_->SetSignature(G("今天也要加油"));
  wnd_->Invalidate(FALSE);
  Canvas signed_picture = Picture("level0_signature");
  EXPECT_GT(text_pixels(signed_picture), 20);
}

// ---- tray ------------------------------------------------------------------

// The tip: the product, the own name and number; the edition "#1000" has
// its own product name; a long name is cut to the tray's 127 bytes between
// two characters.
TEST_F(ShellPagesTest, TrayTipIsCutBetweenCharacters) {
  struct Case {
    const char* edition;
    std::string name;
    std::string tip;
  };
  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "张";
  const Case cases[] = {
      {"#9000", "张三", "VantreMivo:张三(7)"},
      {"#1000", "张三", "VantreSundal:张三(7)"},
      {"#9000", long_name, ""},
      {"#9000", "a" + long_name, ""},
  };
  for (const Case& c : cases) {
    g_SelfInfo.editionSuffix = c.edition;
    g_SelfInfo.name = G(c.name.c_str());
    Open(0);
    const std::string tip = Tray().tip;
    if (!c.tip.empty()) {
      EXPECT_EQ(tip, G(c.tip.c_str()).str());
    } else {
      const std::string full = TrayIcon::Tip().str();
      EXPECT_LE(tip.size(), 127u);
      EXPECT_GE(tip.size(), 126u);
      EXPECT_EQ(full.compare(0, tip.size(), tip), 0);
      // Between two characters: what is left decodes without a broken byte.
      EXPECT_EQ(platform::text::Utf8ToGbk(platform::text::GbkToUtf8(tip)), tip);
      EXPECT_EQ(platform::text::GbkToUtf8(tip).find('?'), std::string::npos);
    }
    Close();
  }
}

// An unread notice starts the flash: the picture alternates between the
// status icon and the empty one; opening the notice by a double click
// stops it and shows the status icon again.
TEST_F(ShellPagesTest, TrayFlashesWhileANoticeWaitsAndStopsWhenRead) {
  Open(0);
  EXPECT_GT(OpaquePixels(Tray().image), 0);
  QueueNotice();
  const int before = wnd_->ticks[TrayIcon::kFlashTimer];
  ASSERT_TRUE(PumpUntil([&] { return wnd_->ticks[TrayIcon::kFlashTimer] >= before + 1; }));
  const bool odd = OpaquePixels(Tray().image) > 0;
  ASSERT_TRUE(PumpUntil([&] { return wnd_->ticks[TrayIcon::kFlashTimer] >= before + 2; }));
  EXPECT_NE(OpaquePixels(Tray().image) > 0, odd);

  ASSERT_TRUE(platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_LBUTTONDBLCLK));
  ASSERT_TRUE(PumpUntil([&] { return !wnd_->GetMsgBoxManage()->HasNoReadData(); }));
  EXPECT_FALSE(wnd_->TimerRuns(TrayIcon::kFlashTimer));
  EXPECT_GT(OpaquePixels(Tray().image), 0);
}

// Resting on the icon shows the pop-up of the unread notices; moving away
// hides it, and a cursor gone onto the pop-up keeps it until it leaves.
TEST_F(ShellPagesTest, HoverShowsTheNoticePopupAndLeavingHidesIt) {
  Open(0);
  MsgBoxManage* notices = wnd_->GetMsgBoxManage();
  CRect popup;
  ::SetCursorPos(3000, 3000);
  // No unread notice: nothing shows.
  platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_MOUSEMOVE);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->Tray().HoverTracker()->IsHovering(); }));
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(notices->GetMsgRect(&popup));
  ::SetCursorPos(3001, 3000);
  ASSERT_TRUE(PumpUntil([&] { return !wnd_->Tray().HoverTracker()->IsHovering(); }));

  QueueNotice();
  platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_MOUSEMOVE);
  ASSERT_TRUE(PumpUntil([&] { return notices->GetMsgRect(&popup); }));
  // Resting there: it stays.
  PumpUntil([] { return false; }, 150);
  EXPECT_TRUE(wnd_->Tray().HoverTracker()->IsHovering());
  EXPECT_TRUE(notices->GetMsgRect(&popup));
  // Onto the pop-up: it stays while the cursor is in it.
  ::SetCursorPos(popup.CenterPoint().x, popup.CenterPoint().y);
  ASSERT_TRUE(PumpUntil([&] { return !wnd_->Tray().HoverTracker()->IsHovering(); }));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->ticks[TrayIcon::kNoticePopupTimer] >= 1; }));
  EXPECT_TRUE(notices->GetMsgRect(&popup));
  // Off it: the next watch tick hides it.
  ::SetCursorPos(3000, 3000);
  ASSERT_TRUE(PumpUntil([&] { return !notices->GetMsgRect(&popup); }));
  EXPECT_FALSE(wnd_->TimerRuns(TrayIcon::kNoticePopupTimer));

  // Hover again, then away: hidden at once.
  platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_MOUSEMOVE);
  ASSERT_TRUE(PumpUntil([&] { return notices->GetMsgRect(&popup); }));
  ::SetCursorPos(3005, 3000);
  ASSERT_TRUE(PumpUntil([&] { return !notices->GetMsgRect(&popup); }));
}

// A double click with nothing unread brings the main window up.
TEST_F(ShellPagesTest, DoubleClickWithoutNoticesShowsTheWindow) {
  Open(0);
  wnd_->ShowWindow(SW_HIDE);
  platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsWindowVisible() != FALSE; }));
}

// The right-click menu: its items, the two settings greyed while not signed
// in, nothing while the exit question is open; its commands, none while a
// modal dialog is open.
TEST_F(ShellPagesTest, TrayMenuAndItsCommands) {
  Open(0);
  using platform::ui::person::LastMenu;
  // The person right-clicks the tray icon and clicks `item` ("": Esc) in
  // the menu, if one comes up.
  auto right_click = [&](const char* item) {
    platform::ui::person::AnswerNextMenu(item);
    platform::ui::ClickTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, WM_RBUTTONDOWN);
    const bool shown = PumpUntil([&] { return !LastMenu().empty(); }, 2000);
    PumpUntil([] { return false; }, 20);  // the command the pick posted
    return shown;
  };
  ASSERT_TRUE(right_click(""));
  const std::vector<UINT> ids = {32807, 32806, 32805, 32870, 32808};
  EXPECT_EQ(platform::ui::person::LastMenuIds(), ids);
  for (const platform::ui::ShownMenuItem& item : LastMenu()) EXPECT_FALSE(item.grayed);
  EXPECT_EQ(LastMenu()[2].text, G("显示主面板").str());

  g_SelfInfo.signedIn = false;
  ASSERT_TRUE(right_click(""));
  EXPECT_TRUE(LastMenu()[0].grayed);
  EXPECT_TRUE(LastMenu()[1].grayed);
  EXPECT_FALSE(LastMenu()[2].grayed);

  wnd_->SetExitQuestion(true);
  EXPECT_FALSE(right_click(""));
  platform::ui::SetMenuHook(nullptr);
  wnd_->SetExitQuestion(false);

  wnd_->ShowWindow(SW_HIDE);
  ASSERT_TRUE(right_click("显示主面板"));
  EXPECT_TRUE(wnd_->IsWindowVisible());
  Ostrel::Instance()->IncModalNum();
  ASSERT_TRUE(right_click("退出"));
  EXPECT_EQ(wnd_->exits, 0);
  Ostrel::Instance()->DecModalNum();
  ASSERT_TRUE(right_click("退出"));
  EXPECT_EQ(wnd_->exits, 1);
}

// The hover tracker alone: one hover at the first move, none for later
// moves, no leave while the cursor rests, one leave once it moved away.
TEST(TrayPosTest, ReportsOneHoverAndOneLeave) {
  platform::settings::SetTimeoutMs("tray_hover_poll", 10);
  struct Counter : CTrayPos {
    std::atomic<int> hovers{0};
    std::atomic<int> leaves{0};
    HANDLE left = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Counter() override {
      StopPolling();
      ::CloseHandle(left);
    }
    void OnHover() override { ++hovers; }
    void OnLeave() override {
      ++leaves;
      ::SetEvent(left);
    }
  } tracker;
  ::SetCursorPos(500, 500);
  tracker.OnMove(POINT{500, 500});
  tracker.OnMove(POINT{500, 500});
  EXPECT_EQ(tracker.hovers.load(), 1);
  EXPECT_EQ(::WaitForSingleObject(tracker.left, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  ::SetCursorPos(510, 500);
  EXPECT_EQ(::WaitForSingleObject(tracker.left, kWait), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(tracker.leaves.load(), 1);
  EXPECT_FALSE(tracker.IsHovering());
  tracker.OnMove(POINT{510, 500});
  EXPECT_EQ(tracker.hovers.load(), 2);
}

}  // namespace
