// What peers can make the accepting server hold, with short settings: quiet
// peers end at the link time-out; at the connection cap the least recently
// heard unproven connection goes and a proven one stays; a connection takes
// in nothing new at its bound until its user has caught up, and a peer
// whose stream cannot be messages is dropped with a log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/endpoint/mult_server.h"
#include "transport/tests/raw_peer.h"
#include "transport/tests/test_link.h"
#include "transport/engine/trans_buff.h"
#include "transport/vrt_settings.h"

namespace {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct ScopedSetting {
  std::string name;
  DWORD restore;
  ScopedSetting(std::string n, DWORD ms, DWORD defaultMs) : name(std::move(n)), restore(defaultMs) {
    VrtSetTimeoutMsForTest(name, ms);
  }
  ~ScopedSetting() { VrtSetTimeoutMsForTest(name, restore); }
};

// Records broken links and the stream of each connection; the stream can
// be held at a gate, as a busy user holds its event thread. A connect
// request to one chosen connection can be held too: it holds the work
// thread, as a busy machine holds a slow server behind its datagrams. Or
// every connect request can take a while (slowMs): the work thread, slow
// at each datagram, ticks its connections between one and the next.
struct Sink : IMultSocketServerSink {
  std::mutex mutex;
  std::condition_variable opened;
  bool gate = true;  // open
  IMultSocket* holdOn = nullptr;
  bool holding = false;
  int slowMs = 0;
  int requests = 0;
  std::set<IMultSocket*> broken;
  std::map<IMultSocket*, std::string> stream;

  int OnConnectRequest(IMultSocket* s, const sockaddr_in*, const void*, int) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++requests;
    if (s == holdOn) {
      holding = true;
      opened.notify_all();
      opened.wait(lock, [&] { return holdOn != s; });
      holding = false;
    }
    if (slowMs > 0)
      opened.wait_for(lock, std::chrono::milliseconds(slowMs), [&] { return slowMs == 0; });
    return 1;
  }
  // Holds the work thread once it comes to a connect request to s; true once
  // it is held there.
  bool HoldOn(IMultSocket* s, const std::function<void()>& request) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      holdOn = s;
    }
    request();
    std::unique_lock<std::mutex> lock(mutex);
    return opened.wait_for(lock, std::chrono::seconds(10), [&] { return holding; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      holdOn = nullptr;
      slowMs = 0;
    }
    opened.notify_all();
  }

  void OnStreamData(IMultSocket* s, const void* data, int len) override {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [&] { return gate; });
    stream[s].append(static_cast<const char*>(data), static_cast<size_t>(len));
  }
  void OnLinkBroken(IMultSocket* s) override {
    std::lock_guard<std::mutex> lock(mutex);
    broken.insert(s);
  }
  void SetGate(bool open) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      gate = open;
    }
    opened.notify_all();
  }
  template <typename F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }
};

struct AdmissionTest : ::testing::Test {
  Sink sink;
  std::unique_ptr<CMultSocketServer> server;
  sockaddr_in address{};

  void Start(int maxConnections = CMultSocketServer::kDefaultMaxConnections) {
    server = std::make_unique<CMultSocketServer>();
    server->SetSink(&sink);
    server->SetDivCount(1);
    server->SetMaxConnections(maxConnections);
    ASSERT_EQ(server->Bind("127.0.0.1", 0), 1);
    server->GetLocalAddr(&address);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  void TearDown() override {
    sink.SetGate(true);
    sink.Release();
    if (server) server->SetUnkownPackSink(nullptr);
    if (server) server->Close();
  }
  int Port() const { return ntohs(address.sin_port); }
  ULONGLONG KeyOf(const RawPeer& p) const {
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    getsockname(p.fd(), reinterpret_cast<sockaddr*>(&local), &len);
    return GetVrtTools()->AddrToKey(&local, 0);
  }
  static ULONGLONG KeyOfPort(int port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<uint16_t>(port));
    return GetVrtTools()->AddrToKey(&local, 0);
  }
  CMultSocket* Held(ULONGLONG key) {
    CMultSocket* s = server->RouterFor(key)->Map().Find(key);
    if (s != nullptr) s->Ref()->Release();  // the map keeps it
    return s;
  }
  // A first step for connection `number`, behind a relay extension.
  bool SendRelayedStep1(RawPeer& from, DWORD number) {
    CRefPtr<CVrtBuff> step1(NewVrtBuff());
    vrtwire::Handshake h;
    h.step = 1;
    h.window = 64;
    vrtwire::EncodeHandshake(step1.get(), h);
    CRefPtr<CVrtBuff> relayed(vrtwire::CopyWithRelayExtension(step1.get(), sockaddr_in{}, number));
    return from.SendDatagram(address, relayed.get());
  }
  // n peers that finish the handshake one after the other and say nothing.
  std::vector<std::unique_ptr<RawPeer>> QuietPeers(int n) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < n; ++i) {
      peers.push_back(std::make_unique<RawPeer>());
      EXPECT_TRUE(peers.back()->Handshake(address, 5000)) << i;
    }
    return peers;
  }
};

}  // namespace

