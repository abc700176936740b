// NAT traversal: byte layouts, malformed input, the attempt's state machine
// on a recording UDP fake, and two clients meeting through a rendezvous
// server over real UDP on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "transport/kit/ref.h"
#include "transport/nat/p2p_client.h"
#include "transport/nat/p2p_server.h"
#include "transport/nat/p2p_wire.h"
#include "transport/tests/p2p_endpoint.h"

using namespace p2ptest;
using Bytes = std::vector<unsigned char>;

namespace {

// Finalises the buffer before reading it and returns a copy. The tests encode several datagrams
// into one pooled buffer, so bytes kept for later must not point into it.
Bytes Finalized(CVrtBuff* b) {
  b->Finalize();
  return Bytes(b->Bytes(), b->Bytes() + b->GetSize());
}

// The common start of every NAT datagram: P2P flag, checksum of an all-zero
// header (FF FF), zero header, then the command.
Bytes Head(unsigned char command, int size) {
  // The size is the whole datagram, header included. Bytes not set here stay zero, so a golden
  // comparison also proves that an encoder zeroes its padding and leaves nothing behind from the
  // datagram encoded before it.
  Bytes d(size, 0);
  d[0] = 0x01;
  d[1] = 0xFF;
  d[2] = 0xFF;
  d[10] = command;
  return d;
}

// Overwrites bytes in place from offset at onward. It does not grow the vector, so at plus the
// number of values must stay within the size given to Head.
void Put(Bytes& d, int at, std::initializer_list<unsigned char> v) {
  for (unsigned char c : v) d[at++] = c;
}

// Writes the characters without a terminating NUL. The zero that ends a short key is already there
// from Head.
void PutText(Bytes& d, int at, const std::string& s) {
  for (char c : s) d[at++] = static_cast<unsigned char>(c);
}

// mkstemp replaces the X's in place, which is why the path is a writable array and not a literal.
// It also creates the file; the descriptor is closed at once because only the name is needed, and
// the caller removes the file.
std::string TempLog() {
  char path[] = "/tmp/p2pserver-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// Reads in binary mode so that the "\r\n" line ends the tests search for are kept as written. A
// file that can't be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One reported outcome. The names are held as strings, so they stay valid after the callback's
// char pointers are gone.
struct Result {
  sockaddr_in peer;
  int result;
  std::string name, peerName;
  int user;
};

// Stores each report in a Box, whose lock lets a client's thread deliver results while the test
// thread waits in WaitFor or copies them with Items.
class RecordingSink : public IVrtP2pSink {
 public:
  void OnP2pResult(sockaddr_in peer, int result, const char* name, const char* peerName,
                   int user) override {
    results.Put({peer, result, name, peerName, user});
  }
  Box<Result> results;
};

}  // namespace

// ---------------------------------------------------------------------------
// Byte layouts.

TEST(P2pWire, GoldenBytesOfEveryCommand) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());

  // The same buffer is encoded four times in this test. Each comparison covers the full length, so
  // every encoder has to start the datagram afresh and set its own size.
  p2pwire::EncodeLogin(b.get(), "alice@bob", Addr("127.0.0.1", 0x1234));
  Bytes login = Head(100, 104);
  PutText(login, 27, "alice@bob");
  Put(login, 88, {0x02, 0x00, 0x12, 0x34, 0x7F, 0x00, 0x00, 0x01});
  EXPECT_EQ(Finalized(b.get()), login);

  p2pwire::Notify n;
  n.key = "bob@alice";
  n.peerPublic = Addr("10.0.0.2", 0x0102);
  n.peerLocal = Addr("192.168.1.5", 0x0304);
  n.sameNat = 1;
  p2pwire::EncodeNotify(b.get(), n);
  Bytes notify = Head(108, 91);
  PutText(notify, 27, "bob@alice");
  // The key field takes bytes 27 to 57, so the public address starts at 58. Each address fills 16
  // bytes: 58 + 16 = 74 for the local one, 74 + 16 = 90 for the same-NAT byte, 91 bytes in all.
  Put(notify, 58, {0x02, 0x00, 0x01, 0x02, 10, 0, 0, 2});
  Put(notify, 74, {0x02, 0x00, 0x03, 0x04, 192, 168, 1, 5});
  notify[90] = 1;
  EXPECT_EQ(Finalized(b.get()), notify);

  p2pwire::EncodeAnswer(b.get(), p2pwire::kCmdTry, "bob@alice", 1);
  Bytes tryBytes = Head(109, 59);
  PutText(tryBytes, 27, "bob@alice");
  tryBytes[58] = 1;
  EXPECT_EQ(Finalized(b.get()), tryBytes);

  p2pwire::EncodeAnswer(b.get(), p2pwire::kCmdConfirm, "bob@alice", 2);
  Bytes confirm = Head(110, 59);
  PutText(confirm, 27, "bob@alice");
  confirm[58] = 2;
  EXPECT_EQ(Finalized(b.get()), confirm);

  // Decoding reads back what was written.
  p2pwire::Login l;
  ASSERT_TRUE(p2pwire::DecodeLogin(login.data(), 104, &l));
  EXPECT_EQ(l.key, "alice@bob");
  EXPECT_TRUE(Same(l.local, Addr("127.0.0.1", 0x1234)));
  p2pwire::Notify nn;
  ASSERT_TRUE(p2pwire::DecodeNotify(notify.data(), 91, &nn));
  EXPECT_EQ(nn.key, "bob@alice");
  EXPECT_TRUE(Same(nn.peerPublic, n.peerPublic));
  EXPECT_TRUE(Same(nn.peerLocal, n.peerLocal));
  EXPECT_EQ(nn.sameNat, 1);
}

