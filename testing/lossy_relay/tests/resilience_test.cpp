// Two message connections of the transport library (bound by ordinal, as the
// client and the updater bind it) talk through the lossy relay while it drops,
// duplicates and reorders datagrams both ways. Every message sent on each of
// several channels must arrive exactly once and in order, and the connection
// must still be up at the end.
//
// The amount moved is the setting "resilience_megabytes" (default 20;
// TARNEX_SETTING_RESILIENCE_MEGABYTES=n for a shorter or longer run).
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/settings.h"
#include "testing/lossy_relay/lossy_relay.h"
#include "transport/vrt_api.h"

namespace {

constexpr int kChannels = 4;
constexpr int kWindowBytes = 512 << 10;  // unacknowledged bytes the sender allows itself
constexpr int kMaxTag = 0x3FFF;          // tags are 14 bits on the wire

using CreateVrtExFn = IVrtEx* (*)();
using GetTransBuffFn = ITransBuff* (*)();

// Message seq of channel ch: length between 1 and 24 KB, the first 12 bytes
// (channel, sequence) then a pattern from both, so a lost, repeated, swapped
// or damaged message shows.
int MessageLength(int ch, uint32_t seq) {
  uint32_t x = (seq + 1) * 2654435761u ^ static_cast<uint32_t>(ch) * 40503u;
  return 12 + static_cast<int>(x % (24 << 10));
}

std::string MakeMessage(int ch, uint32_t seq) {
  std::string m(static_cast<size_t>(MessageLength(ch, seq)), '\0');
  const uint32_t head[3] = {static_cast<uint32_t>(ch), seq, 0x5EED5EEDu};
  std::memcpy(m.data(), head, sizeof(head));
  for (size_t i = sizeof(head); i < m.size(); ++i) m[i] = static_cast<char>((i * 131 + seq * 7 + ch) & 0xFF);
  return m;
}

// The receiving end: checks every message against the next one expected on its channel.
class Receiver final : public IVrtSinkEx, public IVrtChannelSink {
 public:
  explicit Receiver(const std::vector<uint32_t>& expected) : expected_(expected), next_(kChannels, 0) {}

  void OnRecvTransBuff(ITransBuff* b) override { Take(0, b); }
  void OnChannelTransBuff(int ch, ITransBuff* b) override { Take(ch, b); }
  void OnChannelMsg(int ch, const void* data, int len, int tag) override {
    Check(ch, std::string(static_cast<const char*>(data), static_cast<size_t>(len)), tag);
  }
  void OnRecvMsg(const void* data, int len, int tag) override { OnChannelMsg(0, data, len, tag); }
  void OnLinkBroken() override {
    std::lock_guard<std::mutex> hold(mutex_);
    broken_ = true;
    cv_.notify_all();
  }

  // Waits until everything arrived, the link broke, a fault showed or the deadline passed.
  void Wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, limit, [&] { return broken_ || !fault_.empty() || Complete(); });
  }
  bool complete() {
    std::lock_guard<std::mutex> hold(mutex_);
    return Complete();
  }
  bool broken() {
    std::lock_guard<std::mutex> hold(mutex_);
    return broken_;
  }
  std::string fault() {
    std::lock_guard<std::mutex> hold(mutex_);
    return fault_;
  }
  std::vector<uint32_t> next() {
    std::lock_guard<std::mutex> hold(mutex_);
    return next_;
  }

 private:
  void Take(int ch, ITransBuff* b) {
    std::string whole;
    const char* data = nullptr;
    int len = 0;
    for (unsigned i = 0; b->GetPart(i, &data, &len); ++i) whole.append(data, static_cast<size_t>(len));
    Check(ch, whole, b->GetTag());
  }
  void Check(int ch, const std::string& got, int tag) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!fault_.empty()) return;
    if (ch < 0 || ch >= kChannels) {
      fault_ = "message on unexpected channel " + std::to_string(ch);
    } else if (next_[ch] >= expected_[ch]) {
      fault_ = "extra message on channel " + std::to_string(ch);
    } else {
      const uint32_t seq = next_[ch]++;
      if (got != MakeMessage(ch, seq) || tag != static_cast<int>(seq % kMaxTag)) {
        fault_ = "channel " + std::to_string(ch) + " message " + std::to_string(seq) + " is wrong (" +
                 std::to_string(got.size()) + " bytes, tag " + std::to_string(tag) + ")";
      }
    }
    cv_.notify_all();
  }
  bool Complete() const { return next_ == expected_; }

  const std::vector<uint32_t> expected_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint32_t> next_;
  bool broken_ = false;
  std::string fault_;
};

// The sending end: tracks acknowledged bytes so that the sender keeps a bounded window.
class Sender final : public IVrtSinkEx, public IVrtChannelSink {
 public:
  void OnTransBuffAcked(ITransBuff* b) override { Acked(b->GetTotalLength()); }
  void OnMsgAckedEx(const void*, int len, int) override { Acked(len); }
  void OnChannelTransBuffAcked(int, ITransBuff* b) override { Acked(b->GetTotalLength()); }
  void OnChannelMsgAcked(int, const void*, int len, int) override { Acked(len); }
  void OnLinkBroken() override {
    std::lock_guard<std::mutex> hold(mutex_);
    broken_ = true;
    cv_.notify_all();
  }
  // Waits for room for len more bytes; false when the link broke or nothing moved for long.
  bool WaitRoom(uint64_t sent, int len) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(60),
                        [&] { return broken_ || sent + len - acked_ <= static_cast<uint64_t>(kWindowBytes); }) &&
           !broken_;
  }
  bool broken() {
    std::lock_guard<std::mutex> hold(mutex_);
    return broken_;
  }

 private:
  void Acked(int len) {
    std::lock_guard<std::mutex> hold(mutex_);
    acked_ += static_cast<uint64_t>(len);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t acked_ = 0;
  bool broken_ = false;
};

