// UnitFriendAsks: the unit-friend requests under way on this user's side,
// by the other company's enterprise number, kept in his ask book
// (ask_book.h) across his runs:
//
//   sent    he asked that company (2408) and it has not answered; its 2403
//           (the added side) files it, a refusal (2407) ends the request
//   agreed  he agreed to that company's request (2404) and the server has
//           not told the company friend yet; the 2403 echo (the adding
//           side) files it
//
// A company friend is filed from a peer's packet only for one of these;
// any other company friend reaches the user with the server's list at his
// next sign-in.
//
// A company is its enterprise (BOSS) number: the search names it without
// an edition suffix, and its people's packets come from it with theirs
// ("80003" asked, "80003#1000" answers).
//
// UI thread only: the handlers hand their work to it (RunOnUiThread).
#pragma once

#include "client/main_window/ask_book.h"
#include "platform/text/cstring.h"

class UnitFriendAsks {
 public:
  explicit UnitFriendAsks(AskBook& book) : book_(book) {}

  void Sent(const CString& enterprise) { book_.Keep(AskBook::Kind::kUnitFriendRequest, Boss(enterprise), 0); }
  void Agreed(const CString& enterprise) { book_.Keep(AskBook::Kind::kUnitFriendAgreement, Boss(enterprise), 0); }
  // Whether the user's request to that company is under way (its
  // agreement is shown only then; its 2403 ends it).
  bool HasSent(const CString& enterprise) {
    return book_.Find(AskBook::Kind::kUnitFriendRequest, Boss(enterprise), 0).has_value();
  }
  // Ends the request; whether there was one.
  bool TakeSent(const CString& enterprise) {
    return book_.Take(AskBook::Kind::kUnitFriendRequest, Boss(enterprise), 0).has_value();
  }
  bool TakeAgreed(const CString& enterprise) {
    return book_.Take(AskBook::Kind::kUnitFriendAgreement, Boss(enterprise), 0).has_value();
  }

 private:
  // The enterprise number without its edition suffix.
  static CString Boss(const CString& enterprise) {
    const int hash = enterprise.Find('#');
    return hash >= 0 ? enterprise.Left(hash) : enterprise;
  }

  AskBook& book_;
};