TEST_F(AdmissionTest, QuietConnectionsEndAtTheLinkTimeOutAndTheirUserHearsIt) {
  ScopedSetting linkTimeout("transport_link_timeout", 2000, 10000);
  Start();
  auto peers = QuietPeers(10);
  // Quiet on the work thread; connected once its user heard it (event thread).
  ASSERT_TRUE(WaitUntil([&] { return server->GetQuietCount() == 10 && server->GetConnectedCount() == 10; }));
  // Nobody sends anything: each ends at the link time-out, is heard as a
  // broken link and leaves the server.
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == 0; }));
  EXPECT_EQ(sink.Read([&] { return sink.broken.size(); }), 10u);
  EXPECT_EQ(server->GetConnectedCount(), 0);
  EXPECT_EQ(server->GetQuietCount(), 0);
}

TEST_F(AdmissionTest, AtTheCapTheLeastRecentlyHeardQuietPeerGoesAndAProvenOneStays) {
  ScopedSetting grace("transport_server_half_open_grace", 0, 500);
  Start(4);
  auto early = QuietPeers(4);
  ASSERT_TRUE(WaitUntil([&] { return server->GetQuietCount() == 4; }));
  const ULONGLONG oldest = KeyOf(*early[0]);
  CMultSocket* oldestConnection = Held(oldest);
  ASSERT_NE(oldestConnection, nullptr);

  // A real client still gets in: the peer heard least recently makes room;
  // it is told (a reset) and its user hears the link break.
  TestLink client;
  ASSERT_EQ(client.Bind(), 1);
  ASSERT_EQ(client.engine.Connect("127.0.0.1", Port()), 1);
  EXPECT_EQ(Held(oldest), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.broken.count(oldestConnection) == 1; }); }));
  ASSERT_TRUE(WaitUntil([&] { return early[0]->Poll(address) == RawPeer::Got::kReset; }));
  for (size_t i = 1; i < early.size(); ++i) EXPECT_NE(Held(KeyOf(*early[i])), nullptr) << i;

  // Its first data proves it: it is unproven no longer.
  ASSERT_EQ(client.engine.SendOnChannel(0, "hello", 5, vrtwire::kData), 1);
  ASSERT_TRUE(WaitUntil([&] { return server->GetQuietCount() == 3; }));

  // More quiet peers push out quiet ones, never the client.
  auto late = QuietPeers(4);
  // The server counts the last one quiet just after its final step left.
  ASSERT_TRUE(WaitUntil([&] { return server->GetQuietCount() == 3; }));
  EXPECT_EQ(server->GetConnectionCount(), 4);
  for (size_t i = 1; i < early.size(); ++i) EXPECT_EQ(Held(KeyOf(*early[i])), nullptr) << i;
  // One of the first three late ones made room for the last (the first of
  // them, unless a repeated handshake step of its own, sent while the loaded
  // server was slow to answer, was heard after the others).
  int lateGone = 0;
  for (size_t i = 0; i + 1 < late.size(); ++i) lateGone += Held(KeyOf(*late[i])) == nullptr ? 1 : 0;
  EXPECT_EQ(lateGone, 1);
  EXPECT_NE(Held(KeyOf(*late.back())), nullptr);
  ASSERT_EQ(client.engine.SendOnChannel(0, " again", 6, vrtwire::kData), 1);
  ASSERT_TRUE(WaitUntil([&] {
    return sink.Read([&] {
      for (auto& [s, text] : sink.stream)
        if (text == "hello again") return true;
      return false;
    });
  }));
  EXPECT_TRUE(client.engine.IsConnected());
}

