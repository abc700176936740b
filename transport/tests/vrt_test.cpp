// The connection endpoint: slot orders that users and the other build rely
// on, and real endpoints over UDP on loopback (connect, data, close, refusal,
// unresolvable hosts, the relay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "platform/settings.h"
#include "transport/endpoint/vrt.h"
#include "transport/relay/middle_server.h"
#include "transport/relay/middle_wire.h"
#include "transport/tests/vrt_recorder.h"
#include "transport/tests/vrt_slots.h"
#include "transport/endpoint/vrt_ex.h"

namespace {

// The name is carried only for the failure message; the comparison is between slot, computed from
// the member pointer, and expected, the number written in the table.
struct SlotCase {
  const char* name;
  int slot;
  int expected;
};

// EXPECT rather than ASSERT, so one run lists every function that moved, not just the first.
void ExpectSlots(const char* iface, std::initializer_list<SlotCase> cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << iface << "::" << c.name;
}

// #f turns the member's name into the text printed on failure. A function that is no longer
// virtual yields -1 from VirtualSlot and so fails against its number too.
#define SLOT(C, f, n) SlotCase{#f, VirtualSlot(&C::f), n}

// With 8-byte pointers, Connect at slot 35 lies at byte offset 280, so its member pointer holds
// 281 and (281 - 1) / 8 gives 35. Inserting or reordering a virtual function shifts the slots
// behind it and breaks callers that were built against the old order.
TEST(VrtSlots, EndpointInterfacesKeepTheirPositions) {
  ExpectSlots("IVrt",
              {SLOT(IVrt, DebugReserved0, 0), SLOT(IVrt, DebugReserved3, 3), SLOT(IVrt, GetText, 4),
               SLOT(IVrt, SetText, 5), SLOT(IVrt, IsConnected, 6), SLOT(IVrt, IsSendBlocked, 7),
               SLOT(IVrt, GetSendQueueBytes, 8), SLOT(IVrt, SendToPeer, 9), SLOT(IVrt, SendTo, 10),
               SLOT(IVrt, Send, 11), SLOT(IVrt, SendBlock, 12), SLOT(IVrt, SendMsg, 13),
               SLOT(IVrt, GetPeerKey, 14), SLOT(IVrt, GetSendLimit, 15), SLOT(IVrt, SetSendLimit, 16),
               SLOT(IVrt, ClearSendQueue, 17), SLOT(IVrt, SetTimeouts, 18), SLOT(IVrt, Close, 19),
               SLOT(IVrt, SetSink, 20), SLOT(IVrt, GetLocalAddr, 21), SLOT(IVrt, GetPeerAddr, 22),
               SLOT(IVrt, GetMappedAddr, 23), SLOT(IVrt, GetInfo, 24), SLOT(IVrt, GetOptions, 25),
               SLOT(IVrt, GetConnectData, 26), SLOT(IVrt, SetRetryCount, 27), SLOT(IVrt, GetPing, 28),
               SLOT(IVrt, SetConnectionNumber, 29), SLOT(IVrt, GetChannelMgr, 30),
               SLOT(IVrt, GetWaitEvent, 31), SLOT(IVrt, Reserved32, 32), SLOT(IVrt, Bind, 33),
               SLOT(IVrt, AddBind, 34), SLOT(IVrt, Connect, 35), SLOT(IVrt, Attach, 36),
               SLOT(IVrt, Detach, 37), SLOT(IVrt, Destroy, 38), SLOT(IVrt, SetUnkownPackSink, 39),
               SLOT(IVrt, GetP2pClient, 40), SLOT(IVrt, GetRelayClient, 41), SLOT(IVrt, SetUserData, 42),
               SLOT(IVrt, GetUserData, 43), SLOT(IVrt, SetDirectReceive, 44)});
  // These positions hold for a build without VRT_SINK_THREAD_START; the extra slot that macro adds
  // would move later ones.
  ExpectSlots("IVrtSink",
              {SLOT(IVrtSink, OnConnectRequest, 0), SLOT(IVrtSink, OnReserved1, 1),
               SLOT(IVrtSink, OnConnectRefused, 2), SLOT(IVrtSink, OnConnectResult, 3),
               SLOT(IVrtSink, OnStreamData, 4), SLOT(IVrtSink, OnStreamDataAcked, 5), SLOT(IVrtSink, OnMsg, 6),
               SLOT(IVrtSink, OnMsgAcked, 7), SLOT(IVrtSink, OnLinkBroken, 8),
               SLOT(IVrtSink, OnSendDrained, 9), SLOT(IVrtSink, OnThreadEnd, 10)});
  ExpectSlots("IVrtChannelMgr",
              {SLOT(IVrtChannelMgr, GetChannelCount, 0), SLOT(IVrtChannelMgr, SendOnChannel, 1),
               SLOT(IVrtChannelMgr, SendBlockOnChannel, 2), SLOT(IVrtChannelMgr, SendTransBuffOnChannel, 3),
               SLOT(IVrtChannelMgr, SendMsgOnChannel, 4), SLOT(IVrtChannelMgr, SetChannelSink, 5),
               SLOT(IVrtChannelMgr, IsChannelSendBlocked, 6), SLOT(IVrtChannelMgr, SetChannelSendLimit, 7),
               SLOT(IVrtChannelMgr, GetChannelSendLimit, 8), SLOT(IVrtChannelMgr, GetBuffWindow, 9),
               SLOT(IVrtChannelMgr, SetAllChannelsStopped, 10), SLOT(IVrtChannelMgr, OpenChannel, 11),
               SLOT(IVrtChannelMgr, CloseChannel, 12), SLOT(IVrtChannelMgr, StartChannel, 13),
               SLOT(IVrtChannelMgr, StopChannel, 14), SLOT(IVrtChannelMgr, GetChannelState, 15)});
  ExpectSlots("IVrtChannelSink",
              {SLOT(IVrtChannelSink, OnChannelData, 0), SLOT(IVrtChannelSink, OnChannelDataAcked, 1),
               SLOT(IVrtChannelSink, OnChannelTransBuff, 2), SLOT(IVrtChannelSink, OnChannelMsg, 3),
               SLOT(IVrtChannelSink, OnChannelTransBuffAcked, 4), SLOT(IVrtChannelSink, OnChannelMsgAcked, 5),
               SLOT(IVrtChannelSink, OnChannelState, 6), SLOT(IVrtChannelSink, OnChannelStopped, 7)});
  ExpectSlots("IVrtConnectData",
              {SLOT(IVrtConnectData, SetConnectData, 0), SLOT(IVrtConnectData, GetConnectDataPtr, 1),
               SLOT(IVrtConnectData, GetConnectDataLen, 2)});
  // Destroy is checked again through the derived interface to show that IVrt's part keeps its
  // place; the added functions start at 45, right after IVrt's last slot, 44.
  ExpectSlots("IVrtEx", {SLOT(IVrtEx, Destroy, 38), SLOT(IVrtEx, SendTransBuff, 45),
                         SLOT(IVrtEx, SendMsgEx, 46), SLOT(IVrtEx, SetSinkEx, 47)});
  ExpectSlots("IVrtSinkEx", {SLOT(IVrtSinkEx, OnThreadEnd, 10), SLOT(IVrtSinkEx, OnRecvTransBuff, 11),
                             SLOT(IVrtSinkEx, OnRecvMsg, 12), SLOT(IVrtSinkEx, OnTransBuffAcked, 13),
                             SLOT(IVrtSinkEx, OnMsgAckedEx, 14)});
}

// ---------------------------------------------------------------------------
// Real endpoints on loopback.
struct VrtDeleter {
  // IVrt's destructor is protected, so a plain delete would not compile; Destroy is the way to
  // give an endpoint back.
  void operator()(IVrt* v) const {
    if (v != nullptr) v->Destroy();
  }
};
using VrtPtr = std::unique_ptr<IVrt, VrtDeleter>;

// Owns a server and a client endpoint with one recorder each. Tests call Open first, because SetUp
// creates no endpoint.
class VrtLoopback : public ::testing::Test {
 protected:
  void SetUp() override { platform::settings::SetTimeoutMs("transport_connect_timeout", 1500); }
  void TearDown() override {
    // Both endpoints go before the overrides are cleared and while the recorders still exist, so a
    // late callback finds a live sink.
    client.reset();
    server.reset();
    platform::settings::ClearOverrides();
  }
  // A listening endpoint and a client, both bound on loopback; a second sink
  // for the server replaces the first one.
  void Open(IVrtSink* secondSink = nullptr) {
    // The order is sink, handshake data, then Bind, so that everything is in place before the
    // endpoint has a port to receive on.
    server.reset(CreateVrt());
    server->SetSink(&srv);
    if (secondSink != nullptr) server->SetSink(secondSink);
    // Channel data goes to a sink of its own; without this call, srv.channel would stay empty in
    // the channel 3 check.
    server->GetChannelMgr()->SetChannelSink(&srv);
    ASSERT_EQ(server->GetConnectData()->SetConnectData("srv", 3), 1);
    // Port 0 lets the system choose a free port, so parallel runs do not collide; tests ask PortOf
    // for the real one.
    ASSERT_NE(server->Bind("127.0.0.1", 0), 0);
    client.reset(CreateVrt());
    client->SetSink(&cli);
    ASSERT_EQ(client->GetConnectData()->SetConnectData("cli", 3), 1);
    ASSERT_NE(client->Bind("127.0.0.1", 0), 0);
  }

