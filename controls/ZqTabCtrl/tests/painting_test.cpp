// The looks of the tab control, checked pixel by pixel at the positions the
// painters use, with one PNG per look kept in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "controls/ZqTabCtrl/tests/tab_fixture.h"

// Reaches the gradient painter, which the looks use with fixed colours.
class ZqTbCtrlProbe {
 public:
  static void Gradient(ZqTbCtrl& tab, CDC& dc, CRect rect, COLORREF from, COLORREF to,
                       bool rising) {
    tab.DrawGraduallyChangeBk(dc, rect, from, to, rising);
  }
  static double Round(ZqTbCtrl& tab, double value) { return tab.Round(value, 2); }
};

namespace zq_tab_testing {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kFlashEdge = 0xE79F34;
constexpr COLORREF kDefaultItemBorder = 0xEDE0D8;

COLORREF BkLine(int k) {
  return RGB(std::max(236 - k, 0), std::max(241 - k, 0), std::max(245 - k, 0));
}
COLORREF SelectedLine(int k) {
  int r = 221, g = 229, b = 240;
  for (int i = 0; i < k; ++i) {
    if (r + 3 < 256) r += 3;
    if (g + 2 < 256) g += 2;
    if (b + 1 < 256) b += 1;
  }
  return RGB(r, g, b);
}
std::vector<CPoint> Corners(const CRect& r) {
  return {{r.left + 5, r.top + 5},  {r.left + 6, r.top + 4},  {r.left + 5, r.top + 4},
          {r.left + 6, r.top + 3},  {r.left + 4, r.top + 5},  {r.right - 3, r.top + 4},
          {r.right - 4, r.top + 4}, {r.right - 3, r.top + 5}, {r.right - 4, r.top + 3},
          {r.right - 2, r.top + 5}};
}
CRect Shifted(CRect r, int left, int top) {
  r.left -= left;
  r.top -= top;
  return r;
}

class ZqTbPaintingTest : public TabFixture {
 protected:
  // Four drawn tabs with pages, prepared by Init.
  void MakeDrawn(DWORD style = 0) {
    CreateTabs({GBK("好友"), GBK("群组"), GBK("最近联系人"), GBK("企业")}, style);
    AddPages(4);
    tab_.Init(1);
    tab_.AfterInsertItem();
  }
};

TEST_F(ZqTbPaintingTest, NormalLookFrameBandSelectedTabAndLineEnds) {
  MakeDrawn();
  Paint();
  SavePng("normal_look");
  const CRect c(0, 0, kWidth, kHeight);
  // Frame border, and the band of 30 lines whose end point is left out.
  EXPECT_EQ(At(c.left, 50), 0xE5D4C7u);
  EXPECT_EQ(At(c.right - 1, 50), 0xE5D4C7u);
  EXPECT_EQ(At(c.left, c.top), 0xE5D4C7u);
  for (int k = 0; k < 30; ++k) {
    EXPECT_EQ(At(c.right - 3, c.top + 2 + k), BkLine(k)) << k;
    EXPECT_EQ(At(c.right - 2, c.top + 2 + k), kWhite) << k;
  }
  EXPECT_EQ(At(c.right - 3, c.top + 32), kWhite);

  // Selected tab 0, its rectangle moved 2 left and up.
  const CRect r = Shifted(Tab(0), 2, 2);
  for (const CPoint& p : Corners(r)) EXPECT_EQ(At(p.x, p.y), kDefaultItemBorder) << p.x << "," << p.y;
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(At(r.left + 6, r.top + 5 + k), SelectedLine(k)) << k;
    if (k > 0) {
      EXPECT_EQ(At(r.right - 4, r.top + 5 + k), SelectedLine(k)) << k;
    }
  }
  EXPECT_EQ(At(r.right - 3, r.top + 8), kWhite);     // body outline, past the line end
  EXPECT_EQ(At(r.left + 5, r.bottom - 1), kWhite);   // body's last row
  EXPECT_EQ(At(r.left + 4, r.bottom - 1), kDefaultItemBorder);
  EXPECT_EQ(At(r.left + 4, r.bottom), BkLine(r.bottom - 2));
  EXPECT_EQ(At(r.right - 2, r.bottom - 1), kDefaultItemBorder);
  EXPECT_EQ(At(r.right - 2, r.bottom), BkLine(r.bottom - 2));  // end point left out
  EXPECT_EQ(At(r.left + 7, r.top + 3), kDefaultItemBorder);
  // Apart line after the tab, without its end point.
  EXPECT_EQ(At(r.right, r.top + 2), 0xF0F0F0u);
  EXPECT_EQ(At(r.right, r.bottom - 3), 0xF0F0F0u);
  EXPECT_EQ(At(r.right, r.bottom - 2), BkLine(r.bottom - 4));

