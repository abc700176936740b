// The accepting server over real UDP on loopback: several peers at once,
// events with the right connection, message reassembly per connection,
// pooled connections, the connection caps, idle expiry and raw sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/kit/ref.h"
#include "transport/endpoint/mult_server.h"
#include "transport/tests/file_link.h"
#include "transport/tests/test_link.h"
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

int PortOf(const sockaddr_in& a) { return ntohs(a.sin_port); }

// Records what the server tells its sink, per connection.
struct RecordingSink : IMultSocketServerSink {
  std::mutex mutex;
  std::vector<IMultSocket*> requests;
  std::map<IMultSocket*, int> peerPort;  // from the connect request
  std::map<IMultSocket*, std::string> requestData;
  std::map<IMultSocket*, std::string> stream;
  std::map<IMultSocket*, std::vector<std::string>> msgs;
  std::vector<IMultSocket*> connected, broken;
  int threadEnds = 0;
  bool echo = false;

  int OnConnectRequest(IMultSocket* s, const sockaddr_in* peer, const void* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(s);
    peerPort[s] = PortOf(*peer);
    requestData[s].assign(static_cast<const char*>(data), len);
    return 1;
  }
  void OnConnectResult(IMultSocket* s, int code, const void*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == 0) connected.push_back(s);
  }
  void OnStreamData(IMultSocket* s, const void* data, int len) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stream[s].append(static_cast<const char*>(data), len);
    }
    if (echo) s->Send(data, len);
  }
  void OnMsg(IMultSocket* s, const void* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex);
    msgs[s].emplace_back(static_cast<const char*>(data), len);
  }
  void OnLinkBroken(IMultSocket* s) override {
    std::lock_guard<std::mutex> lock(mutex);
    broken.push_back(s);
  }
  void OnThreadEnd() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++threadEnds;
  }
  template <typename F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }
};

struct ServerTest : ::testing::Test {
  RecordingSink sink;
  std::unique_ptr<CMultSocketServer> server = std::make_unique<CMultSocketServer>();
  int port = 0;

  void SetUp() override {
    server->SetSink(&sink);
    ASSERT_EQ(server->Bind(nullptr, 0), 1);
    sockaddr_in local{};
    server->GetLocalAddr(&local);
    port = PortOf(local);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    if (server) server->Close();
  }
  std::unique_ptr<TestLink> NewClient(const std::string& data) {
    auto link = std::make_unique<TestLink>();
    link->connectData = data;
    EXPECT_EQ(link->Bind(), 1);
    return link;
  }
  // The server's connection for a client, found by the client's port.
  IMultSocket* ConnectionOf(TestLink& link) {
    return sink.Read([&]() -> IMultSocket* {
      for (auto& [s, p] : sink.peerPort)
        if (p == link.Port()) return s;
      return nullptr;
    });
  }
};

// A raw UDP socket for hand-made datagrams.
struct RawSocket {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ~RawSocket() { close(fd); }
  void SendTo(int port, CVrtBuff* b) {
    b->Finalize();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, b->GetData(), b->GetSize(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  void SendConnectRequest(int port) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    vrtwire::Handshake h;
    h.step = 1;
    h.window = 64;
    vrtwire::EncodeHandshake(b.get(), h);
    SendTo(port, b.get());
  }
  // A first handshake step as it arrives through a relay: with the
  // extension that carries the shared connection number.
  void SendRelayedConnectRequest(int port, DWORD connNumber) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    vrtwire::Handshake h;
    h.step = 1;
    h.window = 64;
    vrtwire::EncodeHandshake(b.get(), h);
    sockaddr_in dest{};
    CRefPtr<CVrtBuff> relayed(vrtwire::CopyWithRelayExtension(b.get(), dest, connNumber));
    SendTo(port, relayed.get());
  }
  void SendKeepAlive(int port) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    vrtwire::EncodeKeepAlive(b.get(), 1, 0);
    SendTo(port, b.get());
  }
  // b as it arrives through a relay, behind the extension with connNumber.
  void SendRelayed(int port, CVrtBuff* b, DWORD connNumber) {
    sockaddr_in dest{};
    CRefPtr<CVrtBuff> relayed(vrtwire::CopyWithRelayExtension(b, dest, connNumber));
    SendTo(port, relayed.get());
  }
  // The key under which the server files this socket's datagrams.
  ULONGLONG Key() {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a = VrtNormalizeAddr(a);
    return GetVrtTools()->AddrToKey(&a, 0);
  }
};

