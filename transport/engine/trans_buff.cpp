/*
 * Converts a message between its list of parts and its serialised bytes. Parts enter the list
 * through AppendPart alone, whether from Append or from ParseBody, so its limits hold in both
 * directions. Serialize writes prefix and body together, while ParseBody expects a caller that has
 * already decoded the prefix and set the extra flag.
 */
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/engine/trans_buff.h"

#include <atomic>
#include <cstring>

namespace vrtmsg {

// The tag shares 16 bits with the flags, so only 0 to 16383 survive the trip: tag 5 with flags 3
// is stored as 23.
void EncodePrefix(unsigned char* out, const Prefix& p) {
  vrtwire::StoreLe16(out, static_cast<WORD>(p.tag * 4 + (p.flags & 3)));
  vrtwire::StoreLe32(out + 2, static_cast<DWORD>(p.length) & 0x3FFFFFFF);
}

Prefix DecodePrefix(const unsigned char* in) {
  Prefix p;
  WORD word = vrtwire::LoadLe16(in);
  p.tag = word >> 2;
  p.flags = word & 3;
  p.length = static_cast<int>(vrtwire::LoadLe32(in + 2) & 0x3FFFFFFF);
  return p;
}

}  // namespace vrtmsg

CTransBuff::~CTransBuff() { ClearParts(); }

int CTransBuff::GetPart(unsigned i, const char** data, int* len) {
  if (i >= parts_.size()) return 0;
  *data = parts_[i]->GetData();
  *len = parts_[i]->GetSize();
  return 1;
}

int CTransBuff::AppendPart(const void* data, int len) {
  if (len < 0 || len > vrtmsg::kMaxPartSize) return 0;
  if (static_cast<int>(parts_.size()) >= vrtmsg::kMaxParts) return 0;
  CSmartBuff* part = NewSmartBuff();
  part->Assign(data, len);
  parts_.push_back(part);
  total_ += len;
  return 1;
}

// Splits long data into full parts and a remainder: 150000 bytes become 65534, 65534 and 18932. An
// exact multiple gets no empty last part, but a len of 0 appends one empty part.
int CTransBuff::Append(const void* data, int len) {
  if (len < 0) return 0;
  if (len <= vrtmsg::kMaxPartSize) return AppendPart(data, len);
  int full = len / vrtmsg::kMaxPartSize;
  int rest = len % vrtmsg::kMaxPartSize;
  int needed = full + (rest ? 1 : 0);
  // Refuse what the part count or the 30-bit length could not carry.
  if (static_cast<int>(parts_.size()) + needed > vrtmsg::kMaxParts) return 0;
  const char* p = static_cast<const char*>(data);
  for (int i = 0; i < full; ++i) AppendPart(p + i * vrtmsg::kMaxPartSize, vrtmsg::kMaxPartSize);
  if (rest) AppendPart(p + full * vrtmsg::kMaxPartSize, rest);
  return 1;
}

LONG CTransBuff::Release() {
  ClearParts();
  return CRef::Release();
}

// Leaves hasExtra_ and extra_ as they are; Reset is what zeroes them.
void CTransBuff::ClearParts() {
  for (CSmartBuff* part : parts_) part->Release();
  parts_.clear();
  tag_ = 0;
  total_ = 0;
  if (scratch_ != nullptr) {
    scratch_->Release();
    scratch_ = nullptr;
  }
}

void CTransBuff::Reset() {
  ClearParts();
  hasExtra_ = 0;
  extra_ = 0;
  CRef::Reset();
}

int CTransBuff::GetSerializedSize() const {
  return 7 + 2 * static_cast<int>(parts_.size()) + total_ + (hasExtra_ ? 4 : 0);
}

// For parts of 3 and 5 bytes with an extra value, n is 23 and the prefix announces 17. The lengths
// start at 7, the extra at 11 and the parts at 15 and 18.
const unsigned char* CTransBuff::Serialize(int multi, int* size) {
  int n = GetSerializedSize();
  if (scratch_ == nullptr) scratch_ = NewVrtBuff();
  scratch_->SetSize(n);
  unsigned char* d = scratch_->Bytes();
  vrtmsg::Prefix prefix;
  prefix.tag = tag_;
  prefix.flags = (hasExtra_ ? vrtmsg::kFlagExtra : 0) | (multi & 1);
  prefix.length = n - vrtmsg::kPrefixSize;
  vrtmsg::EncodePrefix(d, prefix);
  d[6] = static_cast<unsigned char>(parts_.size());
  int pos = 7;
  for (CSmartBuff* part : parts_) {
    vrtwire::StoreBe16(d + pos, static_cast<WORD>(part->GetSize()));
    pos += 2;
  }
  if (hasExtra_) {
    vrtwire::StoreBe32(d + pos, static_cast<DWORD>(extra_));
    pos += 4;
  }
  for (CSmartBuff* part : parts_) {
    if (part->GetSize() > 0) std::memcpy(d + pos, part->GetData(), part->GetSize());
    pos += part->GetSize();
  }
  if (size) *size = n;
  return d;
}

// On failure the parts appended so far stay in the list, so the caller must discard the message.
int CTransBuff::ParseBody(const unsigned char* body, int len) {
  if (len < 1) return 0;
  int n = body[0];
  int pos = 1 + 2 * n;
  if (pos > len) return 0;
  if (hasExtra_) {
    if (pos + 4 > len) return 0;
    extra_ = static_cast<int>(vrtwire::LoadBe32(body + pos));
    pos += 4;
  }
  for (int i = 0; i < n; ++i) {
    int partLen = vrtwire::LoadBe16(body + 1 + 2 * i);
    // pos never exceeds len here, so the subtraction cannot go negative.
    if (partLen > len - pos) return 0;
    // Also refuses a length of 65535, which fits the 16-bit field but is one over kMaxPartSize.
    if (!AppendPart(body + pos, partLen)) return 0;
    pos += partLen;
  }
  return 1;
}

// One pool serves all callers; it is built on the first call.
ITransBuff* GetTransBuff() {
  static CTemplCachedPool<CTransBuff> pool;
  return pool.GetObject();
}
