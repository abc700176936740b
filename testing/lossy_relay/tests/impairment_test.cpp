#include "testing/lossy_relay/impairment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lossy_relay {
namespace {

std::string Numbered(uint64_t i) { return "d" + std::to_string(i); }

std::vector<uint64_t> Indices(const std::vector<Departure>& out) {
  std::vector<uint64_t> v;
  for (const auto& d : out) v.push_back(d.index);
  return v;
}

// Pushes n datagrams at time 0, collecting after each as the relay does, and
// drains the line completely.
std::vector<Departure> RunBurst(const Impairment& imp, uint64_t seed, int n, Counters* counters = nullptr) {
  ImpairmentLine line(imp, seed);
  std::vector<Departure> out;
  for (int i = 0; i < n; ++i) {
    line.Push(0, Numbered(i));
    line.Collect(0, &out);
  }
  line.Collect(ImpairmentLine::kNever - 1, &out);
  EXPECT_EQ(line.waiting(), 0u);
  if (counters) *counters = line.counters();
  return out;
}

struct RateCase {
  const char* name;
  Impairment imp;
};

TEST(ImpairmentLine, RatesOverManyDatagramsMatchTheSettings) {
  const RateCase cases[] = {
      {"loss 1%", {.loss = 0.01}},
      {"loss 5%", {.loss = 0.05}},
      {"loss 10% dup 5% reorder 5%", {.loss = 0.10, .duplicate = 0.05, .reorder = 0.05}},
      {"delay 20%", {.delay = 0.2, .delay_ms = 5}},
      {"everything 30%", {.loss = 0.3, .duplicate = 0.3, .reorder = 0.3, .delay = 0.3, .delay_ms = 1}},
  };
  const int n = 200000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counters k;
    const auto out = RunBurst(c.imp, 42, n, &k);
    const double kept = n - static_cast<double>(k.dropped);
    EXPECT_EQ(k.received, static_cast<uint64_t>(n));
    EXPECT_NEAR(k.dropped / double(n), c.imp.loss, 0.005);
    // The other decisions apply to the datagrams that were not dropped.
    EXPECT_NEAR(k.duplicated / kept, c.imp.duplicate, 0.005);
    EXPECT_NEAR(k.reordered / kept, c.imp.reorder, 0.005);
    EXPECT_NEAR(k.delayed / kept, c.imp.delay, 0.005);
    EXPECT_EQ(k.sent, k.received - k.dropped + k.duplicated);
    EXPECT_EQ(out.size(), k.sent);
  }
}

TEST(ImpairmentLine, SameSeedGivesSameRunAndOtherSeedsDiffer) {
  const Impairment imp{.loss = 0.1, .duplicate = 0.1, .reorder = 0.1, .delay = 0.1, .delay_ms = 3};
  const auto a = Indices(RunBurst(imp, 7, 5000));
  const auto b = Indices(RunBurst(imp, 7, 5000));
  const auto c = Indices(RunBurst(imp, 8, 5000));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Lines of one run never share a sequence.
  EXPECT_NE(LineSeed(7, 0), LineSeed(7, 1));
  EXPECT_NE(LineSeed(7, 0), LineSeed(8, 0));
}

TEST(ImpairmentLine, ChangingOneRateKeepsTheOtherDecisions) {
  // Four draws per datagram whatever the rates: the same datagrams are lost
  // with or without duplication.
  auto lost = [](const Impairment& imp) {
    const auto out = RunBurst(imp, 99, 3000);
    std::vector<bool> seen(3000, false);
    for (const auto& d : out) seen[d.index] = true;
    return seen;
  };
  EXPECT_EQ(lost({.loss = 0.2}), lost({.loss = 0.2, .duplicate = 0.5, .delay = 0.5, .delay_ms = 2}));
}

