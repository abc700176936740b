// Connection statistics (CVrtInfo, offered as IVrtInfo) and the round-trip
// probe (IPing).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/types.h"
#include "transport/kit/event.h"
#include "transport/vrt_info_api.h"

// Counters are written by the worker thread and read by any thread; they are
// relaxed atomics so that a reader never tears a value.
class CVrtInfo : public IVrtInfo {
 public:
  CVrtInfo();
  void FormatRate(char* out, int which, int current) override;
  int GetCurrentRate(int which) override;
  int GetAverageRate(int which) override;
  const char* GetText() override;
  int Reset() override;
  void UpdateRates() override;
  float GetResendRatio() override;

  std::atomic<LONGLONG> bytesDelivered{0}, bytesAcked{0}, segmentsAcked{0}, datagramsQueued{0},
      outOfWindow{0}, duplicates{0}, unacked{0}, ackedWaiting{0}, fastResends{0},
      timeoutResends{0}, reserved{0};
  std::atomic<int> acksReceived{0}, piggybackReceived{0};
  // Segments not taken in because the connection held its bound.
  std::atomic<LONGLONG> refusedFull{0};
  std::atomic<DWORD> sendBase{0}, sendEnd{0}, recvBase{0}, recvEnd{0}, nextSeq{0};
  std::atomic<int> sendRingCount{0};
  std::atomic<float> window{0}, lastResendTime{0}, srtt{0}, minRtt{0}, rttvar{0};
  std::atomic<int> currentSendRate{0}, currentRecvRate{0};
  std::atomic<DWORD> resetTime{0};

 private:
  // The text GetText formats into, made on its first call.
  std::unique_ptr<char[]> text_;  // GUARDED_BY(rateLock_)
  // The rate state: UpdateRates runs on the worker's timer, Reset on any
  // thread (the file engine resets the counters for every file).
  std::mutex rateLock_;
  DWORD lastUpdate_ = 0;                                       // GUARDED_BY(rateLock_)
  LONGLONG ackedMark_ = 0, deliveredMark_ = 0;                 // GUARDED_BY(rateLock_)
  double sendRing_[3] = {0, 0, 0}, recvRing_[3] = {0, 0, 0};  // GUARDED_BY(rateLock_)
  int ringPos_ = 0;                                            // GUARDED_BY(rateLock_)
};

class IPing {
 public:
  virtual void Ping() = 0;
  virtual void PingQuiet(int unused) = 0;
  virtual int GetResult(int* out) = 0;
  virtual ~IPing() = default;
};

// What the probe needs of its engine.
class IPingHost {
 public:
  virtual bool PingHostConnected() = 0;
  // Sends (or, quietly, only builds) a type-14 request with a fresh stamp.
  virtual void PingHostSendRequest(bool send) = 0;

 protected:
  ~IPingHost() = default;
};

class CVrtPing : public IPing {
 public:
  explicit CVrtPing(IPingHost* host) : host_(host) {}
  void Ping() override;
  void PingQuiet(int unused) override;
  int GetResult(int* out) override;
  void SetReply(int ms);
  int Result() const { return result_.load(); }
  int Done() const { return done_.load(); }

 private:
  void Loop(bool send);
  IPingHost* host_;
  std::atomic<int> result_{0};
  std::atomic<int> gotReply_{0};
  std::atomic<int> done_{1};
  CEvent replyEvent_;
};
