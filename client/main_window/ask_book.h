// AskBook: what the user asked of others and awaits an answer to, kept with
// his own data (the per-user store, table WDQQB) so that an answer that
// comes in a later run, live or replayed, still finds its ask:
//
//   kind                 asked (party, id)             subject        note
//   kFriendRequest       the person (account, id)      -              the category he is to go in
//   kUnitFriendRequest   the company (enterprise, 0)   -              -
//   kUnitFriendAgreement the company (enterprise, 0)   -              -   (its request, agreed)
//   kGroupApplication    the group (number, kind)      -              -
//   kGroupAgreement      the group (number, kind)      -              -   (its invitation, agreed)
//   kGroupInvitation     the invitee (account, id)     "number?kind"  -
//
// A person's id matches as a packet header carries it (its low 32 bits);
// the others match whole. An ask is kept until it is taken (its answer
// came) or it lapses: after kLapseSeconds it is no longer awaited, and
// the next look drops it. At most kMostPerParty asks are kept to one party
// and kMost in all, the oldest going first; asking the same again replaces
// the earlier ask. Texts longer than kLongestText are not kept (logged).
//
// The store is read at the first look; a store that cannot be read or
// written (not open, read-only) leaves the asks to this run alone.
//
// Threads: any; one lock guards the asks (the store's own lock is taken
// inside it, never the other way round).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "client/session/section_lock.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class Dorvane;

class AskBook {
 public:
  enum class Kind : int {
    kFriendRequest = 1,
    kUnitFriendRequest = 2,
    kUnitFriendAgreement = 3,
    kGroupApplication = 4,
    kGroupAgreement = 5,
    kGroupInvitation = 6,
  };
  static constexpr size_t kMost = 1024;
  static constexpr size_t kMostPerParty = 32;
  static constexpr int64_t kLapseSeconds = 8 * 7 * 24 * 3600;  // eight weeks
  static constexpr int kLongestText = 128;

  // On the user's own store (g_UserDb).
  AskBook();
  explicit AskBook(Dorvane& store) : store_(store) {}
  AskBook(const AskBook&) = delete;
  AskBook& operator=(const AskBook&) = delete;

  // The user asked: kept now, replacing the same ask made before.
  void Keep(Kind kind, const CString& party, LONGLONG id, const CString& subject = CString(),
            const CString& note = CString());
  // The note of the ask when it is awaited.
  std::optional<CString> Find(Kind kind, const CString& party, LONGLONG id,
                              const CString& subject = CString());
  // Ends the ask (its answer came); its note when it was awaited.
  std::optional<CString> Take(Kind kind, const CString& party, LONGLONG id, const CString& subject = CString());

 private:
  struct Ask {
    Kind kind;
    CString party;
    LONGLONG id;
    CString subject;
    CString note;
    int64_t asked;  // seconds since 1970, UTC
  };
  static int64_t Now();
  static bool Matches(const Ask& ask, Kind kind, const CString& party, LONGLONG id, const CString& subject);
  static bool SameParty(const Ask& a, const Ask& b);
  static bool Lapsed(const Ask& ask, int64_t now) { return ask.asked + kLapseSeconds <= now; }
  void LoadLocked();
  void DropLapsedLocked(int64_t now);
  // Out of the book and the store.
  void EraseLocked(std::deque<Ask>::iterator at);
  void StoreEnd(const Ask& ask);

  Dorvane& store_;
  mutable SectionLock lock_;
  bool loaded_ = false;    // GUARDED_BY(lock_)
  std::deque<Ask> asks_;   // GUARDED_BY(lock_), oldest first
};
