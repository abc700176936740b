// CDatagramWorker: the thread that the NAT traversal client and the relay
// client each run beside a connection. The UDP worker hands them the
// datagrams that are theirs (Push, from its own thread); this thread takes
// them one at a time, and after each one, or after waiting kPollMs for one,
// gives its owner the time for its timed passes:
//
//   OnWorkerStart(now)          once, on the thread, before the loop
//   loop while running:
//     a queued datagram?  OnWorkerDatagram(b), then b is released
//     else                wait for the queue's signal, at most kPollMs
//     OnWorkerTime(now)
//
// Start and Stop may be called any number of times; Stop waits for the
// thread and drops what is still queued. Push is ignored while stopped.
#pragma once

#include <atomic>

#include "platform/types.h"
#include "transport/engine/vrt_buff.h"
#include "transport/kit/event.h"
#include "transport/kit/thread.h"

class IDatagramWorkerOwner {
 public:
  virtual void OnWorkerStart(DWORD now) = 0;
  virtual void OnWorkerDatagram(const CVrtBuff* b) = 0;
  virtual void OnWorkerTime(DWORD now) = 0;

 protected:
  ~IDatagramWorkerOwner() = default;
};

class CDatagramWorker final : public IThreadCall {
 public:
  static constexpr DWORD kPollMs = 25;

  explicit CDatagramWorker(IDatagramWorkerOwner* owner);
  ~CDatagramWorker();
  CDatagramWorker(const CDatagramWorker&) = delete;
  CDatagramWorker& operator=(const CDatagramWorker&) = delete;

  // False when it was running already.
  bool Start();
  // False when it was stopped already.
  bool Stop();
  bool IsStopped() const { return stopped_.load() != 0; }
  // Takes its own reference to b.
  void Push(CVrtBuff* b);

  void ThreadEntry0() override;

 private:
  IDatagramWorkerOwner* owner_;
  std::atomic<int> stopped_{1};
  CEvent event_;
  CVrtBuffArray queue_;  // signals event_ on every push
  CCustCallThread<CDatagramWorker> thread_;
};
