// How the records of a 2430 answer are told apart from what their texts
// hold.
//
// Ends. A record ends at a record end (A6 CC 3F) that the next record's key
// "Ret<i+1>=" follows (a cut), or at the answer's last record end (the
// last); an answer cut short ends without one, and its end stands for it.
// Record ends are found byte by byte: a text cut short inside a double-byte
// character cannot hide the record end after it.
//
// Readings. A reading of the answer is a choice of ends, one per record,
// that makes records 1, 2, ..., n in order, the last ending the answer.
// What the server wrote is one reading. A text holding "SEP END Ret<i+1>="
// adds others: one that ends its record there and reads on from the key as
// record i+1, or one that stretches the record before to it.
//
// Shape. A reading counts only when each of its records is what a server
// writes: nine fields, the kind (field 3) and the sender's id (field 4)
// decimal, then the text and a final field separator; separators beyond
// those are the text's own, inside that one record. So a text whose
// record ends and keys make records without those fields (empty ones,
// fields of record ends and keys) makes no reading at all, and costs
// nobody anything. The time is not weighed: a chat line's time is its
// sender's own, kept as his client wrote it, so weighing it would let a
// sender whose own time is odd turn the server's reading away and leave
// only one that his text made.
//
// Count. When the answer counts its records, only readings of that many
// count. Without a count (or with one that no reading has, a server's
// fault), the largest number of records a reading has is taken as the
// count. Nothing then tells the answer's last record from one that the
// text of a record before it made (the bytes are the same), so the last
// record is taken only after a record of its own sender that every reading
// has whole; otherwise it is not taken, its sender is told, and the record
// before it is kept as far as its first end, with the last behind it as it
// came. A text that makes more than
// one record at the end of an answer without a count can still have those
// before the last read as the server's: only the count tells them apart,
// and reading every record after another sender's as a text's would cost
// every such answer all but its first sender's records.
//
// Where readings part (Agreed):
// - record i begins where all of them agree (its fields are the server's)
//   but may end at several places: it is taken as far as its first end,
//   which every reading's text holds; a chat line then carries a note to
//   its reader that a part could not be read, and behind it, as it came,
//   what could not be read up to the next record taken (so it stays in the
//   history under the sender whose record it certainly began in);
// - the records after it, up to one that every reading begins at the same
//   place, may each be the server's or a text's making: none is taken as a
//   record, and their senders are told (Unread), with the sender of record
//   i.
// So no text costs the records before it or the records no text made, and
// a record a text may have made (another sender, kind or time) is never
// taken.
//
// A server whose records do not have that shape (records that do not end
// with a field separator, or have fewer fields) is read the same way with
// weaker rules: records that end with a separator (or have no fields),
// then records that end at any record end that a key follows.
//
// Work: one pass over the answer for its ends and one for the fields each
// possible record begins with, then one pass each way over the ends; no
// list grows with more than one entry per record end.
#include "client/main_window/offline_records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/text/gbk.h"
#include "protocol/shared_records.h"

