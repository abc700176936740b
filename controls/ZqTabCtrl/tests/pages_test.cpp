// Page switching, the messages to the parent, page layout and hover tracking.
#include <gtest/gtest.h>

#include "controls/ZqTabCtrl/tests/tab_fixture.h"

namespace zq_tab_testing {
namespace {

using Received = std::vector<std::pair<UINT, WPARAM>>;

class ZqTbPagesTest : public TabFixture {
 protected:
  void MakeImageMode() {
    CreateTabs({});
    AddPages(3);
    tab_.Init(1);
    for (int i = 0; i < 3; ++i) tab_.SetTabRect(i, CRect(i * 50, 0, i * 50 + 50, 20));
  }
  void MakeDrawnMode() {
    CreateTabs({GBK("好友"), GBK("群组"), GBK("最近联系人")});
    AddPages(3);
    tab_.Init(1);
  }
  bool Visible(int page) const { return pages_[static_cast<size_t>(page)]->IsWindowVisible() != FALSE; }
  // Takes a pending WM_PAINT of the control, if any.
  bool PaintPending() {
    MSG msg;
    return PeekMessage(&msg, tab_.m_hWnd, WM_PAINT, WM_PAINT, PM_REMOVE) != FALSE;
  }
};

TEST_F(ZqTbPagesTest, ImageModeClickSendsSwitchWithTheOldPageThenShownWithTheNew) {
  MakeImageMode();
  ASSERT_TRUE(tab_.IsImageMode());
  pages_[0]->ShowWindow(SW_SHOW);  // no native tabs: Init placed no page
  platform::ui::InjectClick(tab_.m_hWnd, 110, 5);
  EXPECT_EQ(parent_.received, (Received{{WM_TAB_PAGE_SWITCH, 0}, {WM_TAB_PAGE_SHOWN, 2}}));
  EXPECT_EQ(tab_.GetCurrentPage(), 2);
  EXPECT_FALSE(Visible(0));
  EXPECT_TRUE(Visible(2));
  EXPECT_EQ(::GetFocus(), pages_[2]->m_hWnd);
  EXPECT_EQ(WM_TAB_PAGE_SWITCH, 1739u);
  EXPECT_EQ(WM_TAB_PAGE_SHOWN, 1740u);
}

TEST_F(ZqTbPagesTest, ImageModeClickOnTheCurrentPageOrOutsideSendsNothing) {
  MakeImageMode();
  platform::ui::InjectClick(tab_.m_hWnd, 10, 5);
  platform::ui::InjectClick(tab_.m_hWnd, 10, 60);
  EXPECT_TRUE(parent_.received.empty());
  EXPECT_EQ(tab_.GetCurrentPage(), 0);
}

TEST_F(ZqTbPagesTest, ImageModeSetCurrentPageSwitchesAsAClick) {
  MakeImageMode();
  tab_.SetCurrentPage(1);
  EXPECT_EQ(parent_.received, (Received{{WM_TAB_PAGE_SWITCH, 0}, {WM_TAB_PAGE_SHOWN, 1}}));
  parent_.received.clear();
  tab_.SetCurrentPage(-1);
  tab_.SetCurrentPage(7);
  tab_.SetCurrentPage(1);
  EXPECT_TRUE(parent_.received.empty());
  EXPECT_EQ(tab_.GetCurrentPage(), 1);
}

TEST_F(ZqTbPagesTest, DrawnModeSelectingATabSendsOnlySwitchWithTheNewPage) {
  MakeDrawnMode();
  ASSERT_FALSE(tab_.IsImageMode());
  const CRect t2 = Tab(2);
  platform::ui::InjectClick(tab_.m_hWnd, t2.left + 3, t2.top + 3);
  EXPECT_EQ(tab_.GetCurSel(), 2);
  EXPECT_EQ(parent_.received, (Received{{WM_TAB_PAGE_SWITCH, 2}}));
  EXPECT_EQ(tab_.GetCurrentPage(), 2);
  EXPECT_FALSE(Visible(0));
  EXPECT_TRUE(Visible(2));
  EXPECT_EQ(::GetFocus(), pages_[2]->m_hWnd);

  // Clicking the selected tab again changes nothing.
  platform::ui::InjectClick(tab_.m_hWnd, t2.left + 3, t2.top + 3);
  EXPECT_EQ(parent_.received.size(), 1u);
}

TEST_F(ZqTbPagesTest, DrawnModeSetCurrentPageRunsTheSelectionSwitch) {
  MakeDrawnMode();
  tab_.SetCurrentPage(1);
  EXPECT_EQ(tab_.GetCurSel(), 1);
  EXPECT_EQ(parent_.received, (Received{{WM_TAB_PAGE_SWITCH, 1}}));
  tab_.SetCurrentPage(-1);
  tab_.SetCurrentPage(1);
  EXPECT_EQ(parent_.received.size(), 1u);
  EXPECT_TRUE(Visible(1));
}

TEST_F(ZqTbPagesTest, PagesArePlacedUnderTheTabsByShowStyle) {
  CreateTabs({GBK("好友"), GBK("群组")});
  AddPages(2);
  tab_.Init(1);
  const CRect r = Tab(0);
  auto place = [&](int page) {
    CRect w;
    pages_[static_cast<size_t>(page)]->GetWindowRect(&w);
    CPoint origin(0, 0);
    parent_.ClientToScreen(&origin);
    w.OffsetRect(-origin.x, -origin.y);
    return w;
  };
  // Style 0: x = R.left, y = R.bottom, width C.right - 2 - R.left, height C.bottom - 2 - R.bottom;
  // the values are the control's own client coordinates, passed unchanged to
  // the pages (here children of the parent, which holds the control at (10, 10)).
  const CRect expected(r.left, r.bottom, kWidth - 2, kHeight - 2);
  EXPECT_EQ(place(0), expected);
  EXPECT_EQ(place(1), expected);
  EXPECT_TRUE(Visible(0));
  EXPECT_FALSE(Visible(1));

  tab_.m_bWidePage = 1;
  tab_.MoveWindow(10, 10, kWidth, kHeight + 2);  // a resize after Init lays the pages out again
  EXPECT_EQ(place(0), CRect(r.left - 2, r.bottom, kWidth, kHeight + 1));

  // Style 3 (or anything above 2) positions nothing.
  pages_[0]->MoveWindow(0, 0, 5, 5);
  tab_.SetShowStyle(3);
  tab_.MoveWindow(10, 10, kWidth, kHeight + 1);
  EXPECT_EQ(place(0).Width(), 5);
}

TEST_F(ZqTbPagesTest, InitResetsThePositionAndHidesTheCurrentPageWhenAsked) {
  CreateTabs({"A", "B"});
  AddPages(2);
  tab_.InitTabPagePosition(3);
  tab_.Init(0);
  EXPECT_EQ(tab_.GetTabPagePosition(), 0);
  EXPECT_FALSE(Visible(0));
  EXPECT_FALSE(Visible(1));
  tab_.InitTabPagePosition(3);
  tab_.InitReDrawTabCtrl();
  EXPECT_EQ(tab_.GetTabPagePosition(), 0);
}

TEST_F(ZqTbPagesTest, HoverTrackingFollowsInjectedMouseMessages) {
  MakeDrawnMode();
  Paint();
  while (PaintPending()) {
  }
  EXPECT_FALSE(tab_.IsTrackingMouse());
  const CRect t1 = Tab(1);
  platform::ui::InjectMouseMove(tab_.m_hWnd, t1.left + 2, t1.top + 2);
  EXPECT_TRUE(tab_.IsTrackingMouse());
  EXPECT_TRUE(platform::ui::IsTrackingMouseLeave(tab_.m_hWnd));
  EXPECT_EQ(tab_.GetLastHitTab(), 1);
  EXPECT_TRUE(PaintPending());  // the hover band was invalidated

  // Below the tabs: no tab is hit, nothing is invalidated.
  platform::ui::InjectMouseMove(tab_.m_hWnd, 5, kHeight - 5);
  EXPECT_EQ(tab_.GetLastHitTab(), -1);
  EXPECT_FALSE(PaintPending());

  // Leaving the window posts WM_MOUSELEAVE: tracking ends and the band is repainted.
  ::SetCursorPos(0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, tab_.m_hWnd, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  DispatchMessage(&msg);
  EXPECT_FALSE(tab_.IsTrackingMouse());
  EXPECT_TRUE(PaintPending());

  // The next move arms tracking again.
  platform::ui::InjectMouseMove(tab_.m_hWnd, t1.left + 2, t1.top + 2);
  EXPECT_TRUE(tab_.IsTrackingMouse());
}

TEST_F(ZqTbPagesTest, OutOfRangeIndexesAreIgnored) {
  MakeImageMode();
  tab_.SetTabRect(5, CRect(0, 0, 1, 1));
  tab_.SetTabRect(-1, CRect(0, 0, 1, 1));
  CRect r(9, 9, 9, 9);
  tab_.GetTabRect(3, r);
  EXPECT_EQ(r, CRect(9, 9, 9, 9));
  tab_.GetTabRect(1, r);
  EXPECT_EQ(r, CRect(50, 0, 100, 20));
  tab_.InitItemFlash(128);
  tab_.InitItemFlash(-1);
  tab_.SetTabImage(3, CString("/nonexistent.bmp"));
  Paint();
}

}  // namespace
}  // namespace zq_tab_testing
