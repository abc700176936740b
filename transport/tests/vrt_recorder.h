// A sink that records what a connection endpoint (or a message connection)
// raises, and lets a test wait for it.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/vrt_api.h"

// Callbacks store what they get through Record, which locks the mutex and wakes WaitFor; a test
// then reads the fields through Locked. The onResult and onBroken hooks let a test act inside the
// callback itself.
class VrtRecorder : public IVrtSinkEx, public IVrtChannelSink {
 public:
  struct Result {
    int code;
    sockaddr_in peer;
    std::string data;
    // The thread that delivered the result, so that a test can check where callbacks run.
    std::thread::id thread;
  };

  int OnConnectRequest(const sockaddr_in*, const void* data, int len) override {
    Record([&] { requests.emplace_back(static_cast<const char*>(data), len); });
    return accept;
  }
  void OnConnectRefused(const sockaddr_in*, const void*, int) override {
    Record([&] { events.push_back("refused"); });
  }
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override {
    Record([&] {
      // peer is dereferenced and must not be null, while null data is stored as an empty string.
      // The result and its event go in under one lock, so a reader sees both or neither.
      results.push_back({code, *peer, data ? std::string(static_cast<const char*>(data), len) : "",
                         std::this_thread::get_id()});
      events.push_back("result" + std::to_string(code));
    });
    // Runs after Record has released the mutex, so the hook may use Locked. The hook itself is
    // read without the lock and must be set before events can arrive.
    if (onResult) onResult(code);
  }
  void OnStreamData(const void* d, int n) override {
    Record([&] { stream.append(static_cast<const char*>(d), n); });
  }
  void OnMsg(const void* d, int n) override {
    Record([&] { msgs.emplace_back(static_cast<const char*>(d), n); });
  }
  void OnLinkBroken() override {
    Record([&] { ++broken; });
    if (onBroken) onBroken();
  }
  void OnThreadEnd() override { Record([&] { ++threadEnds; }); }
  void OnRecvTransBuff(ITransBuff* b) override {
    std::string text;
    const char* p = nullptr;
    int n = 0;
    // GetPart returns 0 past the last part, which ends the loop. Parts are joined without a
    // separator, so "ab" and "c" look like "abc" and only the part count tells them apart.
    for (int i = 0; b->GetPart(i, &p, &n); ++i) text.append(p, n);
    Record([&] { buffers.push_back({b->GetTag(), b->GetPartCount(), text}); });
  }
  void OnRecvMsg(const void* d, int n, int tag) override {
    Record([&] { tagged.push_back({tag, 1, std::string(static_cast<const char*>(d), n)}); });
  }
  void OnTransBuffAcked(ITransBuff*) override { Record([&] { ++buffersAcked; }); }
  void OnMsgAckedEx(const void*, int, int) override { Record([&] { ++msgsAcked; }); }
  void OnChannelData(int ch, const void* d, int n) override {
    Record([&] { channel[ch].append(static_cast<const char*>(d), n); });
  }
  void OnChannelMsg(int ch, const void* d, int n, int tag) override {
    // The channel is folded into the tag: channel 2 with tag 9 is stored as 200009. This stays
    // unambiguous for tags from 0 to 99999.
    Record([&] { channelMsgs.push_back({ch * 100000 + tag, 1, std::string(static_cast<const char*>(d), n)}); });
  }

  void OnChannelMsgAcked(int, const void*, int, int) override { Record([&] { ++channelAcked; }); }

  template <typename F>
  void Record(F f) {
    // The mutex is not recursive, so f must not call Record, Locked or WaitFor.
    std::lock_guard<std::mutex> lock(mutex);
    f();
    cond.notify_all();
  }
  // Reads recorded state under the lock (events may still arrive).
  template <typename F>
  auto Locked(F f) {
    // The plain auto return type drops references, so the caller gets a copy that stays valid
    // after the lock is gone.
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 5000) {
    // pred runs with the mutex held and should read the fields directly. It is looked at again
    // when something is recorded, on a stray wakeup or at the timeout, so a change made outside
    // Record may go unnoticed until then.
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(ms), pred);
  }

  struct Message {
    int tag;
    int parts;
    std::string text;
  };

  // Atomic because OnConnectRequest reads it outside the mutex while a test may be changing it.
  std::atomic<int> accept{1};
  std::function<void()> onBroken;
  std::function<void(int)> onResult;
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> requests, events, msgs;
  std::vector<Result> results;
  std::string stream, channel[16];
  std::vector<Message> buffers, tagged, channelMsgs;
  int broken = 0, threadEnds = 0, channelAcked = 0, buffersAcked = 0, msgsAcked = 0;
};

// The port comes back in host order. The zeroed address makes the result 0 if GetLocalAddr fills
// nothing in.
inline int PortOf(IVrt* v) {
  sockaddr_in a{};
  v->GetLocalAddr(&a);
  return ntohs(a.sin_port);
}
