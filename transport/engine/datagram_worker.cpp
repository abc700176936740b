/*
 * Runs one thread that feeds queued datagrams and the current time to its owner, with the stop
 * flag deciding whether pushes are taken and the loop goes on.
 */
#include "transport/engine/datagram_worker.h"

#include "transport/kit/clock.h"

CDatagramWorker::CDatagramWorker(IDatagramWorkerOwner* owner) : owner_(owner) { queue_.SetSignal(&event_); }

CDatagramWorker::~CDatagramWorker() {
  Stop();
  queue_.Clear();
}

bool CDatagramWorker::Start() {
  if (stopped_.exchange(0) == 0) return false;
  thread_.Start(this, 0);
  return true;
}

bool CDatagramWorker::Stop() {
  if (stopped_.exchange(1) != 0) return false;
  // Wakes a waiting thread at once instead of after up to 25 ms; the flag is already set, so the
  // loop then ends.
  event_.Set();
  thread_.Wait();
  queue_.Clear();
  return true;
}

void CDatagramWorker::Push(CVrtBuff* b) {
  if (stopped_.load()) return;
  queue_.Push(b);
}

void CDatagramWorker::ThreadEntry0() {
  owner_->OnWorkerStart(VrtNow());
  while (!stopped_.load()) {
    if (CVrtBuff* b = queue_.PopBuff()) {
      owner_->OnWorkerDatagram(b);
      b->Release();
    } else {
      event_.Wait(kPollMs);
    }
    owner_->OnWorkerTime(VrtNow());
  }
}
