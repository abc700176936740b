/*
 * Checks CString operations against written-out results with GoogleTest. Operations that one
 * expression can judge are rows of a constant table: each row's function builds its own string,
 * turns the outcome into text, and one test compares that text with the expected one. Behaviour
 * that spans several calls on the same object, such as a tokenizing position, reformatting or a
 * borrowed buffer, has tests of its own. The last test feeds double-byte characters with
 * ASCII-looking second bytes through the character-aware operations. The tests share no mutable
 * state, so they can run in any order.
 */
#include "platform/text/cstring.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string S(const CString& s) { return s.str(); }
// Also takes the char from GetAt, which promotes to int and prints as its code, so the
// out-of-range row expects "0" and not an empty text.
std::string S(int n) { return std::to_string(n); }

// After a modifying operation: "<returned count>:<text>".
std::string Both(int n, const CString& s) { return S(n) + ":" + S(s); }

// One row of the table. Results are held as text so that positions, counts and strings fit the
// same comparison.
struct Case {
  const char* what;
  // A plain function pointer, so a row's lambda can't capture anything. Rows that modify hand
  // their string to Both by reference, and Both reads it in its body, after the modifying call has
  // run, whichever argument is evaluated first.
  std::string (*run)();
  std::string want;
};

// Each row is one operation on a small text; results are compared as text.
const Case kCases[] = {
    // Find / ReverseFind / FindOneOf: -1 when absent or the start is out of range.
    {"Find ch", [] { return S(CString("abcabc").Find('c')); }, "2"},
    {"Find ch from", [] { return S(CString("abcabc").Find('c', 3)); }, "5"},
    {"Find ch absent", [] { return S(CString("abcabc").Find('x')); }, "-1"},
    {"Find ch start==len", [] { return S(CString("abc").Find('a', 3)); }, "-1"},
    {"Find ch start<0", [] { return S(CString("abc").Find('a', -1)); }, "-1"},
    {"Find ch in empty", [] { return S(CString().Find('a')); }, "-1"},
    {"Find str", [] { return S(CString("abcabc").Find("bc")); }, "1"},
    {"Find str from", [] { return S(CString("abcabc").Find("bc", 2)); }, "4"},
    {"Find str absent", [] { return S(CString("abcabc").Find("cb")); }, "-1"},
    {"Find str past end", [] { return S(CString("abc").Find("c", 4)); }, "-1"},
    {"Find str tail only", [] { return S(CString("abc").Find("cd")); }, "-1"},
    {"Find empty str at len", [] { return S(CString("abc").Find("", 3)); }, "3"},
    {"Find null str", [] { return S(CString("abc").Find(static_cast<const char*>(nullptr))); }, "-1"},
    {"ReverseFind", [] { return S(CString("a\\b\\c").ReverseFind('\\')); }, "3"},
    {"ReverseFind absent", [] { return S(CString("abc").ReverseFind('z')); }, "-1"},
    {"FindOneOf", [] { return S(CString("abc;d,e").FindOneOf(",;")); }, "3"},
    {"FindOneOf absent", [] { return S(CString("abc").FindOneOf("xyz")); }, "-1"},
    // Mid / Left / Right clamp.
    {"Mid", [] { return S(CString("hello").Mid(1, 3)); }, "ell"},
    {"Mid rest", [] { return S(CString("hello").Mid(3)); }, "lo"},
    {"Mid first<0", [] { return S(CString("hello").Mid(-2, 2)); }, "he"},
    {"Mid count past end", [] { return S(CString("hello").Mid(4, 10)); }, "o"},
    {"Mid first past end", [] { return S(CString("hello").Mid(9)); }, ""},
    {"Mid count<0", [] { return S(CString("hello").Mid(1, -1)); }, ""},
    {"Left<0", [] { return S(CString("hello").Left(-1)); }, ""},
    {"Left past end", [] { return S(CString("hello").Left(99)); }, "hello"},
    {"Right", [] { return S(CString("hello").Right(2)); }, "lo"},
    {"Right past end", [] { return S(CString("hello").Right(99)); }, "hello"},
    {"Right<0", [] { return S(CString("hello").Right(-3)); }, ""},
    // Replace / Remove return the count.
    {"Replace ch", [] { CString s("a.b.c"); return Both(s.Replace('.', '/'), s); }, "2:a/b/c"},
    {"Replace ch same", [] { CString s("a.b"); return Both(s.Replace('.', '.'), s); }, "0:a.b"},
    {"Replace str", [] { CString s("ababa"); return Both(s.Replace("ab", "x"), s); }, "2:xxa"},
    {"Replace str no overlap", [] { CString s("aaaa"); return Both(s.Replace("aa", "a"), s); }, "2:aa"},
    {"Replace str grows", [] { CString s("a,b"); return Both(s.Replace(",", ", "), s); }, "1:a, b"},
    {"Replace empty old", [] { CString s("abc"); return Both(s.Replace("", "x"), s); }, "0:abc"},
    {"Replace absent", [] { CString s("abc"); return Both(s.Replace("zz", "y"), s); }, "0:abc"},
    {"Replace with null", [] { CString s("a-b"); return Both(s.Replace("-", nullptr), s); }, "1:ab"},
    {"Remove", [] { CString s("a-b-c"); return Both(s.Remove('-'), s); }, "2:abc"},
    // Insert / Delete return the new length and clamp the index.
    {"Insert str", [] { CString s("abc"); return Both(s.Insert(1, "XY"), s); }, "5:aXYbc"},
    {"Insert past end", [] { CString s("abc"); return Both(s.Insert(99, '!'), s); }, "4:abc!"},
    {"Insert before start", [] { CString s("abc"); return Both(s.Insert(-5, '!'), s); }, "4:!abc"},
    {"Delete", [] { CString s("abcdef"); return Both(s.Delete(2, 2), s); }, "4:abef"},
    {"Delete past end", [] { CString s("abcdef"); return Both(s.Delete(4, 99), s); }, "4:abcd"},
    {"Delete index past end", [] { CString s("abc"); return Both(s.Delete(9), s); }, "3:abc"},
    {"Delete index<0", [] { CString s("abcdef"); return Both(s.Delete(-1, 2), s); }, "4:cdef"},
    // Trim.
    {"Trim", [] { return S(CString(" \t x y \r\n").Trim()); }, "x y"},
    {"TrimLeft", [] { return S(CString("  x ").TrimLeft()); }, "x "},
    {"TrimRight", [] { return S(CString("  x ").TrimRight()); }, "  x"},
    {"Trim all space", [] { return S(CString(" \r\n\t ").Trim()); }, ""},
    {"Trim empty", [] { return S(CString().Trim()); }, ""},
    {"Trim ch", [] { return S(CString("xxaxx").Trim('x')); }, "a"},
    {"Trim set", [] { return S(CString("abcab").Trim("ab")); }, "c"},
    // Case and comparison.
    {"MakeUpper", [] { return S(CString("abc1z").MakeUpper()); }, "ABC1Z"},
    {"MakeLower", [] { return S(CString("ABC1Z").MakeLower()); }, "abc1z"},
    {"Compare less", [] { return S(CString("a").Compare("b")); }, "-1"},
    {"Compare greater", [] { return S(CString("b").Compare("a")); }, "1"},
    {"Compare equal", [] { return S(CString("abc").Compare("abc")); }, "0"},
    {"Compare prefix", [] { return S(CString("ab").Compare("abc")); }, "-1"},
    {"Compare high byte", [] { return S(CString("\xB0").Compare("a")); }, "1"},
    {"CompareNoCase", [] { return S(CString("AbC").CompareNoCase("aBc")); }, "0"},
    {"CompareNoCase differs", [] { return S(CString("abd").CompareNoCase("ABC")); }, "1"},
    // Spans.
    {"SpanIncluding", [] { return S(CString("123abc").SpanIncluding("0123456789")); }, "123"},
    {"SpanIncluding none", [] { return S(CString("abc").SpanIncluding("")); }, ""},
    {"SpanExcluding", [] { return S(CString("ab;c").SpanExcluding(",;")); }, "ab"},
    {"SpanExcluding all", [] { return S(CString("abc").SpanExcluding(",")); }, "abc"},
    // Element access.
    {"GetAt", [] { return std::string(1, CString("abc").GetAt(1)); }, "b"},
    {"GetAt out of range", [] { return S(CString("abc").GetAt(3)); }, "0"},
    {"operator[] unsigned", [] { return std::string(1, CString("abc")[2u]); }, "c"},
    // Concatenation.
    {"operator+", [] { return S("<" + CString("a") + 'b' + "c" + CString(">")); }, "<abc>"},
    {"construct char count", [] { return S(CString('-', 3) + CString("xyz", 2)); }, "---xy"},
    {"construct null", [] { return S(CString(static_cast<const char*>(nullptr))); }, ""},
};

