// The chat text: how a chat message travels in packet bodies.
//
//   offset 0   the 60-byte font block, CHARFORMATA as the 32-bit Windows
//              structure lays it out, little-endian:
//                0 cbSize (u32)   4 dwMask (u32)   8 dwEffects (u32)
//               12 yHeight (i32) 16 yOffset (i32) 20 crTextColor (u32)
//               24 bCharSet (u8) 25 bPitchAndFamily (u8)
//               26 szFaceName (32 bytes, NUL-padded)  58 two zero bytes
//   offset 60  the time text, then "<T>"
//   then       the message text, to the end
//
// Reading is lenient: a text shorter than the font block is all message
// (font zero, no time); a text without "<T>" after the block has no time
// and the rest is the message.
#pragma once

#include <string>

#include "platform/afx.h"
#include "protocol/shared_records.h"

namespace yarrick {

constexpr int kFontBlockSize = 60;

// The 60 bytes of a font block, and the font block of 60 bytes.
std::string EncodeFontBlock(const CHARFORMATA& font);
CHARFORMATA DecodeFontBlock(const char* bytes);  // reads exactly 60 bytes

// The chat text of a message (font, time, message), as a sender builds it.
CString BuildChatMsgText(const define_by_wmk::ChatMsg& msg);

// Fills font, time and message of `msg` from a chat text.
void ParseChatMsgText(const CString& text, define_by_wmk::ChatMsg& msg);

}  // namespace yarrick
