// ITransBuff: the transport's message, a tag, an ordered list of byte parts
// and an optional 32-bit extra value, with its serialised form:
//
//   offset  size  field
//   0       2     tag * 4 + flags, LSB first: bit 0 multi-part, bit 1 extra
//   2       4     LSB first: low 30 bits = bytes after this field (size - 6);
//                 top 2 bits reserved (sent 0, ignored on receipt)
//   6       1     part count n (0..255)
//   7       2n    part lengths, MSB first
//   7+2n    4     extra value, MSB first (only with flag bit 1)
//   then          the parts, back to back
#pragma once

#include <vector>

#include "transport/engine/vrt_buff.h"
#include "transport/in_process.h"
#include "transport/itrans_buff.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"

namespace vrtmsg {
constexpr int kPrefixSize = 6;
constexpr int kMaxPartSize = 65534;
constexpr int kMaxParts = 255;
constexpr int kFlagMulti = 1;
constexpr int kFlagExtra = 2;
// The largest serialised message: every part count and length at its limit.
constexpr int kMaxSerialized = 7 + 2 * kMaxParts + 4 + kMaxParts * kMaxPartSize;
constexpr int kMaxLength = kMaxSerialized - kPrefixSize;

struct Prefix {
  int tag = 0;
  int flags = 0;
  int length = 0;  // bytes after the prefix (30 bits)
};
void EncodePrefix(unsigned char* out, const Prefix& p);
Prefix DecodePrefix(const unsigned char* in);
}  // namespace vrtmsg

class CTransBuff : public CRef, public ITransBuff {
 public:
  CTransBuff() = default;
  ~CTransBuff() override;

  int GetTag() override { return tag_; }
  int GetPartCount() override { return static_cast<int>(parts_.size()); }
  int GetTotalLength() override { return total_; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetPart(unsigned i, const char** data, int* len) override;
  int AppendPart(const void* data, int len) override;
  int Append(const void* data, int len) override;
  int Reserved7() override { return -1; }
  int GetMaxPartSize() override { return vrtmsg::kMaxPartSize; }
  LONG AddRef() override { return CRef::AddRef(); }
  LONG Release() override;
  void SetHasExtra(int flag) override { hasExtra_ = flag; }
  int HasExtra() override { return hasExtra_; }
  int GetExtra() override { return extra_; }
  void SetExtra(int extra) override { extra_ = extra; }

  void Reset() override;
  int GetSerializedSize() const;
  // Serialised bytes in the scratch buffer (valid until the next Serialize
  // or clear); *size receives their count.
  const unsigned char* Serialize(int multi, int* size = nullptr);
  // Appends the parts a body (everything after the prefix) describes; 0 on a
  // truncated body.
  int ParseBody(const unsigned char* body, int len);

 private:
  void ClearParts();

  CVrtBuff* scratch_ = nullptr;
  std::vector<CSmartBuff*> parts_;
  int total_ = 0;
  int tag_ = 0;
  int extra_ = 0;
  int hasExtra_ = 0;
};
