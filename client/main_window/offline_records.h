// The records of the offline-message answer (code 2430), read so that no
// text can cost another sender his record, and no text can make one.
//
// The answer is one reply table ("nCount=<n>|Ret1=...") or its records
// alone ("Ret1=..."). Each record is nine fields and a text, each followed
// by the field separator, then the record end:
//
//   Ret<i>=<account>SEP<->SEP<kind>SEP<id>SEP<->SEP<time>SEP<font>SEP
//          <key 1>SEP<key 2>SEP<text>SEP END
//
// The wire has no escape, so a text a peer sent raw, kept by a server that
// stores it as it came, may hold the record end's bytes, a field
// separator, even "SEP END Ret<i+1>=" and a record of its own making.
// Read separates what the server wrote from what a text may hold; how, is
// told beside its code (offline_records.cpp).
#pragma once

#include <vector>

#include "platform/text/cstring.h"
#include "protocol/reply_table.h"

namespace offline_records {

// A sender as a record names him (fields 1 and 4).
struct Sender {
  CString account;
  CString id;
  // True: a record of his certainly began where it did (its own end could
  // not be told); false: a record that may be his or a text's making.
  bool certain = false;
};

// Whose offline records could not all be read, for the word the person is
// given: each sender once, at most kMaxNamed of them.
struct Unread {
  static constexpr size_t kMaxNamed = 8;
  std::vector<Sender> senders;
  bool more = false;  // further senders, or records that name none
  bool Any() const { return !senders.empty() || more; }
};

// The records of a 2430 answer that the replay may take, in the answer's
// order, each as its fields; a chat line's text is one field, joined where
// raw separators split it. A chat line whose text could not be read to its
// end carries UnreadPartNote() there, and behind it, as it came, what could
// not be read up to the next record taken. What is left out is logged with its
// reason and, when `unread` is given, told there.
std::vector<ReplyRow> Read(const CString& body, Unread* unread = nullptr);

// What a chat line kept as far as it could be read ends with, so that its
// reader sees that a part of it is missing.
const CString& UnreadPartNote();

}  // namespace offline_records
