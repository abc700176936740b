// Relay: byte layouts, malformed input, the client's probes, routes and
// attempts on a recording UDP fake with a hand-moved clock, and two clients
// paired by a middle server over real UDP on loopback, including the
// forwarding the server refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings.h"
#include "transport/engine/datagram.h"
#include "transport/kit/ref.h"
#include "transport/relay/middle_client.h"
#include "transport/relay/middle_server.h"
#include "transport/relay/middle_wire.h"
#include "transport/tests/fake_clock.h"
#include "transport/tests/p2p_endpoint.h"

using namespace p2ptest;
using Bytes = std::vector<unsigned char>;

namespace {

// Finalize has to run before the copy because it completes the header, including the checksum that
// the golden bytes contain.
Bytes Finalized(CVrtBuff* b) {
  b->Finalize();
  return Bytes(b->Bytes(), b->Bytes() + b->GetSize());
}

Bytes Zeros(int n) { return Bytes(n, 0); }

// Overwrites bytes in place and does not grow the vector, so d must already reach past at plus the
// length of the list.
void Put(Bytes& d, int at, std::initializer_list<unsigned char> v) {
  for (unsigned char c : v) d[at++] = c;
}

// Holds the names as strings, so a recorded result stays valid after the callback's pointers are
// gone.
struct RelayResult {
  int result;
  DWORD pairValue;
  std::string name, peerName;
  int user;
};

class RecordingSink : public ITransFormSink {
 public:
  void OnRelayResult(int result, DWORD pairValue, const char* name, const char* peerName,
                     int user) override {
    // Both names are turned into std::string here, so neither pointer may be null. Box lets the
    // test thread wait until a given number of results has come in.
    results.Put({result, pairValue, name, peerName, user});
  }
  Box<RelayResult> results;
};

}  // namespace

// ---------------------------------------------------------------------------
// Byte layouts.

TEST(RelayWire, IdsPairValueAndServerKey) {
  // The id is the header checksum run over the zero-filled 50-byte field.
  EXPECT_EQ(relaywire::RelayId("a"), 0xFF9E);
  EXPECT_EQ(relaywire::RelayId("b"), 0xFF9D);
  EXPECT_EQ(relaywire::RelayId(""), 0xFFFF);
  // Both orders of the ids give the same value, here with 0xFF9D in the upper half and 0xFF9E in
  // the lower. The two partners can therefore compute it separately and still agree.
  EXPECT_EQ(relaywire::RelayPairValue(0xFF9E, 0xFF9D), 0xFF9DFF9Eu);
  EXPECT_EQ(relaywire::RelayPairValue(0xFF9D, 0xFF9E), 0xFF9DFF9Eu);
  // Same algorithm as the datagram header's checksum over bytes 3-9.
  unsigned char header[10] = {0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  EXPECT_EQ(relaywire::RelayChecksum(header + 3, 7), vrtwire::Checksum(header));
  // Only the first 49 characters count.
  std::string longName(60, 'q');
  // The 50-byte field keeps 49 characters and a closing zero, so 60 and 49 letters q give the same
  // id.
  EXPECT_EQ(relaywire::RelayId(longName.c_str()), relaywire::RelayId(longName.substr(0, 49).c_str()));

  ULONGLONG key = relaywire::ServerKey(Addr("127.0.0.1", 8000));
  unsigned char bytes[8];
  relaywire::StoreServerKey(bytes, key);
  // The port comes first as a 32-bit number, 8000 being 0x1F40, followed by the four address
  // bytes, with the most significant byte first throughout.
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0x00, 0x00, 0x1F, 0x40, 0x7F, 0x00, 0x00, 0x01}));
  EXPECT_EQ(relaywire::LoadServerKey(bytes), key);
}

