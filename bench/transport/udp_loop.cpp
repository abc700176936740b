// The physical reference: datagrams of the run's size sent as fast as the
// socket takes them, received in a loop, no recovery of anything lost.
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/transport/net_util.h"
#include "bench/transport/transport_under_test.h"

namespace bench_transport {
namespace {

// Reserved as the sequence number that ends the run: data datagrams count up from 0 and stay below
// count, so none of them carries this value.
constexpr uint64_t kEndMark = ~0ull;
constexpr int kIdleMs = 300;  // the receiver's end when the end marks were lost

class UdpLoop final : public TransportUnderTest {
 public:
  explicit UdpLoop(bool via_relay) : via_relay_(via_relay) {}
  std::string Name() const override { return via_relay_ ? "udp loop (relay)" : "udp loop (direct)"; }
  bool ViaRelay() const override { return via_relay_; }
  bool Reliable() const override { return false; }

  // A thread receives while the calling thread sends without pause. The two plain counters need no
  // lock: the receiver alone changes them once it runs, and they are read after join.
  bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) override {
    uint16_t server_port = 0, client_port = 0;
    Socket server = BoundSocket(SOCK_DGRAM, &server_port);
    Socket client = BoundSocket(SOCK_DGRAM, &client_port);
    if (server.get() < 0 || client.get() < 0) {
      *error = "socket";
      return false;
    }
    SetBuffers(server.get(), 8 << 20);
    SetBuffers(client.get(), 8 << 20);
    const sockaddr_in to = Loopback(via_relay_ ? run.route(server_port) : server_port);
    const size_t size = run.datagram_bytes;
    // Rounds up, and every datagram goes out at full size: 1000 bytes in datagrams of 400 make
    // (1000 + 399) / 400 = 3 datagrams, 1200 bytes in all. The sum received can therefore exceed
    // total_bytes, which is why complete is tested with >=. The size has to be at least 8 to hold
    // the sequence number.
    const uint64_t count = (run.total_bytes + size - 1) / size;

    std::atomic<bool> sender_done{false};
    uint64_t received = 0;
    double last_us = 0;
    std::thread receiver([&] {
      std::vector<char> buf(65536);
      for (;;) {
        if (!WaitReadable(server.get(), kIdleMs)) {
          // Silence ends the run only after the sender has finished; before that the wait simply
          // starts again.
          if (sender_done) return;
          continue;
        }
        const ssize_t n = ::recv(server.get(), buf.data(), buf.size(), 0);
        // Too short for a sequence number. A failed recv returns -1 and is passed over here too.
        if (n < 8) continue;
        uint64_t seq;
        std::memcpy(&seq, buf.data(), 8);
        if (seq == kEndMark) return;
        received += static_cast<uint64_t>(n);
        // Taken for data only, so neither the end marks nor the last idle wait lengthen the
        // measured time.
        last_us = NowUs();
      }
    });
    std::vector<char> datagram(size);
    const double start = NowUs();
    for (uint64_t seq = 0; seq < count; ++seq) {
      std::memcpy(datagram.data(), &seq, 8);
      ::sendto(client.get(), datagram.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    std::memcpy(datagram.data(), &kEndMark, 8);
    // Sent eight times because an end mark can be lost like any other datagram; the first to
    // arrive stops the receiver.
    for (int i = 0; i < 8; ++i) {
      ::sendto(client.get(), datagram.data(), 8, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    sender_done = true;
    receiver.join();
    result->bytes_received = received;
    // last_us is still 0 when nothing arrived, which gives 0 seconds and not a negative time.
    result->seconds = (last_us > start ? last_us - start : 0) / 1e6;
    result->complete = received >= run.total_bytes;
    return true;
  }

  bool PingPong(const PingSpec& run, PingResult* result, std::string* error) override {
    uint16_t server_port = 0, client_port = 0;
    Socket server = BoundSocket(SOCK_DGRAM, &server_port);
    Socket client = BoundSocket(SOCK_DGRAM, &client_port);
    if (server.get() < 0 || client.get() < 0) {
      *error = "socket";
      return false;
    }
    const sockaddr_in to = Loopback(via_relay_ ? run.route(server_port) : server_port);
    // The echo ends on a one-byte datagram sent to it directly.
    std::thread echo([&] {
      std::vector<char> buf(65536);
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(server.get(), buf.data(), buf.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // One byte is the stop signal, so a ping must be longer than that.
        if (n <= 1) return;
        ::sendto(server.get(), buf.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
    std::vector<char> msg(run.message_bytes, 'p'), buf(65536);
    const double deadline = NowUs() + run.timeout_ms * 1000.0;
    for (int i = 0; i < run.count && NowUs() < deadline; ++i) {
      std::memcpy(msg.data(), &i, sizeof(i));
      const double t0 = NowUs();
      ::sendto(client.get(), msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      // A lost request or answer is not repeated: that round trip is missing.
      while (WaitReadable(client.get(), 1000)) {
        const ssize_t n = ::recv(client.get(), buf.data(), buf.size(), 0);
        int echoed = -1;
        if (n >= static_cast<ssize_t>(sizeof(int))) std::memcpy(&echoed, buf.data(), sizeof(int));
        // A late answer to an earlier trip carries a smaller number: while trip 5 waits, an echo
        // of 4 is dropped and the wait starts over. The -1 of a short datagram matches no trip.
        if (echoed == i) {
          result->rtt_us.push_back(NowUs() - t0);
          break;
        }
      }
    }
    // Goes around the relay, which could drop it; without this datagram the echo would stay in
    // recvfrom and the join would not return.
    const sockaddr_in direct = Loopback(server_port);
    ::sendto(client.get(), "q", 1, 0, reinterpret_cast<const sockaddr*>(&direct), sizeof(direct));
    echo.join();
    return true;
  }

 private:
  bool via_relay_;
};

}  // namespace

std::unique_ptr<TransportUnderTest> MakeUdpLoop(bool via_relay) {
  return std::make_unique<UdpLoop>(via_relay);
}

}  // namespace bench_transport
