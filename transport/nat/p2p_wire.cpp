/*
 * Builds and parses the datagrams of the NAT traversal, which have fixed layouts: a flag byte, a
 * command byte, the pair key, then fields that depend on the command. Encoders size the buffer
 * through PrepareCommand and then fill in fields; decoders check command and length before reading
 * any offset, and leave the output untouched when they return false. Two helpers compute the
 * neighbouring ports that the client tries.
 */
#include "transport/nat/p2p_wire.h"

#include <cstring>

namespace p2pwire {

namespace {

// Must run before any field is written. Encoders set only their own bytes and count on Prepare
// leaving the others zero.
void PrepareCommand(CVrtBuff* b, int size, int command) {
  b->Prepare(size);
  unsigned char* d = b->Bytes();
  d[0] = vrtwire::kP2pFlag;
  d[kCommandOffset] = static_cast<unsigned char>(command);
}

// Copies at most `field` bytes of the text; the rest of the field stays
// zero, so a shorter text is NUL-terminated.
void WriteText(unsigned char* d, int offset, int field, std::string_view text) {
  size_t n = text.size() < static_cast<size_t>(field) ? text.size() : static_cast<size_t>(field);
  std::memcpy(d + offset, text.data(), n);
}

}  // namespace

int Command(const unsigned char* d, int len) {
  if (len <= kCommandOffset) return -1;
  return d[kCommandOffset];
}

// Stops at a NUL, the field's end or the datagram's end, whichever comes first, so an unterminated
// text is fine. With len 60, offset 58 and field 14, at most 2 bytes are read.
std::string ReadText(const unsigned char* d, int len, int offset, int field) {
  if (len <= offset) return std::string();
  int avail = len - offset;
  int limit = avail < field ? avail : field;
  const char* p = reinterpret_cast<const char*>(d + offset);
  return std::string(p, strnlen(p, static_cast<size_t>(limit)));
}

void EncodeLogin(CVrtBuff* b, std::string_view key, const sockaddr_in& local) {
  PrepareCommand(b, kLoginSize, kCmdLogin);
  unsigned char* d = b->Bytes();
  WriteText(d, kKeyOffset, kMaxKey, key);  // byte 58 stays the terminator
  vrtwire::EncodeSockAddr(d + 88, local);
}

bool DecodeLogin(const unsigned char* d, int len, Login* out) {
  if (Command(d, len) != kCmdLogin || len < kLoginSize) return false;
  out->key = ReadText(d, len, kKeyOffset, kMaxKey);
  out->extra = ReadText(d, len, 58, 14);
  out->local = vrtwire::DecodeSockAddr(d + 88);
  return true;
}

void EncodeNotify(CVrtBuff* b, const Notify& n) {
  PrepareCommand(b, kNotifySize, kCmdNotify);
  unsigned char* d = b->Bytes();
  WriteText(d, kKeyOffset, kKeyField, n.key);
  // Each address takes 16 bytes: public at 58-73, local at 74-89, then the flag at 90.
  vrtwire::EncodeSockAddr(d + 58, n.peerPublic);
  vrtwire::EncodeSockAddr(d + 74, n.peerLocal);
  d[90] = n.sameNat ? 1 : 0;
}

bool DecodeNotify(const unsigned char* d, int len, Notify* out) {
  if (Command(d, len) != kCmdNotify || len < kNotifySize) return false;
  out->key = ReadKey(d, len);
  out->peerPublic = vrtwire::DecodeSockAddr(d + 58);
  out->peerLocal = vrtwire::DecodeSockAddr(d + 74);
  out->sameNat = d[90];
  return true;
}

void EncodeAnswer(CVrtBuff* b, int command, std::string_view key, int value) {
  // Try and Confirm share one layout and differ only in the command byte.
  PrepareCommand(b, kTrySize, command);
  unsigned char* d = b->Bytes();
  WriteText(d, kKeyOffset, kKeyField, key);
  d[58] = static_cast<unsigned char>(value);
}

bool DecodeAnswer(const unsigned char* d, int len, Answer* out) {
  int command = Command(d, len);
  if (command != kCmdTry && command != kCmdConfirm) return false;
  if (len < kTrySize) return false;
  out->command = command;
  out->key = ReadKey(d, len);
  out->value = d[58];
  return true;
}

bool DecodeLogout(const unsigned char* d, int len, std::string* key) {
  if (Command(d, len) != kCmdLogout || len < kLogoutMinSize) return false;
  *key = ReadKey(d, len);
  return true;
}

// Adds to the port's high byte, since the network-order bytes are loaded as little-endian. Port
// 5000 is 0x1388, stored 13 88 and loaded as 0x8813; adding 1 stores 14 88, which is port 5256. A
// carry out of the high byte goes into the low one.
WORD SprayPortHighStep(WORD netPort, int i) {
  unsigned char bytes[2];
  std::memcpy(bytes, &netPort, 2);
  WORD v = vrtwire::LoadLe16(bytes);
  vrtwire::StoreLe16(bytes, static_cast<WORD>(v + i));
  WORD out;
  std::memcpy(&out, bytes, 2);
  return out;
}

// Plain neighbours: 5000 with i = 1 gives 5001. Past 65535 the port wraps to 0 and counts on from
// there.
WORD SprayPortLowStep(WORD netPort, int i) {
  return htons(static_cast<WORD>(ntohs(netPort) + i));
}

}  // namespace p2pwire
