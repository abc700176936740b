// Making room among entries kept oldest first so that nobody's entries push
// out another's: past his own share a sender's own oldest goes; past the
// bound of all, the oldest of whoever keeps the most. The keeper decides the
// shares and bounds and what may go; these find the entry that goes.
#pragma once

#include <algorithm>
#include <cstddef>

namespace room_by_sender {

// The oldest entry of `kept` that is `sender`'s and may go; kept.end() when
// there is none.
template <class Entries, class Sender, class SenderOf, class MayGo>
auto OldestOf(Entries& kept, const Sender& sender, SenderOf senderOf, MayGo mayGo) {
  return std::find_if(kept.begin(), kept.end(),
                      [&](const auto& entry) { return senderOf(entry) == sender && mayGo(entry); });
}

// The oldest entry that may go of whoever keeps the most (`keeps` tells how
// much the sender of an entry keeps): the first such met, going from the
// oldest, so of two who keep as many, the one whose comes first.
// kept.end() when nothing may go.
template <class Entries, class Keeps, class MayGo>
auto OldestOfTheMost(Entries& kept, Keeps keeps, MayGo mayGo) {
  auto at = kept.end();
  size_t most = 0;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    const size_t count = keeps(*it);
    if (count > most && mayGo(*it)) {
      most = count;
      at = it;
    }
  }
  return at;
}

}  // namespace room_by_sender
