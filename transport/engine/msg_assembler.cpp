/*
 * Rebuilds messages from a byte stream that may be cut at any point. Feed first fills the prefix,
 * then the body it announces, and keeps its place in the members between calls. Each completed
 * body goes through Deliver, which hands the target a parsed buffer or a pointer into body_.
 */
#include "transport/engine/msg_assembler.h"

#include <algorithm>
#include <cstring>

#include "transport/engine/vrt_buff.h"

void CMsgAssembler::Clear() {
  headerRead_ = false;
  headerFilled_ = 0;
  filled_ = 0;
  body_.reset();
  capacity_ = 0;
}

int CMsgAssembler::Feed(const void* data, int len, ITarget* target) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (in == nullptr || len < 0) len = 0;
  while (true) {
    if (!headerRead_) {
      const int n = std::min(len, vrtmsg::kPrefixSize - headerFilled_);
      std::memcpy(header_ + headerFilled_, in, static_cast<size_t>(n));
      headerFilled_ += n;
      in += n;
      len -= n;
      if (headerFilled_ < vrtmsg::kPrefixSize) return 1;
      prefix_ = vrtmsg::DecodePrefix(header_);
      // Checked before the allocation below: the 30-bit field can announce 1073741823 bytes, while
      // kMaxLength is 16711685.
      if (prefix_.length > vrtmsg::kMaxLength) {
        Clear();
        return 0;
      }
      headerRead_ = true;
      filled_ = 0;
      if (capacity_ < prefix_.length || (capacity_ > kKeptBlock && prefix_.length <= kKeptBlock)) {
        const int capacity = std::max(prefix_.length, 1);
        body_.reset(new unsigned char[static_cast<size_t>(capacity)]);
        capacity_ = capacity;
      }
    }
    const int n = std::min(len, prefix_.length - filled_);
    if (n > 0) std::memcpy(body_.get() + filled_, in, static_cast<size_t>(n));
    filled_ += n;
    in += n;
    len -= n;
    if (filled_ < prefix_.length) return 1;
    // Reset before delivering, so Pending() already gives 0 inside the target's callback.
    headerRead_ = false;
    headerFilled_ = 0;
    Deliver(prefix_, target);
    if (capacity_ > kKeptBlock) {
      body_.reset();
      capacity_ = 0;
    }
    if (len == 0) return 1;
  }
}

void CMsgAssembler::Deliver(const vrtmsg::Prefix& prefix, ITarget* target) {
  if (target == nullptr) return;
  unsigned char* body = body_.get();
  if (prefix.flags & vrtmsg::kFlagMulti) {
    ITransBuff* buffer = GetTransBuff();
    if (buffer == nullptr) return;
    auto* message = static_cast<CTransBuff*>(buffer);
    // Must come before ParseBody, which reads this flag to know whether four extra bytes follow
    // the part lengths.
    message->SetHasExtra((prefix.flags & vrtmsg::kFlagExtra) ? 1 : 0);
    // A body whose parts do not parse is dropped; the stream goes on.
    if (message->ParseBody(body, prefix.length)) {
      message->SetTag(prefix.tag);
      target->OnAssembledTransBuff(message);
    }
    message->Release();
  } else {
    if (prefix.length < 1) return;
    // Skips the count byte and the lengths: with a count of 1 the data starts at 3, so a 10-byte
    // body delivers 7 bytes.
    const int start = 1 + 2 * body[0];
    if (start > prefix.length) return;
    target->OnAssembledMsg(body + start, prefix.length - start, prefix.tag);
  }
}
