/*
 * Converts between update messages and their parts: a header laid out byte by byte, and a body.
 * Build encodes the header and copies the body behind it into one buffer, while Parse checks the
 * received sizes, decodes the header and joins the parts into a buffer that holds the body alone.
 * Both reset the packet first, so a failed size check leaves it empty. SplitFileBody then divides
 * the body of a file answer.
 */
#include "updater/update_packet.h"

#include <cstring>

#include "transport/itrans_buff.h"

namespace {

constexpr std::string_view kFieldSeparator("\xA6\xCC\xA1\xEA", 4);

void PutU16(unsigned char* out, unsigned v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
}
// The unsigned copy keeps the shifts well defined for negative values; -1 becomes four 0xFF bytes.
void PutI32(unsigned char* out, LONG v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}
unsigned GetU16(const unsigned char* in) { return in[0] | (in[1] << 8); }
LONG GetI32(const unsigned char* in) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | in[i];
  return static_cast<LONG>(u);
}

// An account of 25 bytes or more fills the field with no closing zero, so the field can't be read
// as a C string.
void CopyAccount(char* field, const char* account, int length) {
  std::memset(field, 0, kUpdateAccountSize);
  if (account == nullptr || length <= 0) return;
  std::memcpy(field, account, length < kUpdateAccountSize ? length : kUpdateAccountSize);
}

}  // namespace

// Fields go to fixed offsets one at a time because the struct may hold padding, so copying it
// whole could move parameter away from offset 2.
void EncodeUpdateHeader(const UpdatePacketHeader& h, unsigned char* out) {
  PutU16(out + 0, h.type);
  PutI32(out + 2, h.parameter);
  std::memcpy(out + 6, h.senderAccount, kUpdateAccountSize);
  PutI32(out + 31, h.senderId);
  std::memcpy(out + 35, h.receiverAccount, kUpdateAccountSize);
  PutI32(out + 60, h.receiverId);
  PutI32(out + 64, h.totalLength);
}

UpdatePacketHeader DecodeUpdateHeader(const unsigned char* in) {
  UpdatePacketHeader h;
  h.type = static_cast<WORD>(GetU16(in + 0));
  h.parameter = GetI32(in + 2);
  std::memcpy(h.senderAccount, in + 6, kUpdateAccountSize);
  h.senderId = GetI32(in + 31);
  std::memcpy(h.receiverAccount, in + 35, kUpdateAccountSize);
  h.receiverId = GetI32(in + 60);
  h.totalLength = GetI32(in + 64);
  return h;
}

// The extra zero byte closes the body like a C string, and gives a header-only message a buffer of
// one byte. Returns null when memory runs out.
char* UpdatePacket::Alloc(int length) {
  buffer_.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (buffer_ != nullptr) std::memset(buffer_.get(), 0, static_cast<size_t>(length) + 1);
  return buffer_.get();
}

void UpdatePacket::Reset() {
  buffer_.reset();
  header_ = UpdatePacketHeader();
  length_ = -1;
}

int UpdatePacket::Build(WORD type, const char* body, int bodyLength, const char* senderAccount,
                        int senderAccountLength, LONG parameter, LONG senderId,
                        const char* receiverAccount, int receiverAccountLength, LONG receiverId) {
  Reset();
  // The upper bound keeps 68 + bodyLength + 1 within a signed int.
  if (body == nullptr || bodyLength < 0 || type >= MSG_USER_LINKLOST ||
      bodyLength > 0x7FFFFFFF - kUpdateHeaderSize - 1)
    return 0;
  UpdatePacketHeader h;
  h.type = type;
  h.parameter = parameter;
  CopyAccount(h.senderAccount, senderAccount, senderAccountLength);
  h.senderId = senderId;
  CopyAccount(h.receiverAccount, receiverAccount, receiverAccountLength);
  h.receiverId = receiverId;
  h.totalLength = kUpdateHeaderSize + bodyLength;
  char* out = Alloc(h.totalLength);
  if (out == nullptr) return 0;
  EncodeUpdateHeader(h, reinterpret_cast<unsigned char*>(out));
  std::memcpy(out + kUpdateHeaderSize, body, static_cast<size_t>(bodyLength));
  header_ = DecodeUpdateHeader(reinterpret_cast<const unsigned char*>(out));
  length_ = h.totalLength;
  return 1;
}

int UpdatePacket::Parse(const std::vector<std::string_view>& parts, int totalLength) {
  Reset();
  if (parts.empty() || totalLength <= kUpdateHeaderSize - 1 ||
      parts[0].size() < static_cast<size_t>(kUpdateHeaderSize))
    return 0;
  // The sum must match before anything is copied, because the buffer is sized from totalLength.
  // With parts of 100 and 50 bytes and a total of 150, the body is 82 bytes: 32 from the first
  // part and 50 from the second.
  size_t sum = 0;
  for (const std::string_view part : parts) sum += part.size();
  if (sum != static_cast<size_t>(totalLength)) return 0;

  const int bodyLength = totalLength - kUpdateHeaderSize;
  char* body = Alloc(bodyLength);
  if (body == nullptr) return 0;
  // The length field is not trusted: the received size decides.
  UpdatePacketHeader h = DecodeUpdateHeader(reinterpret_cast<const unsigned char*>(parts[0].data()));
  h.totalLength = totalLength;
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (i == 0) part.remove_prefix(kUpdateHeaderSize);
    std::memcpy(body + at, part.data(), part.size());
    at += part.size();
  }
  header_ = h;
  length_ = bodyLength;
  return 1;
}

int UpdatePacket::Parse(ITransBuff* buff) {
  Reset();
  if (buff == nullptr) return 0;
  const int count = buff->GetPartCount();
  if (count <= 0) return 0;
  std::vector<std::string_view> parts;
  parts.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* data = nullptr;
    int len = 0;
    if (buff->GetPart(static_cast<unsigned>(i), &data, &len) == 0 || len < 0) return 0;
    parts.emplace_back(data, static_cast<size_t>(len));
  }
  return Parse(parts, buff->GetTotalLength());
}

bool SplitFileBody(std::string_view body, std::string* path, std::string_view* bytes) {
  // Later separators stay in the file's bytes. The path is a copy, but bytes is a view into body
  // and must not outlive that buffer. A separator at position 0 gives an empty path and still
  // true.
  const size_t sep = body.find(kFieldSeparator);
  if (sep == std::string_view::npos) return false;
  path->assign(body.data(), sep);
  *bytes = body.substr(sep + kFieldSeparator.size());
  return true;
}
