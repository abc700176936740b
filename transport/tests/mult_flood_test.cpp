// The accepting server under a flood of datagrams that would each open a
// connection: first handshake steps from thousands of source ports and
// relay-flagged datagrams with ever new connection numbers. The server's
// resident memory stays small and a real client still gets in meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings.h"
#include "transport/engine/datagram.h"
#include "transport/kit/ref.h"
#include "transport/endpoint/mult_server.h"
#include "transport/tests/raw_peer.h"
#include "transport/tests/test_link.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory (and quarantine) make resident memory meaningless.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

constexpr long kBudget = 64L << 20;
constexpr int kPorts = 10000;            // first steps, one per source port
constexpr int kRelayFlagged = 10000;     // relay-flagged, each a new number
constexpr int kSocketsAtOnce = 100;      // source sockets open at one time

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Accepts every request (the default) and counts the connected peers.
struct CountingSink : IMultSocketServerSink {
  std::atomic<int> connected{0};
  void OnConnectResult(IMultSocket*, int code, const void*, int) override {
    if (code == 0) ++connected;
  }
};

std::vector<unsigned char> Bytes(CVrtBuff* b) { return {b->Bytes(), b->Bytes() + b->GetSize()}; }

// A first handshake step as it leaves a peer.
std::vector<unsigned char> FirstStep() {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::Handshake h;
  h.step = 1;
  h.window = 64;
  vrtwire::EncodeHandshake(b.get(), h);
  b->Finalize();
  return Bytes(b.get());
}

// A datagram behind a relay extension; the number (bytes 16-19) is set per
// datagram (the checksum covers the header only).
std::vector<unsigned char> Relayed(std::vector<unsigned char> datagram) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  b->Assign(datagram.data(), static_cast<int>(datagram.size()));
  CRefPtr<CVrtBuff> relayed(vrtwire::CopyWithRelayExtension(b.get(), sockaddr_in{}, 1));
  return Bytes(relayed.get());
}

}  // namespace

