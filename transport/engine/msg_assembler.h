// CMsgAssembler: turns the byte stream of one channel and one direction
// (received or acknowledged) back into the serialised messages it carries.
//
// Stream layout, message after message (see trans_buff.h):
//   0  2  tag * 4 + flags, LSB first (bit 0 multi-part, bit 1 extra)
//   2  4  LSB first: low 30 bits = n, the bytes that follow
//   6  n  body
// A multi-part body is parsed into a pooled ITransBuff (export 3). A
// single-part body is: part count k, k part lengths (2 bytes each), then the
// message data up to the end of the body.
//
// A message is collected in one block of exactly its announced length (the
// format caps it at kMaxLength), so what a message being collected holds is
// its own size; a block larger than a small one is given back as soon as
// its message has been delivered.
//
// The assembler is not locked: one thread (the one delivering the
// connection's events) feeds it.
#pragma once

#include <memory>

#include "transport/engine/trans_buff.h"

class CMsgAssembler {
 public:
  // Where complete messages go. A null target drops them (the stream still
  // advances).
  class ITarget {
   public:
    // The buffer is released by the assembler when the call returns; a
    // target that keeps it takes a reference first.
    virtual void OnAssembledTransBuff(ITransBuff* buffer) = 0;
    virtual void OnAssembledMsg(const void* data, int len, int tag) = 0;

   protected:
    ~ITarget() = default;
  };

  CMsgAssembler() = default;
  CMsgAssembler(const CMsgAssembler&) = delete;
  CMsgAssembler& operator=(const CMsgAssembler&) = delete;

  // Appends the bytes and delivers every message that is now complete, in
  // order. A length beyond what a serialised message can hold cannot come
  // from a sound peer: the slot is emptied and 0 returned. Else 1.
  int Feed(const void* data, int len, ITarget* target);
  // Forgets a partly collected message and gives its block back.
  void Clear();
  // Bytes held: of the prefix being read and of the message being collected.
  int Pending() const { return headerRead_ ? filled_ : headerFilled_; }

 private:
  // The block is kept from message to message up to this size.
  static constexpr int kKeptBlock = 65536;
  void Deliver(const vrtmsg::Prefix& prefix, ITarget* target);

  unsigned char header_[vrtmsg::kPrefixSize] = {};
  int headerFilled_ = 0;
  bool headerRead_ = false;
  vrtmsg::Prefix prefix_;
  std::unique_ptr<unsigned char[]> body_;
  int capacity_ = 0;
  int filled_ = 0;
};
