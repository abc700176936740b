/*
 * Estimates round-trip time and byte rates for one connection and steers its send window from
 * them. Acknowledgements, losses and fast resends feed a meter and end in Step, which refreshes
 * the loss rate, moves the window and then bounds it by the options. For an acknowledgement,
 * Decide picks the way to move from round-trip time, loss rate and the table in charge, which
 * remembers the throughput measured at different window sizes. Direction 1 and growing 1 mean
 * grow, whereas Decide returns 0 for grow. The options, counters and estimator given to Bind may
 * each be null, and defaults then apply.
 */
#include "transport/engine/window_control.h"
#include "transport/kit/check.h"
#include "transport/kit/clock.h"

#include <algorithm>
#include <cstdlib>

// The subtraction wraps at 16 bits and the signed cast picks the shorter way round, so now16 5 and
// stamp 65530 give 11. A true distance of 40000 reads as 25536.
int VrtStampDistance(WORD now16, WORD stamp) {
  return std::abs(static_cast<int>(static_cast<SHORT>(static_cast<WORD>(now16 - stamp))));
}

// ---------------------------------------------------------------------------
void CRtt::Reset() {
  srtt_ = 1000;
  rto_ = 1000;
  rttvar_ = 10;
  minRtt_ = 1000;
}

void CRtt::Init(LONGLONG d) {
  minRtt_ = d;
  srtt_ = 2 * d;
  rto_ = 3 * d;
}

void CRtt::OnSample(WORD stamp) { OnDistance(VrtStampDistance(static_cast<WORD>(VrtNow()), stamp)); }

// srtt_ is updated first and the variation is then measured against the new value. With srtt_ 100,
// rttvar_ 10 and a sample of 60, srtt_ becomes 90, rttvar_ (8500 + 4500) / 1000 = 13 and rto_ 90 +
// 4 * 13 = 142.
void CRtt::OnDistance(int c) {
  if (c > GetVrtSettings()->maxRtt) return;
  if (c <= 1) {
    srtt_ = minRtt_ = rto_ = 1;
    rttvar_ = 0;
    return;
  }
  minRtt_ = std::min<LONGLONG>(minRtt_, c);
  srtt_ = VrtWeighted(750, srtt_, c);
  rttvar_ = VrtWeighted(850, rttvar_, srtt_ - c);
  if (rttvar_ <= 1) rttvar_ = 1;
  if (rttvar_ >= 50) rttvar_ = 50;
  rto_ = srtt_ + 4 * rttvar_;
}

int CRtt::SegmentTimeout() const {
  const VrtSettings* s = GetVrtSettings();
  LONGLONG t = 4 * GetRtoFloor();
  t = std::max<LONGLONG>(t, s->minSegmentTimeout);
  t = std::min<LONGLONG>(t, s->maxRtt);
  return static_cast<int>(t);
}

// ---------------------------------------------------------------------------
void CCheckSpeed::Reset() {
  average_ = accumulator_ = 0;
  last_ = VrtNow();
}

void CCheckSpeed::Update() {
  DWORD now = VrtNow();
  if (static_cast<DWORD>(now - last_) <= 200) return;
  unsigned long long v = 850ull * average_ + 150ull * accumulator_;
  average_ = static_cast<DWORD>(v / 1000);
  accumulator_ = 0;
  last_ = now;
}

void CBew::Reset() {
  rate_ = total_ = 0;
  last_ = VrtNow();
  sampleCount_ = previousCount_ = 0;
}

int CBew::Sample() {
  DWORD now = VrtNow();
  int elapsed = std::abs(VrtElapsed(now, last_));
  // With no time elapsed there is no rate to compute: the bytes stay in total_ for the next call,
  // and the 0 result makes RecordSample skip. Otherwise 3000 bytes over 20 ms give 150000 bytes
  // per second.
  if (elapsed == 0) {
    previousCount_ = sampleCount_;
    return 0;
  }
  last_ = now;
  previousCount_ = sampleCount_;
  ++sampleCount_;
  rate_ = total_ * 1000 / elapsed;
  total_ = 0;
  return 1;
}

// ---------------------------------------------------------------------------
const CSpeedCharge::Bucket CSpeedCharge::kEmpty;