  // The recorders are declared before the endpoints and so are destroyed after them.
  VrtRecorder srv, cli;
  VrtPtr server, client;
};

TEST_F(VrtLoopback, SyncConnectCarriesDataBothWaysAndCloseBreaksThePeer) {
  Open();
  // With sync 1 the call returns only once the outcome is known, which is why IsConnected can be
  // checked on the next line without waiting.
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server.get()), 1), 1);
  EXPECT_EQ(client->IsConnected(), 1);
  ASSERT_TRUE(cli.WaitFor([&] { return !cli.results.empty(); }));
  // The server's callback runs independently of the client's return, so results[0] must not be
  // read before this wait.
  ASSERT_TRUE(srv.WaitFor([&] { return !srv.results.empty(); }));
  EXPECT_EQ(cli.results[0].code, 0);
  // Each side's result carries the other side's handshake data: the client sees "srv", the server
  // sees "cli".
  EXPECT_EQ(cli.results[0].data, "srv");
  EXPECT_EQ(srv.results[0].code, 0);
  EXPECT_EQ(srv.results[0].data, "cli");
  EXPECT_EQ(srv.requests, std::vector<std::string>{"cli"});
  sockaddr_in peer{};
  client->GetPeerAddr(&peer);
  EXPECT_EQ(ntohs(peer.sin_port), PortOf(server.get()));

  EXPECT_EQ(client->Send(nullptr, 0), 1);  // nothing to send
  // The trailing blank matters: stream data is joined, so "hello " and the later "world" make
  // "hello world", while the message and the channel 3 data arrive separately.
  EXPECT_EQ(client->Send("hello ", 6), 1);
  EXPECT_EQ(client->SendMsg("note", 4), 1);
  EXPECT_EQ(client->GetChannelMgr()->SendOnChannel(3, "three", 5), 1);
  EXPECT_EQ(client->SendBlock("world", 5, 3000), 1);  // returns once acknowledged
  EXPECT_EQ(server->Send("back", 4), 1);
  // One condition covers all three kinds of data, so the test does not depend on the order in
  // which they arrive relative to each other.
  ASSERT_TRUE(srv.WaitFor([&] { return srv.stream == "hello world" && srv.msgs.size() == 1 && srv.channel[3] == "three"; }));
  EXPECT_EQ(srv.msgs[0], "note");
  ASSERT_TRUE(cli.WaitFor([&] { return cli.stream == "back"; }));

  client->SetUserData(42);
  EXPECT_EQ(client->GetUserData(), 42);
  // Close reports on stdout, and the capture must surround just this call for the text to be
  // found.
  testing::internal::CaptureStdout();
  client->Close();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("VRT::CLOSE end*********"), std::string::npos);
  // Close also clears the user value, 42 before, back to 0.
  EXPECT_EQ(client->GetUserData(), 0);
  EXPECT_EQ(client->IsConnected(), 0);
  EXPECT_EQ(client->Send("late", 4), 0);
  // Read without waiting: the thread end must have been delivered by the time Close returns.
  EXPECT_EQ(cli.threadEnds, 1);
  // The peer learns of the close through the network, so its side needs a wait before its state is
  // checked.
  ASSERT_TRUE(srv.WaitFor([&] { return srv.broken == 1; }));
  EXPECT_EQ(server->IsConnected(), 0);
}

