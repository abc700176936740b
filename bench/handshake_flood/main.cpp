// bench_handshake_flood: how soon a real client gets into an accepting
// server while peers repeat the first handshake step and never answer the
// server's (a driver).
//
//   bench_handshake_flood [--peers N] [--repeat MS] [--clients K]
//   bench_handshake_flood --quick   (a smoke run: 2 clients; the exit
//                                    status counts clients in only)
//
// The server is the transport's accepting server with its default tables.
// The floor is the best connect time of K clients to the idle server. Then
// N peers (500), each from a socket of its own, send the first step every
// MS ms (200) for as long as the run lasts; after a second of it, K
// clients (5) connect one after the other, each with the client's own
// connect time-out (10 s). Each client's time is printed, then the median
// and the slowest with their ratio to the floor. The goal: every client
// in, the slowest within 3 s. The exit status is 1 when a client did not
// get in or (not in the smoke run) the goal is missed.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/endpoint/mult_server.h"
#include "transport/tests/raw_peer.h"
#include "transport/tests/test_link.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalSeconds = 3.0;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One client's connect: its time in seconds, negative when it did not get in.
double ConnectOnce(int port) {
  TestLink client;
  if (client.Bind() != 1) return -1;
  const auto start = Clock::now();
  const int in = client.engine.Connect("127.0.0.1", port);
  const double took = Seconds(start);
  client.Close();
  return in == 1 ? took : -took;
}

// Peers that send the first step every repeatMs and read nothing.
class Flood {
 public:
  Flood(const sockaddr_in& server, int peers, int repeatMs) : server_(server), repeatMs_(repeatMs) {
    for (int i = 0; i < peers; ++i) peers_.push_back(std::make_unique<RawPeer>());
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  long Sent() const { return sent_.load(); }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stop_) {
      lock.unlock();
      for (auto& p : peers_) sent_ += p->SendStep1(server_) ? 1 : 0;
      lock.lock();
      changed_.wait_for(lock, std::chrono::milliseconds(repeatMs_), [this] { return stop_; });
    }
  }

  const sockaddr_in server_;
  const int repeatMs_;
  std::vector<std::unique_ptr<RawPeer>> peers_;
  std::atomic<long> sent_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;  // GUARDED_BY(lock_)
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int peers = 500, repeatMs = 200, clients = 5;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](int& out) {
      if (i + 1 < argc) out = std::max(1, std::atoi(argv[++i]));
    };
    if (std::strcmp(argv[i], "--peers") == 0) value(peers);
    else if (std::strcmp(argv[i], "--repeat") == 0) value(repeatMs);
    else if (std::strcmp(argv[i], "--clients") == 0) value(clients);
    else if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  if (quick) clients = 2;

  struct AcceptAll : IMultSocketServerSink {
  } sink;
  CMultSocketServer server;
  server.SetSink(&sink);
  if (server.Bind("127.0.0.1", 0) != 1) {
    std::fprintf(stderr, "bench_handshake_flood: the server could not bind\n");
    return 1;
  }
  sockaddr_in address{};
  server.GetLocalAddr(&address);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int port = ntohs(address.sin_port);

  double floor = 1e9;
  for (int i = 0; i < clients; ++i) {
    const double t = ConnectOnce(port);
    if (t >= 0) floor = std::min(floor, t);
  }
  if (floor > 1e8) {
    std::printf("no client got into the idle server\n");
    return 1;
  }
  floor = std::max(floor, 1e-4);
  std::printf("connect to an idle server (floor): %.4f s\n", floor);

  std::vector<double> times;
  int in = 0;
  long flooded = 0;
  int halfOpen = 0;
  {
    Flood flood(address, peers, repeatMs);
    // The flood fills the half-open table first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    halfOpen = server.GetHalfOpenCount();
    for (int i = 0; i < clients; ++i) {
      const double t = ConnectOnce(port);
      in += t >= 0 ? 1 : 0;
      times.push_back(std::abs(t));
      std::printf("  client %d under the flood: %s after %.3f s\n", i + 1, t >= 0 ? "in" : "NOT in", std::abs(t));
    }
    flooded = flood.Sent();
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double slowest = times.back();
  std::printf("%d peers repeating the first step every %d ms (%ld steps sent, %d half-open when the clients came)\n",
              peers, repeatMs, flooded, halfOpen);
  std::printf("clients in: %d of %d\n", in, clients);
  std::printf("connect under the flood: median %.3f s (ratio %.0f), slowest %.3f s (ratio %.0f), goal %.1f s\n", median,
              median / floor, slowest, slowest / floor, kGoalSeconds);
  server.Close();
  if (in != clients) return 1;
  if (!quick && slowest > kGoalSeconds) return 1;
  return 0;
}