// A time-out of the settings point for one test.
struct ScopedTimeout {
  std::string name;
  DWORD restore;
  ScopedTimeout(std::string n, DWORD ms, DWORD defaultMs) : name(std::move(n)), restore(defaultMs) {
    VrtSetTimeoutMsForTest(name, ms);
  }
  ~ScopedTimeout() { VrtSetTimeoutMsForTest(name, restore); }
};

// Whether the server holds a connection for key (found without creating).
bool Holds(CMultSocketServer& server, ULONGLONG key) {
  CDivMap* r = server.RouterFor(key);
  if (r == nullptr) return false;
  CMultSocket* s = r->Map().Find(key);
  if (s == nullptr) return false;
  s->Ref()->Release();
  return true;
}

}  // namespace

TEST_F(ServerTest, ServesSeveralPeersAtOnceWithEventsOnTheRightConnection) {
  sink.echo = true;
  std::vector<std::unique_ptr<TestLink>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(NewClient("peer" + std::to_string(i)));
  std::vector<std::thread> connects;
  for (auto& c : clients) connects.emplace_back([&, link = c.get()] { EXPECT_EQ(link->engine.Connect("127.0.0.1", port), 1); });
  for (auto& t : connects) t.join();
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectedCount() == 4; }));

  for (size_t i = 0; i < clients.size(); ++i) {
    std::string data(20000 + 1000 * i, static_cast<char>('a' + i));
    ASSERT_EQ(clients[i]->engine.SendOnChannel(0, data.data(), static_cast<int>(data.size()), vrtwire::kData), 1);
    std::string msg = "hello from " + std::to_string(i);
    ASSERT_EQ(clients[i]->engine.SendMsg(kVrtTagUserMsg, msg.data(), static_cast<int>(msg.size())), 1);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    TestLink& link = *clients[i];
    IMultSocket* s = ConnectionOf(link);
    ASSERT_NE(s, nullptr);
    const size_t expected = 20000 + 1000 * i;
    ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.stream[s].size() == expected && sink.msgs[s].size() == 1; }); }));
    sink.Read([&] {
      EXPECT_EQ(sink.requestData[s], "peer" + std::to_string(i));
      EXPECT_EQ(sink.stream[s], std::string(expected, static_cast<char>('a' + i)));
      EXPECT_EQ(sink.msgs[s][0], "hello from " + std::to_string(i));
      return 0;
    });
    // The echo goes back to the same peer only.
    ASSERT_TRUE(link.WaitFor([&] { return link.stream[0].size() == expected; }));
    EXPECT_EQ(link.stream[0], std::string(expected, static_cast<char>('a' + i)));
    sockaddr_in peer{};
    s->GetPeerAddr(&peer);
    EXPECT_EQ(PortOf(peer), link.Port());
    EXPECT_EQ(s->GetServer(), server.get());
    EXPECT_EQ(s->SendMsg("x", 0), 1);  // nothing is sent for an empty message
  }
  sockaddr_in mapped{};
  EXPECT_EQ(server->GetMappedAddr(&mapped), 1);
  EXPECT_EQ(PortOf(mapped), port);
  // Closing one connection from the server's side: its peer sees the link
  // break and the server counts one connection less.
  IMultSocket* first = ConnectionOf(*clients[0]);
  first->Close();
  EXPECT_EQ(server->GetConnectedCount(), 3);
  ASSERT_TRUE(clients[0]->WaitFor([&] { return clients[0]->broken == 1; }));
  EXPECT_EQ(sink.Read([&] { return sink.requests.size(); }), 4u);
}

