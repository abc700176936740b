// SentFriendRequests: the friend requests the user has sent and not yet
// seen answered, each with the category he chose for the person he asked,
// kept in his ask book (ask_book.h) across his runs. An agreement files a
// friend only for one of them, in that category (the agreement's own field
// names it too, but it is the peer's text), so that nobody becomes the
// user's friend by sending an agreement he never asked for. A refusal ends
// a request too. A request is answered by the person asked, the header's
// sender, in this run or a later one, live or replayed.
//
// Threads: any (the user-interface thread asks, the receive threads take
// the answers); the book guards itself.
#pragma once

#include <optional>

#include "client/main_window/ask_book.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class SentFriendRequests {
 public:
  explicit SentFriendRequests(AskBook& book) : book_(book) {}

  // The request to (account, id) in category; one sent before to him is
  // replaced.
  void Keep(const CString& account, LONGLONG id, const CString& category) {
    book_.Keep(AskBook::Kind::kFriendRequest, account, id, CString(), category);
  }
  // The category of the request to (account, id), the id whole or as a
  // header carries it, taken out: the request is answered. None when the
  // user sent him none.
  std::optional<CString> Take(const CString& account, LONGLONG id) {
    return book_.Take(AskBook::Kind::kFriendRequest, account, id);
  }

 private:
  AskBook& book_;
};
