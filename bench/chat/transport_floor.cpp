/*
 * Times bare transport messages between two processes that share a ChatBoard. ServeFloor binds a
 * link and posts its port in floorPort; RunFloor waits for that port, connects and sends. A
 * message carries its number in its first four bytes, so floorSent[n] and floorArrived[n] pair up
 * by index. floorReceived paces the sender, and floorDone releases the receiver.
 */
#include "bench/chat/transport_floor.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "transport/vrt_api.h"

namespace chat_bench {

namespace {

using Clock = std::chrono::steady_clock;
using CreateVrtExFn = IVrtEx* (*)();
using GetTransBuffFn = ITransBuff* (*)();

// The message library's entry points, as the client's links bind them
// (Marlisk: 6 CreateVrtEx, 3 GetTransBuff); the signed-in client has it
// loaded already.
struct Library {
  CreateVrtExFn create = nullptr;
  GetTransBuffFn getBuff = nullptr;
  bool Load() {
    HMODULE module = LoadLibrary("Marlisk");
    if (module == nullptr) return false;
    create = reinterpret_cast<CreateVrtExFn>(GetProcAddress(module, MAKEINTRESOURCE(6)));
    getBuff = reinterpret_cast<GetTransBuffFn>(GetProcAddress(module, MAKEINTRESOURCE(3)));
    return create != nullptr && getBuff != nullptr;
  }
};

struct VrtDeleter {
  void operator()(IVrtEx* v) const { v->Destroy(); }
};
using Vrt = std::unique_ptr<IVrtEx, VrtDeleter>;

// Made and configured as the client's links are.
Vrt Open(const Library& lib, IVrtSinkEx* sink, const char* ip) {
  Vrt v(lib.create());
  if (!v) return nullptr;
  v->SetSendLimit(1500);
  v->SetSinkEx(sink);
  v->SetTimeouts(10, 30, 5.0f);
  // Port 0 leaves the choice of port to the system; ServeFloor reads the result back with
  // GetLocalAddr.
  if (v->Bind(ip, 0) == 0) return nullptr;
  return v;
}

// Notes each message's arrival; the number is its first four bytes.
class FloorSink final : public IVrtSinkEx {
 public:
  explicit FloorSink(ChatBoard& board) : board_(board) {}
  void OnRecvTransBuff(ITransBuff* buffer) override {
    const char* data = nullptr;
    int len = 0;
    if (!buffer->GetPart(0, &data, &len) || len < 4) return;
    uint32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    // The number indexes floorArrived, so one past the array is dropped, and not counted either.
    if (n >= ChatBoard::kMaxMessages) return;
    // Stored before the count rises: a sender that sees the new count finds the arrival already
    // noted.
    board_.floorArrived[n] = NowNs();
    board_.floorReceived.fetch_add(1);
  }
  void OnLinkBroken() override { broken_ = true; }
  std::atomic<bool> broken_{false};

 private:
  ChatBoard& board_;
};

class NoSink final : public IVrtSinkEx {};

// Tests `done` before the clock, so a condition that already holds succeeds even with `ms` at 0.
template <typename Done>
bool SpinUntil(Done done, int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

}  // namespace

bool ServeFloor(ChatBoard& board, int total) {
  Library lib;
  FloorSink sink(board);
  // Declared after `sink`, so the link is destroyed while its sink still exists.
  Vrt server = lib.Load() ? Open(lib, &sink, "127.0.0.1") : nullptr;
  if (!server) {
    // Differs from 0, which means "not posted yet", so the sender gives up at once instead of
    // waiting out its 30 seconds.
    board.floorPort.store(ChatBoard::kNoFloor);
    return false;
  }
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  board.floorPort.store(ntohs(local.sin_port));
  // The sender says when it is done; the messages have arrived by then.
  SpinUntil([&] { return board.floorDone.load() != 0 || sink.broken_.load(); }, 120000);
  // The count decides, not what ended the wait: a link that broke after the last message still
  // gives true.
  return board.floorReceived.load() >= static_cast<uint32_t>(total);
}

bool RunFloor(ChatBoard& board, int latencyCount, int burstCount) {
  Library lib;
  NoSink sink;
  // Sets floorDone on every way out, early returns included; otherwise the receiver could wait its
  // full 120 seconds.
  struct Done {
    ChatBoard& board;
    ~Done() { board.floorDone.store(1); }
  } done{board};
  if (!SpinUntil([&] { return board.floorPort.load() != 0; }, 30000)) return false;
  const uint32_t port = board.floorPort.load();
  if (port == ChatBoard::kNoFloor || !lib.Load()) return false;
  Vrt client = Open(lib, &sink, nullptr);
  if (!client || client->Connect("127.0.0.1", static_cast<int>(port), 1) == 0 || !client->IsConnected()) return false;
  std::vector<char> message(kFloorMessageBytes, 'm');
  auto send = [&](uint32_t n) {
    std::memcpy(message.data(), &n, sizeof n);
    // Waits while the send queue is full, as a caller of the link would.
    SpinUntil([&] { return client->IsSendBlocked() == 0; }, 10000);
    // Taken after the wait for the queue, so blocked time is not part of the message's latency.
    board.floorSent[n] = NowNs();
    ITransBuff* buffer = lib.getBuff();
    buffer->SetTag(0);
    const bool sent = buffer->Append(message.data(), kFloorMessageBytes) != 0 && client->SendTransBuff(buffer) != 0;
    buffer->Release();
    return sent;
  };
  bool ok = true;
  for (int i = 0; i < latencyCount && ok; ++i) {
    // Message 0 waits for a count of 1, message 1 for 2, so one message at most is under way.
    ok = send(static_cast<uint32_t>(i)) &&
         SpinUntil([&] { return board.floorReceived.load() > static_cast<uint32_t>(i); }, 10000);
  }
  const auto total = static_cast<uint32_t>(latencyCount + burstCount);
  // Numbers carry on from the first phase: with counts 10 and 5 the burst sends 10 to 14, and
  // `total` is 15.
  for (uint32_t i = static_cast<uint32_t>(latencyCount); i < total && ok; ++i) ok = send(i);
  return ok && SpinUntil([&] { return board.floorReceived.load() >= total; }, 60000);
}

}  // namespace chat_bench