namespace offline_records {
namespace {

constexpr std::string_view kEnd(kRecordEnd, kRecordEndLength);
constexpr std::string_view kSep(kFieldSeparator, kFieldSeparatorLength);
constexpr std::string_view kFirstKey = "Ret1=";
constexpr int kMostRecords = 999999999;

// Fields of a record (0-based).
constexpr size_t kKind = 2;
constexpr size_t kUserId = 3;
constexpr size_t kText = 9;
constexpr size_t kFields = 10;
constexpr size_t kHeadFields = 9;  // the fields before the text

bool IsChat(int kind) { return kind == 2 || kind == 52 || kind == 68; }

// A place where a record may end.
struct End {
  size_t at = 0;        // index of its record end (of the text's end, cut short)
  size_t next = 0;      // a cut: where the next record's fields begin
  int key = 0;          // a cut: the number in the key that follows
  bool closes = false;  // a field separator stands right before it
  bool open = false;    // the answer's end, cut short within a record
};

// The fields a record that begins at some place would have.
struct Head {
  bool whole = false;     // nine fields, its kind and id decimal
  bool partial = false;   // the kind and id it has are decimal (cut short)
  bool named = false;     // it has its account and id
  size_t minEnd = 0;      // (whole) a closing end from here leaves its text
  size_t accountEnd = 0;  // (named) fields 1 and 4
  size_t idBegin = 0;
  size_t idEnd = 0;
};

// Whether s[begin, end) is 1 to `most` decimal digits, a minus first when
// `sign`.
bool Decimal(const std::string& s, size_t begin, size_t end, size_t most, bool sign) {
  if (sign && begin < end && s[begin] == '-') ++begin;
  if (begin >= end || end - begin > most) return false;
  for (size_t i = begin; i < end; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The number of a key "Ret<n>=" at `at` (n from 2 to 999,999,999), with
// the index after it; 0 when none stands there.
int KeyAt(const std::string& s, size_t at, size_t* next) {
  if (s.compare(at, 3, "Ret") != 0) return 0;
  size_t i = at + 3;
  long long n = 0;
  const size_t first = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - first < 9) n = n * 10 + (s[i++] - '0');
  if (i == first || s[first] == '0' || i >= s.size() || s[i] != '=' || n < 2) return 0;
  *next = i + 1;
  return static_cast<int>(n);
}

// How a reading's records are weighed: as a server of the answer's shape
// writes them, or by weaker rules for a server that writes them otherwise.
enum class Weigh { kServer, kClosing, kAny };

// The senders told in an Unread, each once and no more than it names.
class Told {
 public:
  explicit Told(Unread* unread) : unread_(unread) {}
  void Add(const std::string& s, const Head& head, size_t start, bool certain) {
    if (unread_ == nullptr) return;
    if (!head.named) {
      unread_->more = true;
      return;
    }
    Sender sender{CString(s.substr(start, head.accountEnd - start)),
                  CString(s.substr(head.idBegin, head.idEnd - head.idBegin)), certain};
    for (Sender& known : unread_->senders) {
      if (known.account == sender.account && known.id == sender.id) {
        known.certain = known.certain || certain;
        return;
      }
    }
    if (unread_->senders.size() >= Unread::kMaxNamed) {
      unread_->more = true;
      return;
    }
    unread_->senders.push_back(std::move(sender));
  }
  bool Full() const { return unread_ == nullptr || unread_->senders.size() >= Unread::kMaxNamed; }
  void More() {
    if (unread_ != nullptr) unread_->more = true;
  }

 private:
  Unread* unread_;
};

// The readings of one answer's records (the text from "Ret1=" on). Places
// a record may begin at are its nodes: node 0 is record 1's start, node
// i + 1 the start after cut i.
class Readings {
 public:
  explicit Readings(const std::string& s) : s_(s) {
    const size_t size = s.size();
    last_.at = size;
    last_.open = true;
    for (size_t at = s.find(kEnd, 0); at != std::string::npos; at = s.find(kEnd, at + kEnd.size())) {
      End end;
      end.at = at;
      end.closes = at >= kSep.size() && s.compare(at - kSep.size(), kSep.size(), kSep) == 0;
      if (at + kEnd.size() == size) {
        last_ = end;
        break;
      }
      end.key = KeyAt(s, at + kEnd.size(), &end.next);
      if (end.key != 0) cuts_.push_back(end);
    }
    ReadHeads();
  }

  bool CutShort() const { return last_.open; }
  // Where the last record ends (its record end, or the text's end).
  size_t LastAt() const { return last_.at; }

  // Finds the readings weighed by `weigh` whose last record is one of
  // `fewest` to `most`; false when there is none.
  bool Find(Weigh weigh, int fewest, int most) {
    weigh_ = weigh;
    fewest_ = fewest;
    most_ = most;
    const size_t n = cuts_.size();
    const size_t nodes = n + 1;
    // Forward: the cuts some reading's start of the record before reaches,
    // by the least place from which a record of each number may end.
    std::vector<char> reached(nodes, 0);
    std::unordered_map<int, size_t> least;
    auto offer = [&](size_t node) {
      if (!Leaves(node)) return;
      const auto [it, added] = least.try_emplace(Record(node), Threshold(node));
      if (!added) it->second = std::min(it->second, Threshold(node));
    };
    reached[0] = 1;
    offer(0);
    for (size_t i = 0; i < n; ++i) {
      const End& cut = cuts_[i];
      bool yes = false;
      if (Passes(cut)) {
        const auto found = least.find(cut.key - 1);
        yes = found != least.end() && found->second <= cut.at;
      }
      if (!yes && weigh_ == Weigh::kClosing) {
        const size_t node = NodeAt(cut.at, i);
        yes = node != kNone && reached[node] && Record(node) == cut.key - 1;
      }
      reached[i + 1] = yes;
      if (yes) offer(i + 1);
    }
    // Backward: the nodes from which the answer can be read to its end, by
    // the furthest cut of each number that reads on.
    std::vector<char> onward(nodes, 0);
    std::unordered_map<int, size_t> furthest;
    auto readsOn = [&](size_t node, size_t nextCut) {
      if (LastEnds(node)) return true;
      if (Leaves(node)) {
        const auto found = furthest.find(Record(node) + 1);
        if (found != furthest.end() && found->second >= Threshold(node)) return true;
      }
      return weigh_ == Weigh::kClosing && nextCut < n && cuts_[nextCut].at == Start(node) &&
             cuts_[nextCut].key == Record(node) + 1 && onward[nextCut + 1];
    };
    for (size_t i = n; i-- > 0;) {
      onward[i + 1] = readsOn(i + 1, i + 1);
      if (onward[i + 1] && Passes(cuts_[i])) {
        const auto [it, added] = furthest.try_emplace(cuts_[i].key, cuts_[i].at);
        if (!added) it->second = std::max(it->second, cuts_[i].at);
      }
    }
    onward[0] = readsOn(0, 0);
    if (!onward[0]) return false;
    // What the readings take.
    byKey_.clear();
    lastOf_.clear();
    longest_ = 0;
    for (size_t node = 0; node < nodes; ++node) {
      if (!reached[node] || !onward[node]) continue;
      if (node > 0) byKey_[cuts_[node - 1].key].push_back(node - 1);
      if (LastEnds(node)) {
        lastOf_.insert(Record(node));
        longest_ = std::max(longest_, Record(node));
      }
    }
    return true;
  }

  // The most records a reading has (after Find).
  int Longest() const { return longest_; }

  // The records every reading agrees on (after Find), each as [begin, end)
  // of the text and whether it was read only as far as its first end; the
  // left-out stretches are logged and their senders told.
  struct Piece {
    int record;
    size_t node;
    size_t begin, end;
    bool cut;
    size_t rest = 0;  // (cut) where what could not be read after its end stops
  };
  std::vector<Piece> Agreed(Told& told) const {
    std::vector<Piece> pieces;
    size_t node = 0;
    for (;;) {
      const int record = Record(node);
      const size_t start = Start(node);
      const auto found = byKey_.find(record + 1);
      const size_t cuts = found == byKey_.end() ? 0 : found->second.size();
      const bool last = LastEnds(node);
      const size_t ends = cuts + (last ? 1 : 0);
      if (ends == 0) return pieces;  // no reading has it (Find holds one that has)
      if (ends == 1) {
        if (last) {
          pieces.push_back({record, node, start, last_.at, last_.open, last_.at});
          return pieces;
        }
        const size_t cut = found->second.front();
        pieces.push_back({record, node, start, cuts_[cut].at, false});
        node = cut + 1;
        continue;
      }
      // It may end at several places: as far as the first.
      size_t first = last ? last_.at : std::string::npos;
      if (cuts > 0) first = std::min(first, cuts_[found->second.front()].at);
      pieces.push_back({record, node, start, first, true, first});
      told.Add(s_, heads_[node], start, true);
      std::fprintf(stderr,
                   "offline messages: record %d may end at %zu places (its text may hold a record end and the "
                   "next key); kept as far as the first\n",
                   record, ends);
      // The next record that every reading begins at the same place: none
      // when some reading ends before it.
      size_t resume = kNone;
      int k = record + 1;
      for (; lastOf_.count(k - 1) == 0; ++k) {
        const auto at = byKey_.find(k);
        if (at == byKey_.end()) break;
        if (at->second.size() == 1) {
          resume = at->second.front() + 1;
          break;
        }
        TellAll(at->second, told);
      }
      if (resume == kNone) {
        // Every record some reading has after this one may be a text's.
        for (auto at = byKey_.find(k); at != byKey_.end(); at = byKey_.find(++k)) TellAll(at->second, told);
        pieces.back().rest = last_.at;
        std::fprintf(stderr,
                     "offline messages: what follows record %d cannot be told from what its text may hold; "
                     "not taken\n",
                     record);
        return pieces;
      }
      std::fprintf(stderr,
                   "offline messages: records %d to %d (as counted) cannot be told from what record %d's text "
                   "may hold; not taken\n",
                   record + 1, Record(resume) - 1, record);
      pieces.back().rest = cuts_[resume - 1].at;
      node = resume;
    }
  }

  // Whether two nodes' records name the same sender.
  bool SameSender(size_t a, size_t b) const {
    const Head& x = heads_[a];
    const Head& y = heads_[b];
    if (!x.named || !y.named) return false;
    const std::string_view s(s_);
    return s.substr(Start(a), x.accountEnd - Start(a)) == s.substr(Start(b), y.accountEnd - Start(b)) &&
           s.substr(x.idBegin, x.idEnd - x.idBegin) == s.substr(y.idBegin, y.idEnd - y.idBegin);
  }
  void Tell(size_t node, Told& told, bool certain) const { told.Add(s_, heads_[node], Start(node), certain); }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t Start(size_t node) const { return node == 0 ? kFirstKey.size() : cuts_[node - 1].next; }
  int Record(size_t node) const { return node == 0 ? 1 : cuts_[node - 1].key; }

  // The node that begins at `at`, where cut `i` stands (the one before it,
  // or record 1's), if any.
  size_t NodeAt(size_t at, size_t i) const {
    if (at == kFirstKey.size()) return 0;
    return i > 0 && cuts_[i - 1].next == at ? i : kNone;
  }

  // Whether a record that begins at `node` may end at a cut, and from
  // where on; whether a cut may end a record.
  bool Leaves(size_t node) const { return weigh_ != Weigh::kServer || heads_[node].whole; }
  size_t Threshold(size_t node) const { return weigh_ == Weigh::kServer ? heads_[node].minEnd : Start(node); }
  bool Passes(const End& cut) const { return weigh_ == Weigh::kAny || cut.closes; }

  // Whether the record that begins at `node` may be the last.
  bool LastEnds(size_t node) const {
    const int record = Record(node);
    const size_t start = Start(node);
    if (record < fewest_ || record > most_ || last_.at < start) return false;
    switch (weigh_) {
      case Weigh::kServer:
        return last_.open ? heads_[node].partial : heads_[node].whole && last_.closes && last_.at >= heads_[node].minEnd;
      case Weigh::kClosing:
        return last_.open || last_.closes || last_.at == start;
      case Weigh::kAny:
        return true;
    }
    return false;
  }

  void TellAll(const std::vector<size_t>& cuts, Told& told) const {
    for (size_t cut : cuts) {
      if (told.Full()) {
        told.More();
        return;
      }
      told.Add(s_, heads_[cut + 1], Start(cut + 1), false);
    }
  }

  // The fields each node begins: the field separators after each start, in
  // one pass (the starts rise, and a separator cannot overlap another).
  void ReadHeads() {
    const size_t nodes = cuts_.size() + 1;
    heads_.resize(nodes);
    std::deque<size_t> seps;  // separators at or after the start, in order
    size_t scan = 0;          // where the search for more goes on
    for (size_t node = 0; node < nodes; ++node) {
      const size_t start = Start(node);
      while (!seps.empty() && seps.front() < start) seps.pop_front();
      scan = std::max(scan, start);
      while (seps.size() < kHeadFields && scan < s_.size()) {
        const size_t at = s_.find(kSep, scan);
        if (at == std::string::npos) {
          scan = s_.size();
          break;
        }
        seps.push_back(at);
        scan = at + kSep.size();
      }
      Head& head = heads_[node];
      // Field f runs from (f == 0 ? start : seps[f - 1] + 4) to seps[f].
      auto from = [&](size_t f) { return f == 0 ? start : seps[f - 1] + kSep.size(); };
      const bool kindOk = seps.size() <= kKind || Decimal(s_, from(kKind), seps[kKind], 10, false);
      const bool idOk = seps.size() <= kUserId || Decimal(s_, from(kUserId), seps[kUserId], 20, true);
      head.partial = kindOk && idOk;
      head.whole = head.partial && seps.size() >= kHeadFields;
      if (head.whole) head.minEnd = seps[kHeadFields - 1] + 2 * kSep.size();
      head.named = seps.size() > kUserId;
      if (head.named) {
        head.accountEnd = seps[0];
        head.idBegin = from(kUserId);
        head.idEnd = seps[kUserId];
      }
    }
  }

  const std::string& s_;
  std::vector<End> cuts_;  // in the text's order
  End last_;               // the last record end, or the text's end
  std::vector<Head> heads_;
  Weigh weigh_ = Weigh::kServer;
  int fewest_ = 1;
  int most_ = 1;
  int longest_ = 0;
  std::unordered_map<int, std::vector<size_t>> byKey_;  // key -> the cuts some reading takes
  std::unordered_set<int> lastOf_;                      // records some reading ends last
};

// A record's fields; a chat line's text split by raw separators is joined
// back into one field (an event's text keeps its fields: its handler
// joins them). A chat line read only as far as its first end keeps what
// could not be read after it, as it came, behind the note: it stays in
// the history under the sender whose record it certainly began in.
ReplyRow FieldsOf(const CString& value, bool cut, const std::string& unread) {
  ReplyRow row;
  CString field;
  int pos = 0;
  while (ReplyTable::GetField(value, field, pos)) row.push_back(field);
  const int kind = row.size() > kKind ? define_by_wmk::AtoiText(row[kKind]) : 0;
  if (row.size() >= kFields && IsChat(kind)) {
    for (size_t i = kFields; i < row.size(); ++i) row[kText] += kFieldSeparator + row[i];
    row.resize(kFields);
    if (cut) row[kText] += UnreadPartNote() + CString(unread);
  } else if (cut && row.size() > kKind) {
    std::fprintf(stderr,
                 "offline messages: a record of kind %s from %s?%s: its text is taken as far as it could be read\n",
                 row[kKind].GetString(), row[0].GetString(), row.size() > kUserId ? row[kUserId].GetString() : "");
  }
  return row;
}

// Finds the answer's readings: by its count, weighed as the server writes
// records first; else (no count, or one that no reading has) by the most
// records a reading has. False when no reading was found; `byCount` tells
// which way.
bool FindReadings(Readings& readings, bool counted, long long claimed, bool* byCount) {
  constexpr Weigh kWeighs[] = {Weigh::kServer, Weigh::kClosing, Weigh::kAny};
  auto say = [](Weigh weigh) {
    if (weigh == Weigh::kClosing) std::fprintf(stderr, "offline messages: records of a shape other than a server's\n");
    if (weigh == Weigh::kAny) std::fprintf(stderr, "offline messages: records that do not end with a field separator\n");
  };
  if (claimed > 0 && claimed <= kMostRecords) {
    for (const Weigh weigh : kWeighs) {
      if (!readings.Find(weigh, static_cast<int>(claimed), static_cast<int>(claimed))) continue;
      say(weigh);
      *byCount = true;
      return true;
    }
  }
  for (const Weigh weigh : kWeighs) {
    if (!readings.Find(weigh, 1, kMostRecords)) continue;
    const int most = readings.Longest();
    if (counted) std::fprintf(stderr, "offline messages: the answer counts %lld records; read as %d\n", claimed, most);
    say(weigh);
    readings.Find(weigh, most, most);
    *byCount = false;
    return true;
  }
  return false;
}

}  // namespace

const CString& UnreadPartNote() {
  static const CString note = GBK("[此后的部分无法读出]");
  return note;
}

std::vector<ReplyRow> Read(const CString& body, Unread* unread) {
  const std::string text = body.str();
  const bool counted = text.compare(0, 7, "nCount=") == 0;
  const size_t bar = text.find('|');
  const std::string s = counted && bar != std::string::npos ? text.substr(bar + 1) : text;
  if (s.compare(0, kFirstKey.size(), kFirstKey) != 0) {
    if (!s.empty() && !(counted && bar == std::string::npos)) {
      std::fprintf(stderr, "offline messages: the answer holds no first record; nothing taken\n");
      std::fflush(stderr);
    }
    return {};
  }
  const long long claimed = counted ? std::strtoll(text.c_str() + 7, nullptr, 10) : 0;
  Readings readings(s);
  bool byCount = false;
  if (!FindReadings(readings, counted, claimed, &byCount)) {
    std::fflush(stderr);
    return {};
  }
  if (readings.CutShort()) std::fprintf(stderr, "offline messages: the answer ends within its last record\n");
  Told told(unread);
  std::vector<Readings::Piece> pieces = readings.Agreed(told);
  // Without a count, the last record may be the text of a record before
  // it: it is taken only after a record of its own sender that every
  // reading has whole; otherwise the record before it, when whole, is kept
  // as far as its first end, with the last as it came behind it, and the
  // last is not taken.
  if (!byCount && pieces.size() >= 2 && pieces.back().end == readings.LastAt() && !pieces.back().cut) {
    const Readings::Piece& last = pieces.back();
    Readings::Piece& before = pieces[pieces.size() - 2];
    const bool next = last.record == before.record + 1 && !before.cut;
    if (!next || !readings.SameSender(before.node, last.node)) {
      if (next) {
        before.cut = true;
        readings.Tell(before.node, told, true);
      }
      before.rest = readings.LastAt();
      readings.Tell(last.node, told, false);
      std::fprintf(stderr,
                   "offline messages: the answer counts no records, and its last record (%d) cannot be told from "
                   "what the text of a record before it may hold; not taken\n",
                   last.record);
      pieces.pop_back();
    }
  }
  std::vector<ReplyRow> records;
  for (const Readings::Piece& piece : pieces) {
    std::string value = s.substr(piece.begin, piece.end - piece.begin);
    if (piece.end == s.size() && readings.CutShort()) {
      // Cut short: what came of its last field, to its last whole
      // character, is that field as far as it goes.
      size_t whole = 0;
      while (whole < value.size()) {
        const size_t next = whole + (platform::text::IsGbkLeadByte(static_cast<unsigned char>(value[whole])) ? 2 : 1);
        if (next > value.size()) break;
        whole = next;
      }
      value.resize(whole);
      if (value.size() < kSep.size() || value.compare(value.size() - kSep.size(), kSep.size(), kSep) != 0)
        value += kSep;
    }
    const std::string unread = piece.cut && piece.rest > piece.end ? s.substr(piece.end, piece.rest - piece.end) : "";
    records.push_back(FieldsOf(CString(value), piece.cut, unread));
  }
  std::fflush(stderr);
  return records;
}

}  // namespace offline_records
