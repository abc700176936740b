/*
 * Implements a byte string whose searches, trims and case changes respect GBK text. Lengths and
 * indexes count bytes, but scanning code steps by GbkCharLength, because the second byte of a
 * double-byte character can equal an ASCII letter or sign and must not match on its own. Null text
 * is mostly turned into an empty view, so it acts like "". Trimming, splitting and formatting are
 * built on a few helpers shared by the overloads.
 */
#include "platform/text/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

using platform::text::GbkCharLength;

namespace {

// Fixed to ASCII, so the result does not depend on the locale as isspace does.
bool IsAsciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// True when the character `ch` (one GBK character: 1 or 2 bytes) is one of
// the characters of `set`.
bool InSet(std::string_view set, std::string_view ch) {
  // The set is walked by characters too, so half of a double-byte character in it cannot match a
  // single byte.
  for (size_t i = 0; i < set.size();) {
    const int n = GbkCharLength(set, i);
    if (set.substr(i, n) == ch) return true;
    i += n;
  }
  return false;
}

// A string_view must not be built from a null pointer, so null becomes the empty view here.
std::string_view View(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Byte-wise three-way comparison on unsigned bytes: -1, 0 or 1.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // Skipped for n = 0, where a view made from null would pass a null pointer to memcmp.
  const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  // With equal common parts the shorter text sorts first: "ab" comes before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Folds ASCII letters to lower case, leaving double-byte characters whole.
std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    const int n = GbkCharLength(out, i);
    // The second byte of a double-byte character may lie between 'A' and 'Z'; changing it would
    // turn the character into another one.
    if (n == 1) out[i] = AsciiLower(out[i]);
    i += n;
  }
  return out;
}

// Rewrites the Windows length prefixes of a printf format for the host:
// %I64x -> %llx, %I32x -> %x, %Ix -> %zx. Everything else passes unchanged.
std::string TranslateFormat(const char* format) {
  // Copies each conversion up to its length prefix and rewrites the prefix: "%08I64d" becomes
  // "%08lld". The conversion letter itself is copied by the next turn of the loop as ordinary
  // text.
  std::string out;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    out += *p++;
    // "%%" is taken as a unit so that an 'I' after it is not mistaken for a prefix.
    if (*p == '%') {
      out += *p++;
      continue;
    }
    while (*p && std::strchr("-+ #0", *p)) out += *p++;                // flags
    while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*'))
      out += *p++;                                                     // width
    if (*p == '.') {
      out += *p++;
      while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*'))
        out += *p++;                                                   // precision
    }
    // The longer prefixes are tested before the bare 'I'. Each test stops at the first mismatch,
    // so none reads past the terminator.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'I') {
      out += 'z';
      p += 1;
    }
  }
  return out;
}

}  // namespace

CString::CString(const char* text) : s_(View(text)) {}

CString::CString(const unsigned char* text)
    : CString(reinterpret_cast<const char*>(text)) {}

// Takes exactly length bytes, including any NUL among them. Null text or a length of 0 or less
// gives an empty string.
CString::CString(const char* text, int length) {
  if (text && length > 0) s_.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* text) {
  s_ = View(text);
  return *this;
}

CString& CString::operator=(char ch) {
  s_.assign(1, ch);
  return *this;
}

CString& CString::operator=(const std::string& text) {
  s_ = text;
  return *this;
}