// Tries each command one byte below its shortest accepted length and exactly at it. A Logout needs
// one byte of key field, 27 + 1 = 28, and decodes even though that byte is zero here.
TEST(P2pWire, ShortOrForeignDatagramsDoNotDecode) {
  struct Case {
    unsigned char command;
    int len;
    bool ok;
  } cases[] = {
      {100, 103, false}, {100, 104, true}, {108, 90, false}, {108, 91, true},
      {109, 58, false},  {109, 59, true},  {110, 58, false}, {110, 59, true},
      {107, 27, false},  {107, 28, true},  {108, 10, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    // The vector holds at least 11 bytes so that the command at offset 10 can be written even for
    // lengths 0 and 10. The decoders are told c.len, so they must refuse before reading a command
    // that lies beyond it.
    Bytes d(c.len > 11 ? c.len : 11, 0);
    d[0] = 0x01;
    d[10] = c.command;
    std::string key;
    p2pwire::Login l;
    p2pwire::Notify n;
    p2pwire::Answer a;
    bool ok = false;
    switch (c.command) {
      case 100: ok = p2pwire::DecodeLogin(d.data(), c.len, &l); break;
      case 107: ok = p2pwire::DecodeLogout(d.data(), c.len, &key); break;
      case 108: ok = p2pwire::DecodeNotify(d.data(), c.len, &n); break;
      default: ok = p2pwire::DecodeAnswer(d.data(), c.len, &a); break;
    }
    EXPECT_EQ(ok, c.ok) << "command " << int(c.command) << " len " << c.len;
  }
  // A Notify is no Login, and a Try no Notify.
  Bytes notify = Head(108, 104);
  // The datagram has the full 104 bytes of a Login, so length can't be the reason for refusal; the
  // command byte has to be.
  p2pwire::Login l;
  EXPECT_FALSE(p2pwire::DecodeLogin(notify.data(), 104, &l));
}

TEST(P2pWire, KeyOfThirtyOneCharactersIsReadWithinItsField) {
  // 15 + 1 + 15 = 31 characters fill bytes 27 to 57 completely. The value byte follows directly at
  // 58, so a reader that looks for a NUL without a limit would run into it.
  std::string name(15, 'n'), peer(15, 'p');
  std::string key = name + "@" + peer;  // 31 characters, no room for a NUL
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  p2pwire::EncodeAnswer(b.get(), p2pwire::kCmdConfirm, key, 2);
  EXPECT_EQ(b->Bytes()[57], 'p');
  EXPECT_EQ(b->Bytes()[58], 2);
  EXPECT_EQ(p2pwire::ReadKey(b->Bytes(), b->GetSize()), key);
  // A key cut by the datagram's end stops there.
  EXPECT_EQ(p2pwire::ReadKey(b->Bytes(), 30), "nnn");
  // A datagram of 20 bytes ends before the key field starts at 27, so the key is empty. With 30
  // bytes, offsets 27, 28 and 29 remain, which gives the three characters above.
  EXPECT_EQ(p2pwire::ReadKey(b->Bytes(), 20), "");
}

TEST(P2pWire, SprayPortSteps) {
  // Ports go in and come out in network order. The high step adds to the high-order byte (0x12FF
  // becomes 0x13FF); the low step is ordinary addition (0x12FF + 1 = 0x1300).
  WORD p = htons(0x12FF);
  EXPECT_EQ(ntohs(p2pwire::SprayPortHighStep(p, 1)), 0x13FF);
  EXPECT_EQ(ntohs(p2pwire::SprayPortLowStep(p, 1)), 0x1300);
  // The high-order byte carries into the low-order byte, modulo 2^16.
  EXPECT_EQ(ntohs(p2pwire::SprayPortHighStep(htons(0xFF10), 1)), 0x0011);
  // The low step wraps as well: 0xFFFF + 2 = 0x10001, of which 16 bits are kept.
  EXPECT_EQ(ntohs(p2pwire::SprayPortLowStep(htons(0xFFFF), 2)), 0x0001);
}

// ---------------------------------------------------------------------------
// One attempt driven by hand on a recording UDP fake.

class P2pAttempt : public ::testing::Test {
 protected:
  // No client thread is started. The tests call Dispatch and RunPass themselves, so the order of
  // events is fixed and each send is in udp.sent when the call returns. Each test begins with one
  // attempt, "a@b", with user value 42.
  void SetUp() override {
    client.SetUdp(&udp);
    client.SetSink(&sink);
    client.SetServer("127.0.0.1", 7000);
    client.SetLocalAddr(Addr("192.168.0.9", 5555));
    ASSERT_EQ(client.AddPeer("a", "b", 42), 1);
  }

  void Feed(const CVrtBuff& encoded, const sockaddr_in& from) {
    CRefPtr<CVrtBuff> b = Received(encoded, from);
    client.Dispatch(b.get());
  }
  void FeedNotify(const sockaddr_in& from, const sockaddr_in& pub, int sameNat,
                  const std::string& key = "a@b") {
    p2pwire::Notify n;
    n.key = key;
    n.peerPublic = pub;
    n.peerLocal = Addr("10.1.1.1", 4000);
    n.sameNat = sameNat;
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    p2pwire::EncodeNotify(b.get(), n);
    Feed(*b, from);
  }
  // Plays the peer's Try or Confirm. The key is again "a@b", since a sender puts the receiver's
  // name first; the client's own Tries therefore carry "b@a".
  void FeedAnswer(int command, int value, const sockaddr_in& from) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    p2pwire::EncodeAnswer(b.get(), command, "a@b", value);
    Feed(*b, from);
  }
  // Valid only while the attempt exists: FindChannel returns null once it has been reported and
  // removed.
  int State() { return client.FindChannel("a@b")->GetState(); }

  const sockaddr_in server1 = Addr("127.0.0.1", 7000);
  const sockaddr_in peerPublic = Addr("10.0.0.2", 0x12FF);
  FakeUdp udp;
  RecordingSink sink;
  // Declared after the fake and the sink, so it is destroyed before the two objects it was given
  // pointers to.
  CVrtP2pClient client;
};