TEST_F(VrtLoopback, AsyncConnectReportsOnTheEventThread) {
  Open();
  // With sync 0 the return value 1 says only that the attempt has started; success is shown by
  // result code 0.
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server.get()), 0), 1);
  ASSERT_TRUE(cli.WaitFor([&] { return !cli.results.empty(); }));
  EXPECT_EQ(cli.results[0].code, 0);
  EXPECT_EQ(client->IsConnected(), 1);
  EXPECT_EQ(client->Send("x", 1), 1);
  ASSERT_TRUE(srv.WaitFor([&] { return srv.stream == "x"; }));
}

TEST_F(VrtLoopback, RefusedPeerFailsBothWays) {
  Open();
  // Makes the server's recorder turn down the request; it must be set before the client connects.
  srv.accept = 0;
  EXPECT_EQ(client->Connect("127.0.0.1", PortOf(server.get()), 1), 0);
  ASSERT_TRUE(cli.WaitFor([&] { return !cli.events.empty(); }));
  // Read through Locked, since the endpoint's threads may still be adding events.
  EXPECT_EQ(cli.Locked([&] { return cli.events[0]; }), "refused");

  // Asynchronously: the refusal first (receive thread), then result 3 from
  // the connect thread.
  VrtRecorder second;
  // A fresh endpoint with its own recorder keeps the client's refusal out of this event list.
  VrtPtr other(CreateVrt());
  other->SetSink(&second);
  ASSERT_NE(other->Bind("127.0.0.1", 0), 0);
  // Returns 1 although the peer will refuse, because the refusal comes later through the sink.
  EXPECT_EQ(other->Connect("127.0.0.1", PortOf(server.get()), 0), 1);
  ASSERT_TRUE(second.WaitFor([&] { return second.results.size() == 1; }));
  auto events = second.Locked([&] { return second.events; });
  // The refusal comes first; a late repeat of it may follow the result.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "refused");
  // Searched for rather than expected at index 1, since a repeated refusal may shift it.
  EXPECT_NE(std::find(events.begin(), events.end(), "result3"), events.end());
  EXPECT_EQ(other->IsConnected(), 0);
}

