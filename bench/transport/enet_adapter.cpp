// ENet: one server host and one client host, each serviced on its own thread
// (a host is not shared between threads), 64 KB messages sent reliable on
// channel 0 and fragmented by ENet at the run's datagram size (its MTU).
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench/transport/transport_under_test.h"

namespace bench_transport {
namespace {

// With 64 KB messages this lets up to 4 MB wait inside ENet.
constexpr int kWindowMessages = 64;  // messages the client keeps unacknowledged

// Owns one host.
struct HostDeleter {
  void operator()(ENetHost* h) const { enet_host_destroy(h); }
};
using Host = std::unique_ptr<ENetHost, HostDeleter>;

class ENet final : public TransportUnderTest {
 public:
  // ENet is set up on first use, so that the driver can ask for the name
  // without starting the library in its own process.
  ~ENet() override {
    if (initialized_) enet_deinitialize();
  }
  std::string Name() const override { return "enet"; }

  // The server thread receives while this thread sends, and each services only its own host.
  // Running out of time is not an error: the result comes back with complete false. False is
  // returned only when the connection could not be set up or the stream check failed.
  bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) override {
    Pair pair;
    if (!Open(run.datagram_bytes, run.route, &pair, error)) return false;
    std::atomic<bool> done{false}, stop{false};
    std::atomic<double> end_us{0};
    std::atomic<uint64_t> received{0};
    std::atomic<bool> corrupt{false};
    std::thread server([&] {
      StreamChecker check(run.message_bytes);
      ENetEvent ev;
      while (!stop) {
        // The 5 ms wait bounds how long a set stop flag goes unnoticed.
        if (enet_host_service(pair.server.get(), &ev, 5) <= 0) continue;
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        if (!check.Feed(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength)) corrupt = true;
        received += ev.packet->dataLength;
        enet_packet_destroy(ev.packet);
        if (received >= run.total_bytes && !done) {
          // end_us is stored before done, so a client that sees done also finds the time. The loop
          // then goes on until stop, still servicing the host.
          end_us = NowUs();
          done = true;
        }
      }
    });
    // A plain int is enough: the free callback runs inside ENet calls on the client host, and
    // those are made on this thread alone.
    int inflight = 0;
    std::vector<char> msg(run.message_bytes);
    const double start = NowUs();
    const double deadline = start + run.timeout_ms * 1000.0;
    uint64_t sent = 0, m = 0;
    ENetEvent ev;
    bool broken = false;
    while (!done && !broken && NowUs() < deadline) {
      while (sent < run.total_bytes && inflight < kWindowMessages) {
        // The last message may be shorter: 100 KB in 64 KB messages goes out as 65536 and 36864
        // bytes.
        const size_t len = static_cast<size_t>(std::min<uint64_t>(msg.size(), run.total_bytes - sent));
        FillMessage(m++, msg.data(), len);
        ENetPacket* p = enet_packet_create(msg.data(), len, ENET_PACKET_FLAG_RELIABLE);
        // ENet frees a reliable packet once every fragment is acknowledged.
        p->userData = &inflight;
        p->freeCallback = [](ENetPacket* packet) { --*static_cast<int*>(packet->userData); };
        ++inflight;
        if (enet_peer_send(pair.peer, 0, p) != 0) {
          broken = true;
          break;
        }
        sent += len;
      }
      // This call sends what is queued and takes in acknowledgements, which free packets and so
      // lower inflight and reopen the window.
      if (enet_host_service(pair.client.get(), &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) broken = true;
    }
    stop = true;
    server.join();
    // The reset frees packets still queued, and their callbacks write to inflight. It has to
    // happen here, because pair was declared first and so is destroyed after inflight.
    enet_peer_reset(pair.peer);
    if (corrupt) {
      *error = "stream corrupted";
      return false;
    }
    result->bytes_received = received;
    result->complete = done;
    result->seconds = ((done ? end_us.load() : NowUs()) - start) / 1e6;
    return true;
  }

  // The server echoes each message and the client sends the next only when the echo is back, so
  // one message is under way at a time. A round trip that hits the deadline is not recorded, and
  // rtt_us may hold fewer than count samples.
  bool PingPong(const PingSpec& run, PingResult* result, std::string* error) override {
    Pair pair;
    if (!Open(run.datagram_bytes, run.route, &pair, error)) return false;
    std::atomic<bool> stop{false};
    std::thread server([&] {
      ENetEvent ev;
      while (!stop) {
        if (enet_host_service(pair.server.get(), &ev, 5) <= 0 || ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        enet_peer_send(ev.peer, 0,
                       enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        // The flush sends the echo now instead of at the next service call.
        enet_host_flush(pair.server.get());
        enet_packet_destroy(ev.packet);
      }
    });
    std::vector<char> msg(run.message_bytes, 'p');
    const double deadline = NowUs() + run.timeout_ms * 1000.0;
    ENetEvent ev;
    for (int i = 0; i < run.count && NowUs() < deadline; ++i) {
      const double t0 = NowUs();
      enet_peer_send(pair.peer, 0, enet_packet_create(msg.data(), msg.size(), ENET_PACKET_FLAG_RELIABLE));
      enet_host_flush(pair.client.get());
      bool got = false;
      while (!got && NowUs() < deadline) {
        if (enet_host_service(pair.client.get(), &ev, 1) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_packet_destroy(ev.packet);
          got = true;
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          break;
        }
      }
      if (!got) break;
      result->rtt_us.push_back(NowUs() - t0);
    }
    stop = true;
    server.join();
    enet_peer_reset(pair.peer);
    return true;
  }

 private:
  struct Pair {
    Host server;
    Host client;
    ENetPeer* peer = nullptr;  // the client's peer of the server
  };

  bool Open(uint32_t mtu, const Route& route, Pair* pair, std::string* error) {
    if (!initialized_ && enet_initialize() != 0) {
      *error = "enet_initialize failed";
      return false;
    }
    initialized_ = true;
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    // Port 0 lets the system choose a free port, which is read back below and given to route; the
    // client connects to whatever port route returns.
    any.port = 0;
    pair->server.reset(enet_host_create(&any, 1, 1, 0, 0));
    pair->client.reset(enet_host_create(nullptr, 1, 1, 0, 0));
    if (!pair->server || !pair->client) {
      *error = "enet_host_create failed";
      return false;
    }
    pair->server->mtu = mtu;
    pair->client->mtu = mtu;
    ENetAddress bound{};
    enet_socket_get_address(pair->server->socket, &bound);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = route(bound.port);
    pair->peer = enet_host_connect(pair->client.get(), &to, 1, 0);
    if (pair->peer == nullptr) {
      *error = "enet_host_connect failed";
      return false;
    }
    // Both hosts are serviced here until each has seen the connection.
    bool client_up = false, server_up = false;
    const double deadline = NowUs() + 10e6;
    ENetEvent ev;
    // The server thread starts only after Open returns, so one thread may service both hosts here.
    // 10e6 microseconds is a limit of ten seconds.
    while ((!client_up || !server_up) && NowUs() < deadline) {
      if (enet_host_service(pair->client.get(), &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) client_up = true;
      if (enet_host_service(pair->server.get(), &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) server_up = true;
    }
    if (!client_up || !server_up) {
      *error = "enet connect timed out";
      return false;
    }
    return true;
  }

  bool initialized_ = false;
};

}  // namespace

std::unique_ptr<TransportUnderTest> MakeENet() { return std::make_unique<ENet>(); }

}  // namespace bench_transport