TEST_F(P2pAttempt, LogsInToBothServerPortsEveryPass) {
  client.RunPass();
  // One attempt gives two Logins per pass, one to the configured port and one to the port after
  // it. Each carries the client's local address, so the server can pass that on to the peer.
  ASSERT_EQ(udp.sent.size(), 2u);
  EXPECT_TRUE(Same(udp.sent[0].to, Addr("127.0.0.1", 7000)));
  EXPECT_TRUE(Same(udp.sent[1].to, Addr("127.0.0.1", 7001)));
  p2pwire::Login l;
  ASSERT_TRUE(p2pwire::DecodeLogin(udp.sent[0].bytes.data(), 104, &l));
  EXPECT_EQ(l.key, "a@b");
  EXPECT_TRUE(Same(l.local, Addr("192.168.0.9", 5555)));
}

TEST_F(P2pAttempt, NotifyFromServerSpraysTriesAndConfirmFromTriedAddressConnects) {
  FeedNotify(server1, peerPublic, 0);
  // public, 19 x (high step, low step), local.
  ASSERT_EQ(udp.sent.size(), 40u);
  EXPECT_TRUE(Same(udp.sent[0].to, peerPublic));
  // Step i sits at index 2i - 1 (high) and 2i (low) of the list. For announced port 0x12FF, step 1
  // gives 0x13FF and 0x1300; with 19 steps the spray ends at index 38 and the local address comes
  // at 39.
  EXPECT_EQ(ntohs(udp.sent[1].to.sin_port), 0x13FF);
  EXPECT_EQ(ntohs(udp.sent[2].to.sin_port), 0x1300);
  EXPECT_EQ(udp.sent[2].to.sin_addr.s_addr, peerPublic.sin_addr.s_addr);
  EXPECT_TRUE(Same(udp.sent[39].to, Addr("10.1.1.1", 4000)));
  p2pwire::Answer a;
  ASSERT_TRUE(p2pwire::DecodeAnswer(udp.sent[0].bytes.data(), 59, &a));
  EXPECT_EQ(a.command, p2pwire::kCmdTry);
  EXPECT_EQ(a.key, "b@a");
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(State(), kP2pWaiting);  // a first Notify from server address 1

  // A Confirm from an address the server never announced is not taken.
  udp.sent.clear();
  FeedAnswer(p2pwire::kCmdConfirm, 1, Addr("10.9.9.9", 1234));
  EXPECT_NE(State(), kP2pConnected);
  EXPECT_TRUE(udp.sent.empty());

  // From a sprayed port of the announced address it is, and is answered.
  sockaddr_in sprayed = peerPublic;
  // 0x1300 is the first low step, the target of sent[2] above. The Confirm is accepted from there
  // although the server announced port 0x12FF.
  sprayed.sin_port = htons(0x1300);
  FeedAnswer(p2pwire::kCmdConfirm, 1, sprayed);
  EXPECT_EQ(State(), kP2pConnected);
  ASSERT_EQ(udp.sent.size(), 1u);
  EXPECT_TRUE(Same(udp.sent[0].to, sprayed));
  ASSERT_TRUE(p2pwire::DecodeAnswer(udp.sent[0].bytes.data(), 59, &a));
  EXPECT_EQ(a.command, p2pwire::kCmdConfirm);
  // Value 1 asks for a reply and value 2 is that reply. Since a 2 is not answered, two clients
  // can't keep confirming each other without end.
  EXPECT_EQ(a.value, 2);

  // A second confirmation is never answered; a first one is, even connected.
  udp.sent.clear();
  FeedAnswer(p2pwire::kCmdConfirm, 2, sprayed);
  EXPECT_TRUE(udp.sent.empty());
  FeedAnswer(p2pwire::kCmdConfirm, 1, peerPublic);
  EXPECT_EQ(udp.sent.size(), 1u);

  // Reported once, with the address of the first confirmation, then gone.
  client.RunPass();
  auto results = sink.results.Items();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].result, 0);
  // The later Confirm from peerPublic was answered but did not replace the address taken when the
  // attempt connected.
  EXPECT_TRUE(Same(results[0].peer, sprayed));
  EXPECT_EQ(results[0].name, "a");
  EXPECT_EQ(results[0].peerName, "b");
  EXPECT_EQ(results[0].user, 42);
  // The pass that reports an attempt also removes it, so a later pass has nothing left to report.
  EXPECT_EQ(client.ChannelCount(), 0);
}