TEST_F(ServerTest, BrokenLinkRemovesTheConnectionAndThePoolReusesItFullyReset) {
  auto first = NewClient("first");
  ASSERT_EQ(first->engine.Connect("127.0.0.1", port), 1);
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectedCount() == 1; }));
  IMultSocket* s = ConnectionOf(*first);
  ASSERT_NE(s, nullptr);
  const ULONGLONG key = s->GetPeerKey();
  s->SetUserData(77);
  s->SetText("used");
  first->Close();  // the peer closes: the server's connection sees the link break

  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.broken.size() == 1u; }); }));
  EXPECT_EQ(sink.Read([&] { return sink.broken[0]; }), s);
  EXPECT_EQ(server->GetConnectedCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == 0; }));

  // A new peer gets the pooled object back, with nothing of the old peer.
  auto second = NewClient("second");
  ASSERT_EQ(second->engine.Connect("127.0.0.1", port), 1);
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectedCount() == 1; }));
  IMultSocket* again = ConnectionOf(*second);
  EXPECT_EQ(again, s);
  EXPECT_EQ(again->GetUserData(), 0u);
  EXPECT_STREQ(again->GetText(), "");
  const std::string data = "after reuse";
  ASSERT_EQ(second->engine.SendOnChannel(0, data.data(), static_cast<int>(data.size()), vrtwire::kData), 1);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.stream[again].find(data) != std::string::npos; }); }));

  // The old key is gone from the map: asking for it makes a fresh connection.
  IMultSocket* fresh = server->GetSocket(key);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, again);
  EXPECT_EQ(fresh->IsConnected(), 0);
}

TEST_F(ServerTest, OnlyAConnectRequestCreatesAConnectionAndTheCapHolds) {
  // Within their grace no connection makes room for a new peer.
  ScopedTimeout grace("transport_server_half_open_grace", 60000, 500);
  server->Close();
  server->SetMaxConnections(2);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  port = PortOf(local);
  RawSocket stranger, caller, third;
  stranger.SendKeepAlive(port);       // transport traffic, but no handshake
  caller.SendConnectRequest(port);    // a handshake: gets a connection
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == 1u; }); }));
  EXPECT_EQ(server->GetConnectionCount(), 1);

  auto link = NewClient("capped");
  ASSERT_EQ(link->engine.Connect("127.0.0.1", port), 1);  // the second one fits
  EXPECT_EQ(server->GetConnectionCount(), 2);
  third.SendConnectRequest(port);  // over the cap: dropped
  // A datagram behind it on the same server socket shows it was looked at.
  const std::string marker = "marker";
  ASSERT_EQ(link->engine.SendOnChannel(0, marker.data(), 6, vrtwire::kData), 1);
  IMultSocket* s = ConnectionOf(*link);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.stream[s] == marker; }); }));
  EXPECT_EQ(server->GetConnectionCount(), 2);
  EXPECT_EQ(sink.Read([&] { return sink.requests.size(); }), 2u);
}

TEST_F(ServerTest, RelayedDatagramsReachTheConnectionOfTheirNumber) {
  server->Close();
  server->SetDivCount(4);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  port = PortOf(local);
  IMultSocket* s = server->GetSocket(0x0A000001ull << 32 | 5000ull << 16);
  ASSERT_NE(s, nullptr);
  s->SetConnectionNumber(77);  // moves it to the router that 77 selects
  EXPECT_EQ(s->GetPeerKey(), 77u);
  RawSocket relay;
  relay.SendRelayedConnectRequest(port, 77);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == 1u; }); }));
  EXPECT_EQ(sink.Read([&] { return sink.requests[0]; }), s);
  EXPECT_EQ(server->GetConnectionCount(), 1);
  // Another number makes a connection of its own.
  relay.SendRelayedConnectRequest(port, 78);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == 2u; }); }));
  EXPECT_NE(sink.Read([&] { return sink.requests[1]; }), s);
  EXPECT_EQ(server->GetConnectionCount(), 2);
}

