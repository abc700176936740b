// Fonts, text extents, DrawText alignment and Chinese text.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/tests/gdi_fixture.h"
#include "platform/text/gbk.h"

namespace platform::gdi {
namespace {

using testing::MemoryDc;

// Selects a font into a device context for the life of the object.
class WithFont {
 public:
  WithFont(HDC dc, int height, const char* face_utf8, int weight = FW_NORMAL, int escapement = 0)
      : dc_(dc),
        font_(CreateFont(height, 0, escapement, escapement, weight, 0, 0, 0, GB2312_CHARSET, 0, 0,
                         0, 0, platform::text::Utf8ToGbk(face_utf8).c_str())),
        old_(SelectObject(dc, font_)) {}
  ~WithFont() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

TEST(FontTest, TheChineseFaceIsInstalled) { EXPECT_FALSE(CjkFontPath().empty()); }

TEST(FontTest, SongTiCellsAreOneCharacterHigh) {
  MemoryDc m(100, 40);
  WithFont f(m.dc(), 12, "宋体");
  SIZE size{};
  const std::string chinese = platform::text::Utf8ToGbk("中文测试");
  ASSERT_TRUE(GetTextExtentPoint32(m.dc(), chinese.c_str(), static_cast<int>(chinese.size()), &size));
  EXPECT_EQ(size.cx, 48);  // full-width characters, 12 pixels each
  EXPECT_EQ(size.cy, 12);
  ASSERT_TRUE(GetTextExtentPoint32(m.dc(), "ab", 2, &size));
  EXPECT_EQ(size.cx, 12);  // half-width Latin
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(m.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, 12);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 12);
}

TEST(FontTest, HeightRuleAndBoldForLatinFaces) {
  MemoryDc m(10, 10);
  SIZE normal{};
  SIZE bold{};
  {
    WithFont f(m.dc(), 14, "Tahoma");
    GetTextExtentPoint32(m.dc(), "Hello", 5, &normal);
    EXPECT_EQ(normal.cy, 14);  // a positive height is the cell height
  }
  {
    WithFont f(m.dc(), 14, "Tahoma", FW_BOLD);
    GetTextExtentPoint32(m.dc(), "Hello", 5, &bold);
  }
  EXPECT_GT(normal.cx, 0);
  EXPECT_GT(bold.cx, normal.cx);
  {
    WithFont f(m.dc(), -14, "Tahoma");
    SIZE s{};
    GetTextExtentPoint32(m.dc(), "Hello", 5, &s);
    EXPECT_GT(s.cy, 14);  // a negative height is the character height
  }
}

TEST(TextTest, ChineseTextLeavesInkInTheTextColour) {
  MemoryDc m(80, 20);
  WithFont f(m.dc(), 12, "宋体");
  SetBkMode(m.dc(), TRANSPARENT);
  SetTextColor(m.dc(), RGB(0, 0, 0));
  const std::string text = platform::text::Utf8ToGbk("选择分组");
  ASSERT_TRUE(TextOut(m.dc(), 2, 3, text.c_str(), static_cast<int>(text.size())));
  const RECT ink = m.Ink();
  EXPECT_GE(ink.left, 2);
  EXPECT_LE(ink.right, 2 + 48 + 1);
  EXPECT_GE(ink.top, 3);
  EXPECT_LE(ink.bottom, 3 + 12 + 1);
  EXPECT_GT(ink.right - ink.left, 40);
  int dark = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 80; ++x) dark += GetRValue(m.At(x, y)) < 100;
  }
  EXPECT_GT(dark, 20);
}

TEST(TextTest, OpaqueModeFillsTheTextBox) {
  MemoryDc m(60, 20);
  WithFont f(m.dc(), 12, "宋体");
  SetBkColor(m.dc(), RGB(0, 255, 0));
  ASSERT_TRUE(TextOut(m.dc(), 5, 4, "ab", 2));  // OPAQUE is the default
  EXPECT_EQ(m.Ink().left, 5);
  EXPECT_EQ(m.Ink().top, 4);
  EXPECT_EQ(m.Ink().right, 5 + 12);
  EXPECT_EQ(m.Ink().bottom, 4 + 12);
  MemoryDc t(60, 20);
  SetBkMode(t.dc(), TRANSPARENT);
  SetBkColor(t.dc(), RGB(0, 255, 0));
  TextOut(t.dc(), 5, 4, "  ", 2);
  EXPECT_EQ(t.Ink().right, 0);
}