char CString::GetAt(int index) const {
  // Indexes outside the text read as NUL, and SetAt ignores them.
  if (index < 0 || index >= GetLength()) return '\0';
  return s_[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index >= 0 && index < GetLength()) s_[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& other) {
  s_ += other.s_;
  return *this;
}

CString& CString::operator+=(const char* text) {
  s_ += View(text);
  return *this;
}

CString& CString::operator+=(char ch) {
  s_ += ch;
  return *this;
}

CString& CString::operator+=(const std::string& text) {
  s_ += text;
  return *this;
}

void CString::Append(const char* text, int length) {
  if (text && length > 0) s_.append(text, static_cast<size_t>(length));
}

int CString::Compare(const char* text) const {
  return CompareBytes(s_, View(text));
}

int CString::CompareNoCase(const char* text) const {
  // Only ASCII letters are folded, so double-byte characters must match exactly.
  return CompareBytes(FoldAscii(s_), FoldAscii(View(text)));
}

int CString::Compare(const CString& other) const { return CompareBytes(s_, other.s_); }

int CString::CompareNoCase(const CString& other) const {
  return CompareBytes(FoldAscii(s_), FoldAscii(other.s_));
}

int CString::Find(char ch, int start) const {
  // The start should lie on a character boundary, since the walk takes its steps from there.
  if (start < 0 || start >= GetLength()) return -1;
  for (size_t i = static_cast<size_t>(start); i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    if (n == 1 && s_[i] == ch) return static_cast<int>(i);
    i += n;
  }
  // Searching "abc" for NUL gives 3, the place of the terminator. An empty string has already
  // returned -1 above.
  return ch == '\0' ? GetLength() : -1;  // the terminator
}

int CString::Find(const char* sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  const std::string_view needle(sub);
  // The loop includes the end position so that an empty needle is found even when start equals the
  // length.
  for (size_t i = static_cast<size_t>(start); i <= s_.size();) {
    if (s_.compare(i, needle.size(), needle) == 0 &&
        i + needle.size() <= s_.size())
      return static_cast<int>(i);
    // At the end there is no character left to measure.
    if (i == s_.size()) break;
    i += GbkCharLength(s_, i);
  }
  return -1;
}

// Scans forward and keeps the last hit, because going backwards one cannot tell whether a byte is
// the second half of a character.
int CString::ReverseFind(char ch) const {
  int found = -1;
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    if (n == 1 && s_[i] == ch) found = static_cast<int>(i);
    i += n;
  }
  return found;
}

int CString::FindOneOf(const char* chars) const {
  const std::string_view set = View(chars);
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    if (InSet(set, std::string_view(s_).substr(i, n))) return static_cast<int>(i);
    i += n;
  }
  return -1;
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  const int len = GetLength();
  // With 5 bytes, Mid(3, 10) gives the last 2 and Mid(-2, 3) the first 3. The limit for count
  // relies on first being clamped already.
  first = std::clamp(first, 0, len);
  count = std::clamp(count, 0, len - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  // Clamped before the subtraction, so a count larger than the text returns the whole text.
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

namespace {

// Bytes at the start of `s` made of characters that are (including = true)
// or are not (including = false) in `set`.
size_t Span(std::string_view s, std::string_view set, bool including) {
  size_t i = 0;
  while (i < s.size()) {
    const int n = GbkCharLength(s, i);
    // Stops at the first character whose membership differs from what is asked for, so the result
    // lies on a character boundary.
    if (InSet(set, s.substr(i, n)) != including) break;
    i += n;
  }
  return i;
}

}  // namespace

CString CString::SpanIncluding(const char* chars) const {
  return Left(static_cast<int>(Span(s_, View(chars), true)));
}

CString CString::SpanExcluding(const char* chars) const {
  return Left(static_cast<int>(Span(s_, View(chars), false)));
}

// The caller passes start back unchanged until it becomes -1. For "a,,b" split at ",": start 0
// gives "a" and start 2; the next call skips the second comma, gives "b" and start 5; the third
// gives an empty string and -1. Empty tokens are thus not reported.
CString CString::Tokenize(const char* tokens, int& start) const {
  if (start >= 0 && start < GetLength()) {
    const std::string_view set = View(tokens);
    if (set.empty()) {  // no separators: the rest is the one token
      const int from = start;
      // Puts start at the end, so the next call finishes with -1.
      start = GetLength();
      return Mid(from);
    }
    const std::string_view rest = std::string_view(s_).substr(static_cast<size_t>(start));
    const size_t skip = Span(rest, set, true);
    // False when nothing but separators is left, which ends the walk as well.
    if (skip < rest.size()) {
      const size_t token = Span(rest.substr(skip), set, false);
      const int from = start + static_cast<int>(skip);
      start = from + static_cast<int>(token) + 1;
      return Mid(from, static_cast<int>(token));
    }
  }
  start = -1;
  return CString();
}

int CString::Replace(char old_ch, char new_ch) {
  if (old_ch == new_ch) return 0;
  int count = 0;
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    // The length test keeps second bytes of double-byte characters from being replaced.
    if (n == 1 && s_[i] == old_ch) {
      s_[i] = new_ch;
      ++count;
    }
    i += n;
  }
  return count;
}

