// JoinApplications: the groups the user asked to join (2335) that have not
// answered yet. A refusal (2338) is taken only for a group kept here, and
// ends it: the user is told he was refused only by a group he applied to,
// whatever a peer's packet names.
//
// Kept for the run, like the invitations the user sent: an answer that
// comes after the user signed in again finds none.
//
// User-interface thread only (the request and the group events run there).
#pragma once

#include <set>
#include <string>
#include <utility>

#include "platform/text/cstring.h"

class JoinApplications {
 public:
  // An application to group (number, kind).
  void Add(const CString& number, int kind) { kept_.insert({number.str(), kind}); }
  // True when an application to that group was kept; it ends.
  bool Take(const CString& number, int kind) { return kept_.erase({number.str(), kind}) == 1; }

 private:
  std::set<std::pair<std::string, int>> kept_;  // UI thread only
};