  // Text of a tab that is not selected, in the text colour.
  const CRect r1 = Shifted(Tab(1), 2, 2);
  EXPECT_TRUE(BoxHasColourNear(r1, 0x141414));
}

TEST_F(ZqTbPaintingTest, NormalLookFlashingTabShowsTheFlashBand) {
  MakeDrawn();
  Paint();
  const CRect r = Shifted(Tab(1), 2, 2);
  const COLORREF before = At(r.left + 6, r.top + 1);
  tab_.InitItemFlash(1);
  Paint();
  SavePng("normal_look_flash");
  EXPECT_NE(before, 0x0000FFu);
  EXPECT_EQ(At(r.left + 6, r.top), kWhite);
  EXPECT_EQ(At(r.left + 6, r.top + 1), 0x0000FFu);  // the red line, second from the top
  EXPECT_EQ(At(r.right - 3, r.top + 1), 0x0000FFu);
  EXPECT_NE(At(r.right - 2, r.top + 1), 0x0000FFu);  // end point left out
  EXPECT_EQ(At(r.left + 6, r.top + 2), kWhite);
  EXPECT_EQ(At(r.left + 7, r.top + 3), kFlashEdge);  // first entry of the blue ramp
  EXPECT_EQ(At(r.left + 7, r.top + 4), 0xF1CA8Eu);
  EXPECT_EQ(At(r.left + 6, r.top + 4), kFlashEdge);  // the two corner pixels
  EXPECT_EQ(At(r.right - 3, r.top + 4), kFlashEdge);
  EXPECT_EQ(At(r.left + 5, r.top + 4), kFlashEdge);  // edges down to the bottom, exclusive
  EXPECT_EQ(At(r.left + 5, r.bottom - 1), kFlashEdge);
  EXPECT_NE(At(r.left + 5, r.bottom), kFlashEdge);
  EXPECT_EQ(At(r.left + 7, r.top + 31), kFlashEdge);  // last entry of the ramp

  tab_.CancelItemFlash(1);
  Paint();
  EXPECT_EQ(At(r.left + 6, r.top + 1), before);
}

TEST_F(ZqTbPaintingTest, ANewControlFlashesNothingInEitherLook) {
  MakeDrawn();
  Paint();
  const CRect r = Shifted(Tab(2), 2, 2);
  EXPECT_NE(At(r.left + 6, r.top + 1), 0x0000FFu);
  tab_.SetTabCtrlType(TABCTRL_MINI);
  tab_.SetCurSel(0);
  Paint();
  CRect m = Tab(2);
  m.left -= 5;
  EXPECT_NE(At(m.left + 6, 2), kFlashEdge);
}

