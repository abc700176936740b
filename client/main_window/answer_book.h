// AnswerBook: what others asked of the user and awaits his answer, kept
// with his own data (the per-user store, table DHQQB) so that a request he
// has not answered when his client ends is shown again at his next sign-in.
// The mirror of the ask book (ask_book.h), which keeps what he asked.
//
//   kind                 sender (account, id)   subject
//   kUnitFriendRequest   the asker              -
//   kFriendRequest       the asker              -
//   kGroupInvitation     the inviter            the group, "number?kind"
//   kGroupApplication    the applicant          the group, "number?kind"
//
// A request is kept as it came: its kind (that of its notice), its sender
// as the packet's header names him (an id matches as a header carries it,
// its low 32 bits), its subject and the packet's text; it is shown again by
// taking that text again through its handler. A new request of the same
// kind from the same sender about the same subject takes the place of his
// earlier one (the same text again changes nothing: it keeps its place
// and the time it first came). A request
// is kept until the user answers it or it lapses: after kLapseSeconds it no
// longer waits, and the next look drops it.
//
// Bounds, by the notice queue's rule: one sender keeps at most
// kMostPerSender requests and about kMostBytesPerSender of their texts,
// past which his own oldest go; all together at most kMost requests and
// about kMostBytes, past which the oldest of whoever keeps the most goes
// (in bytes when past the bytes). So one sender's flood never pushes out
// another's request; the request just kept never goes. A text longer than
// kLongestText is not kept. What is not kept, or goes, is one line on
// standard error.
//
// The store is read at the first look; a store that cannot be read or
// written (not open, read-only) leaves the requests to this run alone.
//
// Threads: any; one lock guards the requests (the store's own lock is
// taken inside it, never the other way round).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class Dorvane;

class AnswerBook {
 public:
  enum class Kind : int {
    kUnitFriendRequest = 1,
    kFriendRequest = 7,
    kGroupInvitation = 46,
    kGroupApplication = 55,
  };
  struct Request {
    Kind kind;
    CString account;
    LONGLONG id;
    CString subject;
    CString text;
    int64_t came;  // seconds since 1970, UTC
  };
  static constexpr size_t kMost = 1024;
  static constexpr size_t kMostPerSender = kMost / 4;
  static constexpr size_t kMostBytes = 4u << 20;
  static constexpr size_t kMostBytesPerSender = kMostBytes / 4;
  static constexpr int kLongestText = 8192;
  static constexpr int kLongestName = 128;
  static constexpr int64_t kLapseSeconds = 8 * 7 * 24 * 3600;  // eight weeks

  // On the user's own store (g_UserDb).
  AnswerBook();
  explicit AnswerBook(Dorvane& store) : store_(store) {}
  AnswerBook(const AnswerBook&) = delete;
  AnswerBook& operator=(const AnswerBook&) = delete;

  // The request came (again): kept now, in the place of his earlier one.
  // True when the same request (the same text) waited already.
  bool Keep(Kind kind, const CString& account, LONGLONG id, const CString& subject, const CString& text);
  // The user answered it (or it can be answered no more): it ends. With
  // `text`, only when that is the text kept (a newer request of his stays).
  void End(Kind kind, const CString& account, LONGLONG id, const CString& subject);
  void End(Kind kind, const CString& account, LONGLONG id, const CString& subject, const CString& text);
  // Every request that waits, oldest first.
  std::vector<Request> Waiting();

 private:
  struct Share {
    size_t count = 0;
    size_t bytes = 0;
  };
  static int64_t Now();
  static bool Lapsed(const Request& request, int64_t now) { return request.came + kLapseSeconds <= now; }
  static bool Same(const Request& request, Kind kind, const CString& account, LONGLONG id, const CString& subject);
  // The sender as requests are counted against him.
  static CString SenderOf(const Request& request);
  static size_t BytesOf(const Request& request);
  void LoadLocked();
  void AddLocked(Request request);
  // Out of the book and the store; `why` logged when given.
  void EraseLocked(std::deque<Request>::iterator at, const char* why = nullptr);
  void DropLapsedLocked(int64_t now);
  // Lets the oldest go while the sender of the newest (the last), or the
  // book, keeps more than it may; never the newest when `newestStays`.
  void KeepWithinBoundsLocked(bool newestStays);
  void StoreEnd(const Request& request);

  Dorvane& store_;
  mutable SectionLock lock_;
  bool loaded_ = false;                // GUARDED_BY(lock_)
  std::deque<Request> requests_;       // GUARDED_BY(lock_), oldest first
  std::map<CString, Share> shares_;    // GUARDED_BY(lock_), by sender, of requests_
  size_t bytes_ = 0;                   // GUARDED_BY(lock_), of requests_
};
