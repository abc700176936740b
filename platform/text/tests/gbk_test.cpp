#include "platform/text/gbk.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/cstring.h"

namespace {

using platform::text::GbkText;
using platform::text::GbkToUtf8;
using platform::text::GbkToWide;
using platform::text::Utf8ToGbk;
using platform::text::WideToGbk;

TEST(GbkTest, RoundTripsKeepEveryByte) {
  const std::string kTexts[] = {
      "\xA6\xCC\xA1\xEA",            // field separators
      "\xA6\xCC\x3F",
      "\xA6\xCC\xA1\xE8",
      "123\xA6\xCC\xA1\xEA" "abc\xA6\xCC\xA1\xEA",
      "\xCC\xE1\xCA\xBE",            // a caption
      "\x96\x7C\xD5\x5C\x96\x61",    // second bytes '|', '\', 'a'
      "\x80",                        // euro sign of code page 936
      std::string("a\0b", 3),        // NUL travels as a byte
      "",
  };
  for (const std::string& gbk : kTexts) {
    const std::string utf8 = GbkToUtf8(gbk);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk) << utf8;
  }
  EXPECT_EQ(GbkToUtf8("\xA6\xCC\xA1\xEA"), "μ￡");
  EXPECT_EQ(GbkToUtf8("\xA6\xCC\x3F"), "μ?");
  EXPECT_EQ(GbkToUtf8("\xA6\xCC\xA1\xE8"), "μ¤");
  EXPECT_EQ(Utf8ToGbk("中文ok"), "\xD6\xD0\xCE\xC4ok");
}

TEST(GbkTest, InvalidInputBecomesQuestionMarks) {
  struct Case { std::string in; std::string want; };
  const Case kGbkIn[] = {
      {"\x81", "?"},             // lead byte at the end
      {"a\x81 b", "a? b"},       // lead byte without a valid second byte
      {"\xFF" "x", "?x"},        // byte GBK never uses
  };
  for (const Case& c : kGbkIn) EXPECT_EQ(GbkToUtf8(c.in), c.want) << c.in;

  const Case kUtf8In[] = {
      {"\xE4\xB8", "??"},               // cut-off sequence
      {"\xC0\xAF" "x", "??x"},          // overlong form
      {"a\xF0\x9F\x98\x80" "b", "a?b"}, // no GBK form: one '?' per character
  };
  for (const Case& c : kUtf8In) EXPECT_EQ(Utf8ToGbk(c.in), c.want) << c.in;
}

TEST(GbkTest, WideNamesConvertPerCharacter) {
  EXPECT_EQ(WideToGbk(u"a\U0001F600\u4E2D.txt"), "a?\xD6\xD0.txt");
  EXPECT_EQ(WideToGbk(std::u16string(u"\xD800x")), "?x");  // lone surrogate
  EXPECT_EQ(GbkToWide("\xD6\xD0\xCE\xC4" "1"), u"中文1");
}

TEST(GbkTest, CaptionIsConvertedOnceAndInterned) {
  std::vector<const char*> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(GBK("提示"));
  EXPECT_STREQ(seen[0], "\xCC\xE1\xCA\xBE");
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(GbkText("提示"), seen[0]);  // same text, same bytes

  const CString caption = GBK("提示");
  EXPECT_EQ(caption.GetLength(), 4);
  EXPECT_STREQ(GbkText(nullptr), "");

  // Many threads interning the same new text all get one pointer.
  std::vector<const char*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = GbkText("登录失败"); });
  for (auto& t : threads) t.join();
  for (const char* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(GbkToUtf8(got[0]), "登录失败");
}

}  // namespace