TEST(RelayWire, GoldenBytesOfProbeLoginNotifyAndRelayedDatagram) {
  const ULONGLONG key = relaywire::ServerKey(Addr("127.0.0.1", 8000));
  CRefPtr<CVrtBuff> b(NewVrtBuff());

  relaywire::EncodeProbe(b.get(), {key, 0x01020304});
  // A probe is the ten-byte header followed by the eight-byte server key. The send time travels
  // inside the header, in bytes 5 to 8.
  Bytes probe = Zeros(18);
  probe[0] = 0x02;
  Put(probe, 5, {0x01, 0x02, 0x03, 0x04});
  Put(probe, 10, {0x00, 0x00, 0x1F, 0x40, 0x7F, 0x00, 0x00, 0x01});
  // The checksum covers bytes 3 to 9 and therefore the send time, so it has to be stored after the
  // time has been written.
  vrtwire::StoreChecksum(probe.data());
  EXPECT_EQ(Finalized(b.get()), probe);

  relaywire::Login login{key, 0xFF9DFF9E, 0xFF9E, 0xFF9D};
  relaywire::EncodeLogin(b.get(), login);
  // The 59 bytes are the header (10), server key (8), pair value (4), own and peer id (2 each),
  // two socket addresses (16 each) and a last byte that tells a login from a notify.
  Bytes loginBytes = Zeros(59);
  loginBytes[0] = 0x04;
  // Checksum of the header: bytes 3 to 9 are zero in a login, and the complement of zero is
  // 0xFFFF.
  Put(loginBytes, 1, {0xFF, 0xFF});
  Put(loginBytes, 10, {0x00, 0x00, 0x1F, 0x40, 0x7F, 0x00, 0x00, 0x01});
  Put(loginBytes, 18, {0xFF, 0x9D, 0xFF, 0x9E, 0xFF, 0x9E, 0xFF, 0x9D});
  EXPECT_EQ(Finalized(b.get()), loginBytes);

  relaywire::Notify n;
  n.serverKey = key;
  n.pairValue = 0xFF9DFF9E;
  n.ownId = 0xFF9E;
  n.peerId = 0xFF9D;
  n.self = Addr("10.0.0.1", 0x1111);
  n.peer = Addr("10.0.0.2", 0x2222);
  relaywire::EncodeNotify(b.get(), n);
  // A notify has the layout of a login and differs in the two addresses and the last byte.
  // Encoding it into the buffer that just held the login also shows that the encoder leaves
  // nothing behind from earlier use.
  Bytes notify = loginBytes;
  // The start of a sockaddr_in as it lies in memory: family 2 in little-endian order, then port
  // and address in network order. The remaining eight bytes of the field stay zero.
  Put(notify, 26, {0x02, 0x00, 0x11, 0x11, 10, 0, 0, 1});
  Put(notify, 42, {0x02, 0x00, 0x22, 0x22, 10, 0, 0, 2});
  notify[58] = 1;
  EXPECT_EQ(Finalized(b.get()), notify);

  // Round trips.
  relaywire::Probe p;
  ASSERT_TRUE(relaywire::DecodeProbe(probe.data(), 18, &p));
  EXPECT_EQ(p.serverKey, key);
  EXPECT_EQ(p.sendTime, 0x01020304u);
  relaywire::Login l;
  ASSERT_TRUE(relaywire::DecodeLogin(loginBytes.data(), 59, &l));
  EXPECT_EQ(l.pairValue, 0xFF9DFF9Eu);
  EXPECT_EQ(l.ownId, 0xFF9E);
  EXPECT_EQ(l.peerId, 0xFF9D);
  relaywire::Notify nn;
  ASSERT_TRUE(relaywire::DecodeNotify(notify.data(), 59, &nn));
  EXPECT_TRUE(Same(nn.self, n.self));
  EXPECT_TRUE(Same(nn.peer, n.peer));

  // A relayed datagram: header with flag 8, destination, pair value, body.
  b->Prepare(13);
  b->SetType(vrtwire::kData);
  b->SetNumber(7);
  std::memcpy(b->GetPayload(), "abc", 3);
  CRefPtr<CVrtBuff> relayed(vrtwire::CopyWithRelayExtension(b.get(), Addr("10.0.0.2", 0x2222), 0xFF9DFF9E));
  const unsigned char* d = relayed->Bytes();
  // Thirteen bytes plus a ten-byte extension of address (4), port (2) and pair value (4), which is
  // inserted between header and body. The body therefore begins at byte 20.
  ASSERT_EQ(relayed->GetSize(), 23);
  EXPECT_EQ(d[0], 0x08);
  EXPECT_EQ(Bytes(d + 10, d + 23),
            (Bytes{10, 0, 0, 2, 0x22, 0x22, 0xFF, 0x9D, 0xFF, 0x9E, 'a', 'b', 'c'}));
  sockaddr_in dest{};
  DWORD pair = 0;
  ASSERT_TRUE(relaywire::DecodeRelayed(d, 23, &dest, &pair));
  EXPECT_TRUE(Same(dest, Addr("10.0.0.2", 0x2222)));
  EXPECT_EQ(pair, 0xFF9DFF9Eu);
}

