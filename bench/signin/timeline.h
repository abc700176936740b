// Timeline: what the sign-in benchmark observes of one sign-in from the
// outside, each with the moment it happened: the packets the client sent
// (by link and command), the packets that reached it (by link, command and
// size, at the moment the link handed them over), the load steps as they
// were set, and the second link's contact data sets once the main window
// had handled them. Links are numbered in the order they were made.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace signin_bench {

using Clock = std::chrono::steady_clock;

class Timeline {
 public:
  struct Event {
    int link = 0;
    int code = 0;
    size_t bytes = 0;
    Clock::time_point at;
    std::string body;  // of a sent packet, without its trailing zero bytes
  };
  static constexpr int kSteps = 14;

  void Sent(int link, int code, std::string body);
  void Arrived(int link, int code, size_t bytes);
  void StepSet(int step);
  // The main window has written a contact data set of the second link.
  void Handled(int code, size_t bytes);

  std::vector<Event> SentPackets() const;
  std::vector<Event> ArrivedPackets() const;
  std::vector<Event> HandledSets() const;
  // Zero time points for steps not seen.
  std::array<Clock::time_point, kSteps> Steps() const;

 private:
  mutable std::mutex lock_;
  std::vector<Event> sent_;
  std::vector<Event> arrived_;
  std::vector<Event> handled_;
  std::array<Clock::time_point, kSteps> steps_{};
};

}  // namespace signin_bench
