// GBK (Windows code page 936) and UTF-8 conversion.
//
// The system's text is GBK on the wire and on disk; its sources are UTF-8.
// A Chinese text is written once in UTF-8 and taken as GBK bytes with
// GBK("..."), converted on first use and kept for the life of the process:
//
//   CString caption = GBK("提示");
//
// Conversion never fails and never crashes; what cannot be converted becomes
// '?' one character at a time, as Windows does with its default character:
// - Utf8ToGbk: a character GBK lacks -> '?'; a malformed UTF-8 byte -> '?'
//   (one per byte, the rest is converted).
// - GbkToUtf8: a byte pair that is no GBK character, a lone lead byte at the
//   end, or a byte GBK does not use (0xFF) -> '?' for the offending byte, and
//   conversion goes on with the next byte.
// Every valid GBK text survives GbkToUtf8 followed by Utf8ToGbk unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
// True when the text is valid GBK: GbkToUtf8 converts every byte of it, no
// '?' put in for a byte. In such a text a byte 0x81-0xFE starts a character
// of two bytes, whose second byte may be one of ASCII's (0x40-0x7E: '@',
// 'A', '\', ...).
bool IsGbk(std::string_view text);

// Wide (UTF-16) text of the system's wide-character file names.
// WideToGbk converts per character (a surrogate pair is one character); a
// character without a GBK form, or a lone surrogate, becomes '?'.
std::string WideToGbk(std::u16string_view wide);
std::u16string GbkToWide(std::string_view gbk);
std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);

// GBK bytes of a UTF-8 text, NUL-terminated, interned: the same text gives
// the same pointer, valid until the process ends. Thread-safe. Null -> "".
const char* GbkText(const char* utf8);

}  // namespace platform::text

// GBK bytes of a UTF-8 string literal; each use site converts once.
#define GBK(utf8_literal)                                                   \
  ([]() -> const char* {                                                    \
    static const char* const gbk_text = ::platform::text::GbkText(utf8_literal); \
    return gbk_text;                                                        \
  }())