// A server far behind its datagrams (its work thread held here) keeps a
// half-open connection whose peer's answer to the server's waits
// unhandled, and pushes out the next one in its place. A first step that
// came once goes at the cap as before, and so does one that came twice: a
// repeat is no step forward. Once the server catches up the peer that
// answered gets in.
TEST_F(AdmissionTest, AServerBehindItsDatagramsKeepsAPeerThatAnsweredAndNotOneThatRepeated) {
  // Once handled, a half-open connection could go at once.
  ScopedSetting grace("transport_server_half_open_grace", 0, 500);
  Start();
  server->SetMaxHalfOpen(2);
  // Garbage goes to this sink from the receiving thread, in the order
  // datagrams come in: once a second one is seen, all that came before the
  // first went through the server's admission.
  struct Probe : IVrtUnkownPackSink {
    std::atomic<int> seen{0};
    void OnUnkownPack(const sockaddr_in*, const void*, int) override { ++seen; }
  } probe;
  server->SetUnkownPackSink(&probe);
  RawPeer prober;
  auto admitted = [&] {
    for (int i = 0; i < 2; ++i) {
      const int before = probe.seen.load();
      if (::sendto(prober.fd(), "probe", 5, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 5)
        return false;
      if (!WaitUntil([&] { return probe.seen.load() > before; })) return false;
    }
    return true;
  };
  // A connect request to a connection of the server's own (not half-open)
  // holds the work thread.
  RawPeer holder;
  auto holdWorkThread = [&](DWORD number) {
    IMultSocket* own = server->GetSocket(0x0A000001ull << 32 | static_cast<ULONGLONG>(number) << 16);
    if (own == nullptr) return false;
    own->SetConnectionNumber(static_cast<int>(number));
    return sink.HoldOn(own, [&] { SendRelayedStep1(holder, number); });
  };
  auto got = [&](RawPeer& peer, RawPeer::Got wanted) {
    return WaitUntil([&] { return peer.Poll(address) == wanted || (wanted == RawPeer::Got::kConnected && peer.connected()); });
  };
  RawPeer once, repeater, newcomer, late, client, late2, later;

  // While the server is held: a first step that comes once, one that comes
  // twice, then two newcomers, which push both out.
  ASSERT_TRUE(holdWorkThread(77));
  ASSERT_TRUE(once.SendStep1(address));
  ASSERT_TRUE(repeater.SendStep1(address));
  ASSERT_TRUE(repeater.SendStep1(address));
  ASSERT_TRUE(newcomer.SendStep1(address));
  ASSERT_TRUE(late.SendStep1(address));
  ASSERT_TRUE(admitted());
  EXPECT_EQ(Held(KeyOf(once)), nullptr);
  EXPECT_EQ(Held(KeyOf(repeater)), nullptr);
  EXPECT_NE(Held(KeyOf(newcomer)), nullptr);
  EXPECT_NE(Held(KeyOf(late)), nullptr);
  sink.Release();
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests == 3; }); }));
  // The client comes, then another newcomer: each pushes out the one that
  // has stood longest at its step, and the client is the oldest now.
  ASSERT_TRUE(client.SendStep1(address));
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests == 4; }); }));
  ASSERT_TRUE(late2.SendStep1(address));
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests == 5; }); }));
  EXPECT_EQ(Held(KeyOf(newcomer)), nullptr);
  EXPECT_EQ(Held(KeyOf(late)), nullptr);
  // The client answers while the server is held again; a newcomer after
  // the answer passes over the client and pushes out the next one.
  ASSERT_TRUE(holdWorkThread(78));
  ASSERT_TRUE(got(client, RawPeer::Got::kAnswered));
  ASSERT_TRUE(later.SendStep1(address));
  ASSERT_TRUE(admitted());
  EXPECT_NE(Held(KeyOf(client)), nullptr);
  EXPECT_EQ(Held(KeyOf(late2)), nullptr);
  EXPECT_NE(Held(KeyOf(later)), nullptr);
  sink.Release();
  // The server gets to the answer: the client is connected.
  EXPECT_TRUE(got(client, RawPeer::Got::kConnected));
}

// A server far behind its datagrams hears a peer whose datagrams wait for
// its work thread: the link does not end at the link time-out while the
// work thread, slow at each of many first steps of newcomers that came
// before them, ticks its connections, and all the peer sent arrives once
// the server catches up. Once the peer says nothing, the link ends there.
TEST_F(AdmissionTest, APeerThatTalksKeepsItsLinkThroughABacklogLongerThanTheLinkTimeOut) {
  constexpr int kLinkMs = 500;
  const int tick = VrtTickMs();
  // Newcomers' first steps ahead of the client's datagrams, each a tick or
  // more: three link time-outs of ticks.
  const int backlog = 3 * kLinkMs / tick;
  // The client hears nothing while the server is behind: its own link
  // time-out is the default. It says something every 100 ms.
  ScopedSetting heartbeat("transport_heartbeat", 100, 3500);
  auto client = std::make_unique<TestLink>();
  ScopedSetting linkTimeout("transport_link_timeout", kLinkMs, 10000);
  Start();
  ASSERT_EQ(client->Bind(), 1);
  ASSERT_EQ(client->engine.Connect("127.0.0.1", Port()), 1);
  std::string sent = "first";
  ASSERT_EQ(client->engine.SendOnChannel(0, sent.data(), static_cast<int>(sent.size()), vrtwire::kData), 1);
  CMultSocket* s = nullptr;
  auto arrived = [&] { return sink.Read([&] { return sink.stream[s] == sent; }); };
  ASSERT_TRUE(WaitUntil([&] { return (s = Held(KeyOfPort(client->Port()))) != nullptr && arrived(); }));

  sink.Read([&] { return sink.slowMs = tick + 2; });
  const int before = sink.Read([&] { return sink.requests; });
  RawPeer newcomers;
  for (int i = 0; i < backlog; ++i) ASSERT_TRUE(SendRelayedStep1(newcomers, 1000 + static_cast<DWORD>(i)));
  // The client goes on talking while the server works through them.
  for (int part = 0; part < 5; ++part) {
    ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests - before >= part * backlog / 5; }); }));
    const std::string more = " part " + std::to_string(part);
    ASSERT_EQ(client->engine.SendOnChannel(0, more.data(), static_cast<int>(more.size()), vrtwire::kData), 1);
    sent += more;
  }
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests - before; }) == backlog; }));
  EXPECT_TRUE(WaitUntil(arrived)) << sink.Read([&] { return sink.stream[s]; });
  EXPECT_EQ(sink.Read([&] { return sink.broken.count(s); }), 0u);
  EXPECT_TRUE(s->IsConnected());
  EXPECT_TRUE(client->engine.IsConnected());

  // A peer that goes silent ends at the link time-out as before.
  client->Vanish();
  EXPECT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.broken.count(s) == 1; }); }));
}

