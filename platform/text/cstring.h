// CString: the MFC/ATL string class over bytes.
//
// The text it holds is ANSI in the GBK code page (CP936). Positions, lengths
// and counts are in bytes, as with MFC built for multi-byte characters. The
// operations that look at characters (finding, replacing or removing a
// character, trimming, tokenizing, spans, case changes) step over GBK
// double-byte characters as a whole: a lead byte 0x81-0xFE and the byte after
// it are one character, so a trail byte that happens to equal '\\', '|' or an
// ASCII letter is never found, split or changed. Text handed to a CString must
// therefore be GBK (use GBK("...") from platform/text/gbk.h for literals).
//
// Guarantees the system's code relies on:
// - Find/ReverseFind/FindOneOf return -1 when nothing is found or the start is
//   out of range (Find(str) accepts start == length).
// - Mid/Left/Right clamp out-of-range positions and counts, never fail.
// - Replace/Remove return how many were replaced/removed; Insert/Delete return
//   the new length.
// - Format/AppendFormat take printf formats plus %I64d/%I64u/%I64x/%I64X/%I64i/
//   %I64o (64-bit) and %I32d-style 32-bit lengths. Other lengths follow the
//   host's printf. CString arguments may be passed directly for %s.
// - GetBuffer(n) returns a writable buffer of at least n bytes plus a NUL;
//   ReleaseBuffer(-1) takes the length up to the first NUL, ReleaseBuffer(n)
//   takes n bytes.
// - Tokenize returns the next token and advances the position; at the end it
//   returns an empty string and sets the position to -1. With no separators
//   the rest of the text is one token (the next call ends), so a tokenizing
//   loop always ends.
// - Between GetBuffer and ReleaseBuffer, GetLength reports the buffer's size.
// - Comparisons are byte-wise (unsigned bytes), CompareNoCase folds ASCII
//   letters only.
// - Trim without arguments removes ASCII white space (space, \t, \n, \v, \f, \r).
// - Out-of-range GetAt/operator[] yields '\0' in place of MFC's exception.
#pragma once

#include <concepts>
#include <cstdarg>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/types.h"

class CString {
 public:
  CString() = default;
  CString(const char* text);  // NOLINT: implicit, as in MFC; null gives empty
  CString(const unsigned char* text);  // NOLINT
  CString(const char* text, int length);
  CString(char ch, int repeat = 1);
  CString(const std::string& text) : s_(text) {}  // NOLINT
  CString(std::string_view text) : s_(text) {}    // NOLINT
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text);
  CString& operator=(char ch);
  CString& operator=(const std::string& text);

  // Length and content.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }  // NOLINT: LPCTSTR
  const std::string& str() const { return s_; }
  char GetAt(int index) const;
  void SetAt(int index, char ch);
  template <std::integral I>
  char operator[](I index) const {
    return GetAt(static_cast<int>(index));
  }

  // Concatenation.
  CString& operator+=(const CString& other);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);
  CString& operator+=(const std::string& text);
  void Append(const char* text, int length);

  // Comparison: <0, 0 or >0 (byte-wise; -1/0/1).
  int Compare(const char* text) const;
  int CompareNoCase(const char* text) const;
  int Compare(const CString& other) const;
  int CompareNoCase(const CString& other) const;

  // Searching.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* chars) const;

  // Extraction.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(const char* chars) const;
  CString SpanExcluding(const char* chars) const;
  CString Tokenize(const char* tokens, int& start) const;

  // Modification.
  int Replace(char old_ch, char new_ch);
  int Replace(const char* old_text, const char* new_text);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, const char* text);
  int Delete(int index, int count = 1);
  CString& Trim();
  CString& Trim(char ch);
  CString& Trim(const char* chars);
  CString& TrimLeft();
  CString& TrimLeft(char ch);
  CString& TrimLeft(const char* chars);
  CString& TrimRight();
  CString& TrimRight(char ch);
  CString& TrimRight(const char* chars);
  CString& MakeUpper();
  CString& MakeLower();

  // Formatting. CString arguments are passed on as their text.
  template <typename... Args>
  void Format(const char* format, Args&&... args) {
    FormatRaw(format, Pass(std::forward<Args>(args))...);
  }
  template <typename... Args>
  void AppendFormat(const char* format, Args&&... args) {
    AppendFormatRaw(format, Pass(std::forward<Args>(args))...);
  }
  void FormatV(const char* format, va_list args);
  void AppendFormatV(const char* format, va_list args);

  // Direct buffer access.
  char* GetBuffer(int min_length = 0);
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);

 private:
  static const char* Pass(const CString& s) { return s.GetString(); }
  static const char* Pass(CString& s) { return s.GetString(); }
  // A temporary CString lives until the caller's full expression ends.
  static const char* Pass(CString&& s) { return s.GetString(); }
  template <typename T>
  static T&& Pass(T&& value) {
    static_assert(!std::is_class_v<std::remove_cvref_t<T>>,
                  "only scalars, pointers and CString can be formatted");
    return std::forward<T>(value);
  }
  void FormatRaw(const char* format, ...);
  void AppendFormatRaw(const char* format, ...);

  std::string s_;
};

using CStringA = CString;

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, const char* b);
bool operator<(const char* a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator>=(const CString& a, const CString& b);

// Lets GoogleTest print a CString in failure messages.
void PrintTo(const CString& s, std::ostream* os);

namespace platform::text {

// True for a byte that starts a GBK double-byte character.
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Byte length (1 or 2) of the GBK character at s[i]; a lead byte at the very
// end counts as one byte.
inline int GbkCharLength(std::string_view s, size_t i) {
  return (IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
             ? 2
             : 1;
}

}  // namespace platform::text
