// Round-trip estimator, byte-rate meters, the throughput table and the window
// controller of one connection. Worker thread only; no locks.
#pragma once

#include <memory>

#include "platform/types.h"
#include "transport/engine/vrt_info.h"
#include "transport/vrt_settings.h"

// Weighted average on signed 64-bit integers, truncating towards zero:
// (w * old + (1000 - w) * sample) / 1000, w in per mille.
inline LONGLONG VrtWeighted(LONGLONG w, LONGLONG old, LONGLONG sample) {
  return (w * old + (1000 - w) * sample) / 1000;
}

// |a - b| of two 16-bit clock values, taken across the 16-bit wrap.
int VrtStampDistance(WORD now16, WORD stamp);

class CRtt {
 public:
  virtual ~CRtt() = default;
  void Reset();
  void Init(LONGLONG d);
  void OnSample(WORD stamp);
  // Sample with a known distance in ms (the stamp arithmetic done).
  void OnDistance(int c);
  LONGLONG GetSrtt() const { return srtt_; }
  LONGLONG GetMinRtt() const { return minRtt_; }
  LONGLONG GetRto() const { return rto_; }
  LONGLONG GetRttVar() const { return rttvar_; }
  LONGLONG GetRtoFloor() const { return rto_ > 50 ? rto_ : 50; }
  // clamp(4 * max(rto, 50), minimum segment time-out, maximum) in ms.
  int SegmentTimeout() const;

 private:
  LONGLONG srtt_ = 1000, rto_ = 1000, rttvar_ = 10, minRtt_ = 1000;
};

class CCheckSpeed {
 public:
  virtual ~CCheckSpeed() = default;
  void Reset();
  void Add(DWORD bytes) { accumulator_ += bytes; }
  void Update();
  DWORD Get() const { return average_; }

 private:
  DWORD average_ = 0, accumulator_ = 0, last_ = 0;
};

class CBew {
 public:
  virtual ~CBew() = default;
  void Reset();
  void Add(LONGLONG bytes) {
    if (bytes != 0) total_ += bytes;
  }
  int Sample();
  LONGLONG GetRate() const { return rate_; }

 private:
  LONGLONG rate_ = 0, total_ = 0;
  DWORD last_ = 0;
  unsigned char sampleCount_ = 0, previousCount_ = 0;
};

class CSpeedCharge {
 public:
  static constexpr int kBuckets = 50;
  static constexpr int kKeyUnit = 1400;
  struct Bucket {
    LONGLONG window = 0;
    LONGLONG rate = 0;
    int age = 0;
    int key = 0;
    int loss = 0;
  };

  virtual ~CSpeedCharge() = default;
  void Reset();
  void Record(LONGLONG w, LONGLONG rate, LONGLONG loss);
  const Bucket* GetBest() const { return best_ < 0 ? nullptr : &buckets_[best_]; }
  int IsBest(LONGLONG w) const;
  void DropBest();
  void SteerFrom(LONGLONG w);
  int Direction() const { return direction_; }
  void SetDirection(int d) { direction_ = d; }
  int Used() const { return used_; }
  LONGLONG AverageAbove() const { return averageAbove_; }
  LONGLONG AverageBelow() const { return averageBelow_; }
  const Bucket& At(int i) const { return buckets_ ? buckets_[i] : kEmpty; }
  static int IndexOf(LONGLONG w) { return static_cast<int>((w / kKeyUnit) % kBuckets); }

 private:
  // +1 when a is better than b, -1 when worse, 0 on a tie.
  static int Compare(const Bucket& a, const Bucket& b);
  void ChooseBest();
  void Recompute();
  void Steer(int x);
  void Empty(int i);

  static const Bucket kEmpty;
  // The table, made by the first sample and given back at every reset (a
  // connection that carries little never needs one).
  std::unique_ptr<Bucket[]> buckets_;
  int direction_ = 1;
  int best_ = -1;
  int used_ = 0;
  LONGLONG averageAbove_ = 0, averageBelow_ = 0;
};

class CWindowControl {
 public:
  enum Event { kAckEvent, kLossEvent, kFastEvent };

  virtual ~CWindowControl() = default;
  void Bind(VrtOptions* options, CVrtInfo* info, CRtt* rtt) {
    options_ = options;
    info_ = info;
    rtt_ = rtt;
  }
  void FullReset();
  void Reset();
  void OnSent(LONGLONG bytes) { inFlight += bytes; }
  void OnAck(LONGLONG bytes);
  void OnLoss(LONGLONG bytes);
  void OnFastResend(LONGLONG bytes);
  void OnData(LONGLONG bytes);
  void ReleaseInFlight(LONGLONG bytes) {
    if (inFlight >= bytes) inFlight -= bytes;
  }
  int CanSend() const { return inFlight < window ? 1 : 0; }
  void Periodic();
  int GetAckSpacing() const { return ackSpacing; }

  CBew ackMeter, recvMeter, lossMeter;
  CSpeedCharge charge;
  LONGLONG inFlight = 0, totalAcked = 0, ackEvents = 0;
  LONGLONG window = 0, probeWindow = 0, bdp = 0, lossRate = 0;
  DWORD lastAck = 0, lastRecv = 0;
  int slowStart = 1, growing = 1, probing = 0, ackSpacing = 2;
  LONGLONG sentMark = 0, resentMark = 0;

 private:
  LONGLONG S() const;
  LONGLONG InitialWindow() const;
  void Step(Event event);
  void LeaveSlowStart();
  void Decrease();
  int Decide();
  void RecordSample();

  VrtOptions* options_ = nullptr;
  CVrtInfo* info_ = nullptr;
  CRtt* rtt_ = nullptr;
};
