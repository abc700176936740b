/*
 * Turns file commands, headers, resume offsets and progress records into bytes and back, and
 * reduces names from a peer to a file name or a relative path. Command words are stored MSB first,
 * while sizes and offsets go through StoreLe64 and LoadLe64. What EncodeHeader or EncodeResume
 * fills can travel as the body of EncodeCommand; DecodeCommand then yields a pointer for
 * DecodeHeader or DecodeResume, which take no length, so bodyLen must be checked before they are
 * called.
 */
#include "transport/file/file_wire.h"

#include <cstring>

#include "platform/fs/fs.h"
#include "transport/engine/vrt_buff.h"
#include "transport/relay/middle_wire.h"

namespace vrtfile {

void StoreLe64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t LoadLe64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::vector<unsigned char> EncodeCommand(DWORD command, const void* body, int len) {
  if (len < 0 || body == nullptr) len = 0;
  // The zero fill supplies bytes 8 to 19 and, without a body, the padding byte: an 8-byte body
  // makes a 32-byte frame, none makes 25 bytes with a length field of 0.
  std::vector<unsigned char> frame(kFrameHeader + (len > 0 ? len : 1), 0);
  vrtwire::StoreBe32(frame.data(), kFrameMark);
  vrtwire::StoreBe32(frame.data() + 4, command);
  vrtwire::StoreBe32(frame.data() + 20, static_cast<DWORD>(len));
  if (len > 0) std::memcpy(frame.data() + kFrameHeader, body, len);
  return frame;
}

bool DecodeCommand(const void* frame, int len, Command* out) {
  if (frame == nullptr || len <= kFrameHeader) return false;
  const auto* p = static_cast<const unsigned char*>(frame);
  if (vrtwire::LoadBe32(p) != kFrameMark) return false;
  DWORD bodyLen = vrtwire::LoadBe32(p + 20);
  // len is above 24 here, so the difference is positive and the cast keeps its value. The unsigned
  // comparison refuses a length such as 0xFFFFFFFF, which would pass as -1 if compared signed.
  if (bodyLen > static_cast<DWORD>(len - kFrameHeader)) return false;
  out->command = vrtwire::LoadBe32(p + 4);
  // The body is not copied: it points into the caller's frame and is valid only as long as that
  // is.
  out->body = p + kFrameHeader;
  out->bodyLen = static_cast<int>(bodyLen);
  return true;
}

void EncodeHeader(unsigned char out[kHeaderSize], std::uint64_t size, std::string_view name) {
  std::memset(out, 0, kHeaderSize);
  StoreLe64(out, size);
  // A 200-byte name is cut to 127, so the last byte of the zeroed field remains as its NUL.
  size_t n = name.size() < kNameField - 1 ? name.size() : kNameField - 1;
  std::memcpy(out + 8, name.data(), n);
}

void DecodeHeader(const unsigned char in[kHeaderSize], std::uint64_t* size, std::string* name) {
  *size = LoadLe64(in);
  const char* field = reinterpret_cast<const char*>(in + 8);
  size_t n = 0;
  while (n < kNameField && field[n] != '\0') ++n;
  name->assign(field, n);
}

void EncodeResume(unsigned char out[8], std::uint64_t offset) { StoreLe64(out, offset); }
std::uint64_t DecodeResume(const unsigned char in[8]) { return LoadLe64(in); }

void EncodeRecord(unsigned char out[kRecordSize], std::uint64_t size, std::uint64_t written) {
  out[0] = 0xFE;
  StoreLe64(out + 1, size);
  StoreLe64(out + 9, written);
  // The sum covers the mark and both numbers, so it has to be computed after they are stored.
  vrtwire::StoreLe16(out + 17, relaywire::RelayChecksum(out, 17));
}

bool DecodeRecord(const unsigned char in[kRecordSize], std::uint64_t* size, std::uint64_t* written) {
  if (in[0] != 0xFE) return false;
  // Both tests come before the outputs are written, so a refused record leaves size and written as
  // they were.
  if (vrtwire::LoadLe16(in + 17) != relaywire::RelayChecksum(in, 17)) return false;
  *size = LoadLe64(in + 1);
  *written = LoadLe64(in + 9);
  return true;
}

namespace {

bool HasBadByte(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string_view StripDrive(std::string_view s) {
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
    s.remove_prefix(2);
  return s;
}

}  // namespace

bool SafeFileName(std::string_view peer, std::string* out) {
  if (HasBadByte(peer)) return false;
  // The split comes first, so a drive is looked for in the last part only: "a\C:x" gives "x".
  std::string_view name = StripDrive(platform::fs::SplitPath(peer).back());
  if (name.empty() || name == "." || name == "..") return false;
  out->assign(name);
  return true;
}

bool SafeRelativePath(std::string_view peer, std::string* out) {
  if (HasBadByte(peer)) return false;
  // One drive is dropped here, so "C:\a\.\b" ends as "a\b", while "C:C:\a" still has a "C:" part
  // and is refused below.
  std::string_view rest = StripDrive(peer);
  std::string result;
  for (const std::string_view part : platform::fs::SplitPath(rest)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    // A drive inside the path ("a\C:x") is only a strange name on this
    // side; a part of its own like "C:" would read as a drive elsewhere.
    if (part.size() == 2 && part[1] == ':') return false;
    if (!result.empty()) result += '\\';
    result.append(part);
  }
  if (result.empty()) return false;
  *out = std::move(result);
  return true;
}

}  // namespace vrtfile