TEST_F(P2pAttempt, NotifyFromElsewhereIsIgnoredAndSameNatSkipsTheSpray) {
  // The port matches the server's but the address does not, so the Notify must cause neither a Try
  // nor a change.
  FeedNotify(Addr("10.6.6.6", 7000), Addr("10.6.6.6", 9999), 0);
  EXPECT_TRUE(udp.sent.empty());
  // Server address 2 (port + 1) is the server too. Same NAT: public and
  // local only - once for the record it keeps, once for the datagram.
  FeedNotify(Addr("127.0.0.1", 7001), peerPublic, 1);
  ASSERT_EQ(udp.sent.size(), 4u);
  EXPECT_TRUE(Same(udp.sent[0].to, peerPublic));
  EXPECT_TRUE(Same(udp.sent[1].to, Addr("10.1.1.1", 4000)));
  // A first Notify from the second server address leaves the attempt in this state, whereas one
  // from the first address leads to kP2pWaiting.
  EXPECT_EQ(State(), kP2pNotified);
}

TEST_F(P2pAttempt, TryIsAnsweredAndAnEarlyConfirmIsTakenOnceItsAddressIsAnnounced) {
  // The peer's Try comes first: answered with a first confirmation.
  FeedAnswer(p2pwire::kCmdTry, 1, peerPublic);
  EXPECT_EQ(State(), kP2pAnswered);
  ASSERT_EQ(udp.sent.size(), 1u);
  EXPECT_TRUE(Same(udp.sent[0].to, peerPublic));
  // Its second confirmation arrives before our Notify: held back.
  FeedAnswer(p2pwire::kCmdConfirm, 2, peerPublic);
  // The address has not been announced by the server yet, so the confirmation alone must not
  // connect the attempt.
  EXPECT_EQ(State(), kP2pAnswered);
  // The Notify announces that address: the held confirmation counts now.
  FeedNotify(server1, peerPublic, 1);
  EXPECT_EQ(State(), kP2pConnected);
  EXPECT_TRUE(Same(client.FindChannel("a@b")->GetPeerAddr(), peerPublic));
}

