/*
 * Collects segment payloads in a byte FIFO and cuts complete messages out of it, however the
 * segments split them. Feed picks the assembler by direction, Assemble waits for prefix and body,
 * and Deliver checks the part table and calls the sink or the channel control. A failed check
 * empties the assembler and wakes the worker.
 */
#include "transport/engine/vrt_msg_stream.h"

#include <vector>

#include "transport/engine/channel_control.h"
#include "transport/engine/datagram.h"
#include "transport/engine/trans_buff.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/check.h"

void CVrtMsgStream::Feed(CVrtBuff* segment, int direction) {
  Assemble(direction ? received_ : acked_, segment, direction);
}

void CVrtMsgStream::NoteMalformed(Assembler& a) {
  a.Clear();
  malformed_ = 1;
  hooks_.WakeWorker();
}

void CVrtMsgStream::Assemble(Assembler& a, CVrtBuff* segment, int direction) {
  // Bytes left from before a restart must go first, or the new stream would be read from the
  // middle of an old message.
  if (a.generation != generation_.load()) {
    a.Clear();
    a.generation = generation_.load();
  }
  a.fifo.Write(segment->GetPayload(), segment->GetPayloadSize(), 0);
  while (true) {
    if (!a.prefixRead) {
      if (a.fifo.GetTotal() < vrtmsg::kPrefixSize) return;
      int n = a.fifo.Read(a.prefix, vrtmsg::kPrefixSize, false);
      VRT_CHECK(n == vrtmsg::kPrefixSize, "VrtSocket");
      a.prefixRead = true;
    }
    vrtmsg::Prefix p = vrtmsg::DecodePrefix(a.prefix);
    if (p.length > vrtmsg::kMaxLength) {
      NoteMalformed(a);
      return;
    }
    // prefixRead stays set, so the next segment carries on with the body and does not read a
    // second prefix.
    if (a.fifo.GetTotal() < p.length) return;
    // At least one byte, so that data() is not null for an empty body, which Deliver then rejects.
    std::vector<unsigned char> body(p.length > 0 ? p.length : 1);
    int n = a.fifo.Read(body.data(), p.length, false);
    VRT_CHECK(n == p.length, "VrtSocket");
    VRT_CHECK((p.flags & vrtmsg::kFlagMulti) == 0, "VrtSocket");
    a.prefixRead = false;
    if (!Deliver(body.data(), p.length, p.tag, p.flags, direction)) {
      NoteMalformed(a);
      return;
    }
    if (a.fifo.GetTotal() < vrtmsg::kPrefixSize) return;
  }
}

bool CVrtMsgStream::Deliver(const unsigned char* body, int len, int tag, int flags, int direction) {
  // The part table must describe exactly the bytes the prefix announced.
  if (len < 1) return false;
  int count = body[0];
  int offset = 1 + 2 * count;
  if (offset > len) return false;
  long long sum = 0;
  for (int i = 0; i < count; ++i) sum += vrtwire::LoadBe16(body + 1 + 2 * i);
  // With two parts of 3 and 5 bytes the table ends at offset 5, so len must be 13, or 17 with the
  // extra four bytes, which stay in the payload passed on.
  long long expected = len - offset - ((flags & vrtmsg::kFlagExtra) ? 4 : 0);
  if (expected < 0 || sum != expected) return false;
  const unsigned char* payload = body + offset;
  int payloadLen = len - offset;
  if (tag == kVrtTagUserMsg) {
    if (hooks_.sink != nullptr) {
      if (direction)
        hooks_.sink->OnMsg(payload, payloadLen);
      else
        hooks_.sink->OnMsgAcked(payload, payloadLen);
    }
  } else if (tag == kVrtTagControl) {
    if (direction)
      control_.OnReceived(payload, payloadLen);
    else
      control_.OnAcked(payload, payloadLen);
  }
  return true;
}
