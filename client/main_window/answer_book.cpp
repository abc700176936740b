/*
 * Holds the requests that wait for the user's answer in memory and carries changes through to the
 * per-user store. Keep, End and Waiting take lock_, have LoadLocked read the store on the first
 * call, and then work on requests_. Only AddLocked and EraseLocked change requests_, and both
 * adjust shares_ and bytes_ with it, so the bounds are checked without adding up the whole deque.
 * Methods whose names end in Locked expect the caller to hold lock_.
 */
#include "client/main_window/answer_book.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/room_by_sender.h"
#include "protocol/user_id.h"
#include "sqlite_access/sqlite_db.h"

namespace {

CString Decimal(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// The values have gaps (1, 7, 46, 55), so the number is compared with each kind; a range test
// would let 2 through.
bool IsKind(long long kind) {
  using Kind = AnswerBook::Kind;
  for (const Kind known : {Kind::kUnitFriendRequest, Kind::kFriendRequest, Kind::kGroupInvitation,
                           Kind::kGroupApplication}) {
    if (kind == static_cast<long long>(known)) return true;
  }
  return false;
}

}  // namespace

AnswerBook::AnswerBook() : store_(g_UserDb) {}

int64_t AnswerBook::Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Text and time are left out: two requests that differ only in those count as one, and the newer
// replaces the older.
bool AnswerBook::Same(const Request& request, Kind kind, const CString& account, LONGLONG id,
                      const CString& subject) {
  return request.kind == kind && request.account == account && user_id::Same(request.id, id) &&
         request.subject == subject;
}

// The key of shares_. The kind is not part of it, so a person's friend requests and group
// applications draw on one share.
CString AnswerBook::SenderOf(const Request& request) { return user_id::PeerKey(request.account, request.id); }

// Must give the same figure when a request is added and when it is erased, or the unsigned totals
// drift and can wrap below zero. So a request is not altered while it is in the deque.
size_t AnswerBook::BytesOf(const Request& request) {
  return sizeof request + static_cast<size_t>(request.account.GetLength() + request.subject.GetLength() +
                                              request.text.GetLength());
}

void AnswerBook::StoreEnd(const Request& request) {
  std::vector<CString> args = {Decimal(static_cast<int>(request.kind)), request.account, Decimal(request.id),
                               request.subject};
  ManageDb db(store_);
  db.ExeOrders(SO_EndWaitingRequest, &args);
}

// Does not write to the store, since LoadLocked also uses it for rows that are already there. The
// request is moved from last, after its key and size have been read.
void AnswerBook::AddLocked(Request request) {
  Share& share = shares_[SenderOf(request)];
  share.count += 1;
  share.bytes += BytesOf(request);
  bytes_ += BytesOf(request);
  requests_.push_back(std::move(request));
}

// Invalidates iterators into requests_, so callers stop their loop or look up a position again
// afterwards. Answered, lapsed and replaced requests go without a log line, as `why` is null for
// them.
void AnswerBook::EraseLocked(std::deque<Request>::iterator at, const char* why) {
  if (why != nullptr) {
    std::fprintf(stderr, "waiting requests: the request of kind %d from %s went unanswered: %s\n",
                 static_cast<int>(at->kind), SenderOf(*at).GetString(), why);
    std::fflush(stderr);
  }
  StoreEnd(*at);
  const size_t bytes = BytesOf(*at);
  bytes_ -= bytes;
  const auto share = shares_.find(SenderOf(*at));
  if (share != shares_.end()) {
    share->second.bytes -= bytes;
    // A sender's entry goes with his last request, so shares_ holds just the senders that have
    // something waiting.
    if (--share->second.count == 0) shares_.erase(share);
  }
  requests_.erase(at);
}

void AnswerBook::DropLapsedLocked(int64_t now) {
  // Goes by index because erasing from a deque invalidates iterators; after an erasure the same
  // index holds the next request. A request that came at 1,000,000 lapses at 5,838,400, that
  // second included.
  for (size_t i = 0; i < requests_.size();) {
    if (Lapsed(requests_[i], now)) {
      EraseLocked(requests_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void AnswerBook::KeepWithinBoundsLocked(bool newestStays) {
  // The newest is the last; an erasure elsewhere leaves it the last.
  const auto mayGo = [this, newestStays](const Request& request) {
    // Compares addresses, so it means the last element itself and not one with equal contents.
    // back() is read at each call and stays right after erasures.
    return !newestStays || &request != &requests_.back();
  };
  if (newestStays && !requests_.empty()) {
    const CString sender = SenderOf(requests_.back());
    // Looks the share up afresh each time, as EraseLocked changes the entry and may remove it.
    // Exactly 256 requests are within the share; the 257th makes the sender's oldest go.
    const auto overShare = [this, &sender] {
      const auto share = shares_.find(sender);
      return share != shares_.end() &&
             (share->second.count > kMostPerSender || share->second.bytes > kMostBytesPerSender);
    };
    while (overShare()) {
      const auto at = room_by_sender::OldestOf(requests_, sender, &AnswerBook::SenderOf, mayGo);
      // Nothing more may go, so leave rather than loop for ever.
      if (at == requests_.end()) break;
      EraseLocked(at, "its sender had more requests waiting than his share");
    }
  }
  while (requests_.size() > kMost || bytes_ > kMostBytes) {
    // Decided anew each round: an erasure can bring the bytes back within bounds while the count
    // is still over.
    const bool overBytes = bytes_ > kMostBytes;
    const auto keeps = [this, overBytes](const Request& request) {
      // at() throws when the key is absent; it relies on AddLocked having made a share for each
      // request in the deque.
      const Share& share = shares_.at(SenderOf(request));
      return overBytes ? share.bytes : share.count;
    };
    const auto at = room_by_sender::OldestOfTheMost(requests_, keeps, mayGo);
    if (at == requests_.end()) break;
    EraseLocked(at, "more requests waited than are kept, its sender keeping the most");
  }
}

void AnswerBook::LoadLocked() {
  if (loaded_) return;
  // Set before the read, so a store that fails is not tried again in this run.
  loaded_ = true;
  ManageDb db(store_);
  if (!db.ExeOrders(SO_GetWaitingRequests, nullptr)) return;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr) return;
  // Rows oldest first; a row this build cannot read is dropped.
  std::vector<Request> read;
  for (const RecordRow& row : *rows) {
    if (row.size() < 6) continue;
    const long long kind = sqlite_access::LeadingNumber(row[0].GetString());
    Request request{static_cast<Kind>(kind), row[1], sqlite_access::LeadingNumber(row[2].GetString()), row[3],
                    row[4], sqlite_access::LeadingNumber(row[5].GetString())};
    // Tests the number as read, not request.kind, which is already narrowed to int: 4294967297
    // would have become 1 there.
    if (!IsKind(kind)) {
      StoreEnd(request);
      continue;
    }
    read.push_back(std::move(request));
  }
  // Through AddLocked, so that shares_ and bytes_ are built up along with the deque.
  for (Request& request : read) AddLocked(std::move(request));
  // Lapsed requests go first, so they don't push out live ones when the bounds are applied.
  DropLapsedLocked(Now());
  // Within the bounds (a store written by a build with wider ones).
  KeepWithinBoundsLocked(false);
}

bool AnswerBook::Keep(Kind kind, const CString& account, LONGLONG id, const CString& subject, const CString& text) {
  // Looks only at the arguments, so it needs no lock. A text of 8192 still passes, one of 8193
  // does not.
  if (text.GetLength() > kLongestText || account.GetLength() > kLongestName || subject.GetLength() > kLongestName) {
    std::fprintf(stderr, "waiting requests: a request of kind %d is longer than is kept; it waits for this run only\n",
                 static_cast<int>(kind));
    std::fflush(stderr);
    return false;
  }
  SectionGuard hold(lock_);
  LoadLocked();
  const int64_t now = Now();
  // Before the search, so a lapsed request that comes again is taken as new and gets a fresh time.
  DropLapsedLocked(now);
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (!Same(*it, kind, account, id, subject)) continue;
    // The same request again keeps its place and the time it first came.
    if (it->text == text) return true;
    // Must come before the new row is written, because the erasure also ends the stored row with
    // this key. The loop has to stop here, as `it` is no longer valid.
    EraseLocked(it);  // replaced below, in the store too
    break;
  }
  AddLocked(Request{kind, account, id, subject, text, now});
  KeepWithinBoundsLocked(true);
  // Built from the parameters, since the request itself was moved into the deque. On failure the
  // request stays in memory and the result is still false.
  std::vector<CString> args = {Decimal(static_cast<int>(kind)), account, Decimal(id), subject, text, Decimal(now)};
  ManageDb db(store_);
  if (!db.ExeOrders(SO_KeepWaitingRequest, &args)) {
    std::fprintf(stderr, "waiting requests: a request of kind %d could not be stored; it waits for this run only\n",
                 static_cast<int>(kind));
    std::fflush(stderr);
  }
  return false;
}

void AnswerBook::End(Kind kind, const CString& account, LONGLONG id, const CString& subject) {
  SectionGuard hold(lock_);
  LoadLocked();
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (!Same(*it, kind, account, id, subject)) continue;
    EraseLocked(it);
    return;
  }
}

void AnswerBook::End(Kind kind, const CString& account, LONGLONG id, const CString& subject, const CString& text) {
  SectionGuard hold(lock_);
  LoadLocked();
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (!Same(*it, kind, account, id, subject)) continue;
    // Text check and erasure happen under one lock. If text A was replaced by B before the answer
    // to A got here, B stays; no second match needs looking for, as Keep leaves one request per
    // key.
    if (it->text == text) EraseLocked(it);
    return;
  }
}

std::vector<AnswerBook::Request> AnswerBook::Waiting() {
  SectionGuard hold(lock_);
  LoadLocked();
  DropLapsedLocked(Now());
  // Returns copies, so the caller can work through them without the lock while requests are added
  // or ended meanwhile.
  return std::vector<Request>(requests_.begin(), requests_.end());
}
