// The UDP layer under one endpoint or one server: bound sockets, each with a
// receive thread and send threads, and one worker thread that makes every
// call into the datagram sink (received datagrams, "sent" notifications, the
// timer tick, the request for the next datagram).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "transport/engine/datagram_io.h"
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
  // Finalises and writes b[0..n) at once (n <= CDatagramWriter::kMaxBatch);
  // the caller sends the notifications.
  void WriteBatch(CVrtBuff* const* b, int n);
  // Segmentation offload on or off for this socket (tests).
  void SetOffload(bool on) { writer_.SetOffload(on); }
  bool Offload() const { return writer_.Offload(); }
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
  CDatagramWriter writer_;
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
  // Called when the sink has something to send. A thread that finds no
  // round running runs one itself (its datagrams go out now, without waking
  // the worker); inside a round nothing is needed, since every round ends by
  // asking the sink for the next datagrams; else the worker is woken.
  void Wake() override;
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

  // True on the thread that runs the layer's round now.
  bool InRound() const;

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
  // The round. Every call into the sink (datagrams, sent notifications,
  // ticks, SendNext) is made by the thread that holds the round, one thread
  // at a time, so the sink sees the worker the layer's users know: usually
  // the worker thread; a receive thread with a batch in hand, or a user
  // thread with data to send, that finds no round running takes the round
  // itself instead of waking the worker and waiting for it (the hand-off
  // costs two wake-ups per datagram each way). Datagrams and notifications
  // are still handled in the order they were queued.
  bool TryBeginRound();
  void EndRound(bool more);
  // Ticks, then asks the sink for datagrams until it has none or a burst is
  // full, and writes them; true when the burst was full (more may wait).
  bool SendRound();
  // What the worker sends during a round is kept here and written in one
  // burst at the end of the round (or when a burst is full), by the worker
  // itself; its sent notifications need no queue.
  void Keep(CSubUdp* s, CVrtBuff* b);
  void WriteKept();
  // Hands what is queued to the sink, a batch at a time; returns how many.
  int HandleQueued();
  int Dispatch(CVrtBuff* b);

  ISocketTimer* timerSink_ = nullptr;
  IRowUdpSink* sink_ = nullptr;
  std::atomic<CSubUdp*> firstSocket_{nullptr};
  CCustCallThread<CUdp> worker_;
  std::atomic<bool> roundTaken_{false};
  // Set by Wake when the sink has something to send and no round ran for it.
  std::atomic<bool> sendWanted_{false};
  struct Kept {
    CSubUdp* socket;
    CVrtBuff* buffer;  // holds a reference
  };
  Kept kept_[CDatagramWriter::kMaxBatch];  // GUARDED_BY(the round)
  int keptCount_ = 0;                      // GUARDED_BY(the round)
  CVrtBuffArray queue_;
  std::mutex socketsLock_;
  std::list<std::unique_ptr<CSubUdp>> sockets_;  // GUARDED_BY(socketsLock_)
  CEvent wakeEvent_, spareEvent_;
  std::atomic<DWORD> lastTick_;  // written under tickLock_; read without it first
  int queued_ = 1;
  int closeSocketOnStop_ = 1;
  std::atomic<int> stopped_{1};
  int directMode_ = 0;
  int sendThreads_ = 1;
  std::mutex rateLock_;
  CCheckSpeed sendRate_;  // GUARDED_BY(rateLock_): user threads send too
  // Held across the timer's call into the engine; recursive, as the
  // critical section it stands for, should that call come back to Tick.
  std::recursive_mutex tickLock_;
};

// This host's address as dotted text ("" when it cannot be found).
std::string VrtHostAddress();
