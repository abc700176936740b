/*
 * Packs a chat message's font, time and text into one byte string and takes it apart again.
 * Numbers are written byte by byte, so the layout depends on neither the machine's byte order nor
 * structure padding. The font block holds zero bytes, so strings are built with explicit lengths;
 * a copy that stopped at a NUL would cut the message off.
 */
#include "outside/Yarrick/chat_text.h"

#include <cstring>

namespace yarrick {
namespace {

void PutU32(std::string& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

DWORD GetU32(const char* p) {
  DWORD v = 0;
  // The unsigned cast matters: a negative char would sign-extend and set all the higher bits of v.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

constexpr char kTimeEnd[] = "<T>";
constexpr size_t kTimeEndLength = 3;

}  // namespace

std::string EncodeFontBlock(const CHARFORMATA& font) {
  std::string out;
  out.reserve(kFontBlockSize);
  PutU32(out, font.cbSize);
  PutU32(out, font.dwMask);
  PutU32(out, font.dwEffects);
  PutU32(out, static_cast<DWORD>(font.yHeight));
  PutU32(out, static_cast<DWORD>(font.yOffset));
  PutU32(out, font.crTextColor);
  out.push_back(static_cast<char>(font.bCharSet));
  out.push_back(static_cast<char>(font.bPitchAndFamily));
  // The whole array goes out, NULs included, to keep the size fixed: 24 + 2 + 32 + 2 = 60.
  out.append(font.szFaceName, sizeof(font.szFaceName));
  out.append(2, '\0');
  return out;
}

CHARFORMATA DecodeFontBlock(const char* bytes) {
  CHARFORMATA font;
  std::memset(&font, 0, sizeof(font));
  font.cbSize = GetU32(bytes);
  font.dwMask = GetU32(bytes + 4);
  font.dwEffects = GetU32(bytes + 8);
  font.yHeight = static_cast<LONG>(GetU32(bytes + 12));
  font.yOffset = static_cast<LONG>(GetU32(bytes + 16));
  font.crTextColor = GetU32(bytes + 20);
  font.bCharSet = static_cast<BYTE>(bytes[24]);
  font.bPitchAndFamily = static_cast<BYTE>(bytes[25]);
  std::memcpy(font.szFaceName, bytes + 26, sizeof(font.szFaceName));
  font.szFaceName[sizeof(font.szFaceName) - 1] = '\0';  // always a terminated name
  return font;
}

CString BuildChatMsgText(const define_by_wmk::ChatMsg& msg) {
  std::string out = EncodeFontBlock(msg.font);
  out.append(msg.time.GetString(), msg.time.GetLength());
  // Parsing stops at the first mark, so the time must not contain "<T>"; the message may.
  out.append(kTimeEnd, kTimeEndLength);
  out.append(msg.message.GetString(), msg.message.GetLength());
  return CString(out);
}

void ParseChatMsgText(const CString& text, define_by_wmk::ChatMsg& msg) {
  std::string s(text.GetString(), text.GetLength());
  // Reset before any return, so a reused msg keeps no old font or time.
  std::memset(&msg.font, 0, sizeof(msg.font));
  msg.time.Empty();
  if (s.size() < static_cast<size_t>(kFontBlockSize)) {
    msg.message = CString(s);
    return;
  }
  msg.font = DecodeFontBlock(s.data());
  // The time is ASCII, so its end mark is found byte by byte.
  size_t sep = s.find(kTimeEnd, kFontBlockSize);
  if (sep == std::string::npos) {
    msg.message = CString(s.substr(kFontBlockSize));
    return;
  }
  // With the mark at 68, the time is the 8 bytes from 60 and the message starts at 71.
  msg.time = CString(s.substr(kFontBlockSize, sep - kFontBlockSize));
  msg.message = CString(s.substr(sep + kTimeEndLength));
}

}  // namespace yarrick
