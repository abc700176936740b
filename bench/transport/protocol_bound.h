// The bound that the protocol's own timing sets on a lossy bulk run of our
// transport: what it could move if sending, receiving and every hand-off
// took no time at all.
//
// Two engines of the transport (its own code, compiled into the driver for
// this model only) exchange the bulk over a simulated path on a simulated
// millisecond clock. The path loses datagrams exactly as the lossy relay
// does (the same dice, the same seed and lines, one verdict per datagram
// in order) and takes no time; sending, receiving and delivering cost
// nothing. What is left is the protocol: the send window (128 segments
// unless tuned), a gap becoming a fast resend only once it is 50 ms old and
// a later segment was acknowledged, the receiver repeating its
// acknowledgement only after more than 50 ms and only on a tick, and a lost
// resend waiting for the segment time-out (300 ms minimum unless tuned).
#pragma once

#include <cstdint>

namespace bench_transport {

// The settings record and options of a fast local network, as the tuned
// row sets them (all within what the settings allow).
struct TunedSettings {
  int tick_ms = 5;                 // timer tick (1..50; 25 by default)
  int min_segment_timeout_ms = 200;  // floor of a segment's time-out (300 by default)
  int window_segments = 2048;      // send window (the ring's size; 128 by default)
};

struct BoundSetup {
  double loss = 0;            // each way, as the relay's lines
  uint64_t seed = 1;          // the relay's seed
  uint64_t bytes = 0;         // bulk to move
  uint32_t message_bytes = 0; // size of each message
  bool tuned = false;         // TunedSettings applied
  uint32_t limit_ms = 0;      // simulated time limit
};

// MB/s (2^20 bytes per simulated second) the protocol allows; 0 when the
// simulated run did not connect. Changes process-wide state (the clock):
// run it in a process of its own.
double ProtocolBoundMBps(const BoundSetup& setup);

}  // namespace bench_transport
