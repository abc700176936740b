// Message reassembly: the assembler on its own, and the message server
// putting each connection's messages back together over real UDP.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/engine/msg_assembler.h"
#include "transport/endpoint/mult_server.h"
#include "transport/tests/test_link.h"

namespace {

// Polls pred every 5 ms until it holds or ms have passed. pred is tested before the clock, so it
// runs at least once even with ms at 0, a condition that already holds returns without sleeping,
// and one that comes true during the last sleep still counts.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Serialised message bytes as a peer sends them.
std::string Serialized(const std::vector<std::string>& parts, int tag, int multi) {
  // The bytes are copied into out before the buffer is released, so the result does not depend on
  // the buffer's lifetime. With multi at 1 the receiving side reports a transfer buffer with its
  // parts; with 0 it reports a plain message with its tag.
  ITransBuff* b = GetTransBuff();
  b->SetTag(tag);
  for (auto& p : parts) b->AppendPart(p.data(), static_cast<int>(p.size()));
  int size = 0;
  const unsigned char* bytes = static_cast<CTransBuff*>(b)->Serialize(multi, &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  b->Release();
  return out;
}

// Keeps copies of what the assembler hands out. buffers[i] and bufferTags[i] belong together.
// Buffers and plain messages go to separate lists, so order can be checked within one kind but not
// between the two.
struct Collected : CMsgAssembler::ITarget {
  std::vector<std::vector<std::string>> buffers;
  std::vector<int> bufferTags;
  std::vector<std::pair<std::string, int>> msgs;
  void OnAssembledTransBuff(ITransBuff* b) override {
    std::vector<std::string> parts;
    for (int i = 0; i < b->GetPartCount(); ++i) {
      const char* d = nullptr;
      int n = 0;
      b->GetPart(i, &d, &n);
      parts.emplace_back(d, n);
    }
    buffers.push_back(parts);
    bufferTags.push_back(b->GetTag());
  }
  void OnAssembledMsg(const void* data, int len, int tag) override {
    msgs.emplace_back(std::string(static_cast<const char*>(data), len), tag);
  }
};

}  // namespace

// One assembler and one target serve the whole test, so leftover bytes carry over from step to
// step and the expected counts are running totals.
TEST(MsgAssembler, SplitJoinedAndShortInputs) {
  const std::string multi = Serialized({"alpha", std::string(3000, 'b')}, 5, 1);
  const std::string single = Serialized({"single part"}, 7, 0);
  CMsgAssembler a;
  Collected got;
  // Byte by byte: nothing until the last byte of the message.
  for (size_t i = 0; i + 1 < multi.size(); ++i) a.Feed(&multi[i], 1, &got);
  EXPECT_TRUE(got.buffers.empty());
  a.Feed(&multi.back(), 1, &got);
  ASSERT_EQ(got.buffers.size(), 1u);
  EXPECT_EQ(got.buffers[0], (std::vector<std::string>{"alpha", std::string(3000, 'b')}));
  EXPECT_EQ(got.bufferTags[0], 5);
  // Two messages in one call arrive as two, in order; five bytes start none.
  const std::string joined = single + multi + single.substr(0, 5);
  // The single message goes to msgs, the multi one becomes the second entry in buffers after the
  // one fed byte by byte, and the five trailing bytes stay pending.
  a.Feed(joined.data(), static_cast<int>(joined.size()), &got);
  ASSERT_EQ(got.msgs.size(), 1u);
  EXPECT_EQ(got.msgs[0], std::make_pair(std::string("single part"), 7));
  EXPECT_EQ(got.buffers.size(), 2u);
  EXPECT_EQ(a.Pending(), 5);
  // Feeding from offset 5 completes the message begun by the pending bytes, which brings msgs to
  // 2.
  a.Feed(single.data() + 5, static_cast<int>(single.size()) - 5, &got);
  EXPECT_EQ(got.msgs.size(), 2u);
  // Without a target the stream still advances.
  a.Feed(single.data(), static_cast<int>(single.size()), nullptr);
  EXPECT_EQ(a.Pending(), 0);
  EXPECT_EQ(got.msgs.size(), 2u);
}

namespace {

// Server callbacks write these maps while the test thread reads them, so both sides take the
// mutex. Everything is keyed by connection, which lets the test show that no client's messages end
// up with another's.
struct ExSink : IMultSocketServerSinkEx {
  std::mutex mutex;
  std::map<IMultSocketEx*, int> peerPort;
  std::map<IMultSocketEx*, std::vector<std::vector<std::string>>> buffers;
  std::map<IMultSocketEx*, std::vector<std::pair<std::string, int>>> msgs;
  std::map<IMultSocketEx*, std::vector<std::pair<std::string, int>>> channelMsgs;
  std::map<IMultSocketEx*, int> buffersAcked, msgsAcked, channelAcked;
  int connected = 0;

