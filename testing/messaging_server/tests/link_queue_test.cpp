// What the server queues for one link stays bounded. A peer that stops its
// channel (it takes nothing more) and goes on sending is ended by the server
// with a line in its log once the echoes waiting for it would pass the bound;
// a peer that stops reading for a while and then starts again gets every
// echo, in order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "protocol/msg_packet.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/messaging_server/tests/server_process.h"
#include "testing/test_waits.h"
#include "transport/vrt_api.h"

namespace {

using msgserver::MessagingServer;

constexpr size_t kQueueTestPacketBody = 1u << 20;

// A message connection of the client's transport build, bound by ordinal;
// it keeps the bodies of the packets it receives.
class QueueTestPeer final : public IVrtSinkEx {
 public:
  QueueTestPeer() {
    module_ = LoadLibrary("Marlisk");
    if (module_ == nullptr) return;
    auto create = reinterpret_cast<IVrtEx* (*)()>(GetProcAddress(module_, MAKEINTRESOURCE(6)));
    getTransBuff_ = reinterpret_cast<ITransBuff* (*)()>(GetProcAddress(module_, MAKEINTRESOURCE(3)));
    if (create == nullptr || getTransBuff_ == nullptr) return;
    vrt_ = create();
    if (vrt_ != nullptr) vrt_->SetSinkEx(this);
  }
  ~QueueTestPeer() {
    if (vrt_ != nullptr) vrt_->Destroy();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  QueueTestPeer(const QueueTestPeer&) = delete;
  QueueTestPeer& operator=(const QueueTestPeer&) = delete;

  bool Connect(unsigned port) {
    return vrt_ != nullptr && vrt_->Bind(nullptr, 0) != 0 &&
           vrt_->Connect("127.0.0.1", static_cast<int>(port), 1) != 0;
  }
  IVrtChannelMgr* Channels() { return vrt_->GetChannelMgr(); }
  // Sends one packet whose body is filled with its number.
  bool Send(WORD code, int number) {
    const std::string body(kQueueTestPacketBody, static_cast<char>('a' + number % 26));
    const char* text = body.data();
    PacketArgs args;
    args.command = code;
    args.param = number;
    args.body = &text;
    args.bodyLength = static_cast<int>(body.size());
    MsgPacket packet;
    if (packet.Pack(args) != 1) return false;
    ITransBuff* buffer = getTransBuff_();
    if (buffer == nullptr) return false;
    buffer->SetTag(0);
    const bool sent = buffer->Append(packet.GetBuffer(), packet.GetLength()) != 0 && vrt_->SendTransBuff(buffer) != 0;
    buffer->Release();
    return sent;
  }
  // The params of the packets received, in order, once count have arrived
  // (or the link broke, or the time passed).
  std::vector<int> WaitForEchoes(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(60 * test_waits::kSlowdown),
                      [&] { return echoes_.size() >= count || broken_; });
    return echoes_;
  }
  bool WaitForBreak() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60 * test_waits::kSlowdown), [&] { return broken_; });
  }
  std::string Fault() {
    std::lock_guard<std::mutex> hold(lock_);
    return fault_;
  }

  void OnRecvTransBuff(ITransBuff* buffer) override {
    MsgPacket packet;
    ITransBuff* message = buffer;
    const bool parsed = packet.ParseFrom(message) == 1;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!parsed) {
        fault_ = "a message that is not a packet";
      } else {
        const int number = static_cast<int>(packet.GetParam());
        const std::string body(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
        if (body != std::string(kQueueTestPacketBody, static_cast<char>('a' + number % 26)))
          fault_ = "the echo of packet " + std::to_string(number) + " is damaged";
        echoes_.push_back(number);
      }
    }
    changed_.notify_all();
  }
  void OnLinkBroken() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      broken_ = true;
    }
    changed_.notify_all();
  }

 private:
  HMODULE module_ = nullptr;
  IVrtEx* vrt_ = nullptr;
  ITransBuff* (*getTransBuff_)() = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> echoes_;
  bool broken_ = false;
  std::string fault_;
};

TEST(LinkQueue, APeerThatTakesNothingIsEndedWithALogLineOnceItsEchoesPassTheBound) {
  ServerProcess server({"--port", "0"}, /*fromStderr=*/false, /*alsoStderr=*/true);
  const unsigned port = server.ReadPort();
  ASSERT_NE(port, 0u);
  QueueTestPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  // It takes nothing more on channel 0, and sends more than the server may
  // hold for it.
  peer.Channels()->StopChannel(0);
  const int packets = static_cast<int>(MessagingServer::kLinkQueueBytes / kQueueTestPacketBody) + 8;
  for (int i = 0; i < packets; ++i) {
    if (!peer.Send(100, i)) break;  // the server may end the link first
  }
  EXPECT_TRUE(peer.WaitForBreak());
  EXPECT_EQ(peer.Fault(), "");
  // The server says why; its lines end when it does.
  EXPECT_EQ(server.Wait(true), 0);
  std::string ended;
  for (std::string line = server.ReadLine(); !line.empty(); line = server.ReadLine())
    if (line.find("test_server: link 1 ended: its peer does not take what it is sent") == 0) ended = line;
  EXPECT_NE(ended, "");
}

TEST(LinkQueue, ThePeersEchoesWaitWhileItTakesNothingAndAllArriveInOrderWhenItReadsAgain) {
  MessagingServer server;
  server.Script().SetDefault(msgserver::EchoResponder());
  ASSERT_TRUE(server.Start());
  QueueTestPeer peer;
  ASSERT_TRUE(peer.Connect(server.Port()));
  ASSERT_TRUE(server.WaitForLinks(1, test_waits::Scaled(5000)));

  peer.Channels()->StopChannel(0);
  // Well within the bound, but far more than the link's send queue takes.
  const int packets = static_cast<int>(MessagingServer::kLinkQueueBytes / kQueueTestPacketBody) / 2;
  for (int i = 0; i < packets; ++i) ASSERT_TRUE(peer.Send(i + 1 < packets ? 100 : 101, i));
  ASSERT_TRUE(server.WaitForPacket(101, test_waits::Scaled(60000)));
  peer.Channels()->StartChannel(0);

  const std::vector<int> echoes = peer.WaitForEchoes(static_cast<size_t>(packets));
  std::vector<int> expected;
  for (int i = 0; i < packets; ++i) expected.push_back(i);
  EXPECT_EQ(echoes, expected);
  EXPECT_EQ(peer.Fault(), "");
  EXPECT_EQ(server.Links(), std::vector<int>{1});
  EXPECT_GT(server.MostQueuedBytes(1), kQueueTestPacketBody);
  EXPECT_LE(server.MostQueuedBytes(1), MessagingServer::kLinkQueueBytes);
  server.Stop();
}

}  // namespace