TEST(RelayWire, ShortOrMismatchedMessagesDoNotDecode) {
  Bytes login = Zeros(59);
  login[0] = 0x04;
  Bytes probe = Zeros(18);
  probe[0] = 0x02;
  // Twenty bytes are header and extension with an empty body, the shortest relayed datagram that
  // decodes.
  Bytes relayed = Zeros(20);
  relayed[0] = 0x08;
  relaywire::Login l;
  relaywire::Notify n;
  relaywire::Probe p;
  sockaddr_in dest{};
  DWORD pair = 0;
  EXPECT_TRUE(relaywire::DecodeLogin(login.data(), 59, &l));
  EXPECT_FALSE(relaywire::DecodeLogin(login.data(), 58, &l));
  EXPECT_FALSE(relaywire::DecodeNotify(login.data(), 59, &n));  // byte 58 = 0: a login
  // Turns the same bytes into a notify. Login and notify share flag and length, so each decoder
  // has to check this byte and reject the other kind.
  login[58] = 1;
  EXPECT_TRUE(relaywire::DecodeNotify(login.data(), 59, &n));
  EXPECT_FALSE(relaywire::DecodeNotify(login.data(), 58, &n));
  EXPECT_FALSE(relaywire::DecodeLogin(login.data(), 59, &l));  // byte 58 = 1: a notify
  EXPECT_TRUE(relaywire::DecodeProbe(probe.data(), 18, &p));
  EXPECT_FALSE(relaywire::DecodeProbe(probe.data(), 17, &p));
  EXPECT_FALSE(relaywire::DecodeProbe(login.data(), 59, &p));  // no probe flag
  EXPECT_TRUE(relaywire::DecodeRelayed(relayed.data(), 20, &dest, &pair));
  EXPECT_FALSE(relaywire::DecodeRelayed(relayed.data(), 19, &dest, &pair));
}

