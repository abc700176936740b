// CVrtMsgStream: the message channel's byte stream turned back into messages
// on the owner's event thread, one assembler for the received stream and one
// for the acknowledged one. User messages go to the sink, control messages
// to the channel control.
//
// Message stream: 6-byte prefix (vrtmsg::Prefix), then the body of `length`
// bytes: part count, part lengths (MSB first), [extra], parts.
//
// The assemblers belong to the event thread; a reset on the worker only
// moves the generation on (Restart), and the event thread empties them when
// it sees it. A message that does not parse sets the malformed flag, which
// the worker takes on its next tick and closes.
#pragma once

#include <atomic>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/kit/fifo.h"

class CChannelControl;

class CVrtMsgStream {
 public:
  CVrtMsgStream(const VrtSocketHooks& hooks, CChannelControl& control) : hooks_(hooks), control_(control) {}
  CVrtMsgStream(const CVrtMsgStream&) = delete;
  CVrtMsgStream& operator=(const CVrtMsgStream&) = delete;

  // A message segment delivered (direction 1) or acknowledged (0).
  void Feed(CVrtBuff* segment, int direction);
  // Worker side: both assemblers start over before their next segment.
  void Restart() { ++generation_; }
  // Worker side: whether a malformed message was seen since the last call.
  bool TakeMalformed() { return malformed_.exchange(0) != 0; }
  void ClearMalformed() { malformed_ = 0; }

 private:
  struct Assembler {
    unsigned char prefix[6] = {};
    bool prefixRead = false;
    unsigned generation = 0;
    CFifoArray fifo{false};
    void Clear() {
      prefixRead = false;
      fifo.Clear();
    }
  };

  void Assemble(Assembler& a, CVrtBuff* segment, int direction);
  bool Deliver(const unsigned char* body, int len, int tag, int flags, int direction);
  void NoteMalformed(Assembler& a);

  const VrtSocketHooks& hooks_;
  CChannelControl& control_;
  Assembler received_, acked_;
  std::atomic<unsigned> generation_{0};
  std::atomic<int> malformed_{0};
};