void CSpeedCharge::Reset() {
  buckets_.reset();
  direction_ = 1;
  best_ = -1;
  used_ = 0;
  averageAbove_ = averageBelow_ = 0;
}

int CSpeedCharge::Compare(const Bucket& a, const Bucket& b) {
  int d = static_cast<int>(static_cast<DWORD>(a.rate) - static_cast<DWORD>(b.rate));
  if (d > kKeyUnit) return 1;
  if (d == kKeyUnit || d <= -kKeyUnit) return -1;
  return 0;
}

void CSpeedCharge::ChooseBest() {
  best_ = -1;
  if (!buckets_) return;
  for (int i = 0; i < kBuckets; ++i) {
    if (buckets_[i].rate == 0) continue;
    if (best_ < 0) {
      best_ = i;
      continue;
    }
    int c = Compare(buckets_[i], buckets_[best_]);
    if (c > 0 || (c == 0 && buckets_[i].window < buckets_[best_].window)) best_ = i;
  }
}

void CSpeedCharge::Recompute() {
  averageAbove_ = averageBelow_ = 0;
  if (best_ < 0) return;
  LONGLONG bestW = buckets_[best_].window;
  LONGLONG sumA = 0, sumB = 0, nA = 0, nB = 0;
  for (int i = 0; i < kBuckets; ++i) {
    const Bucket& b = buckets_[i];
    if (b.rate == 0) continue;
    if (b.window >= bestW) {
      sumA += b.rate;
      ++nA;
    }
    if (b.window <= bestW) {
      sumB += b.rate;
      ++nB;
    }
  }
  averageAbove_ = nA ? sumA / nA : 0;
  averageBelow_ = nB ? sumB / nB : 0;
}

// At the best bucket the side with the higher average rate wins; from another bucket the direction
// points back towards the best window.
void CSpeedCharge::Steer(int x) {
  if (best_ < 0) return;
  if (x == best_)
    direction_ = averageBelow_ > averageAbove_ ? 0 : 1;
  else
    direction_ = buckets_[x].window >= buckets_[best_].window ? 0 : 1;
}

void CSpeedCharge::Empty(int i) {
  buckets_[i] = Bucket();
  --used_;
}

// Windows 70000 bytes apart share a bucket: 71400 gives key 51 and bucket 1, as 1400 does, and the
// newer one overwrites. A recording takes one from the age of every occupied bucket after giving
// the recorded one two, up to 50, so entries that are not refreshed die out.
void CSpeedCharge::Record(LONGLONG w, LONGLONG rate, LONGLONG loss) {
  if (rate == 0) return;
  if (!buckets_) buckets_ = std::make_unique<Bucket[]>(kBuckets);
  int k = static_cast<int>(w / kKeyUnit);
  int x = k % kBuckets;
  Bucket& b = buckets_[x];
  bool wasEmpty = b.rate == 0;
  if (b.key != k) b.age = 50;
  b.window = w;
  b.rate = rate;
  b.key = k;
  b.loss = static_cast<int>(loss);
  b.age = std::min(b.age + 2, 50);
  if (wasEmpty) ++used_;
  if (best_ < 0)
    best_ = x;
  else if (best_ == x)
    ChooseBest();
  if (best_ >= 0 && best_ != x) {
    int c = Compare(b, buckets_[best_]);
    if (c > 0 || (c == 0 && b.window < buckets_[best_].window)) best_ = x;
  }
  if (best_ < 0) ChooseBest();
  for (int i = 0; i < kBuckets; ++i) {
    if (buckets_[i].rate == 0) continue;
    if (--buckets_[i].age <= 0) {
      Empty(i);
      if (i == best_) ChooseBest();
    }
  }
  if (best_ == x) Recompute();
  if (buckets_[x].rate != 0) Steer(x);
}

int CSpeedCharge::IsBest(LONGLONG w) const { return best_ >= 0 && IndexOf(w) == best_ ? 1 : 0; }

void CSpeedCharge::DropBest() {
  if (best_ >= 0) Empty(best_);
  ChooseBest();
  Recompute();
}

void CSpeedCharge::SteerFrom(LONGLONG w) {
  int x = IndexOf(w);
  if (best_ < 0 || At(x).rate == 0) return;
  if (x == best_) Recompute();
  Steer(x);
}