TEST(RelayWire, ForbiddenDestinations) {
  struct Case {
    const char* ip;
    int port;
    bool forbidden;
  } cases[] = {
      {"10.0.0.2", 5000, false},  {"127.0.0.1", 5000, false},  {"10.0.0.2", 0, true},
      {"0.0.0.0", 5000, true},    {"0.1.2.3", 5000, true},     {"255.255.255.255", 5000, true},
      {"224.0.0.1", 5000, true},  {"239.255.255.250", 1900, true}, {"240.0.0.1", 5000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relaywire::ForbiddenDestination(Addr(c.ip, c.port)), c.forbidden) << c.ip << ":" << c.port;
}

// ---------------------------------------------------------------------------
// The client on a recording fake, with the clock moved by hand.

class RelayClient : public ::testing::Test {
 protected:
  // The clock is replaced before the client gets its servers and peer, so their times come from
  // the fake. Start is not called in this fixture: the tests run the probe, attempt and purge
  // passes themselves, on their own thread, which makes the order of events exact.
  void SetUp() override {
    testclock::Install();
    client.SetUdp(&udp);
    client.SetSink(&sink);
    client.AddServer("127.0.0.1", 9001);
    client.AddServer("127.0.0.1", 9002);
    client.AddPeer("a", "b", 3);
    pair = relaywire::RelayPairValue(relaywire::RelayId("a"), relaywire::RelayId("b"));
  }
  void TearDown() override { testclock::Remove(); }

  // Wraps the encoded bytes as a datagram received from the given address and dispatches it
  // directly, so its effect is visible when the call returns.
  void Feed(const CVrtBuff& encoded, const sockaddr_in& from) {
    CRefPtr<CVrtBuff> b = Received(encoded, from);
    client.Dispatch(b.get());
  }
  // A server echoes a probe unchanged, so the answer is the probe encoded again with its original
  // send time. The client derives the round trip from that time and the current clock.
  void ProbeAnswer(int port, DWORD sentAt) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    relaywire::EncodeProbe(b.get(), {relaywire::ServerKey(Addr("127.0.0.1", port)), sentAt});
    Feed(*b, Addr("127.0.0.1", port));
  }
  // The server named in the key and the address the datagram comes from are separate arguments, so
  // a test can make them disagree.
  void Notify(int serverPort, const sockaddr_in& from, const sockaddr_in& peer) {
    relaywire::Notify n;
    n.serverKey = relaywire::ServerKey(Addr("127.0.0.1", serverPort));
    n.pairValue = pair;
    n.peer = peer;
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    relaywire::EncodeNotify(b.get(), n);
    Feed(*b, from);
  }
  int LoginsTo(int port) {
    int n = 0;
    // Counts since the last udp.sent.clear(). Length and flag alone would match a notify too, but
    // the client under test sends logins.
    for (const auto& s : udp.sent)
      if (s.bytes.size() == 59 && s.bytes[0] == 0x04 && ntohs(s.to.sin_port) == port) ++n;
    return n;
  }

  // Declared ahead of the client, as is the sink, so both outlive the client that points to them.
  FakeUdp udp;
  RecordingSink sink;
  CVrtMiddleClient client;
  DWORD pair = 0;
};

TEST_F(RelayClient, LogsInToEveryLiveServerThenReportsTheRoute) {
  client.AttemptPass();
  EXPECT_EQ(LoginsTo(9001), 1);
  EXPECT_EQ(LoginsTo(9002), 1);
  relaywire::Login l;
  ASSERT_TRUE(relaywire::DecodeLogin(udp.sent[0].bytes.data(), 59, &l));
  EXPECT_EQ(l.serverKey, relaywire::ServerKey(Addr("127.0.0.1", 9001)));
  EXPECT_EQ(l.pairValue, pair);
  EXPECT_EQ(l.ownId, relaywire::RelayId("a"));
  EXPECT_EQ(l.peerId, relaywire::RelayId("b"));

  // A notify naming server 1 but sent from elsewhere is not taken.
  Notify(9001, Addr("127.0.0.1", 9999), Addr("10.0.0.2", 4000));
  EXPECT_FALSE(client.FindChannel(pair)->HasRoute());
  Notify(9001, Addr("127.0.0.1", 9001), Addr("10.0.0.2", 4000));
  EXPECT_TRUE(client.FindChannel(pair)->HasRoute());

  // Cleared before the pass that reports the route, so the check for an empty list below covers
  // both that pass and the one after it.
  udp.sent.clear();
  client.AttemptPass();
  auto results = sink.results.Items();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].result, 0);
  EXPECT_EQ(results[0].pairValue, pair);
  EXPECT_EQ(results[0].name, "a");
  EXPECT_EQ(results[0].user, 3);
  client.AttemptPass();
  EXPECT_EQ(sink.results.Items().size(), 1u);  // once
  EXPECT_TRUE(udp.sent.empty());               // a reported attempt sends nothing

  sockaddr_in server{}, peer{};
  ASSERT_EQ(client.GetRoute(pair, &server, &peer), 1);
  EXPECT_TRUE(Same(server, Addr("127.0.0.1", 9001)));
  EXPECT_TRUE(Same(peer, Addr("10.0.0.2", 4000)));
  // A pair value without an attempt has no route, even though a valid one exists for its
  // neighbour.
  EXPECT_EQ(client.GetRoute(pair + 1, &server, &peer), 0);
}

