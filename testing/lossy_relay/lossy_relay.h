// A lossy UDP relay on loopback. Clients send to the relay's port; the relay
// forwards each client's datagrams to the target from a socket of that
// client's own (a session), and the target's answers back to the client,
// impairing each direction of each session through its own ImpairmentLine.
//
// Decisions are repeatable: session k (numbered in the order clients first
// appear) direction d draws from LineSeed(seed, 2k + d), so the same seed and
// the same datagram sequence give the same drops, copies and orders.
//
// One worker thread does all the forwarding; it waits on the sockets, on the
// time of the next due datagram and on its quit event, and is joined by Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "testing/lossy_relay/impairment.h"

namespace lossy_relay {

struct RelayOptions {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 0;  // 0: any free port (see LossyRelay::port)
  std::string target_host = "127.0.0.1";
  uint16_t target_port = 0;
  Impairment up;             // client -> target
  Impairment down;           // target -> client
  uint64_t seed = 1;
  uint32_t duration_ms = 0;  // the relay stops by itself after this long; 0: only by Stop
  int max_sessions = 64;     // datagrams of further clients are ignored
  int socket_buffer = 8 << 20;  // receive and send buffer of every relay socket
};

struct RelayStats {
  Counters up;
  Counters down;
  int sessions = 0;
  uint64_t ignored = 0;     // from unexpected senders or past max_sessions
  uint64_t send_failures = 0;  // datagrams the kernel refused to send (full buffer, no listener)
  uint64_t kernel_drops = 0;   // datagrams the kernel dropped before the relay read them (full buffer)
  uint64_t cut = 0;            // datagrams dropped, either way, while the line was cut
  double cpu_seconds = 0;   // CPU time of the relay's worker thread so far
};

class LossyRelay {
 public:
  // Binds, then starts forwarding; null with *error set when a socket cannot be had.
  static std::unique_ptr<LossyRelay> Start(const RelayOptions& options, std::string* error);
  ~LossyRelay();  // Stop()

  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  uint16_t port() const;
  RelayStats Stats() const;
  // An outage: while cut, every datagram that reaches the relay, either way
  // and in every session, is dropped (what was already on its way still
  // leaves); mending the line lets the next ones through again. Any thread.
  void Cut(bool cut);
  // Ends forwarding (datagrams still waiting are discarded) and joins the worker.
  void Stop();
  // Waits until the worker has ended (by Stop or by duration_ms) or ms have
  // passed; true when it has ended.
  bool WaitEnded(uint32_t ms);

  class Impl;

 private:
  explicit LossyRelay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lossy_relay