TEST(ImpairmentLine, DuplicateFollowsItsOriginalWithTheSameBytes) {
  const auto out = RunBurst({.duplicate = 1.0}, 3, 100);
  ASSERT_EQ(out.size(), 200u);
  for (size_t i = 0; i < out.size(); i += 2) {
    EXPECT_EQ(out[i].index, i / 2);
    EXPECT_EQ(out[i + 1].index, i / 2);
    EXPECT_EQ(out[i].bytes, Numbered(i / 2));
    EXPECT_EQ(out[i + 1].bytes, Numbered(i / 2));
  }
}

TEST(ImpairmentLine, HeldDatagramIsOvertakenByExactlyGapLaterOnes) {
  const uint32_t gap = 3;
  const Impairment imp{.reorder = 0.2, .reorder_gap = gap, .reorder_max_ms = 10};
  const int n = 2000;
  ImpairmentLine line(imp, 5);
  for (int i = 0; i < n; ++i) line.Push(0, Numbered(i));
  std::vector<Departure> out;
  line.Collect(0, &out);
  // The verdicts, replayed: which datagrams were held.
  Dice dice(5);
  std::vector<bool> held(n);
  for (int i = 0; i < n; ++i) held[i] = Decide(&dice, imp).reorder;

  // Before its deadline a held datagram leaves right after the gap-th later
  // datagram that was not held; the last few wait for the deadline.
  std::map<uint64_t, size_t> position;
  for (size_t p = 0; p < out.size(); ++p) position[out[p].index] = p;
  int checked = 0;
  for (int h = 0; h < n; ++h) {
    if (!held[h]) continue;
    std::vector<int> later;
    for (int j = h + 1; j < n && later.size() < gap; ++j) {
      if (!held[j]) later.push_back(j);
    }
    if (later.size() < gap) {
      EXPECT_EQ(position.count(h), 0u) << h;  // still waiting for its deadline
      continue;
    }
    ASSERT_EQ(position.count(h), 1u) << h;
    EXPECT_GT(position[h], position[later.back()]) << h;
    for (int j = later.back() + 1; j < n; ++j) {
      if (!held[j]) {
        EXPECT_LT(position[h], position[j]) << h;
        break;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
  EXPECT_LE(line.NextDue(), 10000u);
  line.Collect(10000, &out);  // the tail leaves at its deadline
  EXPECT_EQ(line.waiting(), 0u);
  ASSERT_EQ(out.size(), static_cast<size_t>(n));
  std::vector<uint64_t> sorted = Indices(out);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[i], static_cast<uint64_t>(i));
}

TEST(ImpairmentLine, DelayedDatagramsLeaveAtTheirDueTimeInDueOrder) {
  const Impairment imp{.delay = 0.3, .delay_ms = 50, .latency_ms = 5};
  const int n = 1000;
  ImpairmentLine line(imp, 11);
  Dice dice(11);
  std::vector<uint64_t> due(n);
  for (int i = 0; i < n; ++i) {
    const uint64_t arrival = uint64_t(i) * 1000;  // one per millisecond
    due[i] = arrival + 5000 + (Decide(&dice, imp).delay ? 50000 : 0);
  }
  EXPECT_EQ(line.NextDue(), ImpairmentLine::kNever);
  std::vector<Departure> out;
  uint64_t last_due = 0;
  size_t total = 0;
  // Time advances in 250 us steps; a datagram arrives on every 4th.
  for (uint64_t t = 0; t <= uint64_t(n) * 1000 + 60000; t += 250) {
    if (t % 1000 == 0 && t / 1000 < uint64_t(n)) line.Push(t, Numbered(t / 1000));
    if (line.waiting() > 0) {
      EXPECT_GT(line.NextDue() + 250, t);  // nothing was left overdue at the last step
    }
    out.clear();
    line.Collect(t, &out);
    for (const auto& d : out) {
      EXPECT_LE(due[d.index], t);
      EXPECT_GT(due[d.index] + 250, t) << "left late";
      EXPECT_GE(due[d.index], last_due) << "out of due order";
      last_due = due[d.index];
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<size_t>(n));
  EXPECT_GT(line.counters().delayed, 250u);
}

}  // namespace
}  // namespace lossy_relay
