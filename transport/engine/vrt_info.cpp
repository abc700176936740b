/*
 * Derives rates, a resend ratio and a status text from counters that other code adds to, and runs
 * the ping loop. UpdateRates turns the growth of the byte counters since its last marks into
 * smoothed current rates, while GetAverageRate divides the totals by the time since Reset.
 * CVrtPing repeats requests through its host until SetReply ends the loop or the time runs out.
 */
#include "transport/engine/vrt_info.h"

#include <cstdio>

#include "transport/kit/clock.h"
#include "transport/vrt_settings.h"

CVrtInfo::CVrtInfo() { Reset(); }

// Both limits are exclusive: 1048576 prints as 1024.00KB and 1024 as 1024B.
void CVrtInfo::FormatRate(char* out, int which, int current) {
  int b = current ? GetCurrentRate(which) : GetAverageRate(which);
  if (b > 1048576)
    std::sprintf(out, "%.2fMB", b / 1048576.0);
  else if (b > 1024)
    std::sprintf(out, "%.2fKB", b / 1024.0);
  else
    std::sprintf(out, "%dB", b);
}

int CVrtInfo::GetCurrentRate(int which) {
  return which != 0 ? currentSendRate.load() : currentRecvRate.load();
}

int CVrtInfo::GetAverageRate(int which) {
  double seconds = static_cast<DWORD>(VrtNow() - resetTime.load()) / 1000.0;
  // Keeps the division finite when asked in the same millisecond as the reset.
  if (seconds < 0.0001) seconds = 0.0001;
  LONGLONG bytes = which != 0 ? bytesAcked.load() : bytesDelivered.load();
  return static_cast<int>(bytes / seconds);
}

const char* CVrtInfo::GetText() {
  LONGLONG resends = fastResends + timeoutResends;
  LONGLONG queued = datagramsQueued.load();
  constexpr size_t kTextSize = 1024;
  std::lock_guard<std::mutex> lock(rateLock_);
  if (!text_) text_ = std::make_unique<char[]>(kTextSize);
  std::snprintf(text_.get(), kTextSize,
                "w:%.2f-rto:%.02f-rtt:%.2f-mr:%.2f-S1:%d-E1:%d-S2:%d-E2:%d-cs:%lld- es:%lld-uc:%lld-"
                "O:%lld:D:%lld-Q:%lld-T:%lld-ok:%lld-L:%.2f",
                window.load(), lastResendTime.load(), srtt.load(), minRtt.load(),
                static_cast<int>(sendBase.load()), static_cast<int>(sendEnd.load()),
                static_cast<int>(recvBase.load()), static_cast<int>(recvEnd.load()),
                static_cast<long long>(resends), static_cast<long long>(reserved.load()),
                static_cast<long long>(unacked.load()), static_cast<long long>(outOfWindow.load()),
                static_cast<long long>(duplicates.load()), static_cast<long long>(fastResends.load()),
                static_cast<long long>(timeoutResends.load()), static_cast<long long>(ackedWaiting.load()),
                static_cast<double>(resends) / static_cast<double>(queued > 1 ? queued : 1));
  // The pointer leads to one buffer owned by this object, and the next call overwrites its text.
  return text_.get();
}

int CVrtInfo::Reset() {
  bytesDelivered = bytesAcked = segmentsAcked = datagramsQueued = 0;
  outOfWindow = duplicates = unacked = ackedWaiting = fastResends = timeoutResends = reserved = 0;
  acksReceived = piggybackReceived = 0;
  sendBase = sendEnd = recvBase = recvEnd = nextSeq = 0;
  sendRingCount = 0;
  window = lastResendTime = srtt = minRtt = rttvar = 0;
  currentSendRate = currentRecvRate = 0;
  std::lock_guard<std::mutex> lock(rateLock_);
  resetTime = VrtNow();
  lastUpdate_ = resetTime;
  ackedMark_ = deliveredMark_ = 0;
  for (int i = 0; i < 3; ++i) sendRing_[i] = recvRing_[i] = 0;
  ringPos_ = 0;
  return 0;
}

void CVrtInfo::UpdateRates() {
  std::lock_guard<std::mutex> lock(rateLock_);
  DWORD now = VrtNow();
  DWORD passed = now - lastUpdate_;
  // Calls closer together than 250 ms leave marks and rings alone, so their bytes count in the
  // next sample.
  if (passed < 250) return;
  double e = passed / 1000.0;
  LONGLONG acked = bytesAcked.load(), delivered = bytesDelivered.load();
  // Bytes per second for this interval: 50000 bytes acknowledged over 250 ms give 200000, and with
  // two zero slots the send rate becomes 66666.
  sendRing_[ringPos_] = (acked - ackedMark_) / e;
  recvRing_[ringPos_] = (delivered - deliveredMark_) / e;
  ringPos_ = (ringPos_ + 1) % 3;
  currentSendRate = static_cast<int>((sendRing_[0] + sendRing_[1] + sendRing_[2]) / 3);
  double recvMean = (recvRing_[0] + recvRing_[1] + recvRing_[2]) / 3;
  // The receive rate is smoothed a second time: from 0, a ring mean of 1000 gives about 150.
  currentRecvRate = static_cast<int>(0.15 * recvMean + 0.85 * currentRecvRate.load());
  ackedMark_ = acked;
  deliveredMark_ = delivered;
  lastUpdate_ = now;
}

float CVrtInfo::GetResendRatio() {
  LONGLONG queued = datagramsQueued.load();
  if (queued == 0) return 0.0f;
  return static_cast<float>(fastResends + timeoutResends) / static_cast<float>(queued);
}

// ---------------------------------------------------------------------------
void CVrtPing::Loop(bool send) {
  gotReply_ = 0;
  done_ = 0;
  replyEvent_.Reset();
  DWORD total = VrtTimeoutMs("transport_ping_total", 2500);
  DWORD step = VrtTimeoutMs("transport_ping_step", 200);
  DWORD start = VrtNow();
  // The unsigned difference stays right when the clock wraps.
  while (!gotReply_.load() && static_cast<DWORD>(VrtNow() - start) < total) {
    host_->PingHostSendRequest(send);
    // A reply ends the wait early; otherwise the request goes out again after each step.
    replyEvent_.Wait(step);
  }
  done_ = 1;
}

void CVrtPing::Ping() {
  if (!host_->PingHostConnected()) return;
  Loop(true);
}

void CVrtPing::PingQuiet(int) { Loop(false); }

// Returns 1 with the latest result while a loop runs; once done, or before the first ping, it
// returns 0 and leaves out alone.
int CVrtPing::GetResult(int* out) {
  if (done_.load()) return 0;
  *out = result_.load();
  return 1;
}

void CVrtPing::SetReply(int ms) {
  // Stored before the flag and the event, so the loop cannot end on this reply while the result is
  // still the old one.
  result_ = ms;
  gotReply_ = 1;
  replyEvent_.Set();
}