TEST_F(P2pAttempt, ThirtyOneCharacterKeyFindsItsAttempt) {
  // Two names of 15 characters, the longest accepted, make a key that fills its field without a
  // NUL. The lookup succeeds only if the key is cut at the end of the field.
  std::string name(15, 'x'), peer(15, 'y');
  ASSERT_EQ(client.AddPeer(name.c_str(), peer.c_str(), 1), 1);
  FeedNotify(server1, peerPublic, 1, name + "@" + peer);
  EXPECT_EQ(client.FindChannel(name + "@" + peer)->GetState(), kP2pWaiting);
  EXPECT_EQ(udp.sent.size(), 2u);
}

TEST_F(P2pAttempt, RefusesLongNamesAndReplacesTheSameKeyWithoutReport) {
  // The name has 16 characters, one over the limit. AddPeer returns 0 for it on either side and
  // adds no attempt.
  EXPECT_EQ(client.AddPeer("sixteen-chars-xx", "b", 0), 0);
  EXPECT_EQ(client.AddPeer("a", "sixteen-chars-xx", 0), 0);
  // The same key again replaces the attempt from SetUp. The count stays at 1, and the next pass
  // reports nothing for the one that was dropped.
  EXPECT_EQ(client.AddPeer("a", "b", 7), 1);
  EXPECT_EQ(client.ChannelCount(), 1);
  client.RunPass();
  EXPECT_TRUE(sink.results.Items().empty());
}

