/*
 * Drives one bitmap button with injected mouse input and tells from the colour of a single pixel
 * which state's picture was painted, while a counting parent shows which clicks come through as
 * commands.
 */
#include "outside/Haddrin/zq_btn.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Parent : public CWnd {
 public:
  Parent() {
    OnCommandId(1076, [this] { ++clicks; });
  }
  int clicks = 0;
};

TEST(ZqBtimapBtnTest, ClickNotifiesTheParentAndStatesPickTheirBitmaps) {
  const std::string dir = ::testing::TempDir();
  platform::gdi::Canvas picture(10, 6);
  picture.Fill(platform::gdi::PixelFromColour(RGB(10, 20, 30)));
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(picture, dir + "41000.png"));
  picture.Fill(platform::gdi::PixelFromColour(RGB(40, 50, 60)));
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(picture, dir + "41001.png"));
  platform::gdi::SetResourceFolder(dir);

  Parent parent;
  ASSERT_TRUE(parent.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  ZqBtimapBtn button;
  ASSERT_TRUE(button.Create("", WS_VISIBLE, CRect(5, 5, 40, 30), &parent, 1076));
  // Hover and pressed share the second picture, so the pixel alone cannot tell those two apart;
  // the GetState check does.
  button.SetBtnBmp(41000, 41001, 41001, 0);
  EXPECT_EQ(button.GetBmpSize(), CSize(10, 6));

  // An invalidated window paints only when updated, so this has to run before a pixel is read.
  button.UpdateWindow();
  CClientDC dc(&button);
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(10, 20, 30));
  platform::ui::InjectMouseMove(button.m_hWnd, 2, 2);
  EXPECT_EQ(button.GetState(), ZqBtimapBtn::kHover);
  button.UpdateWindow();
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(40, 50, 60));

  platform::ui::InjectClick(button.m_hWnd, 2, 2);
  EXPECT_EQ(parent.clicks, 1);
  button.EnableWindow(FALSE);
  EXPECT_EQ(button.GetState(), ZqBtimapBtn::kDisabled);
  // The count must stay at 1: a disabled button sends no command.
  platform::ui::InjectClick(button.m_hWnd, 2, 2);
  EXPECT_EQ(parent.clicks, 1);
  platform::gdi::SetResourceFolder("");
}

}  // namespace
