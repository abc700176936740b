// The screen capture: a drag chooses an area, a double click inside takes
// it, a right click drops a chosen area or cancels.
#include "outside/Tirlow/screen_cut_bmp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/window_snapshot.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace {

// Sends the messages directly, so each is handled before the next. The points are client
// coordinates; the dialog starts at the screen's origin, so the tests expect the same numbers from
// GetSelection.
void Drag(CWnd& wnd, CPoint from, CPoint to) {
  wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  wnd.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
}

class ScreenCutTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ui::SetDisplaySize(800, 600); }
  // The hooks capture locals of the test body by reference and must not outlive it.
  void TearDown() override { platform::ui::SetModalHook(nullptr); }
};

TEST_F(ScreenCutTest, ADoubleClickInsideTheDraggedAreaTakesIt) {
  CScreenCutBmp capture;
  CRect chosen;
  // The hook plays the user while DoModal runs, and has to end the dialog for DoModal to return.
  platform::ui::SetModalHook([&](HWND hwnd) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    Drag(*wnd, CPoint(300, 250), CPoint(100, 100));  // dragged up and left
    chosen = capture.GetSelection();
    const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / "tirlow_screen_cut.png").string()));
    wnd->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(500, 500));  // outside: nothing
    // (150, 150) lies within (100, 100, 300, 250), so OnOK ends the dialog with IDOK.
    wnd->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(150, 150));
  });
  EXPECT_EQ(capture.DoModal(), IDOK);
  EXPECT_EQ(chosen, CRect(100, 100, 300, 250));
}

TEST_F(ScreenCutTest, ARightClickDropsTheAreaThenCancels) {
  CScreenCutBmp capture;
  bool dropped = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    Drag(*wnd, CPoint(10, 10), CPoint(60, 40));
    wnd->SendMessage(WM_RBUTTONUP, 0, 0);
    // Read between the two right clicks: the first only drops the area, the second finds none and
    // cancels.
    dropped = capture.GetSelection().IsRectEmpty();
    wnd->SendMessage(WM_RBUTTONUP, 0, 0);
  });
  EXPECT_EQ(capture.DoModal(), IDCANCEL);
  EXPECT_TRUE(dropped);
}

}  // namespace