TEST_F(ZqTbPaintingTest, NoShadeLookGradientUsesItsOwnRounding) {
  MakeDrawn();
  tab_.SetTabCtrlType(TABCTRL_NOSHADE);
  Paint();
  SavePng("noshade_look");
  const CRect c(0, 0, kWidth, kHeight);
  EXPECT_EQ(At(c.left, c.top), 0xA5C4C5u);
  EXPECT_EQ(At(c.right - 1, c.top + 31), 0xA5C4C5u);
  EXPECT_EQ(At(c.left, c.top + 31), 0xA5C4C5u);
  // Falling from FFF9CD to F9E185 over 30 rows; each channel steps by
  // |from - to| / 30 and shows the truncating round of its running value.
  const COLORREF from = 0xFFF9CD, to = 0xF9E185;
  double r = GetRValue(from), g = GetGValue(from), b = GetBValue(from);
  const double sr = (GetRValue(from) - GetRValue(to)) / 30.0;
  const double sg = (GetGValue(from) - GetGValue(to)) / 30.0;
  const double sb = (GetBValue(from) - GetBValue(to)) / 30.0;
  const CRect s = Shifted(Tab(0), 2, 2);
  COLORREF row = from;
  for (int y = 1; y <= 30; ++y) {
    if (y != s.bottom - 3) {  // the selected tab's base line crosses the band there
      EXPECT_EQ(At(c.right - 2, y), row) << "row " << y;
    }
    r -= sr, g -= sg, b -= sb;
    row = RGB(static_cast<int>(PartRound(r)), static_cast<int>(PartRound(g)),
              static_cast<int>(PartRound(b)));
  }
  // 205 - 2.4 = 202.6 shows as 202 (an ordinary round would give 203).
  EXPECT_EQ(GetRValue(At(c.right - 2, 2)), 202);
  EXPECT_EQ(At(c.right - 1, 5), 0xA5C4C5u);  // the right edge of the frame

  // Selected tab: white body and the base line 3 above its bottom.
  for (const CPoint& p : Corners(s)) EXPECT_EQ(At(p.x, p.y), kDefaultItemBorder);
  EXPECT_EQ(At(s.left + 8, s.bottom - 1), kWhite);
  EXPECT_EQ(At(c.left, s.bottom - 3), kDefaultItemBorder);
  EXPECT_EQ(At(s.left + 3, s.bottom - 3), kDefaultItemBorder);
  EXPECT_EQ(At(s.right - 2, s.bottom - 3), kDefaultItemBorder);
  EXPECT_EQ(At(c.right - 1, s.bottom - 3), kDefaultItemBorder);
  EXPECT_EQ(At(s.right - 2, s.top + 6), kDefaultItemBorder);
  EXPECT_NE(At(c.right - 2, s.bottom - 1), kDefaultItemBorder);
}

TEST_F(ZqTbPaintingTest, NoShadeGradientSelectedMovesTheBaseLineDown) {
  MakeDrawn();
  tab_.SetTabCtrlType(TABCTRL_NOSHADE);
  tab_.m_bGradientSelected = true;
  Paint();
  SavePng("noshade_look_gradient_selected");
  const CRect s = Shifted(Tab(0), 2, 2);
  EXPECT_EQ(At(2, s.bottom - 1), kDefaultItemBorder);
  EXPECT_NE(At(2, s.bottom - 3), kDefaultItemBorder);
  // The body rises from DBBB52 towards ECD996, first row exact.
  EXPECT_EQ(At(s.left + 8, s.top + 4), 0xDBBB52u);
  const COLORREF second = At(s.left + 8, s.top + 5);
  EXPECT_GE(GetRValue(second), 0x52);
  EXPECT_GE(GetGValue(second), 0xBB);
}

TEST_F(ZqTbPaintingTest, NoShadeHoveredTabGetsItsRoundedBody) {
  MakeDrawn();
  tab_.SetTabCtrlType(TABCTRL_NOSHADE);
  const CRect r = Tab(1);
  platform::ui::InjectMouseMove(tab_.m_hWnd, r.left + 3, r.top + 3);
  Paint();
  SavePng("noshade_look_hover");
  EXPECT_EQ(At((r.left + 3 + r.right) / 2, r.top), 0xEDE4DEu);   // rounded outline
  EXPECT_EQ(At(r.right - 2, r.bottom - 3), 0xFAF6F4u);          // line over the bottom edge
  EXPECT_EQ(At(r.right - 1, r.bottom - 3), kDefaultItemBorder);  // its end point left out
  EXPECT_EQ(At(r.right - 1, r.bottom - 8), 0xEDE4DEu);          // right edge of the outline
  EXPECT_EQ(At(r.left + 6, r.top + 8), 0xFAF6F4u);              // body
}