TEST_F(VrtLoopback, UnresolvableHostEndsWithTheFailedResult) {
  Open();
  // The .invalid domain is reserved and never resolves. The same failure is 0 for the synchronous
  // call, but 1 and then result code 3 for the asynchronous one.
  EXPECT_EQ(client->Connect("no-such-host.invalid", 5000, 1), 0);
  EXPECT_EQ(client->Connect("no-such-host.invalid", 5000, 0), 1);
  ASSERT_TRUE(cli.WaitFor([&] { return !cli.results.empty(); }));
  EXPECT_EQ(cli.results[0].code, 3);
  // The reported peer keeps the requested port, 5000, while its address stays 0 because no address
  // was found.
  EXPECT_EQ(ntohs(cli.results[0].peer.sin_port), 5000);
  EXPECT_EQ(cli.results[0].peer.sin_addr.s_addr, 0u);
}

TEST_F(VrtLoopback, SilentOrOwnAddressDoesNotConnect) {
  Open();
  // The client aims at its own port; the attempt must fail and must not reach the server, as the
  // empty request list shows.
  EXPECT_EQ(client->Connect("127.0.0.1", PortOf(client.get()), 1), 0);
  EXPECT_TRUE(srv.requests.empty());
  // A bound endpoint whose sink never accepts in time: nobody listens.
  VrtPtr silent(CreateVrt());
  ASSERT_NE(silent->Bind("127.0.0.1", 0), 0);
  // Read the port while the endpoint is still bound; closing it afterwards leaves a port number on
  // which nobody answers.
  int port = PortOf(silent.get());
  silent->Close();
  EXPECT_EQ(client->Connect("127.0.0.1", port, 0), 1);
  // The wait of 5000 is well above the 1500 ms set in SetUp, so the connect can time out first.
  ASSERT_TRUE(cli.WaitFor([&] { return !cli.results.empty(); }, 5000));
  EXPECT_EQ(cli.results[0].code, 3);
  // results[0] must belong to this attempt, so the synchronous failure above may not have left a
  // result of its own.
  EXPECT_EQ(ntohs(cli.results[0].peer.sin_port), port);
}

