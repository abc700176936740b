// A connection's statistics as its users see them (IVrt::GetInfo): rates,
// the status line and the resend ratio. Users and the library's other build
// call these by slot position: the order of the virtual functions is
// binding.
//
// The status line (GetText) reads
//   w:<window>-rto:<last resend time>-rtt:<srtt>-mr:<min rtt>-S1:<send base>-
//   E1:<send window end>-S2:<receive base>-E2:<receive window end>-...
// with the bases and window ends of channel 0; the receive base moves with
// every segment taken in order.
#pragma once

class IVrtInfo {
 public:
  virtual void FormatRate(char* out, int which, int current) = 0;
  virtual int GetCurrentRate(int which) = 0;
  virtual int GetAverageRate(int which) = 0;
  virtual const char* GetText() = 0;
  virtual int Reset() = 0;
  virtual void UpdateRates() = 0;
  virtual float GetResendRatio() = 0;
  virtual ~IVrtInfo() = default;
};
