/*
 * Drives a recording subclass of the base dialog with window messages and checks the pixels,
 * rectangles and calls that result. MakeDialog puts a modeless dialog at a known screen place,
 * from which the expected rectangles follow. Mouse points are client coordinates, and UpdateWindow
 * forces a pending paint before pixels are read. The modal test posts its input from a hook,
 * because DoModal does not return until the dialog ends.
 */
#include "outside/Corbelin/zq_base_dlg.h"
#include "platform/ui/winuser_ext.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON

// A dialog as the client derives them: records the base's calls into it.
class TestDlg : public ZqBaseDlg {
 public:
  explicit TestDlg(CWnd* parent = nullptr) : ZqBaseDlg(100, parent) {}
  void DrawWnd(CDC& dc, const CRect& rect) override {
    draw_rects.push_back(rect);
    ZqBaseDlg::DrawWnd(dc, rect);
  }
  void CloseWnd() override {
    // Counted before the base call, which may destroy the window.
    ++close_calls;
    ZqBaseDlg::CloseWnd();
  }
  // The base reads these flags at each hit test and press, so a change works on a dialog already
  // made.
  void SetFlags(BOOL min_box, BOOL max_box, BOOL drag) {
    m_bMinBox = min_box;
    m_bMaxBox = max_box;
    m_bDragMove = drag;
  }
  void SetMinWidth(int width) { m_nMinWidth = width; }
  COLORREF bk() const { return m_crBk; }
  COLORREF outer() const { return m_crFrameOuter; }
  COLORREF inner() const { return m_crFrameInner; }
  COLORREF title() const { return m_crTitle; }

  // One entry per paint, so its size also tells how often the dialog painted.
  std::vector<CRect> draw_rects;
  int close_calls = 0;
};

// A modeless dialog at (100, 50), 200 x 120.
std::unique_ptr<TestDlg> MakeDialog() {
  auto dlg = std::make_unique<TestDlg>();
  EXPECT_TRUE(dlg->Create(100, nullptr));
  // MoveWindow takes a width and a height: on the screen the dialog spans (100, 50) to (300, 170).
  dlg->MoveWindow(100, 50, 200, 120);
  return dlg;
}

void Click(CWnd& wnd, CPoint p) {
  // Both messages are sent, not posted, so the button's action has run when Click returns. No
  // mouse move is sent, so the hover state stays as it was.
  wnd.SendMessage(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(p.x, p.y));
  wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

COLORREF PixelOf(CWnd& wnd, int x, int y) {
  HDC dc = ::GetDC(wnd.m_hWnd);
  COLORREF c = ::GetPixel(dc, x, y);
  ::ReleaseDC(wnd.m_hWnd, dc);
  return c;
}

TEST(ZqBaseDlgTest, PaintsBackgroundFrameCaptionAndCallsDrawWnd) {
  auto dlg = MakeDialog();
  EXPECT_EQ(0u, dlg->GetStyle() & WS_CAPTION);  // the base draws its own caption
  dlg->SetWindowText("Caption");
  dlg->UpdateWindow();

  // Creating, moving and titling the dialog only invalidate it; UpdateWindow turns them into one
  // paint.
  ASSERT_EQ(1u, dlg->draw_rects.size());
  EXPECT_EQ(CRect(0, 0, 200, 120), dlg->draw_rects[0]);
  EXPECT_EQ(dlg->bk(), PixelOf(*dlg, 100, 80));     // background
  EXPECT_EQ(dlg->outer(), PixelOf(*dlg, 0, 60));    // outer frame, left edge
  // In a client 200 wide, 199 is the last column.
  EXPECT_EQ(dlg->outer(), PixelOf(*dlg, 199, 60));  // right edge
  EXPECT_EQ(dlg->inner(), PixelOf(*dlg, 1, 60));    // inner frame
  // The close glyph crosses the close button's centre; white on red when hovered.
  CPoint close = dlg->GetCaptionButtonRect(ZqBaseDlg::kCloseButton).CenterPoint();
  EXPECT_EQ(dlg->title(), PixelOf(*dlg, close.x, close.y));
  dlg->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(close.x, close.y));
  dlg->UpdateWindow();
  EXPECT_EQ(RGB(255, 255, 255), PixelOf(*dlg, close.x, close.y));
  // The glyph's strokes stay within 5 pixels of the centre, so 8 to the right shows the button's
  // fill.
  EXPECT_EQ(RGB(232, 17, 35), PixelOf(*dlg, close.x + 8, close.y));
}

