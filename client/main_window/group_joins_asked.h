// GroupJoinsAsked: the groups the user asked to join, by an application
// (2335) or by agreeing to an invitation (2333), whose data the server has
// not sent him yet. The acceptance of an application (2331) is taken only
// for a group the user applied to, and a group's data (2331, 2332) only
// for a group he applied to or agreed to join (or owns): whoever a packet
// names as the member who acted, no one else's group comes into his list.
// A refusal of an application (2338) is taken only for a group the user
// applied to. The group's data, or the refusal, ends the ask.
//
// Kept in his ask book (ask_book.h) across his runs: an answer that comes
// after he signed in again, live or replayed, finds its ask.
//
// User-interface thread only (the answers, the requests and the group
// events run there).
#pragma once

#include "client/main_window/ask_book.h"
#include "platform/text/cstring.h"

class GroupJoinsAsked {
 public:
  explicit GroupJoinsAsked(AskBook& book) : book_(book) {}

  // An application to group (number, kind) was sent.
  void Applied(const CString& number, int kind) { book_.Keep(AskBook::Kind::kGroupApplication, number, kind); }
  // An invitation to group (number, kind) was answered with an agreement.
  void Agreed(const CString& number, int kind) { book_.Keep(AskBook::Kind::kGroupAgreement, number, kind); }
  // Whether the user applied to the group.
  bool HasApplied(const CString& number, int kind) {
    return book_.Find(AskBook::Kind::kGroupApplication, number, kind).has_value();
  }
  // Whether the user applied to the group or agreed to join it.
  bool HasAsked(const CString& number, int kind) {
    return HasApplied(number, kind) || book_.Find(AskBook::Kind::kGroupAgreement, number, kind).has_value();
  }
  // A refusal of an application came: true when the user applied to the
  // group, whose ask then ends.
  bool TakeRefusal(const CString& number, int kind) {
    if (!HasApplied(number, kind)) return false;
    End(number, kind);
    return true;
  }
  // The group's data came: the ask ends.
  void End(const CString& number, int kind) {
    book_.Take(AskBook::Kind::kGroupApplication, number, kind);
    book_.Take(AskBook::Kind::kGroupAgreement, number, kind);
  }

 private:
  AskBook& book_;
};