TEST(VrtEndpoint, EdgeCasesOfBindCloseAndConnectData) {
  VrtPtr v(CreateVrt());
  // Close on an endpoint that was never bound does nothing and prints nothing.
  testing::internal::CaptureStdout();
  v->Close();
  v->Close();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A failed bind starts nothing.
  EXPECT_EQ(v->Bind("203.0.113.7", 0), 0);
  // After the failed bind, Close must stay as silent as on an endpoint that was never bound.
  testing::internal::CaptureStdout();
  v->Close();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::string data(1015, 'd');
  // 1014 bytes is the largest handshake data accepted; 1015 is rejected with 0.
  EXPECT_EQ(v->GetConnectData()->SetConnectData(data.data(), 1015), 0);
  EXPECT_EQ(v->GetConnectData()->SetConnectData(data.data(), 1014), 1);
  EXPECT_EQ(v->GetConnectData()->GetConnectDataLen(), 1014);
  EXPECT_EQ(v->Send("x", 1), 0);  // not connected
  EXPECT_EQ(v->GetSendLimit(), 102400);
  EXPECT_EQ(v->GetChannelMgr()->GetChannelCount(), 16);
  // Channels run from 0 to 15, so 16 is the first invalid number: its limit reads 1 and it counts
  // as blocked.
  EXPECT_EQ(v->GetChannelMgr()->GetChannelSendLimit(16), 1);
  EXPECT_EQ(v->GetChannelMgr()->IsChannelSendBlocked(16), 1);
  EXPECT_EQ(v->GetChannelMgr()->SetChannelSendLimit(5, 2000), 5);
  EXPECT_EQ(v->GetChannelMgr()->GetChannelSendLimit(5), 2000);

  std::string text(1500, 't');
  v->SetText(text.c_str());
  // The text is cut, not rejected: of 1500 characters 1023 remain.
  EXPECT_EQ(std::strlen(v->GetText()), 1023u);

  // Binding a bound endpoint closes it first.
  ASSERT_NE(v->Bind("127.0.0.1", 0), 0);
  // Capturing starts after the first Bind, so the close message can come only from the second.
  testing::internal::CaptureStdout();
  ASSERT_NE(v->Bind("127.0.0.1", 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("VRT::CLOSE end"), std::string::npos);
}

TEST_F(VrtLoopback, ASecondSinkTakesTheDataButTheFirstHearsTheThreadEnd) {
  VrtRecorder second;
  // Open sets srv first and then second, so second is the replacement.
  Open(&second);
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server.get()), 1), 1);
  EXPECT_EQ(client->Send("to second", 9), 1);
  ASSERT_TRUE(second.WaitFor([&] { return second.stream == "to second"; }));
  server->Close();
  // The thread end goes to the sink that was set first, while data goes to the current one; both
  // counts are final once Close has returned.
  EXPECT_EQ(srv.threadEnds, 1);
  EXPECT_EQ(second.threadEnds, 0);
  EXPECT_TRUE(srv.stream.empty());
}

