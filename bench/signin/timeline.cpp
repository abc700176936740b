/*
 * Collects the moments of a sign-in behind one mutex, so several threads can add events while
 * another reads. Each writer takes the time before asking for the lock, so waiting does not
 * falsify it, though events may be stored slightly out of order. Readers get copies that later
 * events leave unchanged.
 */
#include "bench/signin/timeline.h"

namespace signin_bench {

void Timeline::Sent(int link, int code, std::string body) {
  const Clock::time_point now = Clock::now();
  while (!body.empty() && body.back() == '\0') body.pop_back();
  std::lock_guard<std::mutex> hold(lock_);
  // Counted without the trailing zeros and before the body is moved away: "ab" with two zero bytes
  // gives 2.
  const size_t bytes = body.size();
  sent_.push_back({link, code, bytes, now, std::move(body)});
}

void Timeline::Arrived(int link, int code, size_t bytes) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  arrived_.push_back({link, code, bytes, now, {}});
}

void Timeline::Handled(int code, size_t bytes) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  handled_.push_back({0, code, bytes, now, {}});
}

void Timeline::StepSet(int step) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  // Only the first report of a step counts; numbers outside 0 to 13 are ignored.
  if (step >= 0 && step < kSteps && steps_[static_cast<size_t>(step)] == Clock::time_point()) {
    steps_[static_cast<size_t>(step)] = now;
  }
}

std::vector<Timeline::Event> Timeline::SentPackets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}

std::vector<Timeline::Event> Timeline::ArrivedPackets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return arrived_;
}

std::vector<Timeline::Event> Timeline::HandledSets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return handled_;
}

std::array<Clock::time_point, Timeline::kSteps> Timeline::Steps() const {
  std::lock_guard<std::mutex> hold(lock_);
  return steps_;
}

}  // namespace signin_bench
