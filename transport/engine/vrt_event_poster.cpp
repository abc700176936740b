/*
 * Builds connect-result and close events as buffers and pushes them, along with the segments
 * passed in, to the receiver hook. PostResult and PostClose each claim a flag before pushing, and
 * that flag holds back a second event until it is dispatched or Reset clears it.
 */
#include "transport/engine/vrt_event_poster.h"

#include <cstring>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"

void CVrtEventPoster::PostResult(const sockaddr_in& addr, int code, const void* data, int len) {
  // A waiting close also shuts out results, so none can be queued behind it.
  if (hooks_.receiver == nullptr || state_.load() == kVrtIdle || closePending_.Get() != 0) return;
  // Claimed after the checks above; set earlier, an early return would leave it set and hold back
  // later results.
  if (!resultPending_.TestAndSet()) return;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  b->Prepare(vrtwire::kHeaderSize + (data ? len : 0));
  b->SetType(vrtwire::kEvent);
  if (data != nullptr && len > 0) std::memcpy(b->GetPayload(), data, len);
  b->kind = 3;
  b->state = code;
  b->source = addr;
  hooks_.receiver->PushEvent(b.get());
  lastResultTime_ = VrtNow();
}

void CVrtEventPoster::PostClose() {
  if (state_.load() != kVrtConnected || hooks_.receiver == nullptr) return;
  if (!closePending_.TestAndSet()) return;
  // The state changes before the push, so whoever takes the event from the queue already finds the
  // engine closed.
  state_ = kVrtClosed;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  b->Prepare(vrtwire::kHeaderSize);
  b->SetType(vrtwire::kEvent);
  b->kind = 5;
  hooks_.receiver->PushEvent(b.get());
}

void CVrtEventPoster::PushSegment(CVrtBuff* segment, int direction) {
  if (hooks_.receiver == nullptr) return;
  if (direction) {
    heardData_ = 1;
    hooks_.receiver->PushReceived(segment);
  } else {
    hooks_.receiver->PushAcked(segment);
  }
}

void CVrtEventPoster::PushSegments(CVrtBuff* const* segments, int n, int direction) {
  if (hooks_.receiver == nullptr || n <= 0) return;
  if (direction) heardData_ = 1;
  hooks_.receiver->PushMany(segments, n, direction);
}

void CVrtEventPoster::Reset(DWORD lastResultTime) {
  lastResultTime_ = lastResultTime;
  heardData_ = 0;
  resultPending_.Clear();
  closePending_.Clear();
}
