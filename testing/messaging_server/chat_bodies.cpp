/*
 * Splits chat packet bodies into their parts and joins parts into bodies again, working on raw
 * bytes by offset and separator. Both parsers pass the timed text to one helper and fill a local
 * value, which reaches the caller's object only on success, so a failed parse leaves that object
 * as it was. MemberGroupChatBody takes what ParseGroupChat yields, but leaves out the length, the
 * member count and the member list. No function keeps state between calls.
 */
#include "testing/messaging_server/chat_bodies.h"

#include <cinttypes>
#include <cstdio>

#include "protocol/reply_table.h"
#include "platform/text/gbk.h"

namespace msgserver {

namespace {

constexpr size_t kTimeMarkLength = sizeof(kTimeMark) - 1;
constexpr size_t kFaceNameAt = 26;
constexpr size_t kFaceNameSize = 32;

// The caller must have checked that four bytes exist at this offset. The cast to unsigned char
// keeps a byte of 0x80 or more from spreading its sign over the higher bits. Bytes 2C 01 00 00
// give 0x12C, which is 300.
uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Time and message text of "time<T>text"; false without the mark.
bool SplitTimed(const std::string& timed, ChatText* out) {
  // The first mark splits, so a later "<T>" typed in the message stays in its text.
  const size_t mark = timed.find(kTimeMark);
  if (mark == std::string::npos) return false;
  out->time = timed.substr(0, mark);
  out->text = timed.substr(mark + kTimeMarkLength);
  return true;
}

}  // namespace

bool ParseChatText(const std::string& body, ChatText* out) {
  if (body.size() < kFontBlockSize) return false;
  ChatText chat;
  chat.font = body.substr(0, kFontBlockSize);
  if (!SplitTimed(body.substr(kFontBlockSize), &chat)) return false;
  *out = std::move(chat);
  return true;
}

std::string ChatTextBody(const ChatText& chat) { return chat.font + chat.time + kTimeMark + chat.text; }

bool ParseGroupChat(const std::string& body, GroupChat* out) {
  // The number and the kind are decimal texts, so the first two separators
  // end them.
  const size_t numberEnd = body.find(kFieldSeparator);
  if (numberEnd == std::string::npos) return false;
  const size_t kindAt = numberEnd + kFieldSeparatorLength;
  const size_t kindEnd = body.find(kFieldSeparator, kindAt);
  if (kindEnd == std::string::npos) return false;
  GroupChat chat;
  chat.number = body.substr(0, numberEnd);
  chat.kind = body.substr(kindAt, kindEnd - kindAt);
  size_t at = kindEnd + kFieldSeparatorLength;
  // The 4 is the length field, which must be present before it is read.
  if (body.size() - at < kFontBlockSize + 4) return false;
  chat.chat.font = body.substr(at, kFontBlockSize);
  at += kFontBlockSize;
  const int32_t length = static_cast<int32_t>(GetU32(body, at));
  at += 4;
  // A negative length must be refused before the cast makes it huge. The extra 4 is the member
  // count behind the text: length 10 needs at least 14 bytes left.
  if (length < 0 || body.size() - at < static_cast<size_t>(length) + 4) return false;
  if (!SplitTimed(body.substr(at, static_cast<size_t>(length)), &chat.chat)) return false;
  at += static_cast<size_t>(length);
  chat.memberCount = static_cast<int32_t>(GetU32(body, at));
  chat.members = body.substr(at + 4);
  *out = std::move(chat);
  return true;
}

std::string MemberGroupChatBody(int64_t groupId, const GroupChat& chat) {
  return std::to_string(groupId) + kFieldSeparator + chat.number + kFieldSeparator + chat.kind + kFieldSeparator +
         ChatTextBody(chat.chat);
}

std::string FontDescriptor(const std::string& block) {
  if (block.size() != kFontBlockSize) return std::string();
  const std::string faceGbk = block.substr(kFaceNameAt, kFaceNameSize);
  // The name ends at its first NUL. Without one, find gives npos and all 32 bytes are taken.
  const std::string face = platform::text::GbkToUtf8(faceGbk.substr(0, faceGbk.find('\0')));
  auto signedAt = [&block](size_t at) { return static_cast<int32_t>(GetU32(block, at)); };
  // Six numbers of at most 11 characters and six separators of 5 make 96 characters, so the text
  // is not cut.
  char numbers[160];
  // cbSize, crTextColor, dwEffects, dwMask, yHeight, yOffset.
  std::snprintf(numbers, sizeof numbers, "%" PRId32 "<|||>%" PRId32 "<|||>%" PRId32 "<|||>%" PRId32 "<|||>%" PRId32
                "<|||>%" PRId32 "<|||>",
                signedAt(0), signedAt(20), signedAt(8), signedAt(4), signedAt(12), signedAt(16));
  char bytes[32];
  std::snprintf(bytes, sizeof bytes, "%x<|||>%x<|||>", static_cast<unsigned>(static_cast<unsigned char>(block[25])),
                static_cast<unsigned>(static_cast<unsigned char>(block[24])));
  return numbers + face + "<|||>" + bytes;
}

std::string WithoutFlag(const std::string& gbk) {
  if (gbk.empty()) return gbk;
  const unsigned char first = static_cast<unsigned char>(gbk[0]);
  // A lead byte that is the whole text counts as one byte, which keeps substr within the text. B0
  // A1 41 becomes 41.
  const size_t width = first >= 0x81 && first <= 0xFE && gbk.size() > 1 ? 2 : 1;
  return gbk.substr(width);
}

}  // namespace msgserver
