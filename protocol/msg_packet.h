// MsgPacket: one application packet, a 70-byte header and a body, carried as
// one multi-part transport message.
//
// Wire layout (little-endian, no padding, offsets from the first byte):
//
//   offset size  field
//   0      2     command           unsigned, at most 18840
//   2      4     param             signed; the client writes -1
//   6      26    sender account    text, zero padded, no terminator at 26
//   32     4     sender user id    signed: low 32 bits of the 64-bit id
//   36     26    receiver account  zero padded; all zero for the server
//   62     4     receiver user id  signed; -1 when none
//   66     4     total length      unsigned: 70 + body length
//   70     n     body              GBK text (no terminator) or raw bytes
//
// Sending: construct, Pack, send GetBuffer()/GetLength() on a link, destroy.
// Receiving: the link parses each transport message with ParseFrom; the
// packet then holds the body alone, followed by one zero byte.
#pragma once

#include <memory>

#include "platform/text/cstring.h"
#include "platform/types.h"

class ITransBuff;
class IServerLink;

constexpr int kPacketHeaderSize = 70;
constexpr int kPacketAccountSize = 26;
// The highest command a packet may carry; codes above are the client's own
// thread messages (18841: link lost).
constexpr int kMaxPacketCommand = 18840;
// The largest packet, header included: what one transport message can carry
// (255 parts of 65534 bytes).
constexpr int kMaxPacketLength = 255 * 65534;

// The decoded header.
struct PacketHeader {
  WORD command = 0;
  LONG param = -1;
  char fromAccount[kPacketAccountSize] = {};
  LONG fromUserId = -1;
  char toAccount[kPacketAccountSize] = {};
  LONG toUserId = -1;
  DWORD totalLength = 0;
};

// Writes the 70 header bytes to out.
void EncodePacketHeader(const PacketHeader& header, unsigned char* out);
// Reads the 70 header bytes at in.
PacketHeader DecodePacketHeader(const unsigned char* in);

// Arguments of MsgPacket::Pack, passed by value. Senders pass the signed-in
// user's account and user_id::ToHeader of its id, param -1, and either no
// receiver (null, 0, -1) or the peer's account and id.
struct PacketArgs {
  WORD command = 0;
  const char** body = nullptr;  // address of the body pointer
  int bodyLength = 0;
  const char* fromAccount = nullptr;
  int fromAccountLength = 0;
  LONG fromUserId = -1;
  LONG param = -1;
  const char* toAccount = nullptr;  // may be null
  int toAccountLength = 0;
  LONG toUserId = -1;
};

class MsgPacket {
 public:
  MsgPacket();
  ~MsgPacket();
  MsgPacket(const MsgPacket&) = delete;
  MsgPacket& operator=(const MsgPacket&) = delete;

  // Builds the wire image: 1, or 0 with nothing changed when the body pointer
  // is null, the command is above 18840 or a length is out of range
  // (negative, or a packet above kMaxPacketLength). Accounts longer than 26
  // bytes are clipped.
  int Pack(PacketArgs args);

  // Takes one received transport message: 1 when it held one whole packet
  // (a first part of at least the header, parts adding up to exactly the
  // transport's total, no more than kMaxPacketLength); 0 otherwise, and the
  // packet is left empty.
  int ParseFrom(ITransBuff*& buff);

  // The command (0xFFFF in an empty packet).
  WORD GetCommand() const { return static_cast<WORD>(command_); }
  // After Pack: the wire image; after ParseFrom: the body and a zero byte.
  // Null in an empty packet.
  char* GetBuffer() { return buffer_.get(); }
  const char* GetBuffer() const { return buffer_.get(); }
  // 70 + body length after Pack, body length after ParseFrom, -1 when empty.
  int GetLength() const { return length_; }
  // The account fields as text: up to the first zero byte, or all 26 bytes.
  CString GetFromAccount() const;
  CString GetToAccount() const;
  // The header's param (the client does not act on it).
  LONG GetParam() const { return param_; }
  // Header ids; widen with user_id::FromHeader.
  LONG GetFromUserId() const { return fromUserId_; }
  LONG GetToUserId() const { return toUserId_; }

  // Frees any old buffer and returns a new one of len + 1 zero bytes; null
  // when len is negative or too large, or memory runs out.
  char* AllocBuffer(int len);
  void FreeBuffer();

  // The link that received the packet, stamped by the link before it posts
  // the packet to its receiving thread (null: not stamped). Kept beside the
  // packet, never on the wire.
  void SetSource(const IServerLink* link) { source_ = link; }
  const IServerLink* GetSource() const { return source_; }

 private:
  void Reset();
  void TakeHeader(const PacketHeader& header);

  std::unique_ptr<char[]> buffer_;
  int command_ = -1;
  LONG param_ = -1;
  char fromAccount_[kPacketAccountSize] = {};
  LONG fromUserId_ = -1;
  char toAccount_[kPacketAccountSize] = {};
  LONG toUserId_ = -1;
  int length_ = -1;
  const IServerLink* source_ = nullptr;
};
