// One system in the transport comparison. An adapter runs both ends of one
// connection inside the calling process (threads of its own as the library
// wants them) and moves the workload the driver describes; the driver runs
// every scenario in a fresh child process and measures time, CPU and memory
// around it, so an adapter may keep global library state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench_transport {

// How the client reaches the server: called once with the port the server
// listens on, returns the port the client connects to (the lossy relay's when
// the run goes through it, else the same port). Host is always 127.0.0.1.
using Route = std::function<uint16_t(uint16_t server_port)>;

struct BulkSpec {
  uint64_t total_bytes = 0;      // application bytes client -> server
  uint32_t message_bytes = 0;    // size of every send (the last may be shorter)
  uint32_t datagram_bytes = 0;   // UDP payload size the system is to use
  uint32_t timeout_ms = 0;       // give up after this long and report what arrived
  Route route;
};

struct BulkResult {
  uint64_t bytes_received = 0;   // in order, checked
  double seconds = 0;            // first send to last byte received
  bool complete = false;         // every byte arrived before the time-out
};

struct PingSpec {
  int count = 0;                 // round trips
  uint32_t message_bytes = 0;    // each way
  uint32_t datagram_bytes = 0;
  uint32_t timeout_ms = 0;       // for the whole run
  Route route;
};

struct PingResult {
  std::vector<double> rtt_us;    // one per completed round trip, in order
};

class TransportUnderTest {
 public:
  virtual ~TransportUnderTest() = default;
  virtual std::string Name() const = 0;
  // False when the system is not over UDP or bypasses the relay: only its
  // 0% figures are measured, directly on loopback.
  virtual bool ViaRelay() const { return true; }
  // False when lost datagrams stay lost (the plain UDP loop): no lossy figures.
  virtual bool Reliable() const { return true; }
  // True for our transport's rows: the driver prints beside their loss
  // figures the bound that the protocol's timing sets (protocol_bound.h),
  // with the tuned settings when *tuned is set.
  virtual bool HasProtocolBound(bool* tuned) const {
    (void)tuned;
    return false;
  }

  virtual bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) = 0;
  virtual bool PingPong(const PingSpec& run, PingResult* result, std::string* error) = 0;
};

// The systems, one factory each (adapters in this folder).
std::unique_ptr<TransportUnderTest> MakeUdpLoop(bool via_relay);
std::unique_ptr<TransportUnderTest> MakeKernelTcp();
std::unique_ptr<TransportUnderTest> MakeENet();
std::unique_ptr<TransportUnderTest> MakeUdt();
// Our message connection (see ours_adapter.cpp): with the library's default
// settings, or with the settings of a fast local network (TunedSettings in
// protocol_bound.h).
std::unique_ptr<TransportUnderTest> MakeOurs(bool tuned);

// Helpers shared by the adapters.

// Microseconds on the monotonic clock.
double NowUs();

// Message m of a bulk run: its first 8 bytes carry m (little endian), the
// rest a pattern, so the receiver catches lost, repeated or swapped messages
// without comparing every byte.
void FillMessage(uint64_t m, char* data, size_t len);

// Checks a byte stream against the messages of a bulk run as bytes arrive,
// whatever the pieces they arrive in.
class StreamChecker {
 public:
  explicit StreamChecker(uint32_t message_bytes) : message_bytes_(message_bytes) {}
  // Feeds the next len bytes; false once any checked byte is wrong.
  bool Feed(const char* data, size_t len);
  uint64_t bytes() const { return bytes_; }

 private:
  uint32_t message_bytes_;
  uint64_t bytes_ = 0;
  bool ok_ = true;
};

}  // namespace bench_transport
