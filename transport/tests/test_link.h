// A small endpoint for tests: one UDP layer, one engine and an event thread,
// wired the way the connection endpoint wires them.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "transport/engine/udp.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/event.h"
#include "transport/kit/ref.h"
#include "transport/kit/thread.h"

// The engine's events queue in receiver_, the event thread pops and dispatches them, and the sink
// methods below record them under mutex, which wakes a test blocked in WaitFor. A subclass can
// override a sink method to act on an event instead of recording it.
class TestLink : public IVrtSocketOwner,
                 public IThreadCall,
                 public IVrtSink,
                 public IVrtChannelSink {
 public:
  TestLink() {
    udp_.SetSink(&engine);
    udp_.SetTimerSink(&engine);
    engine.SetUdp(&udp_);
    engine.SetOwner(this);
    engine.SetReceiver(&receiver_);
    engine.SetSink(this);
    engine.SetChannelSink(this);
    receiver_.SetSignal(&event_);
  }
  virtual ~TestLink() { Close(); }

  int Bind() {
    // Ends an earlier run, so that Bind can be called again; on a fresh object closed_ is 1 and
    // this does nothing.
    Close();
    if (!udp_.Bind(nullptr, 0)) return 0;
    engine.SetSendSocket(udp_.GetFirstSocket());
    // Must be cleared before the thread starts, because ThreadEntry0 returns as soon as it sees
    // closed_ set.
    closed_ = 0;
    eventThread_.Start(this, 0);
    return 1;
  }
  int Port() {
    sockaddr_in a;
    udp_.GetLocalAddr(&a);
    return ntohs(a.sin_port);
  }
  // Closes like the endpoint: engine close, event thread, UDP layer.
  void Close() {
    // The exchange lets one call to Close or Vanish do the teardown; a later one, such as the
    // destructor's, returns at once.
    if (closed_.exchange(1)) return;
    // The engine closes while the UDP layer and the send socket are still in place, so it can
    // still tell the other side. Vanish stops UDP first for the opposite effect.
    engine.Close();
    // Wakes the event thread from its wait so that it sees closed_ without sitting out the 25 ms.
    event_.Set();
    eventThread_.Wait();
    udp_.Stop();
    engine.SetSendSocket(nullptr);
  }
  // Vanishes without a word: the UDP layer stops, nothing is sent.
  void Vanish() {
    if (closed_.exchange(1)) return;
    udp_.Stop();
    engine.SetSendSocket(nullptr);
    event_.Set();
    eventThread_.Wait();
  }

  void ThreadEntry0() override {
    while (!closed_.load()) {
      // A popped buffer belongs to this loop, which releases it after dispatch. The thread sleeps
      // only when the queue is empty, and events still queued when closed_ is set are not
      // dispatched here.
      if (CVrtBuff* b = receiver_.Pop()) {
        engine.DispatchEvent(b, b->direction);
        b->Release();
      } else {
        event_.Wait(25);
      }
    }
  }

  // IVrtSocketOwner
  IRef* GetOwnerRef() override { return nullptr; }
  void GetLocalAddr(sockaddr_in* out) override { udp_.GetLocalAddr(out); }
  const void* GetConnectDataPtr() override { return connectData.data(); }
  int GetConnectDataLen() override { return static_cast<int>(connectData.size()); }

  // Recorded events.
  void OnConnectResult(const sockaddr_in*, int code, const void*, int) override {
    Record([&] { results.push_back(code); });
  }
  void OnStreamData(const void* d, int n) override {
    // Shares slot 0 with OnChannelData for channel 0, so a test reads stream[0] whichever callback
    // delivered the bytes.
    Record([&] { stream[0].append(static_cast<const char*>(d), n); });
  }
  void OnMsg(const void* d, int n) override {
    Record([&] { msgs.emplace_back(static_cast<const char*>(d), n); });
  }
  void OnMsgAcked(const void*, int) override { Record([&] { ++msgsAcked; }); }
  void OnStreamDataAcked(const void*, int n) override { Record([&] { acked[0] += n; }); }
  void OnChannelDataAcked(int ch, const void*, int n) override { Record([&] { acked[ch] += n; }); }
  void OnLinkBroken() override { Record([&] { ++broken; }); }
  void OnChannelData(int ch, const void* d, int n) override {
    Record([&] { stream[ch].append(static_cast<const char*>(d), n); });
  }
  void OnChannelState(int ch, int closed) override {
    // Packs both values into one number: channel 3 with closed 1 gives 31, channel 12 with closed
    // 0 gives 120.
    Record([&] { channelStates.push_back(ch * 10 + closed); });
  }

  template <typename F>
  void Record(F f) {
    // The mutex is not recursive, so f must not call Record or WaitFor.
    std::lock_guard<std::mutex> lock(mutex);
    f();
    cond.notify_all();
  }
  // Waits for an event that makes pred true; pred is also looked at every
  // 20 ms for state that changes without an event (a worker-side reset).
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // pred runs with the mutex held and may read the recorded fields directly, but must not lock
    // it again. It is checked before the deadline, so even a wait of 0 ms looks once.
    std::unique_lock<std::mutex> lock(mutex);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      cond.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

  CVrtSocket engine;
  std::string connectData = "link";
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<int> results;
  std::string stream[16];
  long long acked[16] = {};
  std::vector<std::string> msgs;
  int msgsAcked = 0;
  int broken = 0;
  std::vector<int> channelStates;

 private:
  CUdp udp_;
  CVrtBuffReciever receiver_;
  CEvent event_;
  CCustCallThread<TestLink> eventThread_;
  // Starts as closed, so that Close before the first Bind does not wait for a thread that was
  // never started.
  std::atomic<int> closed_{1};
};