// For a number the server does not know, a relayed datagram makes a
// connection only when what it carries is a first handshake step: a bare
// relay flag, or any other kind behind the extension, is dropped.
TEST_F(ServerTest, ARelayedDatagramMakesAConnectionOnlyForAFirstHandshakeStep) {
  struct Case {
    const char* what;
    void (*encode)(CVrtBuff*);
  };
  const Case dropped[] = {
      {"bare flag", [](CVrtBuff* b) { b->Prepare(vrtwire::kHeaderSize); }},
      {"keep-alive", [](CVrtBuff* b) { vrtwire::EncodeKeepAlive(b, 1, 0); }},
      {"step 3",
       [](CVrtBuff* b) {
         vrtwire::Handshake h;
         h.step = 3;
         h.window = 64;
         vrtwire::EncodeHandshake(b, h);
       }},
      {"short handshake",
       [](CVrtBuff* b) {
         b->Prepare(20);
         b->SetType(vrtwire::kHandshake);
         b->SetNumber(1);
       }},
  };
  RawSocket relay;
  DWORD number = 1000;
  for (const Case& c : dropped) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    c.encode(b.get());
    relay.SendRelayed(port, b.get(), number++);
  }
  relay.SendRelayedConnectRequest(port, 999);  // comes in after all of them
  ASSERT_TRUE(WaitUntil([&] { return Holds(*server, 999); }));
  for (DWORD n = 1000; n < number; ++n) EXPECT_FALSE(Holds(*server, n)) << dropped[n - 1000].what;
  EXPECT_EQ(server->GetConnectionCount(), 1);
}

// Connections that peers opened without finishing the handshake have a cap
// of their own; a new one pushes out the one that heard from its peer least
// recently (here at once: no grace). Established connections and the
// server's own are not counted and stay.
TEST_F(ServerTest, HalfOpenConnectionsHaveACapOfTheirOwnAndTheOldestGoesFirst) {
  ScopedTimeout grace("transport_server_half_open_grace", 0, 500);
  server->Close();
  server->SetDivCount(1);
  server->SetMaxHalfOpen(3);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  port = PortOf(local);

  auto link = NewClient("established");
  ASSERT_EQ(link->engine.Connect("127.0.0.1", port), 1);
  ASSERT_TRUE(WaitUntil([&] { return server->GetHalfOpenCount() == 0; }));  // no longer half-open
  IMultSocket* own = server->GetSocket(0x0A000001ull << 32 | 5000ull << 16);
  ASSERT_NE(own, nullptr);

  // One at a time: each is answered before the next comes.
  RawSocket peers[5];
  for (size_t i = 0; i < 5; ++i) {
    peers[i].SendConnectRequest(port);
    ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == i + 2; }); }));
  }
  EXPECT_FALSE(Holds(*server, peers[0].Key()));
  EXPECT_FALSE(Holds(*server, peers[1].Key()));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(Holds(*server, peers[i].Key())) << i;
  EXPECT_EQ(server->GetHalfOpenCount(), 3);

  // A relayed first step counts against the same cap.
  RawSocket relay;
  relay.SendRelayedConnectRequest(port, 4242);
  ASSERT_TRUE(WaitUntil([&] { return Holds(*server, 4242); }));
  EXPECT_FALSE(Holds(*server, peers[2].Key()));
  EXPECT_EQ(server->GetHalfOpenCount(), 3);
  EXPECT_EQ(server->GetConnectionCount(), 5);  // 3 half-open, the client's, our own

  // The established connection still carries data.
  const std::string marker = "still here";
  ASSERT_EQ(link->engine.SendOnChannel(0, marker.data(), static_cast<int>(marker.size()), vrtwire::kData), 1);
  IMultSocket* s = ConnectionOf(*link);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.stream[s] == marker; }); }));
  EXPECT_EQ(server->GetSocket(0x0A000001ull << 32 | 5000ull << 16), own);
}