TEST(CStringTest, OperationTable) {
  // EXPECT_EQ doesn't stop the loop, so one run reports each failing row, named by its label.
  for (const Case& c : kCases) EXPECT_EQ(c.run(), c.want) << c.what;
}

TEST(CStringTest, ComparisonOperators) {
  const CString a("abc");
  EXPECT_TRUE(a == "abc");
  EXPECT_TRUE("abc" == a);
  EXPECT_TRUE(a == CString("abc"));
  EXPECT_TRUE(a != "abd");
  EXPECT_TRUE(a < "abd");
  EXPECT_TRUE(CString("Z") < CString("a"));      // byte-wise, not by case
  EXPECT_TRUE(CString("z") < CString("\xB0\xA1"));  // high bytes sort last
  // The explicit length 4 keeps the bytes after the embedded NUL. Equality has to use the stored
  // lengths, since a comparison stopping at the first NUL would see "ab" on both sides.
  EXPECT_FALSE(CString("ab") == CString("ab\0c", 4));
}

TEST(CStringTest, TokenizeWalksToMinusOne) {
  const CString s(",,a,bc,,d,");
  int pos = 0;
  std::string seen;
  // The loop tests the position, not the token. After "d" the position is 10, the text's length,
  // and the token still counts; the next call finds nothing and sets -1. Testing for -1 right
  // after taking a token therefore doesn't lose the last one.
  for (CString t = s.Tokenize(",", pos); pos != -1; t = s.Tokenize(",", pos))
    seen += "[" + t.str() + "]@" + std::to_string(pos);
  // Each position is one past the separator that ended the token: "a" sits at 2, its comma at 3,
  // so 4. The doubled comma at 6 and 7 gives no empty token, because leading separators are
  // skipped.
  EXPECT_EQ(seen, "[a]@4[bc]@7[d]@10");
  EXPECT_EQ(pos, -1);

  pos = 0;  // only separators: nothing, straight to -1
  EXPECT_EQ(CString(";;;").Tokenize(";", pos), "");
  EXPECT_EQ(pos, -1);
  pos = 0;
  EXPECT_EQ(CString().Tokenize(";", pos), "");
  EXPECT_EQ(pos, -1);
  pos = 1;  // no separators: the rest, then the end
  EXPECT_EQ(CString("abc").Tokenize("", pos), "bc");
  EXPECT_EQ(CString("abc").Tokenize("", pos), "");
  EXPECT_EQ(pos, -1);
  pos = 7;  // start past the end
  EXPECT_EQ(CString("abc").Tokenize(";", pos), "");
  EXPECT_EQ(pos, -1);
}