TEST_F(ZqTbPaintingTest, MiniLookBandsHoverAndFlash) {
  MakeDrawn();
  tab_.SetTabCtrlType(TABCTRL_MINI);
  tab_.SetCurSel(1);
  tab_.MainDlgMini__InitItemFlash(3);
  const CRect t0 = Tab(0);
  platform::ui::InjectMouseMove(tab_.m_hWnd, t0.left + 4, t0.top + 4);
  Paint();
  SavePng("mini_look");
  const CRect c(0, 0, kWidth, kHeight);
  EXPECT_EQ(At(c.right - 1, 0), 0xF6F4F0u);
  EXPECT_EQ(At(c.right - 1, 1), 0xF6F4F0u);
  EXPECT_EQ(At(c.right - 1, 2), 0xDFD4C8u);  // outline of the band rectangle
  EXPECT_EQ(At(c.right - 1, 3), 0xDFD4C8u);
  EXPECT_EQ(At(c.right - 2, 3), kWhite);  // white line, ending before the right edge
  EXPECT_EQ(At(c.right - 2, 4), 0xF4EDE9u);
  EXPECT_EQ(At(c.right - 3, 20), 0xEBE5E0u);

  // Selected tab 1: 27 climbing lines from (x0 + 1, 4), the separator kept.
  CRect m1 = Tab(1);
  m1.left -= 5;
  EXPECT_EQ(At(m1.left + 6, 4), RGB(226, 232, 242));
  EXPECT_EQ(At(m1.right - 1, 5), RGB(228, 234, 244));
  EXPECT_EQ(At(m1.right - 1, 30), RGB(254, 254, 254));
  EXPECT_EQ(At(m1.right, 4), 0xDFD4C8u);

  // Hovered first tab: band and left edge 2 pixels further left.
  CRect m0 = t0;
  m0.left -= 5;
  EXPECT_EQ(At(m0.left + 4, 3), 0xF1CA8Eu);
  EXPECT_EQ(At(m0.left + 3, 3), kFlashEdge);
  EXPECT_EQ(At(m0.left + 4, 0), kWhite);
  EXPECT_EQ(At(m0.right - 1, 10), kFlashEdge);

  // Flashing tab 3: ramp from row 2, edge at M.left + 5.
  CRect m3 = Tab(3);
  m3.left -= 5;
  EXPECT_EQ(At(m3.left + 6, 2), kFlashEdge);
  EXPECT_EQ(At(m3.left + 6, 3), 0xF1CA8Eu);
  EXPECT_EQ(At(m3.left + 5, 10), kFlashEdge);
  EXPECT_NE(At(m3.left + 4, 10), kFlashEdge);
}

TEST_F(ZqTbPaintingTest, MiniLookHoverOfALaterTabStartsAtItsOwnOffset) {
  MakeDrawn();
  tab_.SetTabCtrlType(TABCTRL_MINI);
  const CRect t2 = Tab(2);
  platform::ui::InjectMouseMove(tab_.m_hWnd, t2.left + 4, t2.top + 4);
  Paint();
  CRect m2 = t2;
  m2.left -= 5;
  EXPECT_EQ(At(m2.left + 6, 3), 0xF1CA8Eu);
  EXPECT_EQ(At(m2.left + 5, 3), kFlashEdge);
  EXPECT_NE(At(m2.left + 4, 3), 0xF1CA8Eu);
}

TEST_F(ZqTbPaintingTest, VerticalLookAtTheRight) {
  CreateTabs({GBK("好友"), GBK("群组"), GBK("企业")}, TCS_VERTICAL | TCS_RIGHT);
  AddPages(3);
  tab_.Init(1);
  tab_.InitTabPagePosition(3);
  tab_.InitFont(0x141414, 12, GBK("宋体"));
  Paint();
  SavePng("vertical_look");
  const CRect c(0, 0, kWidth, kHeight);
  EXPECT_EQ(At(c.left, 40), 0xE5D4C7u);
  EXPECT_EQ(At(40, c.bottom - 1), 0xE5D4C7u);
  EXPECT_EQ(At(c.right - 1, c.bottom - 2), 0xE5D4C7u);
  // Background columns from the right edge, end point left out.
  EXPECT_EQ(At(c.right - 32, c.top + 2), BkLine(29));
  EXPECT_EQ(At(c.right - 32, c.bottom - 3), BkLine(29));
  EXPECT_EQ(At(c.right - 32, c.bottom - 2), kWhite);

  const CRect r = Shifted(Tab(0), 2, 2);
  EXPECT_EQ(At(r.right - 3, r.top + 4), kDefaultItemBorder);
  EXPECT_EQ(At(r.right - 4, r.top + 5), kWhite);
  EXPECT_EQ(At(r.right - 5, r.top + 5), 0xFDF3F0u);
  EXPECT_EQ(At(r.right - 5, r.bottom - 2), 0xFDF3F0u);
  EXPECT_EQ(At(r.left + 2, r.top + 3), kDefaultItemBorder);
  EXPECT_EQ(At(r.right - 4, r.top + 3), kDefaultItemBorder);
  EXPECT_EQ(At(r.right - 2, r.bottom - 2), kDefaultItemBorder);
  EXPECT_EQ(At(r.right - 5, r.top + 7), SelectedLine(1));
  // Apart line under the tab, drawn leftwards without its end point.
  const CRect r1 = Shifted(Tab(1), 2, 2);
  EXPECT_EQ(At(r1.right - 2, r1.bottom + 2), 0xF0F0F0u);
  EXPECT_EQ(At(r1.right - 29, r1.bottom + 2), 0xF0F0F0u);
  EXPECT_NE(At(r1.right - 30, r1.bottom + 2), 0xF0F0F0u);
}