  int OnConnectRequest(IMultSocketEx* s, const sockaddr_in* peer, const void*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The peer's port is what later ties a server-side connection to the client that opened it.
    peerPort[s] = ntohs(peer->sin_port);
    return 1;
  }
  void OnConnectResult(IMultSocketEx*, int code, const void*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == 0) ++connected;
  }
  void OnRecvTransBuff(IMultSocketEx* s, ITransBuff* b) override {
    // The parts are copied out before the lock is taken, so the mutex is held only for the map
    // update.
    std::vector<std::string> parts;
    for (int i = 0; i < b->GetPartCount(); ++i) {
      const char* d = nullptr;
      int n = 0;
      b->GetPart(i, &d, &n);
      parts.emplace_back(d, n);
    }
    std::lock_guard<std::mutex> lock(mutex);
    buffers[s].push_back(parts);
  }
  void OnRecvMsg(IMultSocketEx* s, const void* data, int len, int tag) override {
    std::lock_guard<std::mutex> lock(mutex);
    msgs[s].emplace_back(std::string(static_cast<const char*>(data), len), tag);
  }
  void OnChannelMsg(IMultSocketEx* s, int ch, const void* data, int len, int tag) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Packs tag and channel into one number: tag 11 on channel 3 is stored as 1103. The two stay
    // distinguishable as long as channels are below 100.
    channelMsgs[s].emplace_back(std::string(static_cast<const char*>(data), len), tag * 100 + ch);
  }
  void OnTransBuffAcked(IMultSocketEx* s, ITransBuff*) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++buffersAcked[s];
  }
  void OnMsgAckedEx(IMultSocketEx* s, const void*, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++msgsAcked[s];
  }
  void OnChannelMsgAcked(IMultSocketEx* s, int, const void*, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++channelAcked[s];
  }
  // Runs f under the mutex and returns its result by value. The mutex is not recursive, so f must
  // not call Read again.
  template <typename F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }
};

}  // namespace