TEST_F(AdmissionTest, AtItsBoundAConnectionTakesInNothingNewUntilItsUserCatchesUp) {
  constexpr int kBound = 64 * 1024;
  Start();
  server->SetConnectionBound(kBound);
  sink.SetGate(false);  // the user is busy with the first bytes
  TestLink client;
  ASSERT_EQ(client.Bind(), 1);
  ASSERT_EQ(client.engine.Connect("127.0.0.1", Port()), 1);
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 % 251);
  for (size_t at = 0; at < sent.size(); at += 65536)
    ASSERT_EQ(client.engine.SendOnChannel(0, sent.data() + at, 65536, vrtwire::kData), 1);

  CMultSocket* s = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (s = Held(KeyOfPort(client.Port()))) != nullptr; }));
  // The connection reaches its bound and refuses what comes beyond it.
  ASSERT_TRUE(WaitUntil([&] { return s->Engine().GetInfo()->refusedFull.load() > 0; }));
  for (int i = 0; i < 20; ++i) {
    LONGLONG held = s->Events().Bytes();
    for (int ch = -1; ch < 16; ++ch) held += s->Engine().RecvChannel(ch).RecvRing().Bytes();
    EXPECT_LE(held, 2 * kBound);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once the user takes what waits, the rest comes: every byte, in order.
  sink.SetGate(true);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.stream[s].size() == sent.size(); }); }, 30000));
  EXPECT_TRUE(sink.Read([&] { return sink.stream[s] == sent; }));
  // Idle again, its channels give their rings back.
  ASSERT_TRUE(WaitUntil([&] { return s->Engine().RingsWithStorage() == 0; }));
}

TEST(AdmissionEx, APeerWhoseStreamCannotBeMessagesIsDroppedWithALogLine) {
  struct Broken : IMultSocketServerSinkEx {
    std::atomic<int> broken{0};
    void OnLinkBroken(IMultSocketEx*) override { ++broken; }
  } sink;
  IMultSocketServerEx* server = CreateMultSocketServerEx();
  server->SetSinkEx(&sink);
  ASSERT_EQ(server->GetServer()->Bind("127.0.0.1", 0), 1);
  sockaddr_in address{};
  server->GetServer()->GetLocalAddr(&address);
  TestLink client;
  ASSERT_EQ(client.Bind(), 1);
  ASSERT_EQ(client.engine.Connect("127.0.0.1", ntohs(address.sin_port)), 1);
  // A prefix announcing more than a message can hold, then more bytes.
  unsigned char prefix[vrtmsg::kPrefixSize];
  vrtmsg::Prefix announced;
  announced.flags = vrtmsg::kFlagMulti;
  announced.length = vrtmsg::kMaxLength + 1;
  vrtmsg::EncodePrefix(prefix, announced);
  testing::internal::CaptureStderr();
  ASSERT_EQ(client.engine.SendOnChannel(0, prefix, sizeof(prefix), vrtwire::kData), 1);
  // The prefix alone may be enough: by now the server may have dropped the
  // link, and then there is nothing to send the rest on.
  client.engine.SendOnChannel(0, "and on", 6, vrtwire::kData);
  const bool dropped = WaitUntil([&] { return sink.broken.load() == 1; }) &&
                       client.WaitFor([&] { return client.broken == 1; });
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dropped);
  EXPECT_NE(logged.find("sent a message longer than any message can be"), std::string::npos) << logged;
  server->GetServer()->Destroy();
}
