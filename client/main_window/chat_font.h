// The chat font descriptor: the text form of a chat message's CHARFORMAT
// block, kept in the settings table and in every chat-log row.
//
// Layout: nine fields, each followed by "<|||>":
//   1 cbSize        decimal
//   2 crTextColor   decimal
//   3 dwEffects     decimal
//   4 dwMask        decimal, read as a signed 32-bit number (0xE800000F
//                   gives -402653169)
//   5 yHeight       decimal
//   6 yOffset       decimal
//   7 szFaceName    the text (at most 31 bytes, never a split GBK character)
//   8 bPitchAndFamily  hexadecimal without prefix
//   9 bCharSet         hexadecimal without prefix (134 gives "86")
#pragma once

#include "protocol/shared_records.h"
#include "platform/afx.h"

namespace chat_font {

constexpr char kFieldEnd[] = "<|||>";

// The font used when the store holds no descriptor: 60 bytes, mask
// 0xE800000F, no effects, height 180, blue, GB2312 character set, "宋体".
CHARFORMATA DefaultFont();

// The descriptor of a font block.
CString Format(const CHARFORMATA& font);

// Reads a descriptor into `font`; false (the block unchanged) for an empty
// text or one without its nine fields.
bool Parse(const CString& text, CHARFORMATA& font);

}  // namespace chat_font