TEST_F(ZqTbPaintingTest, SecondTabLook) {
  CreateTabs({GBK("好友"), GBK("群组"), GBK("企业")});
  tab_.m_bSecondTab = 1;
  AddPages(3);
  tab_.Init(1);
  Paint();
  SavePng("second_tab_look");
  const CRect c(0, 0, kWidth, kHeight);
  EXPECT_EQ(At(c.right - 1, 11), 0xFEFEFEu);
  EXPECT_EQ(At(c.right - 1, 32), 0xC1B8AEu);
  EXPECT_EQ(At(c.right - 1, 33), kWhite);

  const CRect r = Shifted(Tab(0), 0, 2);
  for (const CPoint& p : Corners(r)) EXPECT_EQ(At(p.x, p.y), 0xD4D0CBu);
  EXPECT_EQ(At(r.left + 6, r.top + 5), kWhite);
  EXPECT_EQ(At(r.right - 4, r.top + 5), kWhite);
  EXPECT_EQ(At(r.left + 6, r.top + 6), 0xFDF3F0u);
  EXPECT_EQ(At(r.left + 7, r.top + 6), 0xFBFAF6u);  // selected entry 1
  EXPECT_EQ(At(r.left + 7, r.top + 32), 0xEFE8E5u);
  EXPECT_EQ(At(r.right - 3, r.top + 32), 0xEFE8E5u);
  EXPECT_NE(At(r.right - 2, r.top + 32), 0xEFE8E5u);
  // Red item border with m_bSecondTab.
  EXPECT_EQ(At(r.right - 2, r.top + 7), 0x0000FFu);
  EXPECT_NE(At(r.right - 2, r.bottom), 0x0000FFu);
  // Text colours: selected 8E4113, others 535353.
  EXPECT_TRUE(BoxHasColourNear(r, 0x8E4113));
  EXPECT_FALSE(BoxHasColourNear(r, 0x535353, 20));
  EXPECT_TRUE(BoxHasColourNear(Shifted(Tab(1), 0, 2), 0x535353));
}

TEST_F(ZqTbPaintingTest, BottomAndLeftPositionsPaintNothingOfTheirOwn) {
  MakeDrawn();
  Paint();
  ASSERT_EQ(At(0, 50), 0xE5D4C7u);
  for (int position : {1, 2}) {
    tab_.InitTabPagePosition(position);
    Paint();
    // The buffer is copied unpainted: a fresh bitmap is black.
    EXPECT_EQ(At(0, 50), 0u) << position;
    EXPECT_EQ(At(kWidth / 2, 10), 0u) << position;
  }
}

TEST_F(ZqTbPaintingTest, BkLinesColourPensStopAtBlack) {
  MakeDrawn();
  tab_.InitBkLinesColor(2, 2, 2);
  Paint();
  EXPECT_EQ(At(kWidth - 3, 2), RGB(2, 2, 2));
  EXPECT_EQ(At(kWidth - 3, 3), RGB(1, 1, 1));
  for (int k = 2; k < 30; ++k) EXPECT_EQ(At(kWidth - 3, 2 + k), 0u) << k;
}

TEST_F(ZqTbPaintingTest, SelectedItemLinesKeepAChannelThatWouldReach256) {
  MakeDrawn();
  tab_.InitSelectedItemBkLinesColor(250, 250, 250);
  Paint();
  const CRect r = Shifted(Tab(0), 2, 2);
  EXPECT_EQ(At(r.left + 6, r.top + 5), RGB(250, 250, 250));
  EXPECT_EQ(At(r.left + 6, r.top + 6), RGB(253, 252, 251));
  EXPECT_EQ(At(r.left + 6, r.top + 7), RGB(253, 254, 252));
  EXPECT_EQ(At(r.left + 6, r.top + 16), RGB(253, 254, 255));
}

