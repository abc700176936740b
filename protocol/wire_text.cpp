#include "protocol/wire_text.h"

#include <string>
#include <string_view>

#include "platform/text/gbk.h"

namespace wire_text {
namespace {

constexpr std::string_view kMu = "\xA6\xCC";
constexpr std::string_view kCarrySpace = "\xA1\xA1";
constexpr std::string_view kPound = "\xA1\xEA";     // "￡": with "μ", the field separator
constexpr std::string_view kCurrency = "\xA1\xE8";  // "¤": with "μ", the row separator

std::string_view View(const CString& text) {
  return std::string_view(text.GetString(), static_cast<size_t>(text.GetLength()));
}

bool At(std::string_view s, size_t i, std::string_view what) {
  return s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

// The character after a "μ" that makes a mark with it.
bool MakesMark(std::string_view s, size_t i) {
  return i < s.size() && (s[i] == '?' || At(s, i, kPound) || At(s, i, kCurrency));
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when the text at i needs a carry space put in after the trigger
// (a "μ" or "<") that ends just before i.
bool NeedsCarrySpace(std::string_view s, size_t i, bool afterMu) {
  if (i >= s.size()) return false;
  if (At(s, i, kCarrySpace)) return true;
  if (afterMu) return MakesMark(s, i);
  return IsAsciiLetter(s[i]) || s[i] == '/';
}

// The text with a carry space put in after each "μ" and "<" for which
// needs(text, index after it, whether it is a "μ") holds.
template <class Needs>
CString PutCarrySpaces(const CString& text, Needs needs) {
  const std::string_view s = View(text);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t length = platform::text::GbkCharLength(s, i);
    out.append(s, i, length);
    const bool mu = length == 2 && At(s, i, kMu);
    const bool open = length == 1 && s[i] == '<';
    i += length;
    if ((mu || open) && needs(s, i, mu)) out += kCarrySpace;
  }
  return CString(out);
}

}  // namespace

CString FindWireMark(const CString& text) {
  const std::string_view s = View(text);
  for (size_t i = 0; i < s.size(); i += platform::text::GbkCharLength(s, i)) {
    if (!At(s, i, kMu)) continue;
    const size_t next = i + kMu.size();
    if (MakesMark(s, next)) {
      const size_t length = s[next] == '?' ? 1 : 2;
      return CString(s.substr(i, kMu.size() + length));
    }
  }
  return CString();
}

CString RefusalText(const CString& what) {
  CString text = what;
  text += GBK("不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。");
  return text;
}

CString Carry(const CString& text) {
  return PutCarrySpaces(text, NeedsCarrySpace);
}

CString ReadCarried(const CString& carried) {
  const std::string_view s = View(carried);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t length = platform::text::GbkCharLength(s, i);
    out.append(s, i, length);
    const bool trigger = (length == 2 && At(s, i, kMu)) || (length == 1 && s[i] == '<');
    i += length;
    if (trigger && At(s, i, kCarrySpace)) i += kCarrySpace.size();
  }
  return CString(out);
}

CString CarryMarks(const CString& raw) {
  return PutCarrySpaces(raw, [](std::string_view s, size_t next, bool mu) { return mu && MakesMark(s, next); });
}

}  // namespace wire_text