TEST_F(RelayClient, ProbesMeasureRoundTripAndTheFasterRouteWins) {
  client.ProbePass();
  ASSERT_EQ(udp.sent.size(), 2u);
  relaywire::Probe p;
  ASSERT_TRUE(relaywire::DecodeProbe(udp.sent[0].bytes.data(), 18, &p));
  EXPECT_EQ(p.sendTime, testclock::Read());
  EXPECT_EQ(p.serverKey, relaywire::ServerKey(Addr("127.0.0.1", 9001)));

  DWORD sent = testclock::Read();
  // The second server answers after 10 ms and the first after 10 + 40 = 50 ms, both measured from
  // the same send time.
  testclock::Advance(10);
  ProbeAnswer(9002, sent);
  testclock::Advance(40);
  ProbeAnswer(9001, sent);
  RelayRoute s1, s2;
  ASSERT_TRUE(client.GetServer(0, &s1));
  ASSERT_TRUE(client.GetServer(1, &s2));
  EXPECT_EQ(s1.rtt, 50u);
  EXPECT_EQ(s2.rtt, 10u);

  // The slower server comes first both in the list and in sending its notify, so simply taking the
  // first route would fail the check. The peer port shows that the peer address is taken from the
  // same notify as the chosen server.
  Notify(9001, Addr("127.0.0.1", 9001), Addr("10.0.0.2", 4000));
  Notify(9002, Addr("127.0.0.1", 9002), Addr("10.0.0.2", 4001));
  sockaddr_in server{}, peer{};
  ASSERT_EQ(client.GetRoute(pair, &server, &peer), 1);
  EXPECT_EQ(ntohs(server.sin_port), 9002);
  EXPECT_EQ(ntohs(peer.sin_port), 4001);
}

TEST_F(RelayClient, SilentServerIsDisabledAndTheAttemptStartsOver) {
  Notify(9001, Addr("127.0.0.1", 9001), Addr("10.0.0.2", 4000));
  client.AttemptPass();
  ASSERT_EQ(sink.results.Items().size(), 1u);

  // Server 2 keeps answering, server 1 falls silent for more than 30 s.
  testclock::Advance(30001);
  // Has to come before ProbePass, which judges the silence. Without this answer the second server
  // would have been quiet just as long as the first.
  ProbeAnswer(9002, testclock::Read());
  client.ProbePass();
  RelayRoute s1;
  ASSERT_TRUE(client.GetServer(0, &s1));
  EXPECT_EQ(s1.enabled, 0);
  // Disabling the server also takes away the route that ran through it, although that route had
  // already been reported as a success.
  sockaddr_in server{}, peer{};
  EXPECT_EQ(client.GetRoute(pair, &server, &peer), 0);
  EXPECT_FALSE(client.FindChannel(pair)->HasRoute());

  // Logins again, only through the live server; a new route reports again.
  udp.sent.clear();
  client.AttemptPass();
  EXPECT_EQ(LoginsTo(9001), 0);
  EXPECT_EQ(LoginsTo(9002), 1);
  Notify(9002, Addr("127.0.0.1", 9002), Addr("10.0.0.2", 4001));
  client.AttemptPass();
  EXPECT_EQ(sink.results.Items().size(), 2u);
}

TEST_F(RelayClient, AttemptWithoutPartnerFailsOnceAndIsPurgedWhenIdle) {
  // Set before the new peer is added. The pair a and b from SetUp is just as old when the clock
  // moves on, yet it does not report a failure below, so the limit applies to attempts added after
  // the call.
  client.SetTimeout(3000);
  client.AddPeer("c", "d", 0);
  DWORD cd = relaywire::RelayPairValue(relaywire::RelayId("c"), relaywire::RelayId("d"));
  testclock::Advance(3001);
  client.AttemptPass();
  auto results = sink.results.Items();
  ASSERT_EQ(results.size(), 1u);
  // Result 1 is the failure code, reported once like a success; the second pass adds nothing.
  EXPECT_EQ(results[0].result, 1);
  EXPECT_EQ(results[0].pairValue, cd);
  client.AttemptPass();
  EXPECT_EQ(sink.results.Items().size(), 1u);

  // Three idle minutes on the fake clock, after which PurgePass forgets the finished attempt and
  // FindChannel returns null for it.
  testclock::Advance(180000);
  client.PurgePass();
  EXPECT_EQ(client.FindChannel(cd), nullptr);
}

