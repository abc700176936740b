// The bodies of chat packets as the test messaging server reads and writes
// them. Texts are GBK bytes; integers little-endian; FS is the field
// separator (A6 CC A1 EA).
//
// Font block (60 bytes, the character format of a chat message as the
// 32-bit Windows structure lays it out):
//    0 cbSize u32        4 dwMask u32        8 dwEffects u32
//   12 yHeight i32      16 yOffset i32      20 crTextColor u32
//   24 bCharSet u8      25 bPitchAndFamily u8
//   26 szFaceName, 32 bytes, NUL-padded     58 two padding bytes
//
// Chat text: font block, time text, "<T>", message text (to the end). It is
// the body of a person or trade message (14, 2414; the receiver is named in
// the header), relayed to the receiver as it came.
//
// Group message from a member (2348, no receiver in the header):
//   group number FS group kind FS font block
//   i32 L, then L bytes: time text "<T>" message text
//   i32 member count, member list (account "?" id FS, each member but the
//   sender)
// Group message to each other member (2348, the sender in the header):
//   the group's id FS group number FS group kind FS chat text
// (the receiving client skips the first field and reads the chat text after
// the third separator).
//
// Font descriptor: the text form of a font block that offline records
// carry, nine values each followed by "<|||>": cbSize, crTextColor,
// dwEffects, dwMask, yHeight, yOffset in signed decimal (a mask with the
// top bit set is negative), the face name, bPitchAndFamily and bCharSet in
// hexadecimal without prefix.
#pragma once

#include <cstdint>
#include <string>

namespace msgserver {

inline constexpr size_t kFontBlockSize = 60;
inline constexpr char kTimeMark[] = "<T>";

// A chat message's parts (GBK).
struct ChatText {
  std::string font;  // the 60-byte block
  std::string time;
  std::string text;
};

// A group message as a member sent it (GBK).
struct GroupChat {
  std::string number;
  std::string kind;
  ChatText chat;
  int32_t memberCount = 0;  // the sender's own count and list: not trusted
  std::string members;
};

// Reads a chat text (14, 2414); false when it is shorter than the font block
// or has no "<T>" after it.
bool ParseChatText(const std::string& body, ChatText* out);
// The chat text of a message.
std::string ChatTextBody(const ChatText& chat);

// Reads a group message from a member (2348); false when its head has no
// two separators, its lengths run past the end or its text has no "<T>".
bool ParseGroupChat(const std::string& body, GroupChat* out);
// The body of a group message for the other members; groupId is the first
// field (decimal).
std::string MemberGroupChatBody(int64_t groupId, const GroupChat& chat);

// The font descriptor of a font block (UTF-8: the face name converted from
// GBK); empty for a block of another size.
std::string FontDescriptor(const std::string& block);

// A person or trade text without its leading flag character (one
// character: one byte, or two for a GBK double-byte character).
std::string WithoutFlag(const std::string& gbk);

}  // namespace msgserver
