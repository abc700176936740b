// Byte layouts of file transfer and the reduction of peer-given names.
//
// File command frame (a message with the control tag 16001 whose first word
// is 1):
//   offset  size  field
//   0       4     u32 = 1, MSB first: marks a file command
//   4       4     u32 command, MSB first
//   8       12    zero
//   20      4     u32 body length, MSB first
//   24      n     body
// A command without a body travels as 25 bytes (one zero byte after the
// header): the receiving engine drops frames of 24 bytes or less.
//
// File header (body of command 50, 136 bytes):
//   0-7    u64 file size, LSB first
//   8-135  the file's name without directories, NUL-terminated, zero-filled,
//          at most 127 bytes
//
// Progress record (19 bytes, appended to a partial file after each block):
//   0      0xFE
//   1-8    u64 announced file size, LSB first
//   9-16   u64 bytes written so far, LSB first
//   17-18  u16 checksum of bytes 0-16 (the datagram checksum over a run of
//          bytes), LSB first
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace vrtfile {

// Commands.
constexpr DWORD kCmdOffer = 50;       // sender: a file follows (body: header)
constexpr DWORD kCmdAccept = 51;      // receiver: from the start
constexpr DWORD kCmdResume = 52;      // receiver: from an offset (body: u64 LE)
constexpr DWORD kCmdFailed = 20;      // receiver: the target could not be made
constexpr DWORD kCmdSendStop = 53;    // sender stopped
constexpr DWORD kCmdRefuse = 54;      // receiver refused or stopped
constexpr DWORD kCmdComplete = 55;    // receiver: the file arrived whole

// Reasons of command 20.
constexpr unsigned char kFailCreate = 1;
constexpr unsigned char kFailReopen = 3;

constexpr int kFrameHeader = 24;
constexpr int kHeaderSize = 136;
constexpr int kNameField = 128;
constexpr int kRecordSize = 19;
constexpr DWORD kFrameMark = 1;

std::vector<unsigned char> EncodeCommand(DWORD command, const void* body, int len);

struct Command {
  DWORD command = 0;
  const unsigned char* body = nullptr;
  int bodyLen = 0;
};
// A frame as it came off the wire. False for 24 bytes or less, a first word
// other than 1, or a body length beyond the frame.
bool DecodeCommand(const void* frame, int len, Command* out);

// name: cut to 127 bytes.
void EncodeHeader(unsigned char out[kHeaderSize], std::uint64_t size, std::string_view name);
// The size, and the name up to its NUL (at most 128 bytes).
void DecodeHeader(const unsigned char in[kHeaderSize], std::uint64_t* size, std::string* name);

void EncodeResume(unsigned char out[8], std::uint64_t offset);
std::uint64_t DecodeResume(const unsigned char in[8]);

void EncodeRecord(unsigned char out[kRecordSize], std::uint64_t size, std::uint64_t written);
// True when byte 0 is 0xFE and the checksum matches.
bool DecodeRecord(const unsigned char in[kRecordSize], std::uint64_t* size, std::uint64_t* written);

void StoreLe64(unsigned char* p, std::uint64_t v);
std::uint64_t LoadLe64(const unsigned char* p);

// ---------------------------------------------------------------------------
// Names from a peer, in the system's text (GBK): split by character, so the
// second byte of a GBK character (0x5C in "誠") never separates
// (platform::fs::SplitPath). Both functions refuse (false) a name with a
// NUL or a control character (below 0x20, or 0x7F).

// A file name: the part after the last '/' or '\', a leading drive ("C:")
// removed. Refused when nothing is left or it is "." or "..".
bool SafeFileName(std::string_view peer, std::string* out);

// A path relative to a target folder, in '\' form: a drive and any leading
// root are removed, empty and "." components are dropped; refused when a
// component is ".." or nothing is left. The result never leaves the folder.
bool SafeRelativePath(std::string_view peer, std::string* out);

}  // namespace vrtfile