TEST_F(RelayClient, RefusesLongNamesAndDropsUnknownServersAndAttempts) {
  // One character more than the 49 that fit beside the closing zero. The count stays at 1, the
  // pair from SetUp.
  std::string fifty(50, 'n');
  client.AddPeer(fifty.c_str(), "b", 0);
  EXPECT_EQ(client.ChannelCount(), 1);
  client.AddServer("", 1);  // does not resolve
  // SetUp added servers 0 and 1, so index 2 would exist if the failed address had been added.
  RelayRoute r;
  EXPECT_FALSE(client.GetServer(2, &r));
  // A probe answer from a server not on the list changes nothing.
  ProbeAnswer(9100, 0);
  // A notify for an unknown pair value is dropped.
  relaywire::Notify n;
  n.serverKey = relaywire::ServerKey(Addr("127.0.0.1", 9001));
  // Flipping the lowest bit gives a value that is certain to differ. Server key and sender are
  // both valid here, which leaves the pair value as the one reason to drop the notify.
  n.pairValue = pair ^ 1;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  relaywire::EncodeNotify(b.get(), n);
  Feed(*b, Addr("127.0.0.1", 9001));
  EXPECT_FALSE(client.FindChannel(pair)->HasRoute());
}

// ---------------------------------------------------------------------------
// Two clients paired by a middle server on loopback.

class RelayLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shortens the interval of the relay passes before anything starts, so that pairing is quick.
    // TearDown clears the override so it does not carry over into later tests.
    platform::settings::SetTimeoutMs("relay_pass", 50);
    server = CMiddleServer::Create();
    ASSERT_EQ(server->Start("127.0.0.1", 0), 1);
    server->GetLocalAddr(&serverAddr);
    for (auto [e, s] : {std::pair{&alice, &aliceSink}, std::pair{&bob, &bobSink}}) {
      ASSERT_TRUE(e->Bind());
      e->relay.SetSink(s);
      e->relay.AddServer("127.0.0.1", ntohs(serverAddr.sin_port));
    }
    // The names are mirrored: each side's own name is the other's partner, and both arrive at the
    // same pair value whatever the order.
    alice.relay.AddPeer("alice", "bob", 1);
    bob.relay.AddPeer("bob", "alice", 2);
    pair = relaywire::RelayPairValue(relaywire::RelayId("alice"), relaywire::RelayId("bob"));
    // Started last, once sink, server and partner are set. The waits that follow mean a test body
    // begins with both routes in place.
    alice.relay.Start();
    bob.relay.Start();
    ASSERT_TRUE(aliceSink.results.WaitFor(1, 5000));
    ASSERT_TRUE(bobSink.results.WaitFor(1, 5000));
  }
  // The relays are stopped here and not left to the destructors, because the sinks are declared
  // after the endpoints and so are destroyed before them. gtest runs this after a failed SetUp as
  // well, hence the null check.
  void TearDown() override {
    alice.relay.Stop();
    bob.relay.Stop();
    if (server != nullptr) server->Destroy();
    platform::settings::ClearOverrides();
  }

  // An ordinary data datagram with the relay extension naming `to`.
  Bytes Relayed(const sockaddr_in& to, const char* text) {
    // Puts the correct pair value into every datagram, even one sent by a stranger. A refusal in
    // these tests therefore rests on the addresses or the length, not on a wrong pair value.
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    int n = static_cast<int>(std::strlen(text));
    b->Prepare(vrtwire::kHeaderSize + n);
    b->SetType(vrtwire::kData);
    std::memcpy(b->GetPayload(), text, n);
    CRefPtr<CVrtBuff> copy(vrtwire::CopyWithRelayExtension(b.get(), to, pair));
    return Finalized(copy.get());
  }
  // Sends from the endpoint's own socket, because the server recognises a client by its source
  // address.
  void SendFrom(Endpoint& e, const sockaddr_in& to, const Bytes& bytes) {
    e.udp.SendRaw(nullptr, &to, bytes.data(), static_cast<int>(bytes.size()));
  }
  // Skips the ten-byte header and the ten-byte extension, so d must hold at least 20 bytes.
  static std::string Body(const Bytes& d) { return std::string(d.begin() + 20, d.end()); }

  CMiddleServer* server = nullptr;
  sockaddr_in serverAddr{};
  Endpoint alice, bob;
  RecordingSink aliceSink, bobSink;
  DWORD pair = 0;
};