TEST_F(P2pAttempt, FailsWhenTimeRunsOutOrTwentyPassesAfterTheNotify) {
  // 3000 ms: failed in pass 11 (11 x 300 > 3000), reported in pass 12.
  client.SetTimeout(3000);
  ASSERT_EQ(client.AddPeer("c", "d", 0), 1);
  // There is no sleep here, because time is counted per pass. After pass 10 the attempt stands at
  // 3000 ms, which does not exceed the limit; pass 11 takes it to 3300.
  for (int pass = 1; pass <= 11; ++pass) client.RunPass();
  EXPECT_EQ(client.FindChannel("c@d")->GetState(), kP2pFailed);
  std::vector<Result> before = sink.results.Items();
  client.RunPass();
  std::vector<Result> after = sink.results.Items();
  // The attempt from SetUp shares this sink, so the check is on the growth during pass 12 and not
  // on a fixed total.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back().result, 1);
  // A failed attempt has no peer address to give, so the report carries zero.
  EXPECT_EQ(after.back().peer.sin_addr.s_addr, 0u);
  EXPECT_EQ(client.FindChannel("c@d"), nullptr);

  // Notified but never confirmed: failed 20 passes after the Notify.
  client.SetTimeout(30000);
  ASSERT_EQ(client.AddPeer("e", "f", 0), 1);
  {
    p2pwire::Notify n;
    n.key = "e@f";
    n.peerPublic = peerPublic;
    n.sameNat = 1;
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    p2pwire::EncodeNotify(b.get(), n);
    Feed(*b, server1);
  }
  // 20 passes come to 6000 ms, far below the 30000 ms set above, so the failure must come from the
  // pass limit. 19 passes must not be enough.
  for (int pass = 1; pass < 20; ++pass) client.RunPass();
  EXPECT_NE(client.FindChannel("e@f")->GetState(), kP2pFailed);
  client.RunPass();
  EXPECT_EQ(client.FindChannel("e@f")->GetState(), kP2pFailed);
}

// ---------------------------------------------------------------------------
// Two clients meet through a rendezvous server on loopback.

TEST(P2pLoopback, TwoClientsLearnEachOthersAddress) {
  std::string logPath = TempLog();
  // The overrides are process-wide and are set before the server and clients start. ClearOverrides
  // at the end keeps them from reaching later tests.
  platform::settings::SetValue("p2p_server_log", logPath);
  platform::settings::SetTimeoutMs("p2p_pass", 50);

  IVrtP2pServer* server = CVrtP2pServer::Create();
  // Port 0 lets the system choose a free one, so the real port has to be read back before the
  // clients can be pointed at it.
  ASSERT_EQ(server->Start("127.0.0.1", 0), 1);
  sockaddr_in serverAddr{};
  static_cast<CVrtP2pServer*>(server)->GetLocalAddr(&serverAddr);

  Endpoint alice, bob;
  ASSERT_TRUE(alice.Bind());
  ASSERT_TRUE(bob.Bind());
  RecordingSink aliceSink, bobSink;
  for (auto [e, s] : {std::pair{&alice, &aliceSink}, std::pair{&bob, &bobSink}}) {
    e->nat.SetSink(s);
    e->nat.SetServer("127.0.0.1", ntohs(serverAddr.sin_port));
  }
  // The two keys mirror each other, "alice@bob" and "bob@alice", which is how the server can tell
  // that the logins belong together.
  ASSERT_EQ(alice.nat.AddPeer("alice", "bob", 1), 1);
  ASSERT_EQ(bob.nat.AddPeer("bob", "alice", 2), 1);
  alice.nat.Start();
  bob.nat.Start();

  ASSERT_TRUE(aliceSink.results.WaitFor(1, 5000));
  ASSERT_TRUE(bobSink.results.WaitFor(1, 5000));
  Result a = aliceSink.results.Items()[0];
  Result b = bobSink.results.Items()[0];
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, 0);
  // Each side must have learned the address the other's socket is really bound to.
  EXPECT_TRUE(Same(a.peer, bob.Local())) << AddrText(a.peer);
  EXPECT_TRUE(Same(b.peer, alice.Local())) << AddrText(b.peer);
  EXPECT_EQ(a.user, 1);
  EXPECT_EQ(b.user, 2);

  // The clients stop before the server is destroyed and before their sinks, which are declared
  // after the endpoints, go out of scope.
  alice.nat.Stop();
  bob.nat.Stop();
  server->Destroy();

  std::string text = ReadFile(logPath);
  EXPECT_NE(text.find("new client sid:alice@bob-W:127.0.0.1-"), std::string::npos);
  EXPECT_NE(text.find("new client sid:bob@alice-W:127.0.0.1-"), std::string::npos);
  EXPECT_NE(text.find("Notify USR:alice@bob:"), std::string::npos);
  std::remove(logPath.c_str());
  platform::settings::ClearOverrides();
}