TEST_F(VrtLoopback, ADetachedSocketServesAnotherEndpoint) {
  Open();
  // Taken before Detach, while the server still holds the socket; the adopting endpoint must
  // report the same port.
  int port = PortOf(server.get());
  SOCKET s = server->Detach();
  ASSERT_NE(s, INVALID_SOCKET);
  VrtRecorder rec;
  VrtPtr other(CreateVrt());
  other->SetSink(&rec);
  ASSERT_EQ(other->Attach(s), 1);
  EXPECT_EQ(PortOf(other.get()), port);
  // The client uses the old port number, and the data must now reach rec through the adopting
  // endpoint.
  ASSERT_EQ(client->Connect("127.0.0.1", port, 1), 1);
  EXPECT_EQ(client->Send("adopted", 7), 1);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.stream == "adopted"; }));
}

// A sink that destroys its endpoint from the endpoint's own event thread
// must not wait for that thread.
TEST_F(VrtLoopback, DestroyFromTheEventThreadDoesNotWaitForItself) {
  Open();
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server.get()), 1), 1);
  // Ownership moves to the callback. If the fixture kept the pointer, TearDown would destroy the
  // endpoint a second time.
  IVrt* raw = client.release();
  cli.onBroken = [raw] { raw->Destroy(); };
  server->Close();
  // The thread end shows that the event thread finished after destroying its own endpoint, instead
  // of waiting for itself forever.
  ASSERT_TRUE(cli.WaitFor([&] { return cli.threadEnds == 1; }));
  EXPECT_EQ(cli.broken, 1);
}

// A failed asynchronous connect retried from its own result, then the
// endpoint destroyed from the second result: both on the connect thread.
TEST(VrtEndpoint, RetryAndDestroyFromTheConnectResult) {
  VrtRecorder rec;
  IVrt* v = CreateVrt();
  // Tells when the deferred deletion has run (the sink is not used after it).
  auto deleted = std::make_shared<std::promise<void>>();
  std::future<void> done = deleted->get_future();
  // The promise is fulfilled after the delete, so once the future is ready the endpoint can no
  // longer touch rec.
  static_cast<CVrt*>(v)->SetDeferredDelete([v, deleted] {
    delete static_cast<CVrt*>(v);
    deleted->set_value();
  });
  v->SetSink(&rec);
  ASSERT_NE(v->Bind("127.0.0.1", 0), 0);
  int calls = 0;
  rec.onResult = [&](int) {
    // The first result starts a new attempt from inside the callback, with port 6000 to tell it
    // from the first; the second result destroys the endpoint.
    if (++calls == 1)
      EXPECT_EQ(v->Connect("also-missing.invalid", 6000, 0), 1);
    else
      v->Destroy();
  };
  EXPECT_EQ(v->Connect("no-such-host.invalid", 5000, 0), 1);
  // This wait must come before the checks: they read rec without a lock, which needs the endpoint
  // to be gone.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(rec.threadEnds, 1);
  ASSERT_EQ(rec.results.size(), 2u);
  EXPECT_EQ(ntohs(rec.results[0].peer.sin_port), 5000);
  EXPECT_EQ(ntohs(rec.results[1].peer.sin_port), 6000);
  // The retry must run on the thread that delivered the first result, not on a new one.
  EXPECT_EQ(rec.results[1].thread, rec.results[0].thread);
}

// The same for a message connection destroyed from its extended sink.
TEST_F(VrtLoopback, MessageConnectionDestroyedFromItsSink) {
  Open();
  // Held as a raw pointer because the sink's callback destroys it; the fixture's client stays
  // unused here.
  IVrtEx* ex = CreateVrtEx();
  VrtRecorder exSink;
  ex->SetSinkEx(&exSink);
  ASSERT_NE(ex->Bind("127.0.0.1", 0), 0);
  ASSERT_EQ(ex->Connect("127.0.0.1", PortOf(server.get()), 1), 1);
  exSink.onBroken = [ex] { ex->Destroy(); };
  // Waits until the server knows of the connection, so that its Close has a link to break.
  ASSERT_TRUE(srv.WaitFor([&] { return !srv.results.empty(); }));
  server->Close();
  ASSERT_TRUE(exSink.WaitFor([&] { return exSink.threadEnds == 1; }));
}

