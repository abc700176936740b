// The skinned scroll frame as a person uses it: it lies under the list,
// lays the list out inside itself, follows the list's scrolling with its
// thumb, pages on a click beside the thumb, scrolls with a dragged thumb and
// passes the wheel on.
#include "outside/Vindrel/skin_scroll.h"

#include <gtest/gtest.h>

#include "platform/ui/person.h"

namespace {

using platform::ui::person::Click;
using platform::ui::person::Drag;
using platform::ui::person::Wheel;

TEST(SkinWndScrollTest, FrameTakesTheListsPlaceAndScrollsItAsAPersonAsks) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, 0));
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY, CRect(20, 30, 120, 130), &parent, 7000));
  for (int i = 0; i < 20; ++i) list.AddString("row");  // 320 pixels of rows

  EXPECT_EQ(SkinWndScroll(&list, nullptr), nullptr);
  HANDLE skin = LoadScrollSkin();
  auto* frame = static_cast<ScrollFrame*>(SkinWndScroll(&list, skin));
  ASSERT_NE(frame, nullptr);
  auto place = [&](CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
  };
  EXPECT_EQ(place(frame), CRect(20, 30, 120, 130));
  EXPECT_EQ(place(&list), CRect(20, 30, 108, 130));
  frame->MoveWindow(10, 10, 200, 160);
  EXPECT_EQ(place(&list), CRect(10, 10, 198, 170));

  // The list lies over the frame: a click on a row reaches the list.
  Click(list.m_hWnd, 20, 20);
  EXPECT_EQ(list.GetCurSel(), 1);

  // A click below the thumb pages down, above it pages up; the thumb follows.
  const CRect top_thumb = frame->GetThumbRect();
  EXPECT_EQ(top_thumb.top, frame->GetTrackRect().top);
  EXPECT_EQ(top_thumb.Height(), frame->GetTrackRect().Height() * 160 / 320);
  Click(frame->m_hWnd, 195, 150);
  EXPECT_EQ(list.GetTopIndex(), 10);  // 160 pixels down
  EXPECT_GT(frame->GetThumbRect().top, top_thumb.top);
  Click(frame->m_hWnd, 195, 5);
  EXPECT_EQ(list.GetTopIndex(), 0);

  // The thumb dragged to the end shows the last rows, and no further.
  const CRect thumb = frame->GetThumbRect();
  Drag(frame->m_hWnd, thumb.CenterPoint().x, thumb.CenterPoint().y, thumb.CenterPoint().x, 400);
  EXPECT_EQ(list.GetTopIndex(), 10);
  EXPECT_EQ(frame->GetThumbRect().bottom, frame->GetTrackRect().bottom);

  // The wheel over the bar scrolls the list, three rows a notch.
  Wheel(frame->m_hWnd, 195, 80, 1);
  EXPECT_EQ(list.GetTopIndex(), 7);
  Wheel(list.m_hWnd, 30, 30, 3);
  EXPECT_EQ(list.GetTopIndex(), 0);

  FreeScrollSkin(skin);
  EXPECT_EQ(SkinWndScroll(&list, skin), nullptr);
  parent.DestroyWindow();
}

}  // namespace