TEST(ZqBaseDlgTest, ChildPanelHasNoCaptionFrameOrDragging) {
  auto owner = MakeDialog();
  TestDlg panel(owner.get());
  ASSERT_TRUE(panel.CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 10, 10, 80, 60,
                             owner->m_hWnd, 0));
  panel.UpdateWindow();
  EXPECT_EQ(panel.bk(), PixelOf(panel, 0, 30));
  EXPECT_TRUE(panel.GetCaptionButtonRect(ZqBaseDlg::kCloseButton).IsRectEmpty());
  // This press and held move would drag a top-level dialog; WS_CHILD must prevent it.
  panel.SendMessage(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(20, 20));
  panel.SendMessage(WM_MOUSEMOVE, kLeftButton, MAKELPARAM(40, 40));
  CRect rect;
  panel.GetWindowRect(&rect);
  // The owner's corner (100, 50) plus the panel's (10, 10) gives (110, 60), with the size of 80 x
  // 60 unchanged.
  EXPECT_EQ(CRect(110, 60, 190, 120), rect);
}

TEST(ZqBaseDlgTest, CaptionButtonsRunTheirActions) {
  auto dlg = MakeDialog();
  // The flags come first, since an absent button has an empty rectangle and no centre to click.
  dlg->SetFlags(TRUE, TRUE, TRUE);
  CRect min = dlg->GetCaptionButtonRect(ZqBaseDlg::kMinButton);
  CRect max = dlg->GetCaptionButtonRect(ZqBaseDlg::kMaxButton);
  CRect close = dlg->GetCaptionButtonRect(ZqBaseDlg::kCloseButton);
  // Right to left: close, maximise, minimise; all inside the caption band.
  EXPECT_LT(max.right, close.right);
  EXPECT_LT(min.right, max.right);
  EXPECT_LE(close.bottom, dlg->GetCaptionHeight());

  Click(*dlg, max.CenterPoint());
  EXPECT_TRUE(dlg->IsZoomed());
  // The rectangle is asked for again because the buttons hang from the right edge, which
  // maximising moved. After the restore the rectangles taken earlier hold again.
  Click(*dlg, dlg->GetCaptionButtonRect(ZqBaseDlg::kMaxButton).CenterPoint());
  EXPECT_FALSE(dlg->IsZoomed());
  Click(*dlg, min.CenterPoint());
  EXPECT_TRUE(dlg->IsIconic());
  dlg->ShowWindow(SW_RESTORE);

  // A press on the button released elsewhere does nothing.
  dlg->SendMessage(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(close.CenterPoint().x, close.CenterPoint().y));
  dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 80));
  EXPECT_EQ(0, dlg->close_calls);

  // Hovering highlights; the close action destroys a modeless dialog.
  dlg->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(close.CenterPoint().x, close.CenterPoint().y));
  EXPECT_EQ(ZqBaseDlg::kCloseButton, dlg->GetHoverButton());
  Click(*dlg, close.CenterPoint());
  EXPECT_EQ(1, dlg->close_calls);
  // Outside a modal loop CloseWnd destroys the window, while the C++ object lives on in its
  // unique_ptr and can still be asked.
  EXPECT_FALSE(::IsWindow(dlg->m_hWnd));
}

TEST(ZqBaseDlgTest, AbsentButtonsTakeNoPlace) {
  auto dlg = MakeDialog();
  dlg->SetFlags(FALSE, FALSE, TRUE);
  EXPECT_TRUE(dlg->GetCaptionButtonRect(ZqBaseDlg::kMinButton).IsRectEmpty());
  EXPECT_TRUE(dlg->GetCaptionButtonRect(ZqBaseDlg::kMaxButton).IsRectEmpty());
  EXPECT_FALSE(dlg->GetCaptionButtonRect(ZqBaseDlg::kCloseButton).IsRectEmpty());
}

