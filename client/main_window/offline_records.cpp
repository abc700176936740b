// How the records of a 2430 answer are told apart from what their texts
// hold.
//
// Candidates. A record ends at a record end (A6 CC 3F) that the next
// record's key "Ret<i+1>=" follows (a cut), or at the answer's last record
// end (the last); an answer cut short ends without one, and its end stands
// for it. The server ends every record's text with a field separator, so a
// record ends only where its fields do: right after a field separator, or
// where it began (a record without fields). Record ends are found byte by
// byte: a text cut short inside a double-byte character cannot hide the
// record end after it.
//
// Readings. A reading of the answer is a choice of ends, one per record,
// that makes records 1, 2, ..., n in order, the last ending the answer.
// What the server wrote is one reading. A text holding "SEP END Ret<i+1>="
// adds others: one that ends its record there and reads on from the key as
// record i+1. When the answer counts its records, only readings of that
// many records count. Where every reading agrees on where record i begins
// and ends, record i is the server's, whole: a text holding a record end
// (whatever follows it) is re-joined into its record. That is every record
// of an answer from a server that counts them, unless a text holds the
// very key of the record after it and a record's shape behind it.
//
// Where readings part:
// - record i begins where all of them agree (its fields are the server's)
//   but may end at several places: it is taken as far as its first end,
//   which every reading's text holds; a chat line then ends with a note to
//   its reader that a part could not be read;
// - the records after it, up to one that every reading begins at the same
//   place, may each be the server's or a text's making: none is taken, and
//   the log says so.
// So no text costs the records before it or the records no text made, and
// a record a text made (another sender, kind or time) is never taken.
//
// An answer without a count (its records alone), or whose count no reading
// has (a server's fault), is read as having the records its first reading
// finds, ending each record at its first possible end. Without a count,
// nothing tells a last record from one that the text before it made: such
// an answer is read as the server's. A server that ends records otherwise
// than with a field separator is read the same way with any record end
// that the next key follows.
#include "client/main_window/offline_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/gbk.h"
#include "protocol/shared_records.h"

namespace offline_records {
namespace {

constexpr std::string_view kEnd(kRecordEnd, kRecordEndLength);
constexpr std::string_view kSep(kFieldSeparator, kFieldSeparatorLength);
constexpr std::string_view kFirstKey = "Ret1=";

// Fields of a record (0-based).
constexpr size_t kKind = 2;
constexpr size_t kUserId = 3;
constexpr size_t kText = 9;
constexpr size_t kFields = 10;

bool IsChat(int kind) { return kind == 2 || kind == 52 || kind == 68; }

// A place where a record may end.
struct End {
  size_t at = 0;        // index of its record end (of the text's end, cut short)
  int key = 0;          // a cut: the number in the key that follows
  size_t next = 0;      // a cut: where that record's fields begin
  bool closes = false;  // a field separator stands right before it
  bool open = false;    // the answer's end, cut short within a record
};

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

// The readings of one answer's records (the text from "Ret1=" on).
class Readings {
 public:
  explicit Readings(const std::string& s) {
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
  }

  bool CutShort() const { return last_.open; }

  // The number of records the first reading finds (each record ending at
  // its first possible end); 0 when there is none.
  int FirstReading(bool strict) const {
    size_t start = kFirstKey.size();
    int record = 1;
    for (const End& cut : cuts_) {
      if (cut.key == record + 1 && Ends(strict, start, cut)) {
        start = cut.next;
        ++record;
      }
    }
    return Ends(strict, start, last_) ? record : 0;
  }

  // Works out which ends the readings of `count` records take; false when
  // there is no such reading.
  bool Count(bool strict, int count) {
    strict_ = strict;
    count_ = count;
    const size_t n = cuts_.size();
    const size_t first = kFirstKey.size();
    // Forward: the cuts some start of the record before reaches.
    std::vector<char> reached(n, 0);
    std::set<int> begun = {1};  // records some reached start begins
    for (size_t i = 0; i < n; ++i) {
      const End& cut = cuts_[i];
      const int record = cut.key - 1;
      bool yes = begun.count(record) != 0 && (!strict || cut.closes);
      // A record without fields ends where it begins.
      if (!yes && record == 1 && cut.at == first) yes = true;
      if (!yes && i > 0 && reached[i - 1] && cuts_[i - 1].next == cut.at && cuts_[i - 1].key == record) yes = true;
      reached[i] = yes;
      if (yes) begun.insert(cut.key);
    }
    // Backward: the starts after each cut from which the answer can be
    // read to its end.
    std::vector<char> onward(n, 0);
    std::set<int> ahead;  // keys of cuts that end a record and read on
    auto readsOn = [&](int record, size_t start, size_t i) {
      if (LastEnds(record, start)) return true;
      if (ahead.count(record + 1) != 0) return true;
      return i < n && cuts_[i].at == start && cuts_[i].key == record + 1 && onward[i];
    };
    for (size_t i = n; i-- > 0;) {
      const End& cut = cuts_[i];
      onward[i] = readsOn(cut.key, cut.next, i + 1);
      if (onward[i] && (!strict || cut.closes)) ahead.insert(cut.key);
    }
    if (!readsOn(1, first, 0)) return false;
    // What the readings take.
    byKey_.clear();
    lastOf_.clear();
    if (LastEnds(1, first)) lastOf_.insert(1);
    for (size_t i = 0; i < n; ++i) {
      if (!reached[i] || !onward[i]) continue;
      byKey_[cuts_[i].key].push_back(i);
      if (LastEnds(cuts_[i].key, cuts_[i].next)) lastOf_.insert(cuts_[i].key);
    }
    return true;
  }

