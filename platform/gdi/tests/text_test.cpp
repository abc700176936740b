// Fonts, text extents, DrawText alignment and Chinese text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/tests/allocation_watch.h"
#include "platform/gdi/tests/gdi_fixture.h"
#include "platform/text/gbk.h"

namespace platform::gdi {
namespace {

using testing::AllocationWatch;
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

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A text far longer than its rectangle shows (a peer's own name, module
// name, member name, signature or chat text) is laid out only as far as it
// shows, and drawing it takes the memory the part that shows takes. A line
// placed by its width (centred, right-aligned) is read whole to measure it,
// but kept only as far as it shows.
TEST(DrawTextTest, LongTextsAreLaidOutOnlyAsFarAsTheyShow) {
  const std::string name(1280000, 'a');
  const std::string chinese = Repeated(platform::text::Utf8ToGbk("名"), 640000);
  const std::string words = Repeated("word ", 200000);
  const std::string marked = Repeated("&ab\r\n", 200000);
  struct Case {
    const char* what;
    const std::string& text;
    UINT format;
    bool read_whole;
  };
  const Case cases[] = {
      {"a name on its line", name, DT_SINGLELINE | DT_VCENTER, false},
      {"a Chinese name", chinese, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, false},
      {"a name cut with dots", chinese, DT_SINGLELINE | DT_END_ELLIPSIS, false},
      {"a centred module name", name, DT_CENTER | DT_VCENTER | DT_SINGLELINE, true},
      {"a right-aligned name", chinese, DT_RIGHT | DT_SINGLELINE, true},
      {"a wrapped signature", words, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, false},
      {"wrapped Chinese", chinese, DT_WORDBREAK, false},
      {"lines with prefix marks", marked, DT_LEFT | DT_END_ELLIPSIS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDc m(200, 60);
    WithFont f(m.dc(), 12, "宋体");
    SetBkMode(m.dc(), TRANSPARENT);
    RECT rc{10, 10, 170, 50};
    const unsigned long long before = LaidOutCharacters();
    AllocationWatch watch;
    DrawText(m.dc(), c.text.c_str(), static_cast<int>(c.text.size()), &rc, c.format);
    const unsigned long long laid_out = LaidOutCharacters() - before;
    EXPECT_LT(watch.PeakAlive(), 256u * 1024);
    if (!c.read_whole) {
      EXPECT_LT(laid_out, 4096u);
    }
    EXPECT_GT(m.Ink().right, 0);
  }
  // The other ways of drawing a line.
  MemoryDc m(200, 60);
  WithFont f(m.dc(), 12, "宋体");
  const unsigned long long before = LaidOutCharacters();
  AllocationWatch watch;
  TextOut(m.dc(), 10, 10, name.c_str(), static_cast<int>(name.size()));
  const RECT clip{10, 30, 100, 50};
  ExtTextOut(m.dc(), 10, 30, ETO_CLIPPED | ETO_OPAQUE, &clip, chinese.c_str(), static_cast<UINT>(chinese.size()),
             nullptr);
  DrawState(m.dc(), nullptr, nullptr, reinterpret_cast<LPARAM>(marked.c_str()), marked.size(), 0, 45, 0, 0,
            DST_PREFIXTEXT);
  EXPECT_LT(LaidOutCharacters() - before, 3 * 4096u);
  EXPECT_LT(watch.PeakAlive(), 256u * 1024);
}

// What shows of a long text is what shows of a short one that fills the
// rectangle as well: its start on a line aligned left, its middle when
// centred, its first lines when wrapped.
TEST(DrawTextTest, ALongTextShowsWhatAShortOneFillingTheRectangleShows) {
  struct Case {
    const char* what;
    std::string text;
    std::string shorter;
    UINT format;
  };
  const Case cases[] = {
      {"left", std::string(1280000, 'a'), std::string(40, 'a'), DT_SINGLELINE | DT_VCENTER},
      {"centred", std::string(1280000, 'a'), std::string(40, 'a'), DT_CENTER | DT_VCENTER | DT_SINGLELINE},
      {"right", Repeated(platform::text::Utf8ToGbk("名字"), 300000), Repeated(platform::text::Utf8ToGbk("名字"), 10),
       DT_RIGHT | DT_SINGLELINE},
      {"wrapped", Repeated("word ", 200000), Repeated("word ", 100), DT_WORDBREAK},
      {"cut lines", Repeated("ab&cd\n", 100000), Repeated("ab&cd\n", 10), DT_END_ELLIPSIS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDc long_text(200, 60);
    MemoryDc short_text(200, 60);
    WithFont f1(long_text.dc(), 12, "宋体");
    WithFont f2(short_text.dc(), 12, "宋体");
    RECT rc{10, 10, 170, 50};
    DrawText(long_text.dc(), c.text.c_str(), static_cast<int>(c.text.size()), &rc, c.format);
    DrawText(short_text.dc(), c.shorter.c_str(), static_cast<int>(c.shorter.size()), &rc, c.format);
    int differing = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 200; ++x) differing += long_text.At(x, y) != short_text.At(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(long_text.Ink().right, 0);
  }
}

// A line drawn in part, only what shows of it laid out, equals the whole
// line laid out and drawn, whatever its turn and however it is clipped.
TEST(DrawTextTest, ALineDrawnInPartEqualsTheWholeLineDrawn) {
  const std::string text = Repeated(platform::text::Utf8ToGbk("中a文 bW字,"), 80);
  struct Case {
    const char* face;
    int escapement;
    POINT at;
    RECT clip;
  };
  const Case cases[] = {
      {"宋体", 0, {-300, 20}, {0, 0, 120, 120}},    {"Tahoma", 0, {5, 50}, {40, 40, 90, 70}},
      {"宋体", 900, {60, 400}, {0, 0, 120, 120}},   {"@宋体", 2700, {60, -250}, {0, 10, 120, 100}},
      {"Tahoma", 1800, {500, 60}, {20, 0, 100, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face + std::to_string(c.escapement));
    MemoryDc part(120, 120);
    MemoryDc whole(120, 120);
    WithFont f1(part.dc(), 14, c.face, FW_NORMAL, c.escapement);
    WithFont f2(whole.dc(), 14, c.face, FW_NORMAL, c.escapement);
    SetBkMode(part.dc(), TRANSPARENT);
    ExtTextOut(part.dc(), c.at.x, c.at.y, ETO_CLIPPED, &c.clip, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    const Font& font = whole.dc()->font()->font();
    Target t(DcCanvas(whole.dc()), Box{c.clip.left, c.clip.top, c.clip.right, c.clip.bottom});
    font.Draw(t, c.at.x, c.at.y, font.Layout(text), PixelFromColour(GetTextColor(whole.dc())), {});
    int differing = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 120; ++x) differing += part.At(x, y) != whole.At(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(part.Ink().right, 0);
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

namespace platform::gdi {
namespace {

// The standard library's hash of a text (64-bit MurmurHash2 steps over
// 8-byte blocks): each block is mixed (Mix) and folded into the hash by
// xor and a multiplication. A pair of blocks whose mixes both differ from
// another pair's in the top bit only gives the same hash: the top bit of
// the first carries through the multiplication unchanged and the second
// takes it back out.
constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;

uint64_t Mix(uint64_t k) {
  const uint64_t v = k * kMul;
  return (v ^ (v >> 47)) * kMul;
}

uint64_t Unmix(uint64_t d) {
  uint64_t inverse = kMul;  // Newton's steps for the inverse of an odd number
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const uint64_t v = d * inverse;
  return (v ^ (v >> 47)) * inverse;
}

std::string Block(uint64_t k) {
  std::string b(8, '\0');
  std::memcpy(b.data(), &k, 8);
  return b;
}

uint64_t Load(const char* eight) {
  uint64_t k = 0;
  std::memcpy(&k, eight, 8);
  return k;
}

}  // namespace

// Two long texts of one length whose hashes are alike (made so, as a peer
// could) are each laid out as themselves: the second is not measured or
// drawn with the lines of the first.
TEST(DrawTextTest, TwoLongTextsWithOneLengthAndHashHaveEachItsOwnLines) {
  constexpr uint64_t kTop = uint64_t{1} << 63;
  const std::string first8(8, '\n');
  const std::string second8 = "ordinary";
  const std::string rest = Repeated("text ", 8000);  // long enough for its lines to be kept
  const std::string broken = first8 + second8 + rest;
  const std::string other =
      Block(Unmix(Mix(Load(first8.data())) ^ kTop)) + Block(Unmix(Mix(Load(second8.data())) ^ kTop)) + rest;
  ASSERT_EQ(broken.size(), other.size());
  ASSERT_NE(broken, other);
  // Made for this standard library's hash; different texts either way.
  EXPECT_EQ(std::hash<std::string_view>{}(broken), std::hash<std::string_view>{}(other));
  const int newlines = static_cast<int>(std::count(other.begin(), other.begin() + 16, '\n'));

  MemoryDc m(200, 60);
  WithFont font(m.dc(), 12, "宋体");
  auto height = [&](const std::string& text) {
    RECT rc{0, 0, 2000, 0};
    DrawText(m.dc(), text.c_str(), static_cast<int>(text.size()), &rc, DT_CALCRECT | DT_NOPREFIX);
    return rc.bottom - rc.top;
  };
  const int line = height("x");
  const int brokenHeight = height(broken);
  EXPECT_EQ(brokenHeight, 9 * line);
  EXPECT_EQ(height(other), (1 + newlines) * line);
  EXPECT_EQ(height(broken), brokenHeight);
}

}  // namespace platform::gdi
