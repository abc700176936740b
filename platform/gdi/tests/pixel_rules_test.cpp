// The pixel rules of lines, rectangles, rounded rectangles, 3-D frames and
// single pixels.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/tests/gdi_fixture.h"

namespace platform::gdi {
namespace {

using testing::MemoryDc;
// Each test draws on a fresh MemoryDc, which starts out white, so white stands for untouched and
// the other colours show what was painted. A pen or brush in white would leave no trace that these
// checks could see.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Every pixel of a 20 x 20 surface that is not white.
std::set<std::pair<int, int>> Painted(const MemoryDc& m) {
  // The bounds are fixed, so the surface must be 20 x 20. On a smaller one GetPixel answers
  // CLR_INVALID beyond the edge, which is not white and would count as painted; on a larger one
  // the pixels from 20 on would be missed.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      if (m.At(x, y) != kWhite) out.insert({x, y});
    }
  }
  return out;
}

TEST(ColourTest, RgbPacksRedInTheLowByte) {
  // Red sits in bits 0 to 7, green in 8 to 15 and blue in 16 to 23, so a literal such as 0xE79F34
  // reads blue, green, red from the left.
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(GetRValue(0xE79F34), 0x34);
  EXPECT_EQ(GetGValue(0xE79F34), 0x9F);
  EXPECT_EQ(GetBValue(0xE79F34), 0xE7);
}

// A line from (x0, y0) to (x1, y1) and the complete set of pixels it may paint, so a stray pixel
// fails the case just as a missing one does.
struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  std::set<std::pair<int, int>> pixels;
};

