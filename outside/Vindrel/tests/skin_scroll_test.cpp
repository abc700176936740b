#include "outside/Vindrel/skin_scroll.h"

#include <gtest/gtest.h>

namespace {

TEST(SkinWndScrollTest, FrameTakesTheListsPlaceAndLaysTheListOutInside) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, "", "", WS_POPUP, 0, 0, 300, 300, nullptr, 0));
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(20, 30, 120, 130), &parent, 7000));
  for (int i = 0; i < 20; ++i) list.AddString("row");

  EXPECT_EQ(SkinWndScroll(&list, nullptr), nullptr);
  HANDLE skin = LoadScrollSkin();
  CWnd* frame = SkinWndScroll(&list, skin);
  ASSERT_NE(frame, nullptr);
  auto place = [&](CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
  };
  EXPECT_EQ(place(frame), CRect(20, 30, 120, 130));
  EXPECT_EQ(place(&list), CRect(20, 30, 108, 130));

  frame->MoveWindow(10, 10, 200, 150);
  EXPECT_EQ(place(&list), CRect(10, 10, 198, 160));

  // A click on the lower half of the bar scrolls down a row, the upper half up.
  platform::ui::InjectClick(frame->m_hWnd, 195, 140);
  EXPECT_EQ(list.GetTopIndex(), 1);
  platform::ui::InjectClick(frame->m_hWnd, 195, 5);
  EXPECT_EQ(list.GetTopIndex(), 0);

  FreeScrollSkin(skin);
  EXPECT_EQ(SkinWndScroll(&list, skin), nullptr);
}

}  // namespace
