// A window saved with its visible children drawn at their places.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_snapshot.h"

namespace platform::gdi {
namespace {

// Fills the client area with the colour kept in the window's user data.
LRESULT CALLBACK FillProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // Other messages, creation included, get the default handling.
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  CPaintDC dc(CWnd::FromHandle(hwnd));
  RECT client{};
  ::GetClientRect(hwnd, &client);
  dc.FillSolidRect(&client, static_cast<COLORREF>(::GetWindowLongPtr(hwnd, GWLP_USERDATA)));
  return 0;
}

TEST(WindowSnapshotTest, ChildrenAreDrawnOverTheParentAndHiddenOnesAreLeftOut) {
  HWND parent = ui::CreateWindowWithProc(FillProc, 0, "parent", WS_VISIBLE, 0, 0, 40, 30, nullptr, 0, nullptr);
  // Covers 5 to 14 both ways in the parent, so the probe at (7, 7) falls inside it.
  HWND shown = ui::CreateWindowWithProc(FillProc, 0, "shown", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, parent, 1,
                                        nullptr);
  // Without WS_VISIBLE. It would cover x 20 to 29 and y 5 to 14, so (25, 7) would be blue if it
  // were drawn, and white shows that it was left out.
  HWND hidden = ui::CreateWindowWithProc(FillProc, 0, "hidden", WS_CHILD, 20, 5, 10, 10, parent, 2, nullptr);
  ASSERT_TRUE(parent != nullptr && shown != nullptr && hidden != nullptr);
  ::SetWindowLongPtr(parent, GWLP_USERDATA, RGB(255, 255, 255));
  ::SetWindowLongPtr(shown, GWLP_USERDATA, RGB(255, 0, 0));
  ::SetWindowLongPtr(hidden, GWLP_USERDATA, RGB(0, 0, 255));
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("snapshot-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(SaveWindowTreePng(parent, path));
  // Starts at another size than the window, so the 40x30 checked below must come from the loaded
  // file.
  Canvas picture(1, 1);
  ASSERT_TRUE(LoadCanvasPng(path, &picture));
  EXPECT_EQ(picture.Width(), 40);
  EXPECT_EQ(picture.Height(), 30);
  EXPECT_EQ(ColourFromPixel(picture.At(7, 7)), RGB(255, 0, 0));
  EXPECT_EQ(ColourFromPixel(picture.At(25, 7)), RGB(255, 255, 255));
  // Outside both children, where the parent's own fill shows.
  EXPECT_EQ(ColourFromPixel(picture.At(1, 1)), RGB(255, 255, 255));
  EXPECT_FALSE(SaveWindowTreePng(nullptr, path));
  std::filesystem::remove(path);
  ::DestroyWindow(parent);
}

}  // namespace
}  // namespace platform::gdi
