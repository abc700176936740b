// UpdatePacket: one message of the update protocol, a 68-byte header and a
// body, carried as one transport message.
//
// Wire layout (little-endian, no padding, offsets from the first byte):
//
//   offset size  field
//   0      2     type              unsigned, at most 18840
//   2      4     parameter         signed; the updater writes -1
//   6      25    sender account    bytes, zero padded
//   31     4     sender id         signed
//   35     25    receiver account  bytes, zero padded
//   60     4     receiver id       signed
//   64     4     total length      signed: 68 + body length (not trusted on
//                                  receipt: the received size decides)
//   68     n     body
//
// The request is type 2425 with the 24 bytes "MSG_USER_UPDATEZQPROCESS" as
// its body (92 bytes in all). The server answers type 2425 once per file
// (relative path, field separator, the file's bytes), then 2426 (done) or
// 2427 (failed).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

class ITransBuff;

constexpr int kUpdateHeaderSize = 68;
constexpr int kUpdateAccountSize = 25;

// Packet types.
constexpr WORD MSG_USER_UPDATEZQPROCESS = 2425;
constexpr WORD MSG_USER_UPDATEFINISHED = 2426;
constexpr WORD MSG_USER_UPDATEFAILED = 2427;
// Internal only: the link was lost. Never on the wire; types from here up
// are refused by Build.
constexpr WORD MSG_USER_LINKLOST = 18841;

// The body of the request.
constexpr std::string_view kUpdateRequestBody = "MSG_USER_UPDATEZQPROCESS";

// The largest update message, header and body, that one transport message
// carries: 255 parts of at most 65534 bytes (16,711,170 bytes). A file
// travels whole in one answer, so a file answer (header, path, field
// separator, bytes) larger than this cannot be sent.
constexpr int kMaxUpdateMessageSize = 255 * 65534;

// The decoded header.
struct UpdatePacketHeader {
  WORD type = 0xFFFF;
  LONG parameter = -1;
  char senderAccount[kUpdateAccountSize] = {};
  LONG senderId = -1;
  char receiverAccount[kUpdateAccountSize] = {};
  LONG receiverId = -1;
  LONG totalLength = -1;
};

// Writes the 68 header bytes to out.
void EncodeUpdateHeader(const UpdatePacketHeader& header, unsigned char* out);
// Reads the 68 header bytes at in.
UpdatePacketHeader DecodeUpdateHeader(const unsigned char* in);

class UpdatePacket {
 public:
  UpdatePacket() = default;
  UpdatePacket(const UpdatePacket&) = delete;
  UpdatePacket& operator=(const UpdatePacket&) = delete;

  // Builds the wire image. 0 (and the packet left reset) for a null body, a
  // negative length or a type of 18841 and above. Accounts shorter than 25
  // bytes are padded with zero bytes, longer ones clipped; a null account
  // leaves 25 zero bytes.
  int Build(WORD type, const char* body, int bodyLength, const char* senderAccount,
            int senderAccountLength, LONG parameter, LONG senderId, const char* receiverAccount,
            int receiverAccountLength, LONG receiverId);

  // Takes one received message given as its parts in order and the total the
  // transport reports. 0 (packet reset) when there are no parts, the total
  // is 67 bytes or less, the first part is shorter than the header, or the
  // parts do not add up to the total; else 1 and the packet holds the body.
  int Parse(const std::vector<std::string_view>& parts, int totalLength);
  // The same over a transport buffer (its parts and total).
  int Parse(ITransBuff* buff);

  // Frees the buffer and restores the values of a new packet.
  void Reset();

  WORD GetType() const { return header_.type; }
  // 68 + body after Build, the body's length after Parse, -1 when empty.
  int GetLength() const { return length_; }
  // After Build: the wire image; after Parse: the body and one zero byte.
  const char* GetBuffer() const { return buffer_.get(); }
  const UpdatePacketHeader& GetHeader() const { return header_; }

 private:
  char* Alloc(int length);

  std::unique_ptr<char[]> buffer_;
  UpdatePacketHeader header_;
  int length_ = -1;
};

// Splits a file answer's body at the first field separator: the relative
// path (read as a zero-terminated text) and the file's bytes. False when
// the body holds no separator.
bool SplitFileBody(std::string_view body, std::string* path, std::string_view* bytes);