struct AlignCase {
  const char* name;
  UINT format;
};

TEST(DrawTextTest, AlignsTheInkWithinTheRectangle) {
  const AlignCase cases[] = {
      {"left", DT_LEFT},
      {"centre", DT_CENTER},
      {"right", DT_RIGHT},
  };
  const RECT box{20, 10, 180, 50};
  const std::string text = platform::text::Utf8ToGbk("HHH中");
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDc m(200, 60);
    WithFont f(m.dc(), 12, "宋体");
    SetBkMode(m.dc(), TRANSPARENT);
    RECT rc = box;
    const int h = DrawText(m.dc(), text.c_str(), -1, &rc, c.format | DT_SINGLELINE | DT_VCENTER);
    EXPECT_EQ(h, (40 - 12) / 2 + 12);
    const RECT ink = m.Ink();
    ASSERT_GT(ink.right, ink.left);
    const int width = 3 * 6 + 12;
    if (c.format == DT_LEFT) {
      EXPECT_NEAR(ink.left, box.left, 2);
    } else if (c.format == DT_RIGHT) {
      EXPECT_NEAR(ink.right, box.right, 2);
    } else {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, (box.left + box.right) / 2.0, 2.0);
    }
    EXPECT_LE(ink.right - ink.left, width);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (box.top + box.bottom) / 2.0, 3.0);
  }
}

