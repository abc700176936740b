// CVrtBuff: the pooled buffer that carries one transport datagram, header
// first, with the bookkeeping the engine, the channels and the UDP layer
// attach to it. The bytes are always kept in wire order; the accessors below
// encode and decode each field explicitly.
//
// Header (10 bytes):
//   byte 0   bits 4-7 channel (0..15; the message channel uses 15)
//            bit 0 P2P control, bit 1 relay probe, bit 2 relay control,
//            bit 3 relay extension follows (10 bytes at offsets 10-19)
//   1-2      checksum of bytes 3..9, most significant byte first
//   3-4      time stamp: written least significant byte first, read most
//            significant byte first by every receiver (so an echo written
//            back the same way returns the stamper's own clock value)
//   5-8      number: sequence, ack base, handshake step (MSB first);
//            keep-alive sequence least significant byte first
//   9        bits 0-3 type; 0x10 echo, 0x20 no bitmap, 0x40 piggyback,
//            0x80 acknowledge now
#pragma once

#include <netinet/in.h>

#include "platform/types.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"

class CChannel;
class CSubUdp;

namespace vrtwire {

constexpr int kHeaderSize = 10;
constexpr int kRelayExtSize = 10;
constexpr int kMaxAckSize = 140;
constexpr int kMaxBitmap = 129;
constexpr int kRecvBufferSize = 65536;
constexpr int kRelayLimit = 1450;

enum Type : int {
  kKeepAlive = 1,
  kKeepAliveReply = 2,
  kHandshake = 3,
  kAck = 4,
  kReset = 5,
  kData = 7,
  kMsg = 9,
  kMsgAck = 11,
  kSkipAck = 12,
  kSkipRequest = 13,
  kPing = 14,
  kEvent = 15,
};

// Byte 0 flags.
constexpr unsigned char kP2pFlag = 0x01;
constexpr unsigned char kRelayProbe = 0x02;
constexpr unsigned char kRelayControl = 0x04;
constexpr unsigned char kRelayExt = 0x08;
// Byte 9 flags.
constexpr unsigned char kEchoFlag = 0x10;
constexpr unsigned char kNoBitmap = 0x20;
constexpr unsigned char kPiggyback = 0x40;
constexpr unsigned char kAckNow = 0x80;

inline WORD LoadBe16(const unsigned char* p) { return WORD(p[0] << 8 | p[1]); }
inline WORD LoadLe16(const unsigned char* p) { return WORD(p[1] << 8 | p[0]); }
inline DWORD LoadBe32(const unsigned char* p) {
  return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | DWORD(p[3]);
}
inline DWORD LoadLe32(const unsigned char* p) {
  return DWORD(p[3]) << 24 | DWORD(p[2]) << 16 | DWORD(p[1]) << 8 | DWORD(p[0]);
}
inline void StoreBe16(unsigned char* p, WORD v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void StoreLe16(unsigned char* p, WORD v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreBe32(unsigned char* p, DWORD v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline void StoreLe32(unsigned char* p, DWORD v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline WORD Swap16(WORD v) { return WORD(v << 8 | v >> 8); }

// Checksum over bytes 3..9: the bytes added pairwise as 16-bit words with the
// first byte of each pair as the low byte (3+4, 5+6, 7+8), byte 9 alone as a
// low byte, folded twice, complemented. An all-zero header gives 0xFFFF.
WORD Checksum(const unsigned char* datagram);
// Stores the checksum in bytes 1-2, most significant byte first.
void StoreChecksum(unsigned char* datagram);
bool ChecksumMatches(const unsigned char* datagram);

// 16-byte IPv4 socket address as it travels in the handshake: family 2 in
// host (little-endian) order, port and address in network order, 8 zeros.
void EncodeSockAddr(unsigned char* out, const sockaddr_in& addr);
sockaddr_in DecodeSockAddr(const unsigned char* in);

}  // namespace vrtwire

class CVrtBuff : public CSmartBuff {
 public:
  CVrtBuff() = default;

  // Header fields.
  unsigned char* GetHeader() { return Bytes() + 3; }
  unsigned char* GetPayload() { return Bytes() + vrtwire::kHeaderSize; }
  const unsigned char* GetPayload() const { return Bytes() + vrtwire::kHeaderSize; }
  int GetPayloadSize() const;
  void SetPayloadSize(int n) { SetSize(vrtwire::kHeaderSize + n); }
  // A fresh datagram of `size` bytes, all zero.
  void Prepare(int size);

  int GetType() const { return Bytes()[9] & 0x0F; }
  void SetType(int type) { Bytes()[9] = static_cast<unsigned char>((Bytes()[9] & 0xF0) | (type & 0x0F)); }
  unsigned char Flags9() const { return Bytes()[9] & 0xF0; }
  void SetFlag9(unsigned char flag, bool on);
  bool HasFlag9(unsigned char flag) const { return (Bytes()[9] & flag) != 0; }
  int GetChannelNibble() const { return Bytes()[0] >> 4; }
  void SetChannelNibble(int ch) { Bytes()[0] = static_cast<unsigned char>((Bytes()[0] & 0x0F) | ((ch & 0x0F) << 4)); }
  unsigned char Flags0() const { return Bytes()[0] & 0x0F; }
  DWORD GetNumber() const { return vrtwire::LoadBe32(Bytes() + 5); }
  void SetNumber(DWORD n) { vrtwire::StoreBe32(Bytes() + 5, n); }
  DWORD GetNumberLe() const { return vrtwire::LoadLe32(Bytes() + 5); }
  void SetNumberLe(DWORD n) { vrtwire::StoreLe32(Bytes() + 5, n); }
  // Every receiver reads the stamp most significant byte first.
  WORD GetStamp() const { return vrtwire::LoadBe16(Bytes() + 3); }
  // Stamps and echoes are written least significant byte first.
  void SetStamp(WORD v) { vrtwire::StoreLe16(Bytes() + 3, v); }

  // Sending: for types 7 and 9 a fresh stamp, then the checksum.
  void Finalize();
  // Receiving: 0 when len < 10 or the checksum does not match; else copies.
  int Parse(const void* data, int len);
  int VerifyChecksum() const;

  void SetSourceAddress(const sockaddr_in& addr) { source = addr; }
  void SetDestination(const sockaddr_in& addr) { destination = addr; }
  void SetOwner(IRef* endpoint);
  // A pooled copy with the same bytes and fields, marked as a copy of this
  // buffer (or of the first buffer of the chain).
  CVrtBuff* Copy();
  // The buffer a copy was made from (itself when it is no copy).
  CVrtBuff* Original() { return copiedFrom ? copiedFrom : this; }

  void Reset() override;

  // Bookkeeping.
  CChannel* ownerChannel = nullptr;
  CSubUdp* socket = nullptr;
  IRef* ownerEndpoint = nullptr;
  CVrtBuff* copiedFrom = nullptr;  // holds a reference
  void* context = nullptr;         // owner-defined (server routing)
  sockaddr_in source{};
  sockaddr_in destination{};
  DWORD sendTime = 0;
  int timeout = 0;
  DWORD highestSentAtSend = 0;
  int direction = 0;
  ULONGLONG peerKey = 0;
  int acknowledged = 0;
  int fastMark = 0;
  int sendCount = 0;
  int state = 0;
  int kind = 0;
  int fastFlag = 0;
  int channel = 0;
  int notified = 0;
  int isCopy = 0;
  int carriesForward = 0;  // a received datagram that takes an unproven connection a step further
};

using CVrtBuffPool = CTemplRefPool<CVrtBuff>;
// A pooled datagram buffer (from the library's pool of datagram buffers).
CVrtBuff* NewVrtBuff();

// FIFO of datagram buffers.
class CVrtBuffArray : public CFifoArray {
 public:
  using CFifoArray::CFifoArray;
  int Push(CVrtBuff* b) { return PushBack(b); }
  CVrtBuff* PopBuff() { return static_cast<CVrtBuff*>(Pop()); }
};

// Event FIFO of a connection: received (1) and acknowledged (0) buffers.
class CVrtBuffReciever {
 public:
  void PushReceived(CVrtBuff* b) {
    b->direction = 1;
    array_.Push(b);
  }
  void PushAcked(CVrtBuff* b) {
    b->direction = 0;
    array_.Push(b);
  }
  void PushEvent(CVrtBuff* b) { array_.Push(b); }
  // A run of received (1) or acknowledged (0) buffers, under one lock.
  void PushMany(CVrtBuff* const* b, int n, int direction) {
    for (int i = 0; i < n; ++i) b[i]->direction = direction;
    array_.PushBackMany(reinterpret_cast<CSmartBuff* const*>(b), n);
  }
  CVrtBuff* Pop() { return array_.PopBuff(); }
  // Takes up to max events at once (one lock), each with its reference.
  int PopMany(CVrtBuff** out, int max) { return array_.PopMany(reinterpret_cast<CSmartBuff**>(out), max); }
  // Puts an event taken with PopMany back in front (it keeps its own
  // reference; the caller still releases the one it took).
  void PutBack(CVrtBuff* b) { array_.PushFront(b); }
  void Clear() { array_.Clear(); }
  // The event thread is woken once per round of the layer's work (see
  // CEvent::SetSoon), not for each event.
  void SetSignal(CEvent* event) {
    array_.SetSignal(event);
    array_.SetSignalSoon(true);
  }
  int GetCount() { return array_.GetCount(); }
  // Bytes of the events waiting (without the lock: a recent value).
  int Bytes() const { return array_.PeekTotal(); }

 private:
  CVrtBuffArray array_;
};