int CString::Replace(const char* old_text, const char* new_text) {
  const std::string_view from = View(old_text);
  const std::string_view to = View(new_text);
  // An empty search text would match without moving on, and the loop would not end.
  if (from.empty()) return 0;
  int count = 0;
  std::string out;
  for (size_t i = 0; i < s_.size();) {
    // Inserted text is not searched again: replacing "aa" by "a" in "aaaa" gives "aa" and a count
    // of 2.
    if (s_.compare(i, from.size(), from) == 0 && i + from.size() <= s_.size()) {
      out += to;
      i += from.size();
      ++count;
    } else {
      const int n = GbkCharLength(s_, i);
      out.append(s_, i, static_cast<size_t>(n));
      i += n;
    }
  }
  // The string stays untouched until here, so the arguments may point into it.
  if (count) s_.swap(out);
  return count;
}

int CString::Remove(char ch) {
  int count = 0;
  std::string out;
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    if (n == 1 && s_[i] == ch) {
      ++count;
    } else {
      out.append(s_, i, static_cast<size_t>(n));
    }
    i += n;
  }
  if (count) s_.swap(out);
  return count;
}

int CString::Insert(int index, char ch) {
  // An index past the end appends, and a negative one inserts at the front.
  index = std::clamp(index, 0, GetLength());
  s_.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char* text) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(static_cast<size_t>(index), View(text));
  return GetLength();
}

int CString::Delete(int index, int count) {
  // A negative index moves to 0 without shortening count: Delete(-2, 3) removes the first three
  // bytes.
  index = std::max(index, 0);
  if (count > 0 && index < GetLength()) {
    count = std::min(count, GetLength() - index);
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

namespace {

// Character predicate over one GBK character (1 or 2 bytes).
template <typename Pred>
void TrimLeftBy(std::string& s, Pred trim) {
  // Finds the whole run first and erases it once, so the rest is moved a single time.
  size_t i = 0;
  while (i < s.size()) {
    const int n = GbkCharLength(s, i);
    if (!trim(std::string_view(s).substr(i, n))) break;
    i += n;
  }
  s.erase(0, i);
}

template <typename Pred>
void TrimRightBy(std::string& s, Pred trim) {
  // Walks forward for the same reason as ReverseFind. For " a b  " keep ends at 4, just behind the
  // 'b'; if everything is trimmed it stays 0.
  size_t keep = 0;  // end of the last character that stays
  for (size_t i = 0; i < s.size();) {
    const int n = GbkCharLength(s, i);
    if (!trim(std::string_view(s).substr(i, n))) keep = i + n;
    i += n;
  }
  s.resize(keep);
}

bool IsSpaceChar(std::string_view ch) {
  return ch.size() == 1 && IsAsciiSpace(static_cast<unsigned char>(ch[0]));
}

}  // namespace

// Trimming the right end first leaves fewer bytes to move when the left end is erased.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::TrimLeft() {
  TrimLeftBy(s_, IsSpaceChar);
  return *this;
}

CString& CString::TrimLeft(char ch) {
  TrimLeftBy(s_, [ch](std::string_view c) { return c.size() == 1 && c[0] == ch; });
  return *this;
}

CString& CString::TrimLeft(const char* chars) {
  // Null becomes an empty set, and then nothing is trimmed.
  const std::string_view set = View(chars);
  TrimLeftBy(s_, [set](std::string_view c) { return InSet(set, c); });
  return *this;
}

CString& CString::TrimRight() {
  TrimRightBy(s_, IsSpaceChar);
  return *this;
}

CString& CString::TrimRight(char ch) {
  TrimRightBy(s_, [ch](std::string_view c) { return c.size() == 1 && c[0] == ch; });
  return *this;
}

CString& CString::TrimRight(const char* chars) {
  const std::string_view set = View(chars);
  TrimRightBy(s_, [set](std::string_view c) { return InSet(set, c); });
  return *this;
}

CString& CString::MakeUpper() {
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    // Double-byte characters pass unchanged, as in FoldAscii.
    if (n == 1) s_[i] = AsciiUpper(s_[i]);
    i += n;
  }
  return *this;
}