TEST(P2pLoopback, ServerDropsShortLoginsAndLogoutForgetsAKey) {
  std::string logPath = TempLog();
  platform::settings::SetValue("p2p_server_log", logPath);
  IVrtP2pServer* server = CVrtP2pServer::Create();
  ASSERT_EQ(server->Start("127.0.0.1", 0), 1);
  sockaddr_in serverAddr{};
  static_cast<CVrtP2pServer*>(server)->GetLocalAddr(&serverAddr);

  RawSocket raw;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  p2pwire::EncodeLogin(b.get(), "s@t", Addr("127.0.0.1", 1));
  Bytes shortLogin = Finalized(b.get());
  // One byte short of the 104 a Login needs. Its key "s@t" is used nowhere else, so finding it in
  // the log would show that the server took it.
  shortLogin.resize(103);
  p2pwire::EncodeLogin(b.get(), "x@y", Addr("127.0.0.1", 1));
  Bytes login = Finalized(b.get());
  p2pwire::EncodeLogin(b.get(), "z@w", Addr("127.0.0.1", 1));
  Bytes later = Finalized(b.get());
  // 27 bytes up to the key, three characters and a NUL make 31, which is enough because a Logout
  // needs no full key field.
  Bytes logout = Head(107, 31);
  PutText(logout, 27, "x@y");

  raw.SendTo(serverAddr, shortLogin);  // dropped: no answer
  raw.SendTo(serverAddr, login);
  EXPECT_EQ(raw.Receive(), Bytes{'1'});
  raw.SendTo(serverAddr, logout);
  raw.SendTo(serverAddr, later);  // its answer means the logout was handled
  EXPECT_EQ(raw.Receive(), Bytes{'1'});
  // Two answers were due and both have been read. A third one in the queue would be an answer to
  // the short Login.
  EXPECT_TRUE(raw.Poll().empty());
  server->Destroy();

  std::string text = ReadFile(logPath);
  EXPECT_EQ(text.find("s@t"), std::string::npos);
  EXPECT_NE(text.find("new client sid:x@y"), std::string::npos);
  EXPECT_NE(text.find("Remove key x@y\r\n"), std::string::npos);
  EXPECT_NE(text.find("Remove user x@y\r\n"), std::string::npos);
  std::remove(logPath.c_str());
  platform::settings::ClearOverrides();
}

// The same meeting with the clients behind the connection engine, which hands
// them the P2P datagrams; the engines then connect to the learned address.
TEST(P2pLoopback, EnginesConnectToTheAddressTheyLearned) {
  std::string logPath = TempLog();
  platform::settings::SetValue("p2p_server_log", logPath);
  platform::settings::SetTimeoutMs("p2p_pass", 50);
  IVrtP2pServer* server = CVrtP2pServer::Create();
  ASSERT_EQ(server->Start("127.0.0.1", 0), 1);
  sockaddr_in serverAddr{};
  static_cast<CVrtP2pServer*>(server)->GetLocalAddr(&serverAddr);

  EngineEndpoint alice, bob;
  ASSERT_TRUE(alice.Bind());
  ASSERT_TRUE(bob.Bind());
  RecordingSink aliceSink, bobSink;
  alice.nat.SetSink(&aliceSink);
  bob.nat.SetSink(&bobSink);
  alice.nat.SetServer("127.0.0.1", ntohs(serverAddr.sin_port));
  bob.nat.SetServer("127.0.0.1", ntohs(serverAddr.sin_port));
  alice.nat.AddPeer("alice", "bob", 0);
  bob.nat.AddPeer("bob", "alice", 0);
  alice.nat.Start();
  bob.nat.Start();
  ASSERT_TRUE(aliceSink.results.WaitFor(1, 5000));
  ASSERT_TRUE(bobSink.results.WaitFor(1, 5000));
  Result learned = aliceSink.results.Items()[0];
  ASSERT_EQ(learned.result, 0);

  char ip[32];
  inet_ntop(AF_INET, &learned.peer.sin_addr, ip, sizeof(ip));
  ASSERT_EQ(alice.engine.Connect(ip, ntohs(learned.peer.sin_port)), 1);
  // The wait is on Bob's side, since his engine must have the connection before Alice sends on it.
  ASSERT_TRUE(bob.connected.WaitFor(1, 5000));
  ASSERT_EQ(alice.engine.SendOnChannel(0, "punched", 7, 7), 1);
  // The box holds single characters, so the wait counts bytes and does not depend on how many
  // pieces the text arrives in.
  ASSERT_TRUE(bob.stream.WaitFor(7, 5000));
  auto got = bob.stream.Items();
  EXPECT_EQ(std::string(got.begin(), got.end()), "punched");
  server->Destroy();
  std::remove(logPath.c_str());
  platform::settings::ClearOverrides();
}