TEST(MultSocketServerEx, ReassemblesMessagesPerConnectionAndSendsWholeMessages) {
  ExSink sink;
  IMultSocketServerEx* ex = CreateMultSocketServerEx();
  ASSERT_NE(ex, nullptr);
  IMultSocketServer* server = ex->GetServer();
  // The sink is in place before Bind, so no connection can come in unheard.
  ex->SetSinkEx(&sink);
  ASSERT_EQ(server->Bind(nullptr, 0), 1);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  const int port = ntohs(local.sin_port);

  std::vector<std::unique_ptr<TestLink>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TestLink>());
    ASSERT_EQ(clients.back()->Bind(), 1);
  }
  std::vector<std::thread> connects;
  // link copies the pointer for each thread, because c changes with every turn of the loop. port
  // is captured by reference, which holds because the threads are joined before it goes out of
  // scope.
  for (auto& c : clients) connects.emplace_back([&, link = c.get()] { EXPECT_EQ(link->engine.Connect("127.0.0.1", port), 1); });
  for (auto& t : connects) t.join();
  ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.connected == 3; }); }));

  // Each client interleaves its messages in small stream writes.
  for (size_t i = 0; i < clients.size(); ++i) {
    const std::string stream = Serialized({"id" + std::to_string(i), std::string(5000, 'x')}, 0, 1) +
                               Serialized({"tagged " + std::to_string(i)}, 7, 0) +
                               Serialized({"second " + std::to_string(i)}, 0, 1);
    // Cuts the stream every 333 bytes without regard to message ends, so one write can hold the
    // tail of one message and the head of the next. The last write takes whatever remains.
    for (size_t off = 0; off < stream.size(); off += 333) {
      int n = static_cast<int>(std::min<size_t>(333, stream.size() - off));
      ASSERT_EQ(clients[i]->engine.SendOnChannel(0, stream.data() + off, n, vrtwire::kData), 1);
    }
    const std::string onChannel = Serialized({"ch3"}, 11, 0);
    ASSERT_EQ(clients[i]->engine.SendOnChannel(3, onChannel.data(), static_cast<int>(onChannel.size()), vrtwire::kData), 1);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    const int clientPort = clients[i]->Port();
    // The return type is spelled out because the lambda returns both a connection pointer and
    // nullptr, from which no single type could be deduced.
    IMultSocketEx* s = sink.Read([&]() -> IMultSocketEx* {
      for (auto& [c, p] : sink.peerPort)
        if (p == clientPort) return c;
      return nullptr;
    });
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      return sink.Read([&] { return sink.buffers[s].size() == 2u && sink.msgs[s].size() == 1u && sink.channelMsgs[s].size() == 1u; });
    }));
    sink.Read([&] {
      EXPECT_EQ(sink.buffers[s][0], (std::vector<std::string>{"id" + std::to_string(i), std::string(5000, 'x')}));
      EXPECT_EQ(sink.buffers[s][1], (std::vector<std::string>{"second " + std::to_string(i)}));
      EXPECT_EQ(sink.msgs[s][0], std::make_pair("tagged " + std::to_string(i), 7));
      EXPECT_EQ(sink.channelMsgs[s][0], std::make_pair(std::string("ch3"), 11 * 100 + 3));
      return 0;
    });
    EXPECT_EQ(s->GetServerEx(), ex);
    EXPECT_EQ(s->GetSocket()->Send("raw", 3), 0);  // raw stream sends are not offered

    // Whole messages back to this client; their acknowledgements keep
    // arriving however many are sent.
    for (int k = 0; k < 5; ++k) {
      ITransBuff* b = GetTransBuff();
      b->SetTag(0);
      std::string body = "reply " + std::to_string(i) + "/" + std::to_string(k);
      b->Append(body.data(), static_cast<int>(body.size()));
      // The test drops its own reference as soon as the send returns and does not touch the buffer
      // again.
      ASSERT_EQ(s->SendTransBuff(b), 1);
      b->Release();
    }
    ASSERT_EQ(s->SendMsgEx("done", 4, 9), 1);
    ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.buffersAcked[s] == 5 && sink.msgsAcked[s] == 1; }); }));
    TestLink& link = *clients[i];
    Collected got;
    CMsgAssembler a;
    // Each try parses the client's channel 0 stream again from its first byte, so both the target
    // and the assembler are emptied first; otherwise earlier messages would be counted twice.
    ASSERT_TRUE(link.WaitFor([&] {
      got = Collected();
      a.Clear();
      a.Feed(link.stream[0].data(), static_cast<int>(link.stream[0].size()), &got);
      return got.buffers.size() == 5u && got.msgs.size() == 1u;
    }));
    // Index 4 is the last of the five replies, so this checks order as well as content.
    EXPECT_EQ(got.buffers[4], (std::vector<std::string>{"reply " + std::to_string(i) + "/4"}));
    EXPECT_EQ(got.msgs[0], std::make_pair(std::string("done"), 9));

    // After a raw send on channel 2 its acknowledgements make no events;
    // channel 0 is unaffected.
    ASSERT_EQ(s->GetSocket()->GetChannelMgr()->SendOnChannel(2, "raw", 3), 1);
    ASSERT_TRUE(link.WaitFor([&] { return link.stream[2] == "raw"; }));
    ASSERT_EQ(s->SendMsgEx("again", 5, 9), 1);
    // The count is cumulative: one for "done" and one for "again".
    ASSERT_TRUE(WaitUntil([&] { return sink.Read([&] { return sink.msgsAcked[s] == 2; }); }));
    // Read only after the client has the raw bytes and a later channel 0 message was acknowledged.
    // A connection without an entry reads as 0.
    EXPECT_EQ(sink.Read([&] { return sink.channelAcked[s]; }), 0);
  }
  server->Destroy();
}