TEST_F(RelayLoopback, PairedClientsRelayADatagramToThePeer) {
  RelayResult a = aliceSink.results.Items()[0];
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.pairValue, pair);
  EXPECT_EQ(bobSink.results.Items()[0].result, 0);

  sockaddr_in relayServer{}, peer{};
  ASSERT_EQ(alice.relay.GetRoute(pair, &relayServer, &peer), 1);
  EXPECT_TRUE(Same(relayServer, serverAddr));
  // Neither client was told the other's address; this one is what the server passed on in its
  // notify.
  EXPECT_TRUE(Same(peer, bob.Local()));
  ASSERT_EQ(bob.relay.GetRoute(pair, &relayServer, &peer), 1);
  EXPECT_TRUE(Same(peer, alice.Local()));

  Bytes sent = Relayed(bob.Local(), "hello bob");
  SendFrom(alice, serverAddr, sent);
  ASSERT_TRUE(bob.relayed.WaitFor(1, 3000));
  Bytes got = bob.relayed.Items()[0];
  EXPECT_EQ(got, sent);  // forwarded unchanged
  EXPECT_EQ(Body(got), "hello bob");
}

TEST_F(RelayLoopback, ServerRefusesUnpairedPeersAndForbiddenAddresses) {
  RawSocket stranger;
  // Alice names an address the server never paired her with.
  SendFrom(alice, serverAddr, Relayed(stranger.Local(), "to stranger"));
  // A stranger names Bob, who was never paired with it.
  stranger.SendTo(serverAddr, Relayed(bob.Local(), "from stranger"));
  // Alice names the server itself.
  SendFrom(alice, serverAddr, Relayed(serverAddr, "to server"));
  // A short relayed datagram.
  Bytes cut = Relayed(bob.Local(), "x");
  // One byte less than header and extension together need.
  cut.resize(19);
  SendFrom(alice, serverAddr, cut);
  // Then one that must go through: everything above was handled before it.
  SendFrom(alice, serverAddr, Relayed(bob.Local(), "allowed"));
  ASSERT_TRUE(bob.relayed.WaitFor(1, 3000));
  auto got = bob.relayed.Items();
  // Exactly one datagram, so none of the four sent before it got through to Bob.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Body(got[0]), "allowed");
  EXPECT_TRUE(stranger.Poll().empty());

  // The rule itself, with the worker stopped.
  static_cast<CUdp*>(server)->Stop();
  EXPECT_TRUE(server->MayForward(alice.Local(), bob.Local()));
  EXPECT_TRUE(server->MayForward(bob.Local(), alice.Local()));
  EXPECT_FALSE(server->MayForward(alice.Local(), stranger.Local()));
  EXPECT_FALSE(server->MayForward(stranger.Local(), bob.Local()));
  EXPECT_FALSE(server->MayForward(alice.Local(), serverAddr));
  // Bob's paired address with the port alone changed, to show that a matching IP address is not
  // enough.
  sockaddr_in bobPortZero = bob.Local();
  bobPortZero.sin_port = 0;
  EXPECT_FALSE(server->MayForward(alice.Local(), bobPortZero));
  for (const char* ip : {"0.0.0.0", "255.255.255.255", "224.0.0.1"})
    EXPECT_FALSE(server->MayForward(alice.Local(), Addr(ip, ntohs(bob.Local().sin_port)))) << ip;
}

