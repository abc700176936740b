// SentFriendRequests: the friend requests the user has sent in this run
// and not yet seen answered, each with the category he chose for the person
// he asked. An agreement files a friend only for one of them, in that
// category (the agreement's own field names it too, but it is the peer's
// text), so that nobody becomes the user's friend by sending an agreement
// he never asked for. A refusal ends a request too. A request answered
// while the user was away is on the server's friend list at his next
// sign-in; the offline replay goes by that list (friend_requests.cpp).
//
// At most kMost requests are kept, the oldest going first.
//
// Threads: any (the user-interface thread asks, the receive threads take
// the answers); one lock guards the list.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>

#include "client/session/section_lock.h"
#include "platform/text/cstring.h"
#include "platform/types.h"
#include "protocol/user_id.h"

class SentFriendRequests {
 public:
  static constexpr size_t kMost = 1024;

  // The request to (account, id) in category; one sent before to him is
  // replaced.
  void Keep(const CString& account, LONGLONG id, const CString& category) {
    SectionGuard hold(lock_);
    EraseLocked(account, id);
    if (sent_.size() >= kMost) sent_.pop_front();
    sent_.push_back({account, id, category});
  }
  // The category of the request to (account, id), the id whole or as a
  // header carries it, taken out: the request is answered. None when the
  // user sent him none.
  std::optional<CString> Take(const CString& account, LONGLONG id) {
    SectionGuard hold(lock_);
    for (auto it = sent_.begin(); it != sent_.end(); ++it) {
      if (it->account != account || !user_id::Same(it->id, id)) continue;
      const CString category = it->category;
      sent_.erase(it);
      return category;
    }
    return std::nullopt;
  }

 private:
  struct Sent {
    CString account;
    LONGLONG id;
    CString category;
  };
  void EraseLocked(const CString& account, LONGLONG id) {
    sent_.erase(std::remove_if(sent_.begin(), sent_.end(),
                               [&](const Sent& s) { return s.account == account && user_id::Same(s.id, id); }),
                sent_.end());
  }

  mutable SectionLock lock_;
  std::deque<Sent> sent_;  // GUARDED_BY(lock_), oldest first
};