TEST(CStringTest, FormatI64AndPrintf) {
  CString s;
  // The two limits need all 64 bits and the sign. The arguments go through C varargs, so their
  // type must match the width the format names.
  s.Format("%I64d|%I64d", std::numeric_limits<std::int64_t>::min(),
           std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(s, "-9223372036854775808|9223372036854775807");
  // 0x1234abcd5678 is wider than 32 bits; if the upper half were dropped, it would print as
  // abcd5678.
  s.Format("%I64u %I64x %I64X", std::numeric_limits<std::uint64_t>::max(),
           std::int64_t{0x1234abcd5678}, std::int64_t{255});
  EXPECT_EQ(s, "18446744073709551615 1234abcd5678 FF");
  // The temporary CString is passed on as a pointer to its text, which stays valid until the end
  // of this statement. The 64-bit value after it shows that the arguments stay in step.
  s.Format("%s%s%I64d", "a", CString("?"), std::int64_t{-42});
  EXPECT_EQ(s, "a?-42");
  // %05.2f pads 3.14 with a zero to five places, %-3s pads "ab" on the right, and 4000000000 is
  // above the largest 32-bit signed int, so it needs %u.
  s.Format("%d-%05.2f-%x-%c-%-3s|%%-%u", -7, 3.14159, 255, 'Z', "ab", 4000000000u);
  EXPECT_EQ(s, "-7-03.14-ff-Z-ab |%-4000000000");
  s.Format("%02X:%02X", 10, 171);
  EXPECT_EQ(s, "0A:AB");

  s = "self";
  // The %s argument points into the text of s itself, so the result must be complete before that
  // text is overwritten.
  s.Format("<%s>", s);  // the argument is the string being formatted
  EXPECT_EQ(s, "<self>");
  s.AppendFormat("%d%s", 1, "x");
  EXPECT_EQ(s, "<self>1x");

  const std::string big(1000, 'q');
  s.Format("%s!", big.c_str());
  EXPECT_EQ(s.GetLength(), 1001);
  // The end of the text is checked as well as the length, to show that what follows the long
  // argument is kept.
  EXPECT_EQ(s.Right(2), "q!");
}

TEST(CStringTest, GetBufferReleaseBuffer) {
  CString s;
  char* p = s.GetBuffer(16);
  std::strcpy(p, "abc");
  s.ReleaseBuffer();  // length up to the first NUL
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(s.GetLength(), 3);

  s = "hello";
  // The pointer is fetched again because growing may move the storage; the earlier p must not be
  // used here.
  p = s.GetBuffer(32);  // grows, keeps the text
  EXPECT_STREQ(p, "hello");
  p[1] = '\0';
  s.ReleaseBuffer();
  EXPECT_EQ(s, "h");

  s = "hello";
  s.GetBuffer();
  // An explicit count sets the length without looking for a NUL: "hello" has none within its first
  // two bytes, yet "he" remains.
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, "he");

  p = s.GetBufferSetLength(3);
  // Copies three bytes and no terminator, so the length is given to ReleaseBuffer explicitly; the
  // terminator is checked separately below.
  std::memcpy(p, "xyz", 3);
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(s.GetString()[3], '\0');
}

