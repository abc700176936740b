// Our message connection's row: two message connections of the transport
// library (Quintaro), bound by ordinal the way the client's and the
// updater's links bind it (6 CreateVrtEx, 3 GetTransBuff), each delivering
// its events on its own event thread.
//   - server: a connection bound to 127.0.0.1 port 0 that accepts the
//     client's handshake; its port goes through run.route;
//   - client: SetSendLimit, SetSinkEx, Bind(null, 0), Connect(.., 1);
//   - Bulk: multi-part messages (GetTransBuff, SetTag, Append, SendTransBuff,
//     Release) with at most kWindowMessages unacknowledged (OnTransBuffAcked);
//     the server checks every OnRecvTransBuff and takes the time at the last byte;
//   - PingPong: SendMsgEx, the server echoing from OnRecvMsg;
//   - tuned: the settings record (export 1) gets a fast local network's tick
//     and minimum segment time-out before the ends are made, and both ends'
//     options the largest send window once connected (the handshake resets
//     the window to its default).
// Only the interface declarations are included: nothing of the library's
// implementation is linked into the driver.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench/transport/protocol_bound.h"
#include "bench/transport/transport_under_test.h"
#include "platform/process/process.h"
#include "transport/vrt_api.h"
#include "transport/vrt_settings.h"

namespace bench_transport {
namespace {

constexpr int kWindowMessages = 32;           // messages the client keeps unacknowledged
constexpr int kDefaultSegmentBytes = 1024;    // the library's datagram size

using CreateVrtExFn = IVrtEx* (*)();
using GetTransBuffFn = ITransBuff* (*)();
using GetVrtSettingsFn = VrtSettings* (*)();

// The library's two entry points, bound once per process.
struct Library {
  CreateVrtExFn create = nullptr;
  GetTransBuffFn get_buff = nullptr;
  GetVrtSettingsFn settings = nullptr;

