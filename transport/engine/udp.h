// The UDP layer under one endpoint or one server: bound sockets, each with a
// receive thread and send threads, and one worker thread that makes every
// call into the datagram sink (received datagrams, "sent" notifications, the
// timer tick, the request for the next datagram).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/engine/window_control.h"
#include "transport/kit/event.h"
#include "transport/kit/lock.h"
#include "transport/kit/thread.h"

class CUdp;

class CMultSender final : public IThreadCall {
 public:
  explicit CMultSender(CSubUdp* owner) : owner_(owner) {}
  void Start() { thread_.Start(this, 0); }
  void Wait() { thread_.Wait(); }
  void ThreadEntry0() override;

 private:
  CSubUdp* owner_;
  CCustCallThread<CMultSender> thread_;
};

class CSubUdp final : public IThreadCall {
 public:
  explicit CSubUdp(CUdp* owner);
  ~CSubUdp();
  int Open(const char* ip, int port);
  int Adopt(SOCKET s);
  void Stop();
  SOCKET Detach();
  void Send(CVrtBuff* b);
  int SendTo(const sockaddr_in* to, const void* data, int len);
  void SetUnkownPackSink(IVrtUnkownPackSink* sink) { unknownSink_ = sink; }
  void SetSendThreads(int n) { sendThreads_ = n; }
  void SetDirectMode(int on) { directMode_ = on; }
  void SetCloseSocketOnStop(int on) { closeSocketOnStop_ = on; }
  const sockaddr_in& GetBoundAddr() const { return boundAddr_; }
  bool IsStopped() const { return stopped_.load() != 0; }

  void ThreadEntry0() override;  // receive loop
  void SendLoop();               // run by each sender

 private:
  void ApplyOptions();
  void StartThreads();
  void ReceiveDirect();
  void ReceiveBatched();
  void WriteNow(CVrtBuff* b);

  CUdp* owner_;
  std::atomic<IVrtUnkownPackSink*> unknownSink_{nullptr};
  CCustCallThread<CSubUdp> receiver_;
  std::list<std::unique_ptr<CMultSender>> senders_;
  CVrtBuffArray sendQueue_;
  CEvent sendEvent_;
  std::atomic<SOCKET> sock_{INVALID_SOCKET};
  std::atomic<int> stopped_{1};
  sockaddr_in boundAddr_{};
  int closeSocketOnStop_ = 1;
  int directMode_ = 0;
  int sendThreads_ = 1;
};

class CUdp : public IRowUdp, public IThreadCall {
 public:
  CUdp();
  ~CUdp() override;

  // IRowUdp
  int Send(CSubUdp* s, CVrtBuff* b) override;
  int SendRaw(CSubUdp* s, const sockaddr_in* to, const void* data, int len) override;
  // The worker itself needs no wake: every round ends by asking the sink
  // for the next datagram.
  void Wake() override {
    if (!OnWorker()) wakeEvent_.Set();
  }
  void SetQueued(int queued) override { queued_ = queued; }
  void SetSendThreads(int n) override { sendThreads_ = n; }
  int GetSendThreads() override { return sendThreads_; }
  int GetSendRate() override;
  int Attach(SOCKET s) override;
  int Bind(const char* ip, int port) override;
  void Stop() override;
  void Tick() override;

  int AddBind(const char* ip, int port);
  // A raw datagram through the index-th socket (in the order they were
  // bound), or through the first socket when there is no such socket.
  int SendRawAt(int index, const sockaddr_in* to, const void* data, int len);
  SOCKET Detach();
  void GetLocalAddr(sockaddr_in* out);
  void SetUnkownPackSink(IVrtUnkownPackSink* sink);
  void SetSink(IRowUdpSink* sink) { sink_ = sink; }
  void SetTimerSink(ISocketTimer* timer) { timerSink_ = timer; }
  void SetDirectMode(int on) { directMode_ = on; }
  int GetDirectMode() const { return directMode_; }
  void SetCloseSocketOnStop(int on) { closeSocketOnStop_ = on; }
  CSubUdp* GetFirstSocket() { return firstSocket_.load(); }
  IRowUdpSink* GetSink() { return sink_; }
  bool IsStopped() const { return stopped_.load() != 0; }

  // True on the worker thread.
  bool OnWorker() const { return workerId_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // On the worker: its last round sent a datagram (it is streaming).
  bool WorkerStreaming() const { return streaming_; }

  // Called by the receive threads and after a datagram went to the socket.
  void OnRecv(CVrtBuff* b);
  // Received datagrams of one batch: queued under one lock with one wake.
  void OnRecvMany(CVrtBuff* const* b, int n);
  void OnSentNotify(CVrtBuff* b);
  // Datagrams written by a send thread in one batch.
  void OnSentNotifyMany(CVrtBuff* const* b, int n);
  void AddSentBytes(int n);

  void ThreadEntry0() override;  // worker loop

 private:
  int Adopted(std::unique_ptr<CSubUdp> socket);

  ISocketTimer* timerSink_ = nullptr;
  IRowUdpSink* sink_ = nullptr;
  std::atomic<CSubUdp*> firstSocket_{nullptr};
  CCustCallThread<CUdp> worker_;
  std::atomic<std::thread::id> workerId_{};
  bool streaming_ = false;  // worker thread only
  CVrtBuffArray queue_;
  std::mutex socketsLock_;
  std::list<std::unique_ptr<CSubUdp>> sockets_;  // GUARDED_BY(socketsLock_)
  CEvent wakeEvent_, spareEvent_;
  std::atomic<DWORD> lastTick_;
  int queued_ = 1;
  int closeSocketOnStop_ = 1;
  std::atomic<int> stopped_{1};
  int directMode_ = 0;
  int sendThreads_ = 1;
  CCheckSpeed sendRate_;  // under rateLock_: user threads send too
  std::mutex rateLock_;
  CLockBase tickLock_;
};

// This host's address as dotted text ("" when it cannot be found).
std::string VrtHostAddress();