// The port-spray path over real UDP: a raw-socket server announces the peer
// behind a different NAT at a port three below its real one; the spray finds
// it, and its confirmation is taken because it came from a sprayed address.
TEST(P2pLoopback, SprayReachesAPeerBehindADifferentNat) {
  RawSocket fakeServer, peer;
  Endpoint client;
  ASSERT_TRUE(client.Bind());
  RecordingSink sink;
  client.nat.SetSink(&sink);
  // The client accepts a Notify from this address, so a plain socket can play the server as long
  // as it sends from the same port.
  client.nat.SetServer("127.0.0.1", ntohs(fakeServer.Local().sin_port));
  ASSERT_EQ(client.nat.AddPeer("sprayer", "target", 9), 1);
  client.nat.Start();

  Bytes login = fakeServer.Receive();
  p2pwire::Login l;
  ASSERT_TRUE(p2pwire::DecodeLogin(login.data(), static_cast<int>(login.size()), &l));
  ASSERT_EQ(l.key, "sprayer@target");

  p2pwire::Notify n;
  n.key = "sprayer@target";
  n.peerPublic = peer.Local();
  // With a real port of 40000 the announced one is 39997, and the third low step, 39997 + 3, hits
  // the peer. Nothing is sent to the real port before that step.
  n.peerPublic.sin_port = htons(static_cast<WORD>(ntohs(peer.Local().sin_port) - 3));
  n.sameNat = 0;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  p2pwire::EncodeNotify(b.get(), n);
  fakeServer.SendTo(client.Local(), Finalized(b.get()));

  Bytes tryBytes = peer.Receive();
  p2pwire::Answer a;
  ASSERT_TRUE(p2pwire::DecodeAnswer(tryBytes.data(), static_cast<int>(tryBytes.size()), &a));
  EXPECT_EQ(a.command, p2pwire::kCmdTry);
  EXPECT_EQ(a.key, "target@sprayer");
  // The confirmation carries the client's own key, while the Try that reached the peer had the
  // names the other way round.
  p2pwire::EncodeAnswer(b.get(), p2pwire::kCmdConfirm, "sprayer@target", 1);
  peer.SendTo(client.Local(), Finalized(b.get()));

  ASSERT_TRUE(sink.results.WaitFor(1, 5000));
  Result r = sink.results.Items()[0];
  EXPECT_EQ(r.result, 0);
  // The reported address is the one the confirmation came from, not the announced one three ports
  // lower.
  EXPECT_TRUE(Same(r.peer, peer.Local()));
  EXPECT_EQ(r.user, 9);
  // The second confirmation went back to the peer.
  Bytes second;
  // Skips whatever else is queued, such as further Tries, until a Confirm decodes. Receive returns
  // empty after 2 s of silence, which ends the loop and fails the assertion below it; otherwise a
  // holds the Confirm.
  do {
    second = peer.Receive();
  } while (!second.empty() && !(p2pwire::DecodeAnswer(second.data(), static_cast<int>(second.size()), &a) &&
                                a.command == p2pwire::kCmdConfirm));
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(a.value, 2);
}
