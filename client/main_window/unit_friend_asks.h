// UnitFriendAsks: the unit-friend requests under way on this user's side,
// by the other company's enterprise number:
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
// UI thread only: the handlers hand their work to it (RunOnUiThread).
#pragma once

#include <set>

#include "platform/text/cstring.h"

class UnitFriendAsks {
 public:
  void Sent(const CString& enterprise) { sent_.insert(enterprise); }
  void Agreed(const CString& enterprise) { agreed_.insert(enterprise); }
  // Whether the user's request to that company is under way (its
  // agreement is shown only then; its 2403 ends it).
  bool HasSent(const CString& enterprise) const { return sent_.count(enterprise) > 0; }
  // Ends the request; whether there was one.
  bool TakeSent(const CString& enterprise) { return sent_.erase(enterprise) > 0; }
  bool TakeAgreed(const CString& enterprise) { return agreed_.erase(enterprise) > 0; }

 private:
  std::set<CString> sent_;
  std::set<CString> agreed_;
};
