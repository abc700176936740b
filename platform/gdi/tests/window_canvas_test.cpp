// A window's canvas: painted through CPaintDC/CClientDC, read back and saved.
#include <gtest/gtest.h>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/tests/gdi_fixture.h"
#include "platform/gdi/window_canvas.h"

namespace platform::gdi {
namespace {

// Checks that what is painted through a window's device contexts lands in one canvas per window,
// which can be read back, saved as PNG, resized and dropped. The fixture makes a 40x30 window for
// each test, and the tests reach its canvas through the window handle. Painting happens in inner
// scopes, since a paint ends only when its CPaintDC is destroyed. The last test needs no window
// and measures text on the screen's device context.
class WindowCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwnd_ = platform::ui::CreateWindowWithProc(DefWindowProc, 0, "canvas", 0, 0, 0, 40, 30,
                                               nullptr, 0, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    // Also runs after a test that dropped the canvas itself, so a second drop has to be harmless.
    DropWindowCanvas(hwnd_);
    DestroyWindow(hwnd_);
  }
  HWND hwnd_ = nullptr;
};

TEST_F(WindowCanvasTest, PaintReachesTheWindowsCanvasAndItsPng) {
  {
    CPaintDC dc(CWnd::FromHandle(hwnd_));
    EXPECT_EQ(dc.m_ps.rcPaint.right, 40);
    EXPECT_EQ(dc.m_ps.rcPaint.bottom, 30);
    dc.FillSolidRect(0, 0, 40, 30, RGB(255, 255, 255));
    // Position and size, not corners: it covers 5 to 14 both ways, so (14, 14) is red and (15, 15)
    // still white.
    dc.FillSolidRect(5, 5, 10, 10, RGB(200, 10, 10));
  }
  const Canvas* canvas = FindWindowCanvas(hwnd_);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->Width(), 40);
  EXPECT_EQ(canvas->Height(), 30);
  EXPECT_EQ(canvas->GetColour(5, 5), RGB(200, 10, 10));
  EXPECT_EQ(canvas->GetColour(15, 15), RGB(255, 255, 255));

  // Later device contexts see what was painted before.
  {
    CClientDC dc(CWnd::FromHandle(hwnd_));
    EXPECT_EQ(dc.GetPixel(14, 14), RGB(200, 10, 10));
    EXPECT_EQ(dc.GetWindow()->GetSafeHwnd(), hwnd_);
  }

  const std::string path = testing::TempPath("window.png");
  ASSERT_TRUE(SaveWindowPng(hwnd_, path));
  Canvas back;
  ASSERT_TRUE(LoadCanvasPng(path, &back));
  EXPECT_EQ(back, *canvas);
}

TEST_F(WindowCanvasTest, ResizingKeepsTheOverlap) {
  Canvas& canvas = WindowCanvas(hwnd_, 10, 10);
  canvas.SetColour(3, 3, RGB(1, 2, 3));
  // The overlap of 10x10 and 20x5 is 10x5: (3, 3) lies in it and keeps its colour, while (15, 4)
  // is new and reads black. The canvas is looked up again afterwards rather than used through the
  // old reference.
  WindowCanvas(hwnd_, 20, 5);
  EXPECT_EQ(FindWindowCanvas(hwnd_)->GetColour(3, 3), RGB(1, 2, 3));
  EXPECT_EQ(FindWindowCanvas(hwnd_)->GetColour(15, 4), RGB(0, 0, 0));
  DropWindowCanvas(hwnd_);
  EXPECT_EQ(FindWindowCanvas(hwnd_), nullptr);
  EXPECT_FALSE(SaveWindowPng(hwnd_, testing::TempPath("none.png")));
}

// A paint draws what was invalidated since the last one (the bounding
// rectangle of the parts) and leaves the rest of the canvas as it was; a new
// or resized window, or one invalidated whole, paints all of it.
TEST_F(WindowCanvasTest, PaintIsClippedToWhatWasInvalidated) {
  // Returns the paint rectangle by value, as the device context ends its paint on leaving the
  // lambda.
  const auto paint = [&](COLORREF colour) {
    CPaintDC dc(CWnd::FromHandle(hwnd_));
    dc.FillSolidRect(0, 0, 40, 30, colour);
    return dc.m_ps.rcPaint;
  };
  const auto same = [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; };
  EXPECT_TRUE(same(paint(RGB(255, 255, 255)), RECT{0, 0, 40, 30}));

  const RECT a{2, 2, 6, 6};
  const RECT b{10, 4, 14, 8};
  InvalidateRect(hwnd_, &a, FALSE);
  InvalidateRect(hwnd_, &b, FALSE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(hwnd_, &update, FALSE));
  // The smallest left and top and the largest right and bottom of a and b, so the gap between them
  // is painted too.
  EXPECT_TRUE(same(update, RECT{2, 2, 14, 8}));
  {
    CPaintDC dc(CWnd::FromHandle(hwnd_));
    EXPECT_TRUE(same(dc.m_ps.rcPaint, RECT{2, 2, 14, 8}));
    // Right and bottom edges are exclusive: (13, 7) is the last pixel to paint, and a box starting
    // at (14, 8) misses it.
    const CRect inside(13, 7, 20, 20);
    const CRect outside(14, 8, 20, 20);
    EXPECT_TRUE(dc.RectVisible(&inside));
    EXPECT_FALSE(dc.RectVisible(&outside));
    dc.FillSolidRect(0, 0, 40, 30, RGB(200, 10, 10));
  }
  const Canvas* canvas = FindWindowCanvas(hwnd_);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetColour(2, 2), RGB(200, 10, 10));
  EXPECT_EQ(canvas->GetColour(13, 7), RGB(200, 10, 10));
  EXPECT_EQ(canvas->GetColour(14, 8), RGB(255, 255, 255));
  EXPECT_EQ(canvas->GetColour(1, 1), RGB(255, 255, 255));
  // The finished paint used up the update region.
  EXPECT_FALSE(GetUpdateRect(hwnd_, &update, FALSE));

  InvalidateRect(hwnd_, &a, FALSE);
  InvalidateRect(hwnd_, nullptr, FALSE);
  EXPECT_TRUE(same(paint(RGB(10, 10, 200)), RECT{0, 0, 40, 30}));
  EXPECT_EQ(canvas->GetColour(39, 29), RGB(10, 10, 200));

  // Only a small part is invalidated here, so the full 50x30 below must come from the resize.
  InvalidateRect(hwnd_, &a, FALSE);
  SetWindowPos(hwnd_, nullptr, 0, 0, 50, 30, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(GetUpdateRect(hwnd_, &update, FALSE));
  EXPECT_TRUE(same(update, RECT{0, 0, 50, 30}));
}

TEST(ScreenDcTest, MeasuresTextWithoutAWindow) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32(screen, "abc", 3, &size));
  // Three characters of 6 pixels each.
  EXPECT_EQ(size.cx, 18);  // the default font: 12-pixel "宋体"
  EXPECT_EQ(SetPixel(screen, 0, 0, 0), CLR_INVALID);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace platform::gdi