TEST(ZqBaseDlgTest, DraggingMovesTheWindowWhileTheButtonIsHeld) {
  auto dlg = MakeDialog();
  dlg->SendMessage(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(50, 60));
  EXPECT_TRUE(dlg->IsDragging());
  // The window moves under the cursor, so the next client point is relative
  // to the new place: (70, 90) then (70, 90) again means +20,+30 then 0.
  dlg->SendMessage(WM_MOUSEMOVE, kLeftButton, MAKELPARAM(70, 90));
  // Client (50, 60) of the moved window is screen (170, 140) once more, so the distance is 0.
  dlg->SendMessage(WM_MOUSEMOVE, kLeftButton, MAKELPARAM(50, 60));
  dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 60));
  dlg->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 90));  // released: no move
  CRect rect;
  dlg->GetWindowRect(&rect);
  EXPECT_EQ(CRect(120, 80, 320, 200), rect);

  dlg->SetFlags(TRUE, FALSE, FALSE);  // dragging switched off
  dlg->SendMessage(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(50, 60));
  dlg->SendMessage(WM_MOUSEMOVE, kLeftButton, MAKELPARAM(80, 60));
  dlg->GetWindowRect(&rect);
  EXPECT_EQ(CRect(120, 80, 320, 200), rect);
}

TEST(ZqBaseDlgTest, ResizeKeepsTheMinimumWidth) {
  auto dlg = MakeDialog();
  dlg->SetMinWidth(150);
  // The 90 asked for is below the minimum, so OnSize moves the window again at 150.
  dlg->MoveWindow(100, 50, 90, 120);
  CRect rect;
  dlg->GetWindowRect(&rect);
  EXPECT_EQ(150, rect.Width());
}

TEST(ZqBaseDlgTest, ModalDialogSwallowsEscapeAndEndsOnEnterOrClose) {
  struct Case {
    std::vector<WPARAM> keys;
    bool click_close;
    INT_PTR expected;
  };
  const Case cases[] = {
      {{VK_ESCAPE, VK_RETURN}, false, IDOK},  // Esc alone would have been IDCANCEL
      {{VK_ESCAPE}, true, IDCANCEL},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh dialog, as the close count is compared with 0 or 1.
    TestDlg dlg;
    // The hook is set before DoModal blocks. The keys are posted so that they pass through the
    // modal loop and PreTranslateMessage, where Esc is swallowed; sent keys would go straight to
    // the window.
    platform::ui::SetModalHook([&](HWND hwnd) {
      ::MoveWindow(hwnd, 0, 0, 200, 120, FALSE);
      for (WPARAM key : c.keys) ::PostMessage(hwnd, WM_KEYDOWN, key, 0);
      if (c.click_close) {
        // Asked for after the move, since the button's place depends on the client width.
        CPoint p = dlg.GetCaptionButtonRect(ZqBaseDlg::kCloseButton).CenterPoint();
        ::PostMessage(hwnd, WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(p.x, p.y));
        ::PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
      }
    });
    EXPECT_EQ(c.expected, dlg.DoModal());
    // Enter ends the dialog through OnOK without CloseWnd; only the close button goes through it.
    EXPECT_EQ(c.click_close ? 1 : 0, dlg.close_calls);
    // The hook refers to `dlg` and `c`, so it must go before they do.
    platform::ui::SetModalHook(nullptr);
  }
}

TEST(ZqBaseDlgTest, EditTextIsCentredVertically) {
  auto dlg = MakeDialog();
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 40, 120, 30, dlg->m_hWnd, 1001));
  dlg->SetEditVerticalCenter(edit);
  CRect format;
  edit.GetRect(&format);
  EXPECT_GT(format.Height(), 0);
  EXPECT_LE(format.Height(), 30);
  // A 12-pixel text in 30 leaves 9 above and 9 below; an odd remainder makes the margins differ by
  // one, hence the tolerance.
  EXPECT_NEAR(30 - format.bottom, format.top, 1);  // equal margins above and below
}