  // The records every reading agrees on (after Count), each as [begin,
  // end) of the text and whether it was read only as far as its first
  // end; the left-out stretches are logged.
  struct Piece {
    int record;
    size_t begin, end;
    bool cut;
  };
  std::vector<Piece> Agreed() const {
    std::vector<Piece> pieces;
    size_t start = kFirstKey.size();
    int record = 1;
    for (;;) {
      const auto found = byKey_.find(record + 1);
      const size_t cuts = found == byKey_.end() ? 0 : found->second.size();
      const bool last = lastOf_.count(record) != 0;
      const size_t ends = cuts + (last ? 1 : 0);
      if (ends == 0) return pieces;  // no reading has it (Count holds one that has)
      if (ends == 1) {
        if (last) {
          pieces.push_back({record, start, last_.at, last_.open});
          return pieces;
        }
        const End& cut = cuts_[found->second.front()];
        pieces.push_back({record, start, cut.at, false});
        start = cut.next;
        ++record;
        continue;
      }
      // It may end at several places: as far as the first.
      size_t first = last ? last_.at : std::string::npos;
      if (cuts > 0) first = std::min(first, cuts_[found->second.front()].at);
      pieces.push_back({record, start, first, true});
      std::fprintf(stderr,
                   "offline messages: record %d may end at %zu places (its text may hold a record end and the "
                   "next key); kept as far as the first\n",
                   record, ends);
      // The next record that every reading begins at the same place.
      int resume = 0;
      for (int k = record + 1; lastOf_.count(k - 1) == 0; ++k) {
        const auto at = byKey_.find(k);
        if (at == byKey_.end()) break;
        if (at->second.size() == 1) {
          resume = k;
          break;
        }
      }
      if (resume == 0) {
        std::fprintf(stderr,
                     "offline messages: what follows record %d cannot be told from what its text may hold; "
                     "not taken\n",
                     record);
        return pieces;
      }
      std::fprintf(stderr,
                   "offline messages: records %d to %d (as counted) cannot be told from what record %d's text "
                   "may hold; not taken\n",
                   record + 1, resume - 1, record);
      start = cuts_[byKey_.at(resume).front()].next;
      record = resume;
    }
  }

 private:
  // Whether a record that begins at `start` may end at `end`.
  bool Ends(bool strict, size_t start, const End& end) const {
    if (end.at < start) return false;
    return !strict || end.closes || end.at == start || end.open;
  }
  // Whether record `record`, beginning at `start`, may be the last.
  bool LastEnds(int record, size_t start) const { return record == count_ && Ends(strict_, start, last_); }

  std::vector<End> cuts_;  // in the text's order
  End last_;               // the last record end, or the text's end
  bool strict_ = true;
  int count_ = 0;
  std::map<int, std::vector<size_t>> byKey_;  // key -> the cuts some reading takes
  std::set<int> lastOf_;                      // records some reading ends last
};

// A record's fields; a chat line's text split by raw separators is joined
// back into one field (an event's text keeps its fields: its handler
// joins them).
ReplyRow FieldsOf(const CString& value, bool cut) {
  ReplyRow row;
  CString field;
  int pos = 0;
  while (ReplyTable::GetField(value, field, pos)) row.push_back(field);
  const int kind = row.size() > kKind ? define_by_wmk::AtoiText(row[kKind]) : 0;
  if (row.size() >= kFields && IsChat(kind)) {
    for (size_t i = kFields; i < row.size(); ++i) row[kText] += kFieldSeparator + row[i];
    row.resize(kFields);
    if (cut) row[kText] += UnreadPartNote();
  } else if (cut && row.size() > kKind) {
    std::fprintf(stderr,
                 "offline messages: a record of kind %s from %s?%s: its text is taken as far as it could be read\n",
                 row[kKind].GetString(), row[0].GetString(), row.size() > kUserId ? row[kUserId].GetString() : "");
  }
  return row;
}

}  // namespace

const CString& UnreadPartNote() {
  static const CString note = GBK("[此后的部分无法读出]");
  return note;
}

std::vector<ReplyRow> Read(const CString& body) {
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
  // The answer's count first; a server's records that end otherwise than
  // with a field separator are read by their keys alone.
  bool read = false;
  for (const bool strict : {true, false}) {
    if (read || claimed <= 0 || claimed >= 1000000000) break;
    read = readings.Count(strict, static_cast<int>(claimed));
    if (read && !strict) std::fprintf(stderr, "offline messages: records that do not end with a field separator\n");
  }
  for (const bool strict : {true, false}) {
    if (read) break;
    const int found = readings.FirstReading(strict);
    if (found == 0) continue;
    if (counted) std::fprintf(stderr, "offline messages: the answer counts %lld records; read as %d\n", claimed, found);
    read = readings.Count(strict, found);
  }
  if (!read) {
    std::fflush(stderr);
    return {};
  }
  if (readings.CutShort()) std::fprintf(stderr, "offline messages: the answer ends within its last record\n");
  std::vector<ReplyRow> records;
  for (const Readings::Piece& piece : readings.Agreed()) {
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
    records.push_back(FieldsOf(CString(value), piece.cut));
  }
  std::fflush(stderr);
  return records;
}

}  // namespace offline_records
