/*
 * Translates between MsgPacket's fields and the little-endian bytes of a packet. Pack checks its
 * arguments, builds header and body in one buffer, and fills the object's fields by decoding that
 * header again. ParseFrom goes the other way: it takes the header from the first transport part
 * and joins the rest of the parts into a body-only buffer. Both replace the buffer through
 * AllocBuffer, so pointers from an earlier GetBuffer are dead after either succeeds.
 */
#include "protocol/msg_packet.h"

#include <cstring>
#include <new>

#include "transport/itrans_buff.h"

namespace {

constexpr int kOffCommand = 0;
constexpr int kOffParam = 2;
constexpr int kOffFromAccount = 6;
constexpr int kOffFromUserId = 32;
constexpr int kOffToAccount = 36;
constexpr int kOffToUserId = 62;
constexpr int kOffTotalLength = 66;
// Ties the last offset to the header size, so a field that is moved or resized without adjusting
// the rest stops the build.
static_assert(kOffTotalLength + 4 == kPacketHeaderSize, "header is 70 bytes");

void Put16(unsigned char* out, DWORD v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
}

// Shifting makes the byte order independent of the host. A signed field arrives here cast to
// DWORD, so -1 goes out as FF FF FF FF and casts back to -1 on decoding.
void Put32(unsigned char* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

DWORD Get16(const unsigned char* in) { return in[0] | (static_cast<DWORD>(in[1]) << 8); }

DWORD Get32(const unsigned char* in) {
  // Each byte is widened to DWORD before its shift; a top byte of 0x80 or more would otherwise be
  // shifted into the sign bit of an int.
  return in[0] | (static_cast<DWORD>(in[1]) << 8) | (static_cast<DWORD>(in[2]) << 16) |
         (static_cast<DWORD>(in[3]) << 24);
}

// Copies at most 26 bytes of an account text into a zero-padded field.
void FillAccount(char* field, const char* text, int length) {
  std::memset(field, 0, kPacketAccountSize);
  if (!text || length <= 0) return;
  std::memcpy(field, text, length < kPacketAccountSize ? length : kPacketAccountSize);
}

// A 26-byte account fills its field and leaves no terminator, so the search is bounded by the
// field size and the length is passed explicitly.
CString AccountText(const char* field) {
  const void* zero = std::memchr(field, 0, kPacketAccountSize);
  const int length =
      zero ? static_cast<int>(static_cast<const char*>(zero) - field) : kPacketAccountSize;
  return CString(field, length);
}

}  // namespace

void EncodePacketHeader(const PacketHeader& h, unsigned char* out) {
  Put16(out + kOffCommand, h.command);
  Put32(out + kOffParam, static_cast<DWORD>(h.param));
  std::memcpy(out + kOffFromAccount, h.fromAccount, kPacketAccountSize);
  Put32(out + kOffFromUserId, static_cast<DWORD>(h.fromUserId));
  std::memcpy(out + kOffToAccount, h.toAccount, kPacketAccountSize);
  Put32(out + kOffToUserId, static_cast<DWORD>(h.toUserId));
  Put32(out + kOffTotalLength, h.totalLength);
}

PacketHeader DecodePacketHeader(const unsigned char* in) {
  PacketHeader h;
  h.command = static_cast<WORD>(Get16(in + kOffCommand));
  h.param = static_cast<LONG>(Get32(in + kOffParam));
  std::memcpy(h.fromAccount, in + kOffFromAccount, kPacketAccountSize);
  h.fromUserId = static_cast<LONG>(Get32(in + kOffFromUserId));
  std::memcpy(h.toAccount, in + kOffToAccount, kPacketAccountSize);
  h.toUserId = static_cast<LONG>(Get32(in + kOffToUserId));
  h.totalLength = Get32(in + kOffTotalLength);
  return h;
}

MsgPacket::MsgPacket() = default;

MsgPacket::~MsgPacket() { Reset(); }

// Leaves source_ alone, so a link stamped earlier survives both this and a new ParseFrom.
void MsgPacket::Reset() {
  FreeBuffer();
  command_ = -1;
  param_ = -1;
  std::memset(fromAccount_, 0, sizeof(fromAccount_));
  fromUserId_ = -1;
  std::memset(toAccount_, 0, sizeof(toAccount_));
  toUserId_ = -1;
  length_ = -1;
}

void MsgPacket::TakeHeader(const PacketHeader& h) {
  command_ = h.command;
  param_ = h.param;
  std::memcpy(fromAccount_, h.fromAccount, kPacketAccountSize);
  fromUserId_ = h.fromUserId;
  std::memcpy(toAccount_, h.toAccount, kPacketAccountSize);
  toUserId_ = h.toUserId;
}

char* MsgPacket::AllocBuffer(int len) {
  FreeBuffer();
  if (len < 0 || len > kMaxPacketLength) return nullptr;
  // The trailing parentheses zero the array, which gives a received body its closing zero byte
  // without a separate write. When memory runs out the result is null, not an exception.
  buffer_.reset(new (std::nothrow) char[static_cast<size_t>(len) + 1]());
  return buffer_.get();
}

void MsgPacket::FreeBuffer() { buffer_.reset(); }

int MsgPacket::Pack(PacketArgs args) {
  // An empty body still needs a non-null body pointer, even with bodyLength 0.
  if (!args.body || !*args.body || args.command > kMaxPacketCommand) return 0;
  if (args.bodyLength < 0 || args.bodyLength > kMaxPacketLength - kPacketHeaderSize) return 0;

  const int length = args.bodyLength + kPacketHeaderSize;
  // The old buffer is freed here, before the body is copied, so args.body must not point into this
  // packet's own buffer.
  char* out = AllocBuffer(length);
  if (!out) {
    Reset();
    return 0;
  }
  PacketHeader h;
  h.command = args.command;
  h.param = args.param;
  FillAccount(h.fromAccount, args.fromAccount, args.fromAccountLength);
  h.fromUserId = args.fromUserId;
  FillAccount(h.toAccount, args.toAccount, args.toAccountLength);
  h.toUserId = args.toUserId;
  h.totalLength = static_cast<DWORD>(length);
  unsigned char* image = reinterpret_cast<unsigned char*>(out);
  EncodePacketHeader(h, image);
  if (args.bodyLength > 0) std::memcpy(out + kPacketHeaderSize, *args.body, args.bodyLength);

  // The fields are read back from the image just written.
  const PacketHeader written = DecodePacketHeader(image);
  TakeHeader(written);
  length_ = static_cast<int>(written.totalLength);
  return 1;
}

int MsgPacket::ParseFrom(ITransBuff*& buff) {
  Reset();
  if (!buff || buff->GetPartCount() <= 0) return 0;
  const int total = buff->GetTotalLength();
  if (total < kPacketHeaderSize || total > kMaxPacketLength) return 0;

  // The whole header must lie in part 0; a header split over two parts is refused.
  const char* data = nullptr;
  int part_length = 0;
  if (!buff->GetPart(0, &data, &part_length) || !data || part_length < kPacketHeaderSize ||
      part_length > total) {
    return 0;
  }
  const int body_length = total - kPacketHeaderSize;
  char* body = AllocBuffer(body_length);
  if (!body) {
    Reset();
    return 0;
  }
  // The header's own total-length field is not read: the transport's governs.
  TakeHeader(DecodePacketHeader(reinterpret_cast<const unsigned char*>(data)));

  // Cannot exceed body_length, because part_length was checked against total. With total 170 and a
  // first part of 100, body_length is 100, filled starts at 30 and 70 bytes remain for later
  // parts.
  int filled = part_length - kPacketHeaderSize;
  std::memcpy(body, data + kPacketHeaderSize, filled);
  const int parts = buff->GetPartCount();
  for (int i = 1; i < parts; ++i) {
    data = nullptr;
    part_length = 0;
    // Comparing with the space left, instead of adding to filled first, keeps an oversized part
    // from overflowing the sum or the buffer. An empty part is accepted even with null data.
    if (!buff->GetPart(static_cast<unsigned>(i), &data, &part_length) || part_length < 0 ||
        part_length > body_length - filled || (part_length > 0 && !data)) {
      Reset();
      return 0;
    }
    if (part_length > 0) std::memcpy(body + filled, data, part_length);
    filled += part_length;
  }
  // Parts that add up to less than the announced total would leave zero bytes posing as body text,
  // so the packet is emptied.
  if (filled != body_length) {
    Reset();
    return 0;
  }
  length_ = body_length;
  return 1;
}

CString MsgPacket::GetFromAccount() const { return AccountText(fromAccount_); }

CString MsgPacket::GetToAccount() const { return AccountText(toAccount_); }
