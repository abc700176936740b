/*
 * Remembers what the user asked of others, so that a later answer can be matched to its ask. Keep,
 * Find and Take lock, load the store on the first call and drop lapsed asks before they look at
 * asks_. Keep appends at the end, which leaves the oldest ask at the front, where the bounds take
 * from. Find leaves the ask waiting, while Take removes it from memory and store. Methods whose
 * names end in Locked expect lock_ to be held.
 */
#include "client/main_window/ask_book.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/user_id.h"
#include "sqlite_access/sqlite_db.h"

namespace {

bool IsPersonKind(AskBook::Kind kind) {
  return kind == AskBook::Kind::kFriendRequest || kind == AskBook::Kind::kGroupInvitation;
}

CString Decimal(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

}  // namespace

AskBook::AskBook() : store_(g_UserDb) {}

int64_t AskBook::Now() { return static_cast<int64_t>(std::time(nullptr)); }

// For a friend request, ids 5 and 4294967301 match, as their low 32 bits are equal; for a group
// application they do not.
bool AskBook::Matches(const Ask& ask, Kind kind, const CString& party, LONGLONG id, const CString& subject) {
  if (ask.kind != kind || ask.party != party || ask.subject != subject) return false;
  return IsPersonKind(kind) ? user_id::Same(ask.id, id) : ask.id == id;
}

// Kind and subject are left out, so a friend request and group invitations to one person count
// towards the same bound. Ids are compared whole unless both asks are to persons.
bool AskBook::SameParty(const Ask& a, const Ask& b) {
  return a.party == b.party && (IsPersonKind(a.kind) && IsPersonKind(b.kind) ? user_id::Same(a.id, b.id)
                                                                              : a.id == b.id);
}

void AskBook::StoreEnd(const Ask& ask) {
  std::vector<CString> args = {Decimal(static_cast<int>(ask.kind)), ask.party, Decimal(ask.id), ask.subject};
  ManageDb db(store_);
  db.ExeOrders(SO_EndOwnAsk, &args);
}

void AskBook::EraseLocked(std::deque<Ask>::iterator at) {
  // First the store, as it reads the ask that the next line destroys.
  StoreEnd(*at);
  asks_.erase(at);
}

void AskBook::DropLapsedLocked(int64_t now) {
  for (auto it = asks_.begin(); it != asks_.end();) {
    if (!Lapsed(*it, now)) {
      ++it;
      continue;
    }
    StoreEnd(*it);
    // Carries on from the iterator erase returns; the old one is no longer valid. EraseLocked
    // returns none, so it isn't used here.
    it = asks_.erase(it);
  }
}

void AskBook::LoadLocked() {
  if (loaded_) return;
  // Set before the read, so a failed read is not repeated in this run.
  loaded_ = true;
  ManageDb db(store_);
  if (!db.ExeOrders(SO_GetOwnAsks, nullptr)) return;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr) return;
  // Rows oldest first; a row this build cannot read is dropped.
  std::vector<Ask> read;
  for (const RecordRow& row : *rows) {
    if (row.size() < 6) continue;
    const long long kind = sqlite_access::LeadingNumber(row[0].GetString());
    Ask ask{static_cast<Kind>(kind), row[1], sqlite_access::LeadingNumber(row[2].GetString()), row[3], row[4],
            sqlite_access::LeadingNumber(row[5].GetString())};
    // The kinds run from 1 to 6 without a gap, so a range test is enough. A kind added after 6
    // needs the upper end moved, or its rows are deleted at the next load.
    if (kind < static_cast<int>(Kind::kFriendRequest) || kind > static_cast<int>(Kind::kGroupInvitation)) {
      StoreEnd(ask);
      continue;
    }
    read.push_back(std::move(ask));
  }
  for (Ask& ask : read) asks_.push_back(std::move(ask));
  // Before the bounds, so that lapsed asks don't cost live ones their place.
  DropLapsedLocked(Now());
  // Within the bounds (a store written by a build with wider ones).
  while (asks_.size() > kMost) EraseLocked(asks_.begin());
}

void AskBook::Keep(Kind kind, const CString& party, LONGLONG id, const CString& subject, const CString& note) {
  if (party.GetLength() > kLongestText || subject.GetLength() > kLongestText || note.GetLength() > kLongestText) {
    std::fprintf(stderr, "asks: an ask of kind %d names a text longer than %d bytes; not kept\n",
                 static_cast<int>(kind), kLongestText);
    std::fflush(stderr);
    return;
  }
  SectionGuard hold(lock_);
  LoadLocked();
  const int64_t now = Now();
  DropLapsedLocked(now);
  for (auto it = asks_.begin(); it != asks_.end(); ++it) {
    if (Matches(*it, kind, party, id, subject)) {
      asks_.erase(it);  // replaced below, in the store too
      break;
    }
  }
  const Ask ask{kind, party, id, subject, note, now};
  // The bounds: the oldest ask to the same party, then the oldest of all.
  size_t toParty = 0;
  // Counted after the earlier same ask has gone, so asking again does not push out another ask to
  // this party.
  for (const Ask& kept : asks_) toParty += SameParty(kept, ask) ? 1 : 0;
  // The new ask is not in the deque yet, hence >=: with 32 kept, the oldest goes and the new one
  // makes 32 again.
  if (toParty >= kMostPerParty) {
    for (auto it = asks_.begin(); it != asks_.end(); ++it) {
      if (!SameParty(*it, ask)) continue;
      EraseLocked(it);
      break;
    }
  }
  // Checked after the party's bound, which may already have made room. At 1024 the front goes, and
  // the new ask brings it back to 1024.
  if (asks_.size() >= kMost) EraseLocked(asks_.begin());
  asks_.push_back(ask);
  std::vector<CString> args = {Decimal(static_cast<int>(kind)), party, Decimal(id), subject, note, Decimal(now)};
  ManageDb db(store_);
  // A failed write is only logged; the ask is already in asks_ and can be found until the client
  // ends.
  if (!db.ExeOrders(SO_KeepOwnAsk, &args)) {
    std::fprintf(stderr, "asks: an ask of kind %d could not be stored; it is kept for this run\n",
                 static_cast<int>(kind));
    std::fflush(stderr);
  }
}

std::optional<CString> AskBook::Find(Kind kind, const CString& party, LONGLONG id, const CString& subject) {
  SectionGuard hold(lock_);
  LoadLocked();
  DropLapsedLocked(Now());
  for (const Ask& ask : asks_) {
    // An ask with an empty note still gives a value; only nullopt means that nothing was awaited.
    if (Matches(ask, kind, party, id, subject)) return ask.note;
  }
  return std::nullopt;
}

std::optional<CString> AskBook::Take(Kind kind, const CString& party, LONGLONG id, const CString& subject) {
  SectionGuard hold(lock_);
  LoadLocked();
  DropLapsedLocked(Now());
  for (auto it = asks_.begin(); it != asks_.end(); ++it) {
    if (!Matches(*it, kind, party, id, subject)) continue;
    // Copied before the erasure destroys the ask. Search and removal share one lock, so when two
    // threads bring the same answer, only one gets the note.
    const CString note = it->note;
    EraseLocked(it);
    return note;
  }
  return std::nullopt;
}
