// SentInvitations: the group invitations the user sent (2341) that their
// invitees have not answered yet. An invitee's answer (2333 agrees, 2334
// refuses) is taken only for an invitation kept here, and ends it: the
// user files a new member, or shows a refusal, only for someone he
// invited, whatever a peer's packet claims.
//
// Kept in his ask book (ask_book.h) across his runs: an answer that comes
// after he signed in again finds its invitation.
//
// User-interface thread only (the group requests and the group events run
// there).
#pragma once

#include "client/main_window/ask_book.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class SentInvitations {
 public:
  explicit SentInvitations(AskBook& book) : book_(book) {}

  // An invitation to group (number, kind) sent to the person (account, id).
  void Add(const CString& number, int kind, const CString& account, LONGLONG id) {
    book_.Keep(AskBook::Kind::kGroupInvitation, account, id, Group(number, kind));
  }
  // True when such an invitation was kept (the invitee's id whole or as a
  // header carries it); it ends.
  bool Take(const CString& number, int kind, const CString& account, LONGLONG id) {
    return book_.Take(AskBook::Kind::kGroupInvitation, account, id, Group(number, kind)).has_value();
  }

 private:
  static CString Group(const CString& number, int kind) {
    CString key;
    key.Format("%s?%d", number.GetString(), kind);
    return key;
  }

  AskBook& book_;
};