struct VrtDeleter {
  void operator()(IVrtEx* v) const { v->Destroy(); }
};
using Vrt = std::unique_ptr<IVrtEx, VrtDeleter>;

TEST(RelayResilience, MessagesOnSeveralChannelsArriveOnceInOrderThroughLossDuplicationAndReordering) {
  HMODULE library = LoadLibrary("Quintaro");
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<CreateVrtExFn>(GetProcAddress(library, MAKEINTRESOURCE(6)));
  auto get_buff = reinterpret_cast<GetTransBuffFn>(GetProcAddress(library, MAKEINTRESOURCE(3)));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(get_buff, nullptr);

  // How many messages each channel carries for the amount asked.
  const uint64_t total = std::stoull(platform::settings::Value("resilience_megabytes", "20")) << 20;
  std::vector<uint32_t> count(kChannels, 0);
  uint64_t planned = 0;
  for (uint32_t seq = 0; planned < total; ++seq) {
    for (int ch = 0; ch < kChannels; ++ch) {
      planned += static_cast<uint64_t>(MessageLength(ch, seq));
      count[ch] = seq + 1;
    }
  }

  Receiver receiver(count);
  Sender sender;
  Vrt server(create());
  Vrt client(create());
  ASSERT_TRUE(server && client);
  server->SetSinkEx(&receiver);
  server->GetChannelMgr()->SetChannelSink(&receiver);
  client->SetSinkEx(&sender);
  client->GetChannelMgr()->SetChannelSink(&sender);
  for (IVrtEx* v : {server.get(), client.get()}) v->SetTimeouts(10, 30, 5.0f);
  ASSERT_NE(server->Bind("127.0.0.1", 0), 0);
  ASSERT_NE(client->Bind(nullptr, 0), 0);
  sockaddr_in local{};
  server->GetLocalAddr(&local);

  lossy_relay::RelayOptions options;
  options.target_port = ntohs(local.sin_port);
  lossy_relay::Impairment line;
  line.loss = 0.10;
  line.duplicate = 0.05;
  line.reorder = 0.05;
  line.reorder_gap = 3;
  options.up = line;
  options.down = line;
  options.seed = 13;
  std::string error;
  auto relay = lossy_relay::LossyRelay::Start(options, &error);
  ASSERT_NE(relay, nullptr) << error;

  ASSERT_NE(client->Connect("127.0.0.1", relay->port(), 1), 0);
  ASSERT_TRUE(client->IsConnected());

  // Round robin over the channels, each with its own way of sending:
  // channel 0 multi-part buffers through IVrtEx, 1 and 3 tagged messages,
  // 2 multi-part buffers through the channel manager.
  IVrtChannelMgr* channels = client->GetChannelMgr();
  uint64_t sent = 0;
  const uint32_t rounds = *std::max_element(count.begin(), count.end());
  for (uint32_t seq = 0; seq < rounds; ++seq) {
    for (int ch = 0; ch < kChannels; ++ch) {
      if (seq >= count[ch]) continue;
      const std::string m = MakeMessage(ch, seq);
      const int len = static_cast<int>(m.size());
      ASSERT_TRUE(sender.WaitRoom(sent, len)) << "channel " << ch << " message " << seq;
      const int tag = static_cast<int>(seq % kMaxTag);
      int queued = 0;
      if (ch == 1 || ch == 3) {
        queued = channels->SendMsgOnChannel(ch, m.data(), len, tag);
      } else {
        ITransBuff* b = get_buff();
        ASSERT_NE(b, nullptr);
        b->SetTag(tag);
        const int half = len / 2;
        if (b->AppendPart(m.data(), half) && b->AppendPart(m.data() + half, len - half)) {
          queued = ch == 0 ? client->SendTransBuff(b) : channels->SendTransBuffOnChannel(ch, b);
        }
        b->Release();
      }
      ASSERT_NE(queued, 0) << "channel " << ch << " message " << seq;
      sent += static_cast<uint64_t>(len);
    }
  }

  receiver.Wait(std::chrono::seconds(120));
  EXPECT_EQ(receiver.fault(), "");
  EXPECT_TRUE(receiver.complete()) << "arrived per channel: " << receiver.next()[0] << " " << receiver.next()[1]
                                   << " " << receiver.next()[2] << " " << receiver.next()[3];
  EXPECT_FALSE(receiver.broken());
  EXPECT_FALSE(sender.broken());
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(server->IsConnected());

  // The relay really did impair the traffic both ways.
  const lossy_relay::RelayStats stats = relay->Stats();
  for (const lossy_relay::Counters* c : {&stats.up, &stats.down}) {
    EXPECT_GT(c->dropped, 0u);
    EXPECT_GT(c->duplicated, 0u);
    EXPECT_GT(c->reordered, 0u);
  }
  client.reset();
  server.reset();
  relay->Stop();
  // Only the handle goes: the library itself stays loaded for the life of
  // the process, while connections finish going away on their own threads.
  FreeLibrary(library);
}

}  // namespace
