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
// The assembler is not locked: one thread (the one delivering the
// connection's events) feeds it.
#pragma once

#include <vector>

#include "transport/kit/fifo.h"
#include "transport/trans_buff.h"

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

  CMsgAssembler() : bytes_(false) {}
  CMsgAssembler(const CMsgAssembler&) = delete;
  CMsgAssembler& operator=(const CMsgAssembler&) = delete;

  // Appends the bytes and delivers every message that is now complete, in
  // order. A length beyond what a serialised message can hold cannot come
  // from a sound peer: the slot is emptied and 0 returned. Else 1.
  int Feed(const void* data, int len, ITarget* target);
  // Forgets a partly collected message.
  void Clear();
  // Bytes held (tests).
  int Pending() { return bytes_.GetTotal(); }

 private:
  bool headerRead_ = false;
  unsigned char header_[vrtmsg::kPrefixSize] = {};
  CFifoArray bytes_;
  // The body being handed on; kept from message to message so that a run of
  // large messages allocates once.
  std::vector<unsigned char> body_;
};
