// Timeline: what the sign-in benchmark observes of one sign-in from the
// outside, each with the moment it happened: the packets the client sent
// (by command), the packets that reached it (by command and size, at the
// moment the link handed them over) and the load steps as they were set.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace signin_bench {

using Clock = std::chrono::steady_clock;

class Timeline {
 public:
  struct Event {
    int code = 0;
    size_t bytes = 0;
    Clock::time_point at;
  };
  static constexpr int kSteps = 14;

  void Sent(int code);
  void Arrived(int code, size_t bytes);
  void StepSet(int step);

  std::vector<Event> SentPackets() const;
  std::vector<Event> ArrivedPackets() const;
  // Zero time points for steps not seen.
  std::array<Clock::time_point, kSteps> Steps() const;

 private:
  mutable std::mutex lock_;
  std::vector<Event> sent_;
  std::vector<Event> arrived_;
  std::array<Clock::time_point, kSteps> steps_{};
};

}  // namespace signin_bench