// ---------------------------------------------------------------------------
LONGLONG CWindowControl::S() const { return options_ ? VrtSegmentSize(*options_) : kVrtDefaultSegmentSize; }

LONGLONG CWindowControl::InitialWindow() const {
  LONGLONG minimum = options_ ? VrtOptionGet(options_->minWindow) : 0;
  return std::max<LONGLONG>(2, minimum) * S();
}

// Leaves inFlight and the meters alone, because data may still be outstanding when Periodic calls
// this after an idle spell; FullReset clears those too.
void CWindowControl::Reset() {
  window = probeWindow = bdp = InitialWindow();
  if (options_) VrtOptionSet(options_->window, 128);
  growing = 1;
  ackSpacing = 2;
  slowStart = 1;
  lastAck = VrtNow();
  lossRate = 0;
  sentMark = resentMark = 0;
  charge.Reset();
  probing = 0;
  totalAcked = ackEvents = 0;
}

void CWindowControl::FullReset() {
  inFlight = 0;
  ackMeter.Reset();
  recvMeter.Reset();
  lossMeter.Reset();
  lastRecv = VrtNow();
  Reset();
}

void CWindowControl::OnAck(LONGLONG bytes) {
  lastAck = VrtNow();
  if (bytes == 0) return;
  ReleaseInFlight(bytes);
  totalAcked += bytes;
  ++ackEvents;
  ackMeter.Add(bytes);
  Step(kAckEvent);
}

void CWindowControl::OnLoss(LONGLONG bytes) {
  if (bytes == 0) return;
  lossMeter.Add(bytes);
  Step(kLossEvent);
}

// Unlike OnLoss this never reaches Decrease, so once slow start is over a fast resend does not by
// itself cut the window.
void CWindowControl::OnFastResend(LONGLONG bytes) {
  if (bytes == 0) return;
  lossMeter.Add(bytes);
  Step(kFastEvent);
}

void CWindowControl::OnData(LONGLONG bytes) {
  lastRecv = VrtNow();
  recvMeter.Add(bytes);
}

void CWindowControl::Step(Event event) {
  const LONGLONG s = S();
  // Outside slow start this adds up to about one segment per window acknowledged: with segments of
  // 1400 and a window of 14000 it is 140, so ten acknowledgements add 1400.
  LONGLONG inc = s * s / std::max<LONGLONG>(window, 1);
  if (info_ != nullptr) {
    LONGLONG queued = info_->datagramsQueued.load();
    LONGLONG resent = info_->fastResends.load() + info_->timeoutResends.load();
    LONGLONG sent = queued - sentMark;
    if (sent < 0) {
      sentMark = resentMark = 0;
    } else if (sent > std::max<LONGLONG>(50, 2 * window / s + 1)) {
      // Per mille, and taken only over more than 50 datagrams (more for large windows) so that a
      // few resends do not swing it. From 0, 10 resends in 100 datagrams give a sample of 100 and
      // a new lossRate of 25.
      lossRate = VrtWeighted(750, lossRate, (resent - resentMark) * 1000 / sent);
      resentMark = resent;
      sentMark = queued;
    }
  }
  if (event == kLossEvent || event == kFastEvent) {
    LeaveSlowStart();
    if (event == kLossEvent) Decrease();
    if (options_ && VrtOptionGet(options_->shrinkAfterLoss)) growing = 0;
  } else {
    if (Decide() == 0)
      window += slowStart ? s : inc;
    else
      window -= slowStart ? s : inc;
  }
  LONGLONG initial = InitialWindow();
  if (window < initial) {
    window = initial;
    probeWindow = std::max(probeWindow, initial);
    growing = 1;
    charge.SetDirection(1);
  }
  if (options_ == nullptr) return;
  int n = VrtOptionGet(options_->window);
  // The cap doubles once the window passes a quarter of it, and stops at 2048 segments: with n at
  // 128, a window above 32 segments raises it to 256.
  if (VrtOptionGet(options_->autoWindow) && window > static_cast<LONGLONG>(n) * s / 4) {
    n = (2 * n > 2046) ? 2048 : 2 * n;
    VrtOptionSet(options_->window, n);
  }
  window = std::min(window, static_cast<LONGLONG>(n) * s);
  const LONGLONG fixed = VrtOptionGet(options_->fixedWindow);
  const LONGLONG minimum = VrtOptionGet(options_->minWindow);
  const LONGLONG maximum = VrtOptionGet(options_->maxWindow);
  if (fixed) {
    window = fixed * s;
  } else {
    if (minimum && window < minimum * s) window = minimum * s;
    if (maximum && window > maximum * s) window = maximum * s;
  }
  VRT_CHECK(n >= 8, "WindowControl");
  ackSpacing = static_cast<int>(std::clamp<LONGLONG>(window / s / 10, 2, 6));
}

