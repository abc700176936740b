// SentInvitations: the group invitations the user sent (2341) that their
// invitees have not answered yet. An invitee's answer (2333 agrees, 2334
// refuses) is taken only for an invitation kept here, and ends it: the
// user files a new member, or shows a refusal, only for someone he
// invited, whatever a peer's packet claims.
//
// Kept for the run: an answer that comes after the user signed in again
// finds none and changes nothing here; the member then comes with the next
// sign-in's group lists, which the server makes.
//
// User-interface thread only (the group requests and the group events run
// there).
#pragma once

#include <set>
#include <string>
#include <tuple>

#include "platform/text/cstring.h"
#include "platform/types.h"
#include "protocol/user_id.h"

class SentInvitations {
 public:
  // An invitation to group (number, kind) sent to the person (account, id).
  void Add(const CString& number, int kind, const CString& account, LONGLONG id) {
    kept_.insert(Key(number, kind, account, id));
  }
  // True when such an invitation was kept; it ends.
  bool Take(const CString& number, int kind, const CString& account, LONGLONG id) {
    return kept_.erase(Key(number, kind, account, id)) == 1;
  }

 private:
  // Ids as a header carries them: an answer names its sender by the low
  // 32 bits of his id.
  using Invitation = std::tuple<std::string, int, std::string, LONGLONG>;
  static Invitation Key(const CString& number, int kind, const CString& account, LONGLONG id) {
    return {number.str(), kind, account.str(), user_id::Reduce(id)};
  }

  std::set<Invitation> kept_;  // UI thread only
};