TEST(DrawTextTest, CalcRectMeasuresAndDrawsNothing) {
  MemoryDc m(200, 60);
  WithFont f(m.dc(), 12, "宋体");
  const std::string text = platform::text::Utf8ToGbk("分组 group");
  RECT rc{10, 10, 15, 15};
  const int h = DrawText(m.dc(), text.c_str(), -1, &rc, DT_CALCRECT | DT_SINGLELINE);
  SIZE size{};
  GetTextExtentPoint32(m.dc(), text.c_str(), static_cast<int>(text.size()), &size);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.top, 10);
  EXPECT_EQ(rc.right, 10 + size.cx);
  EXPECT_EQ(rc.bottom, 22);
  EXPECT_EQ(m.Ink().right, 0);

  // Two lines measure two line heights; a prefix mark takes no room.
  RECT two{0, 0, 100, 0};
  EXPECT_EQ(DrawText(m.dc(), "ab\ncdef", -1, &two, DT_CALCRECT), 24);
  EXPECT_EQ(two.right, 24);
  RECT prefixed{0, 0, 0, 0};
  DrawText(m.dc(), "&File", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
  RECT plain{0, 0, 0, 0};
  DrawText(m.dc(), "&File", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(prefixed.right, 24);
  EXPECT_EQ(plain.right, 30);
}

TEST(DrawTextTest, LongTextStaysInsideItsRectangle) {
  const std::string text = platform::text::Utf8ToGbk("编辑个性签名 with a long tail of words");
  for (UINT ellipsis : {0u, DT_END_ELLIPSIS}) {
    SCOPED_TRACE(ellipsis);
    MemoryDc m(200, 40);
    WithFont f(m.dc(), 12, "宋体");
    SetBkMode(m.dc(), TRANSPARENT);
    RECT rc{10, 5, 70, 30};
    DrawText(m.dc(), text.c_str(), -1, &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER | ellipsis);
    const RECT ink = m.Ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 70);
    EXPECT_GT(ink.right, 50);
  }
  // With DT_NOCLIP the text runs on.
  MemoryDc n(200, 40);
  WithFont f(n.dc(), 12, "宋体");
  RECT rc{10, 5, 70, 30};
  DrawText(n.dc(), text.c_str(), -1, &rc, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(n.Ink().right, 100);
}

TEST(DrawTextTest, EllipsisEndsWithThreeDots) {
  MemoryDc m(200, 40);
  WithFont f(m.dc(), 12, "宋体");
  SetBkMode(m.dc(), TRANSPARENT);
  RECT rc{0, 0, 42, 20};  // room for seven half-width characters
  DrawText(m.dc(), "abcdefghij", -1, &rc, DT_SINGLELINE | DT_END_ELLIPSIS);
  // "abcd..." : the last 18 pixels hold three dots, low in the cell.
  int dot_columns = 0;
  for (int x = 24; x < 42; ++x) {
    bool any = false;
    for (int y = 0; y < 12; ++y) any = any || m.At(x, y) != RGB(255, 255, 255);
    dot_columns += any;
  }
  EXPECT_GE(dot_columns, 3);
  EXPECT_LE(dot_columns, 9);
}

// What DrawText shows of a text that is cut or wrapped: drawn with the
// format into one canvas, it must equal the text expected drawn plainly
// into another. The texts include Chinese, prefix marks, texts that fit and
// texts far longer than any line (a peer's name or signature).
TEST(DrawTextTest, CutAndWrappedTextsShowWhatFits) {
  const std::string a160k(160000, 'a');
  std::string marked80k;
  for (int i = 0; i < 80000; ++i) marked80k += "&a";
  std::string chinese80k;
  for (int i = 0; i < 80000; ++i) chinese80k += "名";
  const UINT one_line = DT_SINGLELINE | DT_END_ELLIPSIS;
  struct Case {
    std::string text;  // UTF-8
    int width;
    UINT format;
    std::string shown;  // UTF-8, drawn plainly into the same rectangle
  };
  const Case cases[] = {
      {"abcdefghij", 42, one_line, "abcd..."},  // 4 x 6 + 18 for the dots
      {"abcdefghij", 47, one_line, "abcd..."},
      {"abcdefghij", 60, one_line, "abcdefghij"},  // fits exactly
      {"中文测试名字", 50, one_line, "中文..."},
      {"张a三b李", 40, one_line, "张a..."},
      {"中文", 24, one_line, "中文"},
      {"abcdef", 10, one_line, "..."},  // not even the dots fit
      {"&abcdefghij", 42, one_line, "&abcd..."},
      {a160k, 100, one_line, "aaaaaaaaaaaaa..."},
      {chinese80k, 100, one_line, "名名名名名名..."},
      {marked80k, 100, one_line, "&a&a&a&a&a&a&a&a&a&a&a&a&a..."},
      {"ab cd\nefghijkl", 42, DT_END_ELLIPSIS, "ab cd\nefgh..."},
      {"aaa bbb ccc", 40, DT_WORDBREAK, "aaa\nbbb\nccc"},
      {"aaa bb cc", 40, DT_WORDBREAK, "aaa bb\ncc"},
      {"中文 测试名字很长", 60, DT_WORDBREAK, "中文\n测试名字很\n长"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.shown : c.text);
    const std::string text = platform::text::Utf8ToGbk(c.text);
    const std::string shown = platform::text::Utf8ToGbk(c.shown);
    MemoryDc cut(120, 60);
    MemoryDc plain(120, 60);
    for (MemoryDc* m : {&cut, &plain}) SetBkMode(m->dc(), TRANSPARENT);
    WithFont f1(cut.dc(), 12, "宋体");
    WithFont f2(plain.dc(), 12, "宋体");
    RECT rc{0, 0, c.width, 60};
    DrawText(cut.dc(), text.c_str(), static_cast<int>(text.size()), &rc, c.format);
    RECT same{0, 0, c.width, 60};
    DrawText(plain.dc(), shown.c_str(), -1, &same, 0);
    int differing = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 120; ++x) differing += cut.At(x, y) != plain.At(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(cut.Ink().right, 0);
  }
}

TEST(DrawTextTest, VerticalFontRunsDownwardsLeftOfItsPoint) {
  MemoryDc m(60, 80);
  WithFont f(m.dc(), 12, "@宋体", FW_NORMAL, 2700);
  SetBkMode(m.dc(), TRANSPARENT);
  const std::string text = platform::text::Utf8ToGbk("联系人");
  CDC dc;
  dc.Attach(m.dc());
  const CSize size = dc.GetTextExtent(CString(text));
  EXPECT_EQ(size.cx, 36);  // extents stay along the text
  EXPECT_EQ(size.cy, 12);
  dc.DrawState(CPoint(30, 10), size, text.c_str(), DSS_NORMAL, TRUE, 0, static_cast<HBRUSH>(nullptr));
  dc.Detach();
  const RECT ink = m.Ink();
  EXPECT_GE(ink.left, 30 - 13);
  EXPECT_LE(ink.right, 30);
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 10 + 37);
  EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
}

}  // namespace
}  // namespace platform::gdi