void CWindowControl::LeaveSlowStart() {
  if (!slowStart) return;
  window = probeWindow = std::min(window / 2, bdp);
  slowStart = 0;
}

void CWindowControl::Decrease() {
  charge.DropBest();
  const CSpeedCharge::Bucket* best = charge.GetBest();
  LONGLONG w = best ? best->window - 2 * S() : bdp;
  // Cleared so that the same loss reading does not trigger another cut at the next
  // acknowledgement.
  lossRate = 0;
  window = probeWindow = w;
  charge.SteerFrom(window);
  growing = charge.Direction();
}

void CWindowControl::RecordSample() {
  if (!ackMeter.Sample()) return;
  recvMeter.Sample();
  lossMeter.Sample();
  LONGLONG rate = ackMeter.GetRate() + recvMeter.GetRate() - lossMeter.GetRate();
  charge.Record(window, rate, lossRate);
}

int CWindowControl::Decide() {
  LONGLONG srtt = rtt_ ? rtt_->GetSrtt() : 1000;
  LONGLONG minRtt = rtt_ ? rtt_->GetMinRtt() : 1000;
  // A moving average that gives the new rate times round-trip time a weight of one in twenty:
  // 1000000 bytes per second at 100 ms is 100000, which moves a bdp of 20000 to 24000.
  bdp = (ackMeter.GetRate() * srtt / 1000 + 19 * bdp) * 50 / 1000;
  int lossLimit = options_ ? VrtOptionGet(options_->lossLimit) : 350;
  if (lossRate > lossLimit) {
    LeaveSlowStart();
    Decrease();
    growing = 0;
    return 1;
  }
  LONGLONG thr = std::min(2 * (minRtt + 15), minRtt + 200);
  if (slowStart && srtt > thr) {
    LeaveSlowStart();
    return 1;
  }
  if (srtt > minRtt + 700) return 1;
  LONGLONG r = static_cast<LONGLONG>(ackSpacing) * 1400;
  if (!probing && charge.IsBest(window)) {
    probing = 1;
    probeWindow = window;
    RecordSample();
    return charge.Direction() == 1 ? 0 : 1;
  }
  // Until the window has moved more than r bytes from where the probe began, keep going the same
  // way; a sample taken sooner would say little about the new size.
  if (growing ? window - probeWindow <= r : probeWindow - window <= r) return growing ? 0 : 1;
  probing = 0;
  RecordSample();
  if (slowStart) {
    if (srtt > minRtt + std::max<LONGLONG>(minRtt / 2, 30)) {
      LeaveSlowStart();
      return 1;
    }
    probeWindow = window;
    return 0;
  }
  int w = charge.Direction();
  int previous = growing;
  growing = w;
  // If the table agrees with the last move, the next probe starts here. Otherwise the window goes
  // back to where this probe began and moves the other way from there.
  if (w == previous)
    probeWindow = window;
  else
    window = probeWindow;
  return w == 1 ? 0 : 1;
}

void CWindowControl::Periodic() {
  DWORD now = VrtNow();
  // Reset sets lastAck to now, so a connection that stays idle is reset once per period and not on
  // every call.
  if (static_cast<DWORD>(now - lastAck) > VrtTimeoutMs("transport_window_idle", 20000)) Reset();
  if (static_cast<DWORD>(now - lastRecv) >= 20001) {
    ackMeter.Reset();
    recvMeter.Reset();
    lossMeter.Reset();
    lastRecv = now;
  }
}
