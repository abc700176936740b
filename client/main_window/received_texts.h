// ReceivedTexts: tells a received text from a copy of one received before.
// The same text can reach the client more than once: the sender sends
// again what the server took but whose acknowledgement was lost, and the
// server keeps a relay the receiver did not acknowledge and delivers it
// again in the offline answer. Whichever way each copy comes (live, held
// during a re-login, queued by the login dialog, or replayed from the
// offline answer), the first is taken and the others are logged to
// standard error and dropped, neither shown nor filed.
//
// A copy has the same chat-log row (chat_log.h) but for the font and the
// read flag: the same sender (unit and id), receiver (for a group line the
// group), send time, kind and text. Another text with the same time from
// the same sender is no copy.
//
// What was taken is known two ways: the rows of the log (the store's index
// answers them), and, for rows not yet written and what several receive
// threads take at once, the keys taken lately in this run, at most
// kMaxKept of them and kMaxKeptBytes of their texts (the oldest forgotten
// first; the log still knows them once written: far more than ChatLog's
// kept rows fit in the bound).
//
// The log is asked once a moment, not once a text: a moment (one sender,
// one receiver, one send time, to the second) keeps the hashes of the kinds
// and texts the log held when it was first seen and of those taken since,
// so that a run of texts sent within one second costs one look at the log,
// not one each (which, its rows sharing the index's whole key, grows with
// their number). A text whose hash a moment does not hold is new; one whose
// hash it holds is a copy only when the log (or the keys taken lately) has
// it to the letter, so that two texts of the same hash are both taken. At
// most kMaxMoments moments and kMaxMomentTexts hashes in all are kept, the
// oldest moments forgotten first (asked again when they come again); a
// moment that alone holds more is asked text by text, as without it.
//
// Threads: any; First is atomic over the keys kept, so of two copies taken
// at once by two threads one is first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/text/cstring.h"

class Dorvane;

class ReceivedTexts {
 public:
  static constexpr size_t kMaxKept = 4096;
  static constexpr size_t kMaxKeptBytes = 2u << 20;
  static constexpr size_t kMaxMoments = 1024;
  static constexpr size_t kMaxMomentTexts = 65536;

  explicit ReceivedTexts(Dorvane& store) : store_(store) {}

  // True the first time the text of this chat-log row is received; false
  // for a copy, which is logged (what names `path`, e.g. "offline replay").
  bool First(const std::vector<CString>& row, const char* path);

 private:
  // The hashes of one moment's kinds and texts; `whole` false once it
  // outgrew the bound (its texts are then asked of the log one by one).
  struct Moment {
    std::unordered_set<uint64_t> texts;
    bool whole = true;
  };

  bool Filed(const std::vector<CString>& row);
  // The moment of a row, read from the log when it is not kept.
  Moment& MomentOf(const std::string& moment, const std::vector<CString>& row);
  void Keep(std::string key);

  Dorvane& store_;
  SectionLock lock_;
  std::unordered_set<std::string> kept_;  // GUARDED_BY(lock_)
  std::deque<std::string> order_;         // GUARDED_BY(lock_): kept_, oldest first
  size_t keptBytes_ = 0;                  // GUARDED_BY(lock_)
  std::unordered_map<std::string, Moment> moments_;  // GUARDED_BY(lock_)
  std::deque<std::string> momentOrder_;              // GUARDED_BY(lock_): moments_, oldest first
  size_t momentTexts_ = 0;                           // GUARDED_BY(lock_): hashes in moments_
};