TEST(MultSocketFlood, HandshakesFromManyPortsAndRelayFlagsStaySmallAndARealClientGetsIn) {
  // A server many times slower (a sanitizer build on a loaded machine)
  // falls seconds behind its datagrams: its answers, to the handshake and to
  // keep-alives, come that much later. The real client keeps trying, and its
  // link and the server's stay up, for as long as the flood may last there:
  // what counts is that it gets in and is heard, not how soon.
  constexpr int kSlowServerMs = 120000;
  VrtSetTimeoutMsForTest("transport_connect_timeout", kSlowServerMs);
  VrtSetTimeoutMsForTest("transport_link_timeout", kSlowServerMs);
  CountingSink sink;
  CMultSocketServer server;
  server.SetSink(&sink);
  ASSERT_EQ(server.Bind("127.0.0.1", 0), 1);
  sockaddr_in to{};
  server.GetLocalAddr(&to);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  const std::vector<unsigned char> step1 = FirstStep();
  std::vector<unsigned char> relayedStep1 = Relayed(step1);
  CRefPtr<CVrtBuff> header(NewVrtBuff());
  header->Prepare(vrtwire::kHeaderSize);
  header->Finalize();
  std::vector<unsigned char> relayedBare = Relayed(Bytes(header.get()));  // a bare relay flag
  ASSERT_EQ(relayedBare.size(), 20u);

  const long before = ResidentBytes();
  std::atomic<long> peak{before};
  std::atomic<int> sent{0};
  std::atomic<bool> overBudget{false};
  // The flood goes on, a round at most every 20 ms, until it has sent its
  // datagrams and the client's connect has come back.
  std::mutex clientLock;
  std::condition_variable clientChanged;
  bool clientDone = false;
  std::thread flood([&] {
    int relayNumber = 0x10000;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(clientLock);
        if (overBudget.load() || (clientDone && sent.load() >= kPorts + kRelayFlagged)) break;
      }
      std::vector<int> sockets;
      for (int i = 0; i < kSocketsAtOnce; ++i) sockets.push_back(socket(AF_INET, SOCK_DGRAM, 0));
      for (int fd : sockets) {
        sendto(fd, step1.data(), step1.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        // Half the relay-flagged datagrams are bare, half carry a first step.
        std::vector<unsigned char>& r = (relayNumber & 1) ? relayedStep1 : relayedBare;
        vrtwire::StoreBe32(r.data() + 16, static_cast<DWORD>(relayNumber++));
        sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      }
      for (int fd : sockets) close(fd);
      sent += 2 * kSocketsAtOnce;
      const long now = ResidentBytes();
      long seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // A server that grows without bound stops the run early.
      if (kMeasureMemory && now - before > kBudget) overBudget = true;
      std::unique_lock<std::mutex> lock(clientLock);
      clientChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return clientDone; });
    }
  });

  // A real client connects while the flood is on.
  TestLink client;
  int connected = 0;
  if (client.Bind() == 1 &&
      WaitUntil([&] { return sent.load() >= (kPorts + kRelayFlagged) / 5 || overBudget; }, kSlowServerMs))
    connected = client.engine.Connect("127.0.0.1", ntohs(to.sin_port));
  {
    std::lock_guard<std::mutex> lock(clientLock);
    clientDone = true;
  }
  clientChanged.notify_all();
  flood.join();
  EXPECT_FALSE(overBudget.load());
  EXPECT_GE(sent.load(), kPorts + kRelayFlagged);
  EXPECT_EQ(connected, 1);
  if (connected) {
    // The client's message goes through the server's socket after every
    // datagram of the flood: once it is acknowledged, all of them were seen.
    const std::string marker = "after the flood";
    ASSERT_EQ(client.engine.SendMsg(kVrtTagUserMsg, marker.data(), static_cast<int>(marker.size())), 1);
    EXPECT_TRUE(client.WaitFor([&] { return client.msgsAcked == 1; }, kSlowServerMs));
    EXPECT_TRUE(WaitUntil([&] { return sink.connected.load() == 1; }, kSlowServerMs));
  }
  const long grown = std::max(peak.load(), ResidentBytes()) - before;
  if (kMeasureMemory) {
    EXPECT_LT(grown, kBudget) << "resident memory grew by " << (grown >> 20) << " MB";
  }
  // The flood did land: it filled the half-open list (all but the place the
  // client's handshake took for a moment).
  EXPECT_GE(server.GetHalfOpenCount(), server.GetMaxHalfOpen() - 1);
  client.Close();
  server.Close();
  platform::settings::ClearOverrides();
}

// Peers that repeat their first step and never answer the server's do not
// hold a place: a repeat is no step forward, so once the table is full of
// them each goes after the grace, and a real client, which answers at
// once, gets in within its own connect time-out.
TEST(MultSocketFlood, PeersRepeatingTheirFirstStepDoNotKeepARealClientOut) {
  constexpr int kPeers = 500;     // more than the half-open table holds
  constexpr int kTable = 256;
  constexpr int kRepeatMs = 200;
  CountingSink sink;
  CMultSocketServer server;
  server.SetSink(&sink);
  server.SetDivCount(1);
  server.SetMaxHalfOpen(kTable);
  ASSERT_EQ(server.Bind("127.0.0.1", 0), 1);
  sockaddr_in to{};
  server.GetLocalAddr(&to);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(peers.back()->ok());
  }
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread flood([&] {
    std::unique_lock<std::mutex> held(lock);
    while (!done) {
      held.unlock();
      for (auto& p : peers) p->SendStep1(to);
      held.lock();
      changed.wait_for(held, std::chrono::milliseconds(kRepeatMs), [&] { return done; });
    }
  });
  // The flood fills the table before the client comes.
  const bool full = WaitUntil([&] { return server.GetHalfOpenCount() >= kTable; });

  TestLink client;
  int connected = 0;
  if (full && client.Bind() == 1) connected = client.engine.Connect("127.0.0.1", ntohs(to.sin_port));
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  changed.notify_all();
  flood.join();
  EXPECT_TRUE(full) << server.GetHalfOpenCount();
  EXPECT_EQ(connected, 1);
  if (connected) {
    EXPECT_TRUE(WaitUntil([&] { return sink.connected.load() == 1; }));
  }
  client.Close();
  server.Close();
}