// Within its grace a half-open connection is not pushed out: while all of
// them are younger, a new peer's first step is dropped (the peer repeats it
// later).
TEST_F(ServerTest, WithinTheirGraceHalfOpenConnectionsStayAndNewPeersWait) {
  ScopedTimeout grace("transport_server_half_open_grace", 60000, 500);
  server->Close();
  server->SetDivCount(1);
  server->SetMaxHalfOpen(2);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  port = PortOf(local);
  IMultSocket* own = server->GetSocket(0x0A000001ull << 32 | 5000ull << 16);
  ASSERT_NE(own, nullptr);
  own->SetConnectionNumber(77);

  RawSocket early[2], late, relay;
  for (RawSocket& p : early) p.SendConnectRequest(port);
  late.SendConnectRequest(port);
  relay.SendRelayedConnectRequest(port, 77);  // to our own connection: comes in after the others
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return !sink.requests.empty() && sink.requests.back() == own; }); }));
  EXPECT_TRUE(Holds(*server, early[0].Key()));
  EXPECT_TRUE(Holds(*server, early[1].Key()));
  EXPECT_FALSE(Holds(*server, late.Key()));
  EXPECT_EQ(server->GetHalfOpenCount(), 2);
}

// SendTo goes out through the socket of its index, or through the first
// socket when the server has no such socket.
TEST_F(ServerTest, SendToUsesTheSocketOfItsIndex) {
  int added = 0;
  {
    RawSocket probe;  // a free port for the added socket
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(probe.fd, reinterpret_cast<sockaddr*>(&a), &len);
    added = PortOf(a);
  }
  ASSERT_EQ(server->AddBind("127.0.0.1", added), 1);

  RawSocket receiver;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(receiver.fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
  socklen_t len = sizeof(to);
  getsockname(receiver.fd, reinterpret_cast<sockaddr*>(&to), &len);
  timeval timeout{5, 0};
  setsockopt(receiver.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  struct Case {
    int index;
    int fromPort;
  };
  for (const Case& c : {Case{1, added}, Case{0, port}, Case{7, port}}) {
    const std::string text = "via " + std::to_string(c.index);
    server->SendTo(c.index, &to, text.data(), static_cast<int>(text.size()));
    char got[64] = {};
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t n = recvfrom(receiver.fd, got, sizeof(got), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    ASSERT_EQ(n, static_cast<ssize_t>(text.size())) << c.index;
    EXPECT_EQ(std::string(got, n), text);
    EXPECT_EQ(PortOf(from), c.fromPort) << c.index;
  }
}

TEST_F(ServerTest, IdleUnconnectedConnectionsExpire) {
  VrtSetTimeoutMsForTest("transport_server_idle", 200);
  VrtSetTimeoutMsForTest("transport_server_idle_check", 50);
  RawSocket peer;
  peer.SendConnectRequest(port);  // the handshake never completes
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == 1u; }); }));
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == 0; }));
  peer.SendConnectRequest(port);  // a later request makes a fresh one
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.requests.size() == 2u; }); }));
  EXPECT_EQ(server->GetConnectionCount(), 1);
  VrtSetTimeoutMsForTest("transport_server_idle", 60000);
  VrtSetTimeoutMsForTest("transport_server_idle_check", 12000);
}