TEST(LineTest, LeavesOutItsEndPoint) {
  // Both directions of a line are listed because the pixel left out depends on where the line
  // ends, not on which coordinate is larger: from x 2 to 6 column 6 stays white, from 6 to 2
  // column 2 does.
  const LineCase cases[] = {
      {"rightwards", 2, 5, 6, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {"leftwards", 6, 5, 2, 5, {{6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {"downwards", 3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}},
      {"upwards", 3, 4, 3, 1, {{3, 4}, {3, 3}, {3, 2}}},
      {"diagonal", 1, 1, 5, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"anti-diagonal", 5, 1, 1, 5, {{5, 1}, {4, 2}, {3, 3}, {2, 4}}},
      {"single step", 7, 7, 8, 7, {{7, 7}}},
      {"no length", 7, 7, 7, 7, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDc m(20, 20);
    MoveToEx(m.dc(), c.x0, c.y0, nullptr);
    LineTo(m.dc(), c.x1, c.y1);
    EXPECT_EQ(Painted(m), c.pixels);
    // The current position moves to the end point although that pixel was not painted, even for a
    // line of no length. A following LineTo therefore starts on the pixel left out, and joined
    // lines have no gap.
    POINT at{};
    GetCurrentPositionEx(m.dc(), &at);
    EXPECT_EQ(at.x, c.x1);
    EXPECT_EQ(at.y, c.y1);
  }
}

TEST(LineTest, UsesTheSelectedPenAndNoneWithTheNullPen) {
  MemoryDc m(20, 20);
  CDC dc;
  // The MemoryDc still owns the handle and deletes it in its destructor, so dc only borrows it and
  // lets go with Detach before the test ends.
  dc.Attach(m.dc());
  CPen red(PS_SOLID, 1, kRed);
  CPen* old = dc.SelectObject(&red);
  dc.MoveTo(0, 0);
  dc.LineTo(3, 0);
  EXPECT_EQ(m.At(0, 0), kRed);
  dc.SelectStockObject(NULL_PEN);
  dc.MoveTo(0, 1);
  dc.LineTo(3, 1);
  EXPECT_EQ(m.At(0, 1), kWhite);
  // The pen kept from the first selection goes back, not the one NULL_PEN replaced, so red is no
  // longer selected when its destructor runs.
  dc.SelectObject(old);
  dc.Detach();
}

TEST(RectangleTest, OutlineOnTheOuterPixelsAndBrushInside) {
  MemoryDc m(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kBlue);
  HGDIOBJ old_pen = SelectObject(m.dc(), pen);
  HGDIOBJ old_brush = SelectObject(m.dc(), brush);
  Rectangle(m.dc(), 2, 3, 8, 9);
  // Right and bottom are exclusive: corners (2, 3) and (8, 9) put the outline on columns 2 and 7
  // and rows 3 and 8, with column 8 and row 9 untouched.
  for (int x = 2; x < 8; ++x) {
    EXPECT_EQ(m.At(x, 3), kRed) << x;
    EXPECT_EQ(m.At(x, 8), kRed) << x;
    EXPECT_EQ(m.At(x, 9), kWhite) << x;
  }
  for (int y = 3; y < 9; ++y) {
    EXPECT_EQ(m.At(2, y), kRed) << y;
    EXPECT_EQ(m.At(7, y), kRed) << y;
    EXPECT_EQ(m.At(8, y), kWhite) << y;
  }
  // Inside the one-pixel outline the brush covers x 3 to 6 and y 4 to 7.
  for (int y = 4; y < 8; ++y) {
    for (int x = 3; x < 7; ++x) EXPECT_EQ(m.At(x, y), kBlue) << x << "," << y;
  }
  // Corners given the other way round draw the same rectangle.
  MemoryDc n(20, 20);
  SelectObject(n.dc(), pen);
  SelectObject(n.dc(), brush);
  Rectangle(n.dc(), 8, 9, 2, 3);
  EXPECT_EQ(Painted(n), Painted(m));
  // The pen and brush are selected into both surfaces, and DeleteObject is expected to succeed
  // only after both have let go of them. What n held before was not kept, so stock objects take
  // their place there.
  SelectObject(n.dc(), GetStockObject(BLACK_PEN));
  SelectObject(n.dc(), GetStockObject(WHITE_BRUSH));
  SelectObject(m.dc(), old_pen);
  SelectObject(m.dc(), old_brush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(RectangleTest, NullPenFillsOnePixelLessAndHollowBrushFillsNothing) {
  MemoryDc m(20, 20);
  SelectObject(m.dc(), GetStockObject(NULL_PEN));
  SelectObject(m.dc(), GetStockObject(BLACK_BRUSH));
  Rectangle(m.dc(), 2, 3, 8, 9);
  // With a visible pen the box would cover x 2 to 7 and y 3 to 8. Without one the last column and
  // row drop out, leaving 5 x 5 pixels.
  std::set<std::pair<int, int>> expected;
  for (int y = 3; y < 8; ++y) {
    for (int x = 2; x < 7; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(Painted(m), expected);

  MemoryDc h(20, 20);
  SelectObject(h.dc(), GetStockObject(NULL_BRUSH));
  Rectangle(h.dc(), 2, 3, 8, 9);
  // The hollow brush leaves the inside white while the default black pen still draws the outline.
  EXPECT_EQ(h.At(4, 5), kWhite);
  EXPECT_EQ(h.At(2, 3), RGB(0, 0, 0));
}

TEST(FillTest, FillsExactlyItsRectangle) {
  MemoryDc m(20, 20);
  CDC dc;
  dc.Attach(m.dc());
  dc.FillSolidRect(3, 4, 5, 2, kRed);  // (3, 4) - (8, 6)
  std::set<std::pair<int, int>> expected;
  for (int y = 4; y < 6; ++y) {
    for (int x = 3; x < 8; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(Painted(m), expected);
  EXPECT_EQ(dc.GetBkColor(), kRed);  // FillSolidRect leaves its colour as background

  CBrush blue(kBlue);
  const CRect r(10, 10, 12, 13);
  dc.FillRect(&r, &blue);
  EXPECT_EQ(m.At(10, 10), kBlue);
  EXPECT_EQ(m.At(11, 12), kBlue);
  EXPECT_EQ(m.At(12, 12), kWhite);
  EXPECT_EQ(m.At(11, 13), kWhite);
  // Left 15 lies beyond right 14. Unlike Rectangle, FillRect does not swap the sides: swapped, it
  // would paint exactly the pixel (14, 15) checked below.
  const CRect inverted(15, 15, 14, 16);
  dc.FillRect(&inverted, &blue);
  EXPECT_EQ(m.At(14, 15), kWhite);
  dc.Detach();
}

TEST(RoundRectTest, CornersOfAFiveByFiveEllipse) {
  MemoryDc m(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kBlue);
  SelectObject(m.dc(), pen);
  SelectObject(m.dc(), brush);
  RoundRect(m.dc(), 2, 2, 12, 10, 5, 5);  // outer pixels x 2..11, y 2..9
  struct Expect {
    int x, y;
    COLORREF colour;
  };
  // The corners mirror each other: x becomes 13 - x and y becomes 11 - y, so the outline pixel (3,
  // 3) has its counterpart at (10, 8).
  const Expect expected[] = {
      // Each corner: the corner pixel and its two neighbours on the edges are
      // left out, the diagonal pixel is outline, the one inside it is brush.
      {2, 2, kWhite}, {3, 2, kWhite}, {2, 3, kWhite}, {3, 3, kRed}, {4, 2, kRed}, {2, 4, kRed},
      {4, 4, kBlue},
      {11, 2, kWhite}, {10, 2, kWhite}, {11, 3, kWhite}, {10, 3, kRed}, {9, 2, kRed},
      {11, 4, kRed},
      {2, 9, kWhite}, {3, 9, kWhite}, {2, 8, kWhite}, {3, 8, kRed}, {4, 9, kRed}, {2, 7, kRed},
      {11, 9, kWhite}, {10, 9, kWhite}, {11, 8, kWhite}, {10, 8, kRed}, {9, 9, kRed},
      {11, 7, kRed},
      // Straight edges and the inside.
      {7, 2, kRed}, {7, 9, kRed}, {2, 6, kRed}, {11, 6, kRed}, {7, 6, kBlue},
      // Nothing at the exclusive right and bottom.
      {12, 6, kWhite}, {7, 10, kWhite},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(m.At(e.x, e.y), e.colour) << "(" << e.x << ", " << e.y << ")";
  }
  // The selections replaced above were not kept, so stock objects push the pen and brush out
  // before they are deleted.
  SelectObject(m.dc(), GetStockObject(BLACK_PEN));
  SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
}

// A 3-pixel pen draws an outline 3 pixels deep inside the box on every side;
// with the null pen the brush fills one pixel less to the right and below.
TEST(RoundRectTest, WidePenOutlineAndNullPenFill) {
  struct Expect {
    int x, y;
    COLORREF colour;
  };
  struct Case {
    bool null_pen;
    std::vector<Expect> expected;
  };
  // The box covers x 2 to 21 and y 2 to 17. The wide pen takes columns 2 to 4 and 19 to 21, so 5
  // and 18 are the first brush columns; with the null pen the brush ends at column 20 and row 16.
  const Case cases[] = {
      {false,
       {{2, 10, kRed}, {4, 10, kRed}, {5, 10, kBlue}, {21, 10, kRed}, {19, 10, kRed}, {18, 10, kBlue},
        {12, 2, kRed}, {12, 4, kRed}, {12, 5, kBlue}, {12, 17, kRed}, {12, 15, kRed}, {12, 14, kBlue},
        {2, 2, kWhite}, {22, 10, kWhite}, {12, 18, kWhite}}},
      {true, {{2, 10, kBlue}, {20, 10, kBlue}, {21, 10, kWhite}, {12, 16, kBlue}, {12, 17, kWhite}, {2, 2, kWhite}}},
  };
  for (const Case& c : cases) {
    // This surface is larger than the 20 x 20 that Painted scans, so single points are checked
    // instead.
    MemoryDc m(26, 22);
    HPEN pen = c.null_pen ? static_cast<HPEN>(GetStockObject(NULL_PEN)) : CreatePen(PS_SOLID, 3, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    HGDIOBJ old_pen = SelectObject(m.dc(), pen);
    HGDIOBJ old_brush = SelectObject(m.dc(), brush);
    RoundRect(m.dc(), 2, 2, 22, 18, 7, 7);
    for (const Expect& e : c.expected) {
      EXPECT_EQ(m.At(e.x, e.y), e.colour) << (c.null_pen ? "null pen " : "wide pen ") << "(" << e.x << ", " << e.y << ")";
    }
    SelectObject(m.dc(), old_pen);
    SelectObject(m.dc(), old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
}

TEST(Draw3dRectTest, ColoursPerSide) {
  MemoryDc m(20, 20);
  CDC dc;
  dc.Attach(m.dc());
  const COLORREF tl = RGB(1, 2, 3);
  const COLORREF br = RGB(4, 5, 6);
  // The arguments are a corner, a width and a height: 2 + 6 and 3 + 5 give the exclusive right 8
  // and bottom 8.
  dc.Draw3dRect(2, 3, 6, 5, tl, br);  // box x 2..7, y 3..7
  for (int x = 2; x <= 6; ++x) EXPECT_EQ(m.At(x, 3), tl) << "top " << x;
  EXPECT_EQ(m.At(7, 3), br);  // the top-right corner belongs to the right side
  for (int y = 3; y <= 6; ++y) EXPECT_EQ(m.At(2, y), tl) << "left " << y;
  EXPECT_EQ(m.At(2, 7), br);  // the bottom-left corner belongs to the bottom
  for (int y = 3; y <= 7; ++y) EXPECT_EQ(m.At(7, y), br) << "right " << y;
  for (int x = 2; x <= 7; ++x) EXPECT_EQ(m.At(x, 7), br) << "bottom " << x;
  EXPECT_EQ(m.At(4, 5), kWhite);
  EXPECT_EQ(m.At(8, 5), kWhite);
  EXPECT_EQ(m.At(4, 8), kWhite);
  // The border of a 6 x 5 box has 2 x 6 + 2 x 5 - 4 = 18 pixels, 8 in the first colour and 10 in
  // the second. The count rules out stray pixels the loops do not visit.
  EXPECT_EQ(Painted(m).size(), 18u);
  dc.Detach();
}

TEST(PixelTest, SetAndGetInsideAndOutside) {
  MemoryDc m(10, 10);
  // The three bytes differ, so a mix-up of red and blue on the way in or out would show.
  EXPECT_EQ(SetPixel(m.dc(), 9, 9, 0xE79F34), 0xE79F34u);
  EXPECT_EQ(GetPixel(m.dc(), 9, 9), 0xE79F34u);
  // Valid coordinates run from 0 to 9. CLR_INVALID has its top byte set, so it cannot be mistaken
  // for a colour made by RGB.
  EXPECT_EQ(SetPixel(m.dc(), 10, 0, kRed), CLR_INVALID);
  EXPECT_EQ(SetPixel(m.dc(), -1, 0, kRed), CLR_INVALID);
  EXPECT_EQ(GetPixel(m.dc(), 0, 10), CLR_INVALID);
  // Drawing past the surface is clipped, not a fault.
  MoveToEx(m.dc(), -5, 5, nullptr);
  LineTo(m.dc(), 50, 5);
  // Both ends of the row are checked, since the line enters and leaves the surface there.
  EXPECT_EQ(GetPixel(m.dc(), 0, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(m.dc(), 9, 5), RGB(0, 0, 0));
}

}  // namespace
}  // namespace platform::gdi