TEST_F(RelayLoopback, ServerAnswersPingsAndEchoesProbes) {
  RawSocket raw;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodePing(b.get(), 0x1234);
  Bytes ping = Finalized(b.get());
  raw.SendTo(serverAddr, ping);
  Bytes reply = raw.Receive();
  ASSERT_EQ(reply.size(), 10u);
  // The type sits in the lower four bits of byte 9, so the upper four are masked off.
  EXPECT_EQ(reply[9] & 0x0F, vrtwire::kPing);
  // A reply carries 1 in bytes 5 to 8 and returns bytes 3 and 4 of the ping unchanged, which ties
  // it to its request.
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 9), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 5), Bytes(ping.begin() + 3, ping.begin() + 5));
  EXPECT_TRUE(vrtwire::ChecksumMatches(reply.data()));
  // A ping reply is not answered again.
  raw.SendTo(serverAddr, reply);

  relaywire::EncodeProbe(b.get(), {relaywire::ServerKey(serverAddr), 0xAABBCCDD});
  Bytes probe = Finalized(b.get());
  raw.SendTo(serverAddr, Bytes(probe.begin(), probe.begin() + 17));  // too short
  raw.SendTo(serverAddr, probe);
  // An answer to the returned reply or to the 17-byte probe would have arrived ahead of this one.
  // Receiving the full probe first, and nothing after it, shows that both went unanswered.
  EXPECT_EQ(raw.Receive(), probe);
  EXPECT_TRUE(raw.Poll().empty());
}

// The connection engine asks the relay client for a route before each send:
// two engines paired through the server connect and exchange data through it.
TEST(RelayEngines, ConnectAndExchangeDataThroughTheRelay) {
  platform::settings::SetTimeoutMs("relay_pass", 50);
  CMiddleServer* server = CMiddleServer::Create();
  ASSERT_EQ(server->Start("127.0.0.1", 0), 1);
  sockaddr_in serverAddr{};
  server->GetLocalAddr(&serverAddr);
  {
    // Declared in an inner block, so both endpoints and their relay threads are gone before the
    // server is destroyed and the settings are cleared.
    EngineEndpoint alice, bob;
    RecordingSink aliceSink, bobSink;
    ASSERT_TRUE(alice.Bind());
    ASSERT_TRUE(bob.Bind());
    alice.relay.SetSink(&aliceSink);
    bob.relay.SetSink(&bobSink);
    alice.relay.AddServer("127.0.0.1", ntohs(serverAddr.sin_port));
    bob.relay.AddServer("127.0.0.1", ntohs(serverAddr.sin_port));
    alice.relay.AddPeer("alice", "bob", 0);
    bob.relay.AddPeer("bob", "alice", 0);
    alice.relay.Start();
    bob.relay.Start();
    ASSERT_TRUE(aliceSink.results.WaitFor(1, 5000));
    ASSERT_TRUE(bobSink.results.WaitFor(1, 5000));
    ASSERT_EQ(aliceSink.results.Items()[0].result, 0);
    DWORD pair = aliceSink.results.Items()[0].pairValue;
    // The engine looks up its route by connection number, so both sides set the shared pair value
    // before connecting. The cast keeps the 32 bits even when the value is too large for a
    // positive int.
    alice.engine.SetConnectionNumber(static_cast<int>(pair));
    bob.engine.SetConnectionNumber(static_cast<int>(pair));

    // Connect gets Bob's own address, not the server's; the route through the server is applied
    // underneath.
    ASSERT_EQ(alice.engine.Connect("127.0.0.1", ntohs(bob.Local().sin_port)), 1);
    ASSERT_TRUE(bob.connected.WaitFor(1, 5000));
    ASSERT_EQ(alice.engine.SendOnChannel(0, "relayed", 7, 7), 1);
    // The stream is recorded byte by byte, so 7 is the length of "relayed" and not a number of
    // messages.
    ASSERT_TRUE(bob.stream.WaitFor(7, 5000));
    auto got = bob.stream.Items();
    EXPECT_EQ(std::string(got.begin(), got.end()), "relayed");
    // On loopback the two could also reach each other directly, so arrival of the data alone would
    // not prove that it went through the relay.
    EXPECT_EQ(alice.engine.IsRelayed(), 1);
    EXPECT_EQ(bob.engine.IsRelayed(), 1);
  }
  server->Destroy();
  platform::settings::ClearOverrides();
}