// ---------------------------------------------------------------------------
// Two endpoints paired by the middle server connect and talk through it.
class RelayRecorder : public ITransFormSink {
 public:
  // Stores under the lock and then wakes the waiter; WaitFor checks the count itself, so a result
  // that arrives before the wait is not missed.
  void OnRelayResult(int result, DWORD pairValue, const char*, const char*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back({result, pairValue});
    cond.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::pair<int, DWORD>> results;
};

TEST(VrtRelay, EndpointsConnectAndExchangeDataThroughTheMiddleServer) {
  platform::settings::SetTimeoutMs("relay_pass", 50);
  CMiddleServer* middle = CMiddleServer::Create();
  ASSERT_EQ(middle->Start("127.0.0.1", 0), 1);
  sockaddr_in middleAddr{};
  middle->GetLocalAddr(&middleAddr);
  {
    // The inner block destroys both endpoints before the middle server goes away, and each
    // endpoint before the recorders it reports to.
    VrtRecorder aliceSink, bobSink;
    RelayRecorder aliceRelay, bobRelay;
    VrtPtr alice(CreateVrt()), bob(CreateVrt());
    alice->SetSink(&aliceSink);
    bob->SetSink(&bobSink);
    ASSERT_NE(alice->Bind("127.0.0.1", 0), 0);
    ASSERT_NE(bob->Bind("127.0.0.1", 0), 0);
    struct Side {
      IVrt* vrt;
      RelayRecorder* sink;
      const char* name;
      const char* peer;
    };
    // The names are crossed: each side gives its own name first and the wanted peer second, which
    // lets the server match the two.
    for (Side s : {Side{alice.get(), &aliceRelay, "alice", "bob"}, Side{bob.get(), &bobRelay, "bob", "alice"}}) {
      ITransFormClient* relay = s.vrt->GetRelayClient();
      // The sink is set before Start so that no result can be lost.
      relay->SetSink(s.sink);
      relay->AddServer("127.0.0.1", ntohs(middleAddr.sin_port));
      relay->AddPeer(s.name, s.peer, 0);
      relay->Start();
    }
    ASSERT_TRUE(aliceRelay.WaitFor(1));
    ASSERT_TRUE(bobRelay.WaitFor(1));
    ASSERT_EQ(aliceRelay.results[0].first, 0);
    DWORD pair = aliceRelay.results[0].second;
    // Both sides must receive the same pair value; it then becomes the connection number of both,
    // set before Connect.
    EXPECT_EQ(bobRelay.results[0].second, pair);
    alice->SetConnectionNumber(static_cast<int>(pair));
    bob->SetConnectionNumber(static_cast<int>(pair));

    ASSERT_EQ(alice->Connect("127.0.0.1", PortOf(bob.get()), 1), 1);
    EXPECT_EQ(alice->Send("through the relay", 17), 1);
    ASSERT_TRUE(bobSink.WaitFor([&] { return bobSink.stream == "through the relay"; }));
    EXPECT_EQ(bob->Send("and back", 8), 1);
    ASSERT_TRUE(aliceSink.WaitFor([&] { return aliceSink.stream == "and back"; }));
    // Both endpoints are on loopback and could reach each other directly, so arriving data alone
    // would not prove that the relay was used.
    EXPECT_EQ(static_cast<CVrt*>(alice.get())->Engine().IsRelayed(), 1);
    EXPECT_EQ(static_cast<CVrt*>(bob.get())->Engine().IsRelayed(), 1);
  }
  middle->Destroy();
  platform::settings::ClearOverrides();
}

}  // namespace
