/*
 * Simulates a bad network line for datagrams, with loss, duplication, reordering and delay. Push
 * draws a verdict for a datagram and then drops it, queues it in timed_ by due time, or parks it
 * in held_ until later arrivals overtake it. Collect appends what is due to the caller's list, and
 * NextDue tells when to call it again. The same seed and the same pushes repeat the same verdicts.
 */
#include "testing/lossy_relay/impairment.h"

#include <algorithm>
#include <utility>

namespace lossy_relay {

uint64_t Dice::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits fit a double exactly, so the result lies in [0, 1): a rate of 0 never hits and a
// rate of 1 always does.
double Dice::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

Verdict Decide(Dice* dice, const Impairment& impairment) {
  // Four draws always, in this order, so changing one rate never shifts the
  // decisions of the others.
  const double d_loss = dice->Uniform();
  const double d_dup = dice->Uniform();
  const double d_reorder = dice->Uniform();
  const double d_delay = dice->Uniform();
  Verdict v;
  v.drop = d_loss < impairment.loss;
  if (v.drop) return v;
  v.duplicate = d_dup < impairment.duplicate;
  v.reorder = d_reorder < impairment.reorder;
  v.delay = d_delay < impairment.delay;
  return v;
}

uint64_t LineSeed(uint64_t run_seed, uint64_t line) {
  Dice dice(run_seed ^ (line * 0xD6E8FEB86659FD93ull));
  dice.Next();
  return dice.Next();
}

ImpairmentLine::ImpairmentLine(const Impairment& impairment, uint64_t seed)
    : impairment_(impairment), dice_(seed) {}

void ImpairmentLine::Push(uint64_t now_us, std::string_view datagram) {
  const uint64_t index = next_index_++;
  ++counters_.received;
  const Verdict v = Decide(&dice_, impairment_);
  if (v.drop) {
    ++counters_.dropped;
    return;
  }
  Entry entry;
  entry.index = index;
  entry.order = index;
  entry.due = now_us + uint64_t{impairment_.latency_ms} * 1000;
  if (v.delay) {
    ++counters_.delayed;
    entry.due += uint64_t{impairment_.delay_ms} * 1000;
  }
  if (v.duplicate) {
    ++counters_.duplicated;
    entry.copies = 2;
  }
  entry.bytes.assign(datagram);
  if (v.reorder && impairment_.reorder_gap > 0) {
    ++counters_.reordered;
    // For a held datagram, due is only the latest time to leave; filling the gap can release it
    // sooner.
    entry.due += uint64_t{impairment_.reorder_max_ms} * 1000;
    held_.push_back(Held{std::move(entry), impairment_.reorder_gap});
    return;
  }
  timed_.push(std::move(entry));
}

void ImpairmentLine::Emit(Entry* entry, std::vector<Departure>* out) {
  for (uint32_t c = 0; c < entry->copies; ++c) {
    Departure d;
    d.index = entry->index;
    // Only the last copy may take the bytes, as earlier ones still need them.
    d.bytes = (c + 1 == entry->copies) ? std::move(entry->bytes) : entry->bytes;
    out->push_back(std::move(d));
    ++counters_.sent;
  }
}

void ImpairmentLine::Collect(uint64_t now_us, std::vector<Departure>* out) {
  for (;;) {
    // The held datagram whose time ran out first.
    auto expired = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->entry.due <= now_us && (expired == held_.end() || it->entry.due < expired->entry.due)) {
        expired = it;
      }
    }
    const bool timed_ready = !timed_.empty() && timed_.top().due <= now_us;
    // On equal due times the held datagram goes first.
    if (expired != held_.end() && (!timed_ready || expired->entry.due <= timed_.top().due)) {
      Entry e = std::move(expired->entry);
      held_.erase(expired);
      Emit(&e, out);
      continue;
    }
    if (!timed_ready) return;

    // The move takes the bytes but leaves the numbers due and order intact.
    Entry e = std::move(const_cast<Entry&>(timed_.top()));
    timed_.pop();
    const uint64_t order = e.order;
    Emit(&e, out);
    // It overtook every held datagram that arrived before it; those whose gap
    // is now filled leave right behind it, in arrival order.
    for (auto it = held_.begin(); it != held_.end();) {
      // With a gap of 2, held datagram 5 leaves behind 7 once 6 and 7 have gone; duplicates count
      // once.
      if (it->entry.order < order && --it->remaining == 0) {
        Entry released = std::move(it->entry);
        it = held_.erase(it);
        Emit(&released, out);
      } else {
        ++it;
      }
    }
  }
}

// Gap releases happen only when a timed datagram leaves, so the minimum covers them too.
uint64_t ImpairmentLine::NextDue() const {
  uint64_t due = timed_.empty() ? kNever : timed_.top().due;
  for (const Held& h : held_) due = std::min(due, h.entry.due);
  return due;
}

}  // namespace lossy_relay
