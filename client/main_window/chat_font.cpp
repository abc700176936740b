/*
 * Turns a CHARFORMATA block into one line of delimited text and back, and supplies a default
 * block. Fields are known only by position, so Format and Parse must keep the same order and
 * number bases. DefaultFont and Parse both zero the block first and copy at most one byte less
 * than the face array holds, which keeps the name terminated.
 */
#include "client/main_window/chat_font.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text/gbk.h"

namespace chat_font {
namespace {

constexpr int kFields = 9;

// The longest prefix of `text` that fits `capacity` bytes and ends on a
// whole GBK character.
size_t GbkPrefix(const CString& text, size_t capacity) {
  const std::string& s = text.str();
  size_t end = 0;
  while (end < s.size()) {
    const auto lead = static_cast<unsigned char>(s[end]);
    // A lead byte with nothing after it counts as one byte. With capacity 31, sixteen two-byte
    // characters stop at 30, since the last would need 32.
    const size_t width = lead >= 0x81 && lead <= 0xFE && end + 1 < s.size() ? 2 : 1;
    if (end + width > capacity) break;
    end += width;
  }
  return end;
}

// Parsing in 64 bits before narrowing lets "-402653169" and "3892314127" both give the mask
// 0xE800000F. Text without a number gives 0.
LONG Decimal(const CString& field) { return static_cast<LONG>(std::strtoll(field.GetString(), nullptr, 10)); }
BYTE Hex(const CString& field) { return static_cast<BYTE>(std::strtoul(field.GetString(), nullptr, 16)); }

}  // namespace

CHARFORMATA DefaultFont() {
  CHARFORMATA font;
  std::memset(&font, 0, sizeof font);
  font.cbSize = sizeof(CHARFORMATA);
  font.dwMask = 0xE800000F;
  font.dwEffects = 0;
  font.yHeight = 180;
  font.yOffset = 0;
  font.crTextColor = 0x00FF0000;
  font.bCharSet = 134;
  font.bPitchAndFamily = 2;
  const CString face = GBK("宋体");
  std::memcpy(font.szFaceName, face.GetString(), GbkPrefix(face, sizeof font.szFaceName - 1));
  return font;
}

CString Format(const CHARFORMATA& font) {
  // The length is bounded because a face array filled to its end has no terminating zero.
  CString face(font.szFaceName, static_cast<int>(strnlen(font.szFaceName, sizeof font.szFaceName)));
  CString text;
  text.Format("%d%s%d%s%d%s%d%s%d%s%d%s%s%s%x%s%x%s", static_cast<int>(font.cbSize), kFieldEnd,
              static_cast<int>(font.crTextColor), kFieldEnd, static_cast<int>(font.dwEffects), kFieldEnd,
              static_cast<int>(font.dwMask), kFieldEnd, static_cast<int>(font.yHeight), kFieldEnd,
              static_cast<int>(font.yOffset), kFieldEnd, face.GetString(), kFieldEnd,
              static_cast<unsigned>(font.bPitchAndFamily), kFieldEnd, static_cast<unsigned>(font.bCharSet),
              kFieldEnd);
  return text;
}

bool Parse(const CString& text, CHARFORMATA& font) {
  if (text.IsEmpty()) return false;
  std::vector<CString> fields;
  int pos = 0;
  while (static_cast<int>(fields.size()) < kFields) {
    const int end = text.Find(kFieldEnd, pos);
    if (end < 0) return false;
    fields.push_back(text.Mid(pos, end - pos));
    // sizeof counts the terminating zero, hence the minus one: the next search starts 5 characters
    // on. Text after the ninth mark is ignored.
    pos = end + static_cast<int>(sizeof kFieldEnd) - 1;
  }
  CHARFORMATA parsed;
  std::memset(&parsed, 0, sizeof parsed);
  parsed.cbSize = static_cast<UINT>(Decimal(fields[0]));
  parsed.crTextColor = static_cast<DWORD>(Decimal(fields[1]));
  parsed.dwEffects = static_cast<DWORD>(Decimal(fields[2]));
  parsed.dwMask = static_cast<DWORD>(Decimal(fields[3]));
  parsed.yHeight = Decimal(fields[4]);
  parsed.yOffset = Decimal(fields[5]);
  std::memcpy(parsed.szFaceName, fields[6].GetString(), GbkPrefix(fields[6], sizeof parsed.szFaceName - 1));
  parsed.bPitchAndFamily = Hex(fields[7]);
  parsed.bCharSet = Hex(fields[8]);
  font = parsed;
  return true;
}

}  // namespace chat_font