  bool Load(std::string* error) {
    if (create != nullptr) return true;
    HMODULE module = LoadLibrary("Quintaro");
    if (module == nullptr) {
      *error = "LoadLibrary(Quintaro) failed";
      return false;
    }
    // Kept loaded: connections destroyed from their own threads finish in the background.
    create = reinterpret_cast<CreateVrtExFn>(GetProcAddress(module, MAKEINTRESOURCE(6)));
    get_buff = reinterpret_cast<GetTransBuffFn>(GetProcAddress(module, MAKEINTRESOURCE(3)));
    settings = reinterpret_cast<GetVrtSettingsFn>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    if (create == nullptr || get_buff == nullptr || settings == nullptr) {
      *error = "Quintaro lacks ordinal 6, 3 or 1";
      create = nullptr;
      return false;
    }
    return true;
  }
};

// Destroys a connection when the run ends.
struct VrtDeleter {
  void operator()(IVrtEx* v) const { v->Destroy(); }
};
using Vrt = std::unique_ptr<IVrtEx, VrtDeleter>;

// A flag with a wait, set from an event thread.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_until(hold, deadline, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

std::chrono::steady_clock::time_point DeadlineAfter(uint32_t ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Creates, configures and binds one end; segment size set when it differs
// from the library's default.
Vrt Open(const Library& lib, IVrtSinkEx* sink, uint32_t datagram_bytes, const char* ip, std::string* error) {
  Vrt v(lib.create());
  if (!v) {
    *error = "CreateVrtEx failed";
    return nullptr;
  }
  v->SetSendLimit(1500);
  v->SetSinkEx(sink);
  v->SetTimeouts(10, 30, 5.0f);
  if (datagram_bytes != 0 && datagram_bytes != kDefaultSegmentBytes) {
    v->GetOptions()->segmentSize = static_cast<int>(datagram_bytes);
  }
  if (v->Bind(ip, 0) == 0) {
    *error = "Bind failed";
    return nullptr;
  }
  return v;
}

uint16_t LocalPort(IVrtEx* v) {
  sockaddr_in local{};
  v->GetLocalAddr(&local);
  return ntohs(local.sin_port);
}

// Receiving end of a bulk run.
class BulkServer final : public IVrtSinkEx {
 public:
  BulkServer(uint32_t message_bytes, uint64_t total) : check_(message_bytes), total_(total) {}
  void OnRecvTransBuff(ITransBuff* buffer) override {
    const char* data = nullptr;
    int len = 0;
    for (unsigned i = 0; buffer->GetPart(i, &data, &len); ++i) {
      if (!check_.Feed(data, static_cast<size_t>(len))) corrupt_ = true;
    }
    received_ = check_.bytes();
    if (check_.bytes() >= total_ && end_us_ == 0) {
      end_us_ = NowUs();
      done_.Set();
    }
  }
  void OnLinkBroken() override { done_.Set(); }

  Signal done_;
  std::atomic<bool> corrupt_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<double> end_us_{0};

 private:
  StreamChecker check_;
  uint64_t total_;
};

// Sending end of a bulk run: counts acknowledged messages.
class BulkClient final : public IVrtSinkEx {
 public:
  void OnTransBuffAcked(ITransBuff*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++acked_;
    cv_.notify_all();
  }
  void OnLinkBroken() override {
    std::lock_guard<std::mutex> hold(mutex_);
    broken_ = true;
    cv_.notify_all();
  }
  // Waits until fewer than window messages of sent are unacknowledged; false
  // when the link broke, the deadline passed or stop is set.
  bool WaitRoom(uint64_t sent, int window, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_until(hold, deadline, [&] { return broken_ || sent - acked_ < static_cast<uint64_t>(window); }) &&
           !broken_;
  }
  void Wake() {
    std::lock_guard<std::mutex> hold(mutex_);
    broken_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t acked_ = 0;
  bool broken_ = false;
};

// Echoes every tagged message.
class EchoServer final : public IVrtSinkEx {
 public:
  void OnRecvMsg(const void* data, int len, int tag) override {
    if (IVrtEx* v = vrt_.load()) v->SendMsgEx(data, len, tag);
  }
  std::atomic<IVrtEx*> vrt_{nullptr};
};

// Counts answers.
class PingClient final : public IVrtSinkEx {
 public:
  void OnRecvMsg(const void*, int, int) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++answers_;
    cv_.notify_all();
  }
  void OnLinkBroken() override {
    std::lock_guard<std::mutex> hold(mutex_);
    broken_ = true;
    cv_.notify_all();
  }
  bool WaitAnswer(uint64_t n, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_until(hold, deadline, [&] { return broken_ || answers_ >= n; }) && !broken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t answers_ = 0;
  bool broken_ = false;
};

class Ours final : public TransportUnderTest {
 public:
  explicit Ours(bool tuned) : tuned_(tuned) {}
  std::string Name() const override { return tuned_ ? "ours (tuned)" : "ours"; }
  bool HasProtocolBound(bool* tuned) const override {
    *tuned = tuned_;
    return true;
  }

  bool Bulk(const BulkSpec& run, BulkResult* result, std::string* error) override {
    if (!Load(error)) return false;
    BulkServer server_sink(run.message_bytes, run.total_bytes);
    BulkClient client_sink;
    Vrt server = Open(lib_, &server_sink, run.datagram_bytes, "127.0.0.1", error);
    if (!server) return false;
    Vrt client = Open(lib_, &client_sink, run.datagram_bytes, nullptr, error);
    if (!client) return false;
    if (client->Connect("127.0.0.1", run.route(LocalPort(server.get())), 1) == 0 || !client->IsConnected()) {
      *error = "connect failed";
      return false;
    }
    Tune(client.get(), server.get());
    const auto deadline = DeadlineAfter(run.timeout_ms);
    std::vector<char> msg(run.message_bytes);
    const double start = NowUs();
    uint64_t sent = 0, m = 0;
    bool ok = true;
    while (sent < run.total_bytes) {
      if (!client_sink.WaitRoom(m, kWindowMessages, deadline)) {
        ok = false;
        break;
      }
      const size_t len = static_cast<size_t>(std::min<uint64_t>(msg.size(), run.total_bytes - sent));
      FillMessage(m, msg.data(), len);
      ITransBuff* b = lib_.get_buff();
      b->SetTag(0);
      const bool queued = b->Append(msg.data(), static_cast<int>(len)) && client->SendTransBuff(b);
      b->Release();
      if (!queued) {
        ok = false;
        break;
      }
      ++m;
      sent += len;
    }
    if (ok) server_sink.done_.WaitUntil(deadline);
    client.reset();
    server.reset();
    if (server_sink.corrupt_) {
      *error = "stream corrupted";
      return false;
    }
    const double end = server_sink.end_us_.load();
    result->bytes_received = server_sink.received_;
    result->complete = end != 0;
    result->seconds = ((end != 0 ? end : NowUs()) - start) / 1e6;
    return true;
  }

  bool PingPong(const PingSpec& run, PingResult* result, std::string* error) override {
    if (!Load(error)) return false;
    EchoServer server_sink;
    PingClient client_sink;
    Vrt server = Open(lib_, &server_sink, run.datagram_bytes, "127.0.0.1", error);
    if (!server) return false;
    server_sink.vrt_ = server.get();
    Vrt client = Open(lib_, &client_sink, run.datagram_bytes, nullptr, error);
    if (!client) return false;
    if (client->Connect("127.0.0.1", run.route(LocalPort(server.get())), 1) == 0 || !client->IsConnected()) {
      *error = "connect failed";
      return false;
    }
    Tune(client.get(), server.get());
    const auto deadline = DeadlineAfter(run.timeout_ms);
    std::vector<char> msg(run.message_bytes, 'p');
    for (int i = 0; i < run.count; ++i) {
      const double t0 = NowUs();
      if (!client->SendMsgEx(msg.data(), static_cast<int>(msg.size()), 1)) break;
      if (!client_sink.WaitAnswer(static_cast<uint64_t>(i) + 1, deadline)) break;
      result->rtt_us.push_back(NowUs() - t0);
    }
    client.reset();
    server_sink.vrt_ = nullptr;
    server.reset();
    return true;
  }

 private:
  // Binds the library and, for the tuned row, sets the process's settings
  // record (each scenario runs in a process of its own).
  bool Load(std::string* error) {
    if (!lib_.Load(error)) return false;
    if (tuned_) {
      const TunedSettings t;
      VrtSettings* settings = lib_.settings();
      settings->tick = t.tick_ms;
      settings->minSegmentTimeout = t.min_segment_timeout_ms;
    }
    return true;
  }
  // The window of a fast local network on both ends, once connected.
  void Tune(IVrtEx* client, IVrtEx* server) {
    if (!tuned_) return;
    const TunedSettings t;
    for (IVrtEx* v : {client, server}) {
      v->GetOptions()->window = t.window_segments;
      v->GetOptions()->minWindow = t.window_segments;
    }
  }

  Library lib_;
  bool tuned_;
};

}  // namespace

std::unique_ptr<TransportUnderTest> MakeOurs(bool tuned) { return std::make_unique<Ours>(tuned); }

}  // namespace bench_transport
