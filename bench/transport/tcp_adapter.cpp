// Kernel TCP over loopback, directly (the relay carries UDP only).
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench/transport/net_util.h"
#include "bench/transport/transport_under_test.h"

namespace bench_transport {
namespace {

// Loops because send may accept only part of the data. MSG_NOSIGNAL makes a closed peer a plain
// failure instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Succeeds only with exactly len bytes; an orderly close by the peer, where recv returns 0, counts
// as failure too.
bool RecvAll(int fd, char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::recv(fd, data, len, 0);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// A connected pair: *server is the accepted end.
bool Connect(Socket* client, Socket* server, std::string* error) {
  uint16_t port = 0;
  Socket listener = BoundSocket(SOCK_STREAM, &port);
  if (listener.get() < 0 || ::listen(listener.get(), 1) != 0) {
    *error = "listen";
    return false;
  }
  *client = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in to = Loopback(port);
  // The kernel completes the handshake through the listen backlog, so this returns before accept4
  // is called and one thread can make both ends.
  if (::connect(client->get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    *error = "connect";
    return false;
  }
  *server = Socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (server->get() < 0) {
    *error = "accept";
    return false;
  }
  // Without TCP_NODELAY, Nagle's algorithm could hold back a short segment while earlier data is
  // unacknowledged, which would distort the timings.
  const int one = 1;
  ::setsockopt(client->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  ::setsockopt(server->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return true;
}

class KernelTcp final : public TransportUnderTest {
 public:
  std::string Name() const override { return "kernel tcp"; }
  bool ViaRelay() const override { return false; }

  bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) override {
    Socket client, server;
    if (!Connect(&client, &server, error)) return false;
    // The receiver thread writes these three and the sender reads them only after join, so they
    // need no lock or atomics.
    double end_us = 0;
    uint64_t received = 0;
    bool ok = true;
    std::thread receiver([&] {
      StreamChecker check(run.message_bytes);
      std::vector<char> buf(run.message_bytes);
      while (received < run.total_bytes) {
        const ssize_t n = ::recv(server.get(), buf.data(), buf.size(), 0);
        if (n <= 0) break;
        // A recv can end anywhere within a message, so the checker is fed pieces that ignore
        // message boundaries.
        if (!check.Feed(buf.data(), static_cast<size_t>(n))) ok = false;
        received += static_cast<uint64_t>(n);
      }
      end_us = NowUs();
    });
    std::vector<char> msg(run.message_bytes);
    const double start = NowUs();
    for (uint64_t m = 0, sent = 0; sent < run.total_bytes; ++m) {
      // The last message is cut to fit: a total of 2500 with messages of 1000 sends 1000, 1000 and
      // 500.
      const size_t len = static_cast<size_t>(std::min<uint64_t>(msg.size(), run.total_bytes - sent));
      FillMessage(m, msg.data(), len);
      if (!SendAll(client.get(), msg.data(), len)) break;
      sent += len;
    }
    receiver.join();
    if (!ok) {
      *error = "stream corrupted";
      return false;
    }
    result->bytes_received = received;
    // Ends when the receiver stops reading, not when the last send returns, because send is done
    // once the kernel has buffered the data.
    result->seconds = (end_us - start) / 1e6;
    result->complete = received == run.total_bytes;
    return true;
  }

  bool PingPong(const PingSpec& run, PingResult* result, std::string* error) override {
    Socket client, server;
    if (!Connect(&client, &server, error)) return false;
    const size_t size = run.message_bytes;
    std::thread echo([&] {
      std::vector<char> buf(size);
      while (RecvAll(server.get(), buf.data(), size) && SendAll(server.get(), buf.data(), size)) {
      }
    });
    std::vector<char> msg(size, 'p');
    const double deadline = NowUs() + run.timeout_ms * 1000.0;
    // The deadline is checked between round trips. Stopping early still returns true, with rtt_us
    // holding just the completed trips.
    for (int i = 0; i < run.count && NowUs() < deadline; ++i) {
      const double t0 = NowUs();
      if (!SendAll(client.get(), msg.data(), size) || !RecvAll(client.get(), msg.data(), size)) break;
      result->rtt_us.push_back(NowUs() - t0);
    }
    ::shutdown(client.get(), SHUT_RDWR);  // the echo's recv ends
    // The echo thread uses server and size by reference, so it has to finish before they go out of
    // scope.
    echo.join();
    return true;
  }
};

}  // namespace

std::unique_ptr<TransportUnderTest> MakeKernelTcp() { return std::make_unique<KernelTcp>(); }

}  // namespace bench_transport