// GBK text: characters whose second byte looks like ASCII must stay whole.
// 0x96 0x7C ends in '|', 0xD5 0x5C in '\', 0x96 0x61 in 'a', 0x95 0x41 in 'A'.
TEST(CStringTest, GbkDoubleByteCharactersStayWhole) {
  // Four characters in eight bytes; a lead byte stands at each even offset and its trail byte at
  // the odd offset after it.
  const char* kTrails = "\x96\x7C\xD5\x5C\x96\x61\x95\x41";

  // The ASCII letters on both sides must change while the trail byte 0x61 stays. Raising it to
  // 0x41 would turn one double-byte character into another.
  CString up = CString("ab") + kTrails + "z";
  up.MakeUpper();
  EXPECT_EQ(up, CString("AB") + kTrails + "Z");
  CString low = CString("AB") + kTrails + "Z";
  low.MakeLower();
  EXPECT_EQ(low, CString("ab") + kTrails + "z");

  // "C:\" takes bytes 0 to 2, the four characters 3 to 10, and the second real backslash is at 11.
  const CString path = CString("C:\\") + kTrails + "\\f.txt";
  EXPECT_EQ(path.Find('\\'), 2);
  EXPECT_EQ(path.Find('\\', 3), 11);  // not the trail byte at 6
  EXPECT_EQ(path.ReverseFind('\\'), 11);
  EXPECT_EQ(CString(kTrails).Find('|'), -1);
  // A substring match must begin at a character boundary, so the 0x61 at offset 5 doesn't count.
  EXPECT_EQ(CString(kTrails).Find("a"), -1);
  EXPECT_EQ(CString(kTrails).FindOneOf("|\\aA"), -1);

  CString fields = CString("1|") + kTrails + "|2";
  // Counting raw 0x7C bytes would give 3: the two separators and the trail byte of the first
  // character.
  EXPECT_EQ(fields.Replace('|', ','), 2);
  EXPECT_EQ(fields, CString("1,") + kTrails + ",2");
  EXPECT_EQ(fields.Remove(','), 2);
  EXPECT_EQ(fields, CString("1") + kTrails + "2");

  int pos = 0;
  const CString list = CString("x|") + kTrails + "|y";
  EXPECT_EQ(list.Tokenize("|", pos), "x");
  // Splitting on raw bytes would end this token after its first lead byte, 0x96.
  EXPECT_EQ(list.Tokenize("|", pos), kTrails);
  EXPECT_EQ(list.Tokenize("|", pos), "y");

  // The sixth byte is the first to differ, 0x61 against 0x41, and compares as greater. Folding
  // trail bytes like letters would make the two texts equal and give 0.
  EXPECT_EQ(CString(kTrails).CompareNoCase("\x96\x7C\xD5\x5C\x96\x41\x95\x61"), 1);
  // The space goes, but the 0x61 before it belongs to a double-byte character, so trimming stops
  // there although 'a' is in the set.
  EXPECT_EQ(CString("\x96\x61 ").TrimRight("a "), "\x96\x61");
}

}  // namespace
