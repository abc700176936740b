// UDT: stream sockets (its usual mode), the server accepting on a thread, the
// run's datagram size given as UDT's MSS (which counts the IP and UDP headers).
#include <udt/udt.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench/transport/net_util.h"
#include "bench/transport/transport_under_test.h"

namespace bench_transport {
namespace {

// 20 bytes of IPv4 header and 8 of UDP header: a datagram size of 1472 becomes an MSS of 1500.
constexpr int kIpUdpHeaders = 28;
constexpr int kPollMs = 200;  // blocking calls return this often to see the run's deadline

// Owns one UDT socket.
class UdtSocket {
 public:
  UdtSocket() = default;
  explicit UdtSocket(UDTSOCKET s) : s_(s) {}
  // The source is left with INVALID_SOCK, so its destructor closes nothing and the socket has one
  // owner at a time.
  UdtSocket(UdtSocket&& o) noexcept : s_(o.s_) { o.s_ = UDT::INVALID_SOCK; }
  UdtSocket& operator=(UdtSocket&& o) noexcept {
    // Swapping hands the old socket to the source object, which closes it when it is destroyed;
    // for a temporary that is at the end of the statement.
    std::swap(s_, o.s_);
    return *this;
  }
  ~UdtSocket() {
    if (s_ != UDT::INVALID_SOCK) UDT::close(s_);
  }
  UDTSOCKET get() const { return s_; }