TEST_F(ZqTbPaintingTest, GradientRowsStepOnlyWhenTheFractionReachesItsThreshold) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, 4, 10);
  CBitmap* old = dc.SelectObject(&bitmap);
  // 000000 to 0A0A0A over 10 rows, rising: each row one step brighter.
  ZqTbCtrlProbe::Gradient(tab_, dc, CRect(0, 0, 4, 10), 0x000000, 0x0A0A0A, true);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(dc.GetPixel(3, y), RGB(y, y, y)) << y;
  // 0 to 1 over 3 rows: 0.333 and 0.667 stay 0.
  ZqTbCtrlProbe::Gradient(tab_, dc, CRect(0, 0, 4, 3), 0x000000, 0x010101, true);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(dc.GetPixel(0, y), 0u) << y;
  dc.SelectObject(old);

  EXPECT_EQ(ZqTbCtrlProbe::Round(tab_, 0.99), 0.0);
  EXPECT_EQ(ZqTbCtrlProbe::Round(tab_, 0.995), 1.0);
  EXPECT_EQ(ZqTbCtrlProbe::Round(tab_, 202.6), 202.0);
  EXPECT_EQ(ZqTbCtrlProbe::Round(tab_, 7.0), 7.0);
}

TEST_F(ZqTbPaintingTest, UnpreparedDrawnPaintShowsTheDeveloperMessageOncePerProcess) {
  CreateTabs({"A", "B"});
  tab_.SetTabPages(2);
  Paint();
  EXPECT_EQ(message_boxes_, 1);
  ZqTbCtrl second;
  ASSERT_TRUE(second.Create(WS_VISIBLE, CRect(0, 100, 100, 130), &parent_, 1201));
  second.InsertItem(0, "C");
  second.Invalidate();
  second.UpdateWindow();
  Paint();
  EXPECT_EQ(message_boxes_, 1);
  // It painted on all the same.
  EXPECT_EQ(At(0, 50), 0xE5D4C7u);
}

TEST_F(ZqTbPaintingTest, ImageModeTilesTheBackgroundAndDrawsTheCurrentTabBitmap) {
  CreateTabs({});
  AddPages(2);
  tab_.Init(1);
  // Pictures written for the test: a 7 x 5 background, two 40 x 12 tab strips.
  auto write = [](const std::string& path, int w, int h, COLORREF colour, COLORREF corner) {
    platform::gdi::Canvas canvas(w, h);
    canvas.Fill(platform::gdi::PixelFromColour(colour));
    canvas.SetColour(0, 0, corner);
    EXPECT_TRUE(platform::gdi::SaveCanvasPng(canvas, path));
  };
  const std::string dir = ::testing::TempDir();
  write(dir + "zq_bk.png", 7, 5, RGB(10, 20, 30), RGB(1, 2, 3));
  write(dir + "zq_tab0.png", 40, 12, RGB(200, 0, 0), RGB(0, 200, 0));
  write(dir + "zq_tab1.png", 40, 12, RGB(0, 0, 200), RGB(0, 200, 0));
  platform::gdi::SetResourceFolder(dir);
  std::filesystem::copy_file(dir + "zq_bk.png", dir + "31000.png",
                             std::filesystem::copy_options::overwrite_existing);
  tab_.SetBkImage(31000);
  tab_.SetTabImage(0, CString((dir + "zq_tab0.png").c_str()));
  tab_.SetTabImage(1, CString((dir + "zq_tab1.png").c_str()));
  tab_.SetTabRect(0, CRect(0, 10, 40, 22));
  tab_.SetTabRect(1, CRect(40, 10, 80, 22));
  Paint();
  SavePng("image_mode");
  EXPECT_EQ(At(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(At(7, 5), RGB(1, 2, 3));     // tiled at the bitmap's own size
  EXPECT_EQ(At(70, 50), RGB(1, 2, 3));
  EXPECT_EQ(At(71, 50), RGB(10, 20, 30));
  EXPECT_EQ(At(0, 10), RGB(0, 200, 0));  // the current tab's strip at (0, 10)
  EXPECT_EQ(At(39, 21), RGB(200, 0, 0));
  EXPECT_EQ(At(40, 21), RGB(10, 20, 30));

  platform::ui::InjectClick(tab_.m_hWnd, 50, 15);
  Paint();
  EXPECT_EQ(tab_.GetCurrentPage(), 1);
  EXPECT_EQ(At(39, 21), RGB(0, 0, 200));
}

}  // namespace
}  // namespace zq_tab_testing
