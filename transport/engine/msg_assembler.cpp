#include "transport/engine/msg_assembler.h"

#include <vector>

#include "transport/engine/vrt_buff.h"

void CMsgAssembler::Clear() {
  headerRead_ = false;
  bytes_.Clear();
}

int CMsgAssembler::Feed(const void* data, int len, ITarget* target) {
  if (data != nullptr && len > 0) bytes_.Write(data, len, 0);
  while (true) {
    if (!headerRead_) {
      if (bytes_.GetTotal() < vrtmsg::kPrefixSize) return 1;
      bytes_.Read(header_, vrtmsg::kPrefixSize, false);
      headerRead_ = true;
    }
    const vrtmsg::Prefix prefix = vrtmsg::DecodePrefix(header_);
    if (prefix.length > vrtmsg::kMaxLength) {
      Clear();
      return 0;
    }
    if (bytes_.GetTotal() < prefix.length) return 1;
    if (body_.size() < static_cast<size_t>(prefix.length) + 1) body_.resize(static_cast<size_t>(prefix.length) + 1);
    unsigned char* body = body_.data();
    bytes_.Read(body, prefix.length, false);
    headerRead_ = false;
    if (target == nullptr) continue;
    if (prefix.flags & vrtmsg::kFlagMulti) {
      ITransBuff* buffer = GetTransBuff();
      if (buffer == nullptr) continue;
      auto* message = static_cast<CTransBuff*>(buffer);
      message->SetHasExtra((prefix.flags & vrtmsg::kFlagExtra) ? 1 : 0);
      // A body whose parts do not parse is dropped; the stream goes on.
      if (message->ParseBody(body, prefix.length)) {
        message->SetTag(prefix.tag);
        target->OnAssembledTransBuff(message);
      }
      message->Release();
    } else {
      if (prefix.length < 1) continue;
      const int start = 1 + 2 * body[0];
      if (start > prefix.length) continue;
      target->OnAssembledMsg(body + start, prefix.length - start, prefix.tag);
    }
  }
}
