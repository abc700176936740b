// Impairment of one direction of a UDP flow: which datagrams are dropped,
// duplicated, held back behind later ones or delayed, and when each one leaves.
//
// Everything here is a pure function of the seed, the settings and the
// sequence of datagrams pushed in: no clock is read and no socket touched, so
// a run can be replayed exactly and tested without waiting for real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

namespace lossy_relay {

// What happens to the datagrams of one direction. Rates are probabilities
// between 0 and 1, drawn independently for every datagram.
struct Impairment {
  double loss = 0;               // dropped
  double duplicate = 0;          // sent twice (the copy right after the original)
  double reorder = 0;            // held back until reorder_gap later datagrams have left
  uint32_t reorder_gap = 3;
  uint32_t reorder_max_ms = 20;  // a held datagram leaves after this long even when nothing follows
  double delay = 0;              // delayed by delay_ms (later datagrams overtake it)
  uint32_t delay_ms = 0;
  uint32_t latency_ms = 0;       // added to every datagram
};

// splitmix64: small, fast, and the same sequence on every platform and
// standard library (the std distributions are not).
class Dice {
 public:
  explicit Dice(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, 1) from the top 53 bits of one draw.
  double Uniform();

 private:
  uint64_t state_;
};

// The fate of one datagram. Every datagram takes exactly four draws, whatever
// the rates, so the verdict of datagram i depends only on the seed and i.
struct Verdict {
  bool drop = false;
  bool duplicate = false;
  bool reorder = false;
  bool delay = false;
};
Verdict Decide(Dice* dice, const Impairment& impairment);

// Seed of one line from the run's seed and a line number (for example a
// session index and a direction), so lines never share a sequence.
uint64_t LineSeed(uint64_t run_seed, uint64_t line);

struct Counters {
  uint64_t received = 0;    // pushed in
  uint64_t dropped = 0;
  uint64_t duplicated = 0;  // extra copies made
  uint64_t reordered = 0;   // held back
  uint64_t delayed = 0;
  uint64_t sent = 0;        // left the line (copies included)
};

// One datagram leaving the line.
struct Departure {
  uint64_t index = 0;  // arrival index of the datagram (a copy has its original's)
  std::string bytes;
};

class ImpairmentLine {
 public:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  ImpairmentLine(const Impairment& impairment, uint64_t seed);

  // A datagram arrives at now_us (microseconds on any monotonic clock;
  // successive calls must not go back in time).
  void Push(uint64_t now_us, std::string_view datagram);
  // Appends every datagram due at or before now_us to out, in leaving order.
  void Collect(uint64_t now_us, std::vector<Departure>* out);
  // When the next datagram is due; kNever when nothing waits.
  uint64_t NextDue() const;
  size_t waiting() const { return timed_.size() + held_.size(); }
  const Counters& counters() const { return counters_; }

 private:
  struct Entry {
    uint64_t due = 0;
    uint64_t order = 0;  // tie-break: arrival order
    uint64_t index = 0;
    uint32_t copies = 1;
    std::string bytes;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
  };
  struct Held {
    Entry entry;
    uint32_t remaining = 0;  // later datagrams still to overtake it
  };

  void Emit(Entry* entry, std::vector<Departure>* out);

  Impairment impairment_;
  Dice dice_;
  uint64_t next_index_ = 0;
  std::priority_queue<Entry, std::vector<Entry>, Later> timed_;
  std::deque<Held> held_;  // in arrival order; the deadline is entry.due
  Counters counters_;
};

}  // namespace lossy_relay