// The window is told its icon (the live display puts it in _NET_WM_ICON),
// also one set before the window was made; the size not given is cleared,
// so the window never holds an icon the base has destroyed.
TEST(ZqBaseDlgTest, SetIconTellsTheWindow) {
  class IconDlg : public TestDlg {
   public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_SETICON) told.emplace_back(wParam, reinterpret_cast<HICON>(lParam));
      return TestDlg::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, HICON>> told;
  };
  using Told = std::vector<std::pair<WPARAM, HICON>>;
  IconDlg dlg;
  // SetIcon takes ownership, so the test deletes none of its icons: the dialog destroys one when
  // another replaces it, and the last in its destructor.
  HICON early = new platform::gdi::Icon(platform::gdi::Canvas(16, 16));
  dlg.SetIcon(early, TRUE);
  ASSERT_TRUE(dlg.Create(100, nullptr));
  EXPECT_EQ(dlg.told, (Told{{ICON_BIG, early}}));

  HICON big = new platform::gdi::Icon(platform::gdi::Canvas(32, 32));
  HICON small = new platform::gdi::Icon(platform::gdi::Canvas(16, 16));
  // Drops what creation reported, so the next comparison sees just the three calls below.
  dlg.told.clear();
  dlg.SetIcon(big, TRUE);
  dlg.SetIcon(small, FALSE);
  dlg.SetIcon(small, FALSE);  // the same icon again: nothing to tell
  // Each change tells two things: the new icon for its size, then null for the other size. The
  // third call adds nothing.
  EXPECT_EQ(dlg.told, (Told{{ICON_BIG, big}, {ICON_SMALL, nullptr}, {ICON_SMALL, small}, {ICON_BIG, nullptr}}));
  EXPECT_EQ(dlg.GetIcon(), small);
}

TEST(ZqBaseDlgTest, DrawingServices) {
  // The dialog is never created: these services need just the device context they are given.
  ZqBaseDlg dlg;
  CDC mem;
  ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&mem, 60, 60));
  CBitmap* old = mem.SelectObject(&bitmap);
  // A black ground makes pixels that no service touched easy to tell.
  mem.FillSolidRect(0, 0, 60, 60, RGB(0, 0, 0));

  // Eleven rows make ten steps, so row 5 is exactly halfway: 50, 100, 125.
  CRect band(0, 0, 60, 11);
  dlg.DrawGraduallyChangeBk(mem, band, RGB(0, 0, 0), RGB(100, 200, 250), true);
  EXPECT_EQ(RGB(0, 0, 0), mem.GetPixel(30, 0));
  EXPECT_EQ(RGB(50, 100, 125), mem.GetPixel(30, 5));
  EXPECT_EQ(RGB(100, 200, 250), mem.GetPixel(30, 10));

  CRect box(10, 20, 30, 40);
  dlg.DrawEditRectangle(mem, box, RGB(130, 196, 208));
  EXPECT_EQ(RGB(130, 196, 208), mem.GetPixel(10, 20));
  EXPECT_EQ(RGB(130, 196, 208), mem.GetPixel(29, 39));
  EXPECT_EQ(RGB(0, 0, 0), mem.GetPixel(30, 40));  // right/bottom exclusive
  EXPECT_EQ(RGB(0, 0, 0), mem.GetPixel(20, 30));  // inside untouched

  CRect hover(35, 20, 55, 40);
  dlg.DrawRectangle(mem, hover, RGB(153, 185, 200), RGB(212, 245, 255), false);
  EXPECT_EQ(RGB(153, 185, 200), mem.GetPixel(35, 30));
  EXPECT_EQ(RGB(212, 245, 255), mem.GetPixel(36, 30));
  // The rectangle is hollow, so its middle keeps the black ground.
  EXPECT_EQ(RGB(0, 0, 0), mem.GetPixel(45, 30));

  // The bitmap is destroyed before `mem`, and GDI does not delete a bitmap that is still selected.
  mem.SelectObject(old);
}

}  // namespace