CString& CString::MakeLower() {
  for (size_t i = 0; i < s_.size();) {
    const int n = GbkCharLength(s_, i);
    if (n == 1) s_[i] = AsciiLower(s_[i]);
    i += n;
  }
  return *this;
}

void CString::FormatRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormatRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

// A null format or a formatting error leaves an empty string here, whereas AppendFormatV keeps the
// old text.
void CString::FormatV(const char* format, va_list args) {
  CString formatted;  // the arguments may point into the old text
  formatted.AppendFormatV(format, args);
  s_.swap(formatted.s_);
}

void CString::AppendFormatV(const char* format, va_list args) {
  if (!format) return;
  const std::string host_format = TranslateFormat(format);
  char small[256];
  va_list copy;
  // vsnprintf uses up the list it is given, so each pass works on a copy and args stays fresh for
  // the second.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, host_format.c_str(), copy);
  va_end(copy);
  if (n < 0) return;
  // The result n excludes the NUL: 255 characters still fit into the 256 bytes, 256 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    s_.append(small, static_cast<size_t>(n));
    return;
  }
  // One byte more for the NUL that vsnprintf writes; it is cut off again before appending.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(big.data(), big.size(), host_format.c_str(), copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  s_ += big;
}

char* CString::GetBuffer(int min_length) {
  // Grows but does not shrink, and the added bytes are NUL. The string has the larger length until
  // ReleaseBuffer cuts it back.
  if (min_length > GetLength()) s_.resize(static_cast<size_t>(min_length));
  return s_.data();
}

char* CString::GetBufferSetLength(int length) {
  // Unlike GetBuffer this also shortens the text; a negative length counts as 0.
  s_.resize(static_cast<size_t>(std::max(length, 0)));
  return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
  // A negative length means that the text ends at its first NUL. After GetBuffer(10) and writing
  // "abc", the length becomes 3. Without a NUL the full length stays, and a length beyond the
  // current size is ignored.
  if (new_length < 0) {
    const void* nul = std::memchr(s_.data(), '\0', s_.size());
    if (nul) s_.resize(static_cast<size_t>(static_cast<const char*>(nul) - s_.data()));
  } else if (static_cast<size_t>(new_length) < s_.size()) {
    s_.resize(static_cast<size_t>(new_length));
  }
}

CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
// Comparing through Compare makes null text equal to an empty string.
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
// With the CString on the right the test is turned round: a < b holds when b compares greater than
// a.
bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
// The remaining orderings are derived from operator<, so they cannot disagree with it.
bool operator>(const CString& a, const CString& b) { return b < a; }
bool operator<=(const CString& a, const CString& b) { return !(b < a); }
bool operator>=(const CString& a, const CString& b) { return !(a < b); }

// Called by GoogleTest to show a value in a failure message. Bytes outside printable ASCII, quotes
// and backslashes appear as hex, so byte 0xD6 prints as \xD6.
void PrintTo(const CString& s, std::ostream* os) {
  *os << '"';
  // Reading as unsigned keeps c >> 4 between 0 and 15, a valid index into the digits.
  for (unsigned char c : s.str()) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      *os << static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      *os << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
    }
  }
  *os << '"';
}