TEST_F(ServerTest, OutgoingConnectFromTheServersPort) {
  TestLink peer;
  ASSERT_EQ(peer.Bind(), 1);
  EXPECT_EQ(server->Connect("no.such.host.invalid", 1, 0, nullptr, 0, nullptr, 1), nullptr);
  EXPECT_EQ(server->GetConnectionCount(), 0);
  IMultSocket* s = server->Connect("127.0.0.1", peer.Port(), 42, "hi", 2, nullptr, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetUserData(), 42u);
  ASSERT_TRUE(peer.WaitFor([&] { return !peer.results.empty(); }));
  EXPECT_EQ(peer.results[0], 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.connected.size() == 1u; }); }));
  EXPECT_EQ(sink.Read([&] { return sink.connected[0]; }), s);
  sockaddr_in seen{};
  s->GetPeerAddr(&seen);
  EXPECT_EQ(PortOf(seen), peer.Port());
}

TEST_F(ServerTest, CloseIsIdempotentAndEndsEveryRouterThread) {
  server->SetDivCount(3);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);  // binding again starts afresh
  server->Close();
  server->Close();
  EXPECT_EQ(server->GetConnectedCount(), 0);
  sockaddr_in mapped{};
  EXPECT_EQ(server->GetMappedAddr(&mapped), 0);
  // Two routers from SetUp, three from the second Bind.
  EXPECT_EQ(sink.Read([&] { return sink.threadEnds; }), 5);
}

namespace {

// Takes files into a folder of its own when asked to.
struct FileServerSink : RecordingSink {
  std::string dir;
  std::vector<std::string> offered, ended;
  int OnConnectRequest(IMultSocket* s, const sockaddr_in* peer, const void* data, int len) override {
    static_cast<CMultSocket*>(s)->SetSaveDir(dir.c_str());
    return RecordingSink::OnConnectRequest(s, peer, data, len);
  }
  int OnFileRequest(IMultSocket*, const void* header, int resumable) override {
    std::uint64_t size = 0;
    std::string name;
    vrtfile::DecodeHeader(static_cast<const unsigned char*>(header), &size, &name);
    std::lock_guard<std::mutex> lock(mutex);
    offered.push_back(name);
    return resumable + 1;
  }
  void OnFileEnd(IMultSocket*, const char* path, int sending) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!sending) ended.push_back(path);
  }
};

}  // namespace

TEST(MultSocketFiles, AConnectionTakesAFileOnlyWhenTheSinkAgrees) {
  const std::string source = FreshDir("mult_src") + "/report.bin";
  const std::string bytes = Pattern(300000, 9);
  WriteBytes(source, bytes);
  for (bool withSink : {true, false}) {
    FileServerSink sink;
    sink.dir = FreshDir(withSink ? "mult_in" : "mult_refused");
    CMultSocketServer server;
    if (withSink) server.SetSink(&sink);
    ASSERT_EQ(server.Bind(nullptr, 0), 1);
    sockaddr_in local{};
    server.GetLocalAddr(&local);
    FileEvents events;  // outlives the peer's file thread
    FileLink peer;
    peer.file.SetSink(&events);
    ASSERT_EQ(peer.Bind(), 1);
    VrtPrepareFileEngine(&peer.engine);
    ASSERT_EQ(peer.engine.Connect("127.0.0.1", ntohs(local.sin_port)), 1);
    ASSERT_EQ(peer.file.SendFile(source.c_str()), 1);
    if (withSink) {
      ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.ended.size() == 1u; }); }, 20000));
      EXPECT_EQ(sink.Read([&] { return sink.offered; }), std::vector<std::string>{"report.bin"});
      EXPECT_EQ(ReadBytes(sink.dir + "/report.bin"), bytes);
    } else {
      // Refused: the sender hears it and nothing is written.
      ASSERT_TRUE(events.WaitFor([&] { return !events.aborts.empty(); }));
      EXPECT_FALSE(Exists(sink.dir + "/report.bin"));
    }
    peer.Close();
    server.Close();
  }
}