 private:
  UDTSOCKET s_ = UDT::INVALID_SOCK;
};

std::string LastError() { return UDT::getlasterror().getErrorMessage(); }

// Has to run before bind or connect, because UDT refuses a new MSS once the socket is open.
void Configure(UDTSOCKET s, uint32_t datagram) {
  const int mss = static_cast<int>(datagram) + kIpUdpHeaders;
  UDT::setsockopt(s, 0, UDT_MSS, &mss, sizeof(mss));
  // With linger off, close does not wait for unsent data, so a run that gave up ends promptly. A
  // caller that still needs its data delivered must keep the socket open until the other end has
  // it.
  const linger no_linger{0, 0};
  UDT::setsockopt(s, 0, UDT_LINGER, &no_linger, sizeof(no_linger));
  // Sockets that allow reuse may share one UDP port inside UDT; refusing it gives the client and
  // the listener a UDP socket each.
  const bool reuse = false;
  UDT::setsockopt(s, 0, UDT_REUSEADDR, &reuse, sizeof(reuse));
  const int timeout = kPollMs;
  UDT::setsockopt(s, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
  UDT::setsockopt(s, 0, UDT_SNDTIMEO, &timeout, sizeof(timeout));
}

// Moves all `len` bytes through `step` (a send or a receive of up to the
// given count), trying again after a timeout or `would_block` until
// `deadline`.
template <typename Byte, typename Step>
bool TransferAll(Byte* data, size_t len, double deadline, int would_block, Step step) {
  // A call may move only part of the data, so the pointer and the rest advance by what it reports.
  // The deadline is looked at only when a call came back without moving anything: a transfer that
  // keeps progressing is not cut off, and an idle one notices the deadline within about one
  // kPollMs.
  while (len > 0) {
    const int n = step(data, static_cast<int>(len));
    if (n == UDT::ERROR) {
      const int code = UDT::getlasterror_code();
      if (code != CUDTException::ETIMEOUT && code != would_block) return false;
      if (NowUs() > deadline) return false;
      continue;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(UDTSOCKET s, const char* data, size_t len, double deadline) {
  return TransferAll(data, len, deadline, CUDTException::EASYNCSND,
                     [s](const char* p, int n) { return UDT::send(s, p, n, 0); });
}

bool RecvAll(UDTSOCKET s, char* data, size_t len, double deadline) {
  return TransferAll(data, len, deadline, CUDTException::EASYNCRCV,
                     [s](char* p, int n) { return UDT::recv(s, p, n, 0); });
}

class Udt final : public TransportUnderTest {
 public:
  // UDT starts its threads on first use, so that the driver can ask for the
  // name without starting them in its own process.
  ~Udt() override {
    // Cleanup is paired with the startup in Open, which an object asked only for its name has not
    // run. The connections are locals of Bulk and PingPong, so they are closed by then.
    if (started_) UDT::cleanup();
  }
  std::string Name() const override { return "udt"; }

  bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) override {
    UdtSocket client, server;
    if (!Open(run.datagram_bytes, run.route, &client, &server, error)) return false;
    // The clock starts after the connection is made, so the handshake is in neither the time nor
    // the deadline.
    const double start = NowUs();
    const double deadline = start + run.timeout_ms * 1000.0;
    std::atomic<double> end_us{0};
    std::atomic<uint64_t> received{0};
    std::atomic<bool> corrupt{false};
    std::thread receiver([&] {
      StreamChecker check(run.message_bytes);
      std::vector<char> buf(run.message_bytes);
      // Reads whatever pieces the stream yields, since StreamChecker does not depend on message
      // borders. The receive timeout brings the loop back here to look at the deadline even when
      // nothing arrives.
      while (received < run.total_bytes && NowUs() < deadline) {
        const int n = UDT::recv(server.get(), buf.data(), static_cast<int>(buf.size()), 0);
        if (n == UDT::ERROR) {
          if (UDT::getlasterror_code() == CUDTException::ETIMEOUT ||
              UDT::getlasterror_code() == CUDTException::EASYNCRCV) {
            continue;
          }
          break;
        }
        if (!check.Feed(buf.data(), static_cast<size_t>(n))) corrupt = true;
        received += static_cast<uint64_t>(n);
      }
      // Also set when the loop gave up, so seconds then covers the time until it stopped.
      end_us = NowUs();
    });
    std::vector<char> msg(run.message_bytes);
    for (uint64_t m = 0, sent = 0; sent < run.total_bytes; ++m) {
      // The last message takes what is left: 1000 bytes in messages of 400 go out as 400, 400 and
      // 200.
      const size_t len = static_cast<size_t>(std::min<uint64_t>(msg.size(), run.total_bytes - sent));
      FillMessage(m, msg.data(), len);
      if (!SendAll(client.get(), msg.data(), len, deadline)) break;
      sent += len;
    }
    // A send returns once UDT has buffered the bytes, so the client socket must stay open until
    // the receiver has finished.
    receiver.join();
    if (corrupt) {
      *error = "stream corrupted";
      return false;
    }
    result->bytes_received = received;
    result->complete = received == run.total_bytes;
    result->seconds = (end_us - start) / 1e6;
    return true;
  }

  bool PingPong(const PingSpec& run, PingResult* result, std::string* error) override {
    UdtSocket client, server;
    if (!Open(run.datagram_bytes, run.route, &client, &server, error)) return false;
    const double deadline = NowUs() + run.timeout_ms * 1000.0;
    const size_t size = run.message_bytes;
    std::atomic<bool> stop{false};
    std::thread echo([&] {
      std::vector<char> buf(size);
      // Each receive is given only a short deadline of its own, so that the thread comes back to
      // look at stop; with the run's deadline it could hold up the join long after the last ping.
      while (!stop) {
        if (RecvAll(server.get(), buf.data(), size, NowUs() + kPollMs * 1000.0)) {
          SendAll(server.get(), buf.data(), size, deadline);
        }
      }
    });
    std::vector<char> msg(size, 'p');
    for (int i = 0; i < run.count && NowUs() < deadline; ++i) {
      const double t0 = NowUs();
      if (!SendAll(client.get(), msg.data(), size, deadline) || !RecvAll(client.get(), msg.data(), size, deadline)) {
        // The stream has no trip numbers, so after a failed trip a late answer could be taken for
        // the next one; the run ends with the trips it has.
        break;
      }
      result->rtt_us.push_back(NowUs() - t0);
    }
    stop = true;
    echo.join();
    return true;
  }

 private:
  bool Open(uint32_t datagram, const Route& route, UdtSocket* client, UdtSocket* server, std::string* error) {
    if (!started_) {
      UDT::startup();
      started_ = true;
    }
    // Needed only until the connection is accepted; it closes when Open returns, while the
    // accepted socket lives on in *server.
    UdtSocket listener(UDT::socket(AF_INET, SOCK_STREAM, 0));
    Configure(listener.get(), datagram);
    sockaddr_in a = Loopback(0);
    if (UDT::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) == UDT::ERROR ||
        UDT::listen(listener.get(), 1) == UDT::ERROR) {
      *error = "udt listen: " + LastError();
      return false;
    }
    int len = sizeof(a);
    // The bind asked for port 0, so the port the system chose has to be read back before route can
    // be given it.
    UDT::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
    const sockaddr_in to = Loopback(route(ntohs(a.sin_port)));

    *client = UdtSocket(UDT::socket(AF_INET, SOCK_STREAM, 0));
    Configure(client->get(), datagram);
    // accept blocks, so it waits on a thread of its own while this one connects. *server is read
    // only after the join.
    std::thread acceptor([&] { *server = UdtSocket(UDT::accept(listener.get(), nullptr, nullptr)); });
    const bool connected =
        UDT::connect(client->get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != UDT::ERROR;
    if (!connected) *error = "udt connect: " + LastError();
    // Has to come before the join: no client will arrive, and accept would go on waiting.
    if (!connected) UDT::close(listener.get());  // ends the accept
    acceptor.join();
    if (!connected) return false;
    if (server->get() == UDT::INVALID_SOCK) {
      *error = "udt accept: " + LastError();
      return false;
    }
    // The receive loops rely on these timeouts to notice a deadline or the stop flag, so they are
    // set on the accepted socket itself.
    const int timeout = kPollMs;
    UDT::setsockopt(server->get(), 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
    UDT::setsockopt(server->get(), 0, UDT_SNDTIMEO, &timeout, sizeof(timeout));
    return true;
  }

  bool started_ = false;
};

}  // namespace

std::unique_ptr<TransportUnderTest> MakeUdt() { return std::make_unique<Udt>(); }

}  // namespace bench_transport
