// The home page: its grid of icons wraps by the main window's width, a
// pointed icon is framed, a click asks the main window for the icon's page
// or action, and a missing icon file leaves only that picture out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/panels/home_page/home_page_wnd.h"
#include "protocol/window_messages.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"

namespace {

using startup_test::G;

// The main window's stand-in: a window of a given width noting each
// WM_HOME_ACTION.
class Host : public ZqBaseDlg {
 public:
  Host() {
    OnMessage(WM_HOME_ACTION, [this](WPARAM w, LPARAM l) {
      actions.push_back({*reinterpret_cast<int*>(w), static_cast<int>(l)});
      return LRESULT{0};
    });
  }
  std::vector<std::pair<int, int>> actions;
};

class HomePageTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // The icon files, less the one of "我的群".
    const std::filesystem::path source = std::filesystem::path(TARNEX_BIN_DIR) / "Image";
    std::filesystem::create_directories(folder_ / "Image");
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
      if (entry.path().filename() != "Group.ico") {
        std::filesystem::copy_file(entry.path(), folder_ / "Image" / entry.path().filename());
      }
    }
  }
  void TearDown() override {
    Close();
    StartupTest::TearDown();
  }

  void Open(int width) {
    host_ = std::make_unique<Host>();
    ASSERT_TRUE(host_->Create(131, nullptr));
    host_->MoveWindow(0, 0, width, 600);
    page_ = std::make_unique<CHomePageWnd>();
    ASSERT_TRUE(page_->Create(CHomePageWnd::kTemplateId, host_.get()));
    page_->MoveWindow(0, 160, width - 2, 380);
    page_->ShowWindow(SW_SHOW);
    host_->ShowWindow(SW_SHOW);
  }
  void Close() {
    page_.reset();
    if (host_ != nullptr && ::IsWindow(host_->GetSafeHwnd())) host_->DestroyWindow();
    host_.reset();
  }
  void Click(int index) {
    const CPoint at = page_->GetItem(index).iconRect.CenterPoint();
    platform::ui::person::Click(page_->m_hWnd, at.x, at.y);
  }

  std::unique_ptr<Host> host_;
  std::unique_ptr<CHomePageWnd> page_;
};

// Rows hold as many icons as fit before W - 25; each row starts at x 30
// under the captions of the row above.
TEST_F(HomePageTest, IconsWrapByTheMainWindowsWidth) {
  struct Case {
    int width;
    int perRow;
  };
  for (const Case& c : {Case{315, 3}, Case{600, 6}, Case{200, 1}}) {
    SCOPED_TRACE(c.width);
    Open(c.width);
    for (int i = 0; i < CHomePageWnd::kItemCount; ++i) {
      const int row = i / c.perRow;
      const int column = i % c.perRow;
      const CRect& icon = page_->GetItem(i).iconRect;
      EXPECT_EQ(icon, CRect(30 + column * 95, 20 + row * 73, 85 + column * 95, 75 + row * 73)) << i;
      EXPECT_EQ(page_->GetItem(i).captionRect, CRect(icon.left - 10, icon.bottom, icon.right + 10, icon.bottom + 18));
    }
    EXPECT_EQ(page_->GetItem(0).caption, G("我的好友"));
    EXPECT_EQ(page_->GetItem(12).caption, G("退出"));
    Close();
  }
}

// Pointing frames the icon; a click sends its index (lParam 0 for the five
// pages, 1 for the actions) and clears the frame; a click between icons
// sends nothing; the item without its icon file still answers.
TEST_F(HomePageTest, ClicksAskTheMainWindowForThePageOrAction) {
  Open(315);
  EXPECT_EQ(page_->GetItem(3).icon, nullptr);
  EXPECT_NE(page_->GetItem(4).icon, nullptr);
  const CPoint over = page_->GetItem(4).iconRect.CenterPoint();
  platform::ui::person::MoveTo(page_->m_hWnd, over.x, over.y);
  for (int i = 0; i < CHomePageWnd::kItemCount; ++i) EXPECT_EQ(page_->GetItem(i).hover, i == 4);
  platform::gdi::Canvas picture;
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(platform::gdi::SaveWindowTreePng(host_->GetSafeHwnd(), folder + "/home_page.png"));
  ASSERT_TRUE(platform::gdi::ComposeWindowTree(page_->GetSafeHwnd(), &picture));
  // The hover frame on the icon's left edge.
  const CRect& framed = page_->GetItem(4).iconRect;
  EXPECT_EQ(platform::gdi::ColourFromPixel(picture.At(framed.left, framed.CenterPoint().y)), 0xD4CA9Au);

  Click(4);
  Click(3);
  Click(7);
  Click(12);
  EXPECT_FALSE(page_->GetItem(4).hover);
  platform::ui::person::Click(page_->m_hWnd, 100, 40);  // between icons 0 and 1
  const std::vector<std::pair<int, int>> expected = {{4, 0}, {3, 0}, {7, 1}, {12, 1}};
  EXPECT_EQ(host_->actions, expected);
}

}  // namespace
