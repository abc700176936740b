// GroupJoinsAsked: the groups the user asked to join, by an application
// (2335) or by agreeing to an invitation (2333), whose data the server has
// not sent him yet. The acceptance of an application (2331) is taken only
// for a group the user applied to, and a group's data (2331, 2332) only
// for a group he applied to or agreed to join (or owns): whoever a packet
// names as the member who acted, no one else's group comes into his list.
// A refusal of an application (2338) is taken only for a group the user
// applied to. The group's data, or the refusal, ends the ask.
//
// Kept for the run: data that comes after the user signed in again finds
// none; the group then comes with the next sign-in's group lists.
//
// User-interface thread only (the answers, the requests and the group
// events run there).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/text/cstring.h"

class GroupJoinsAsked {
 public:
  // An application to group (number, kind) was sent.
  void Applied(const CString& number, int kind) { asked_[Key(number, kind)] |= kApplication; }
  // An invitation to group (number, kind) was answered with an agreement.
  void Agreed(const CString& number, int kind) { asked_[Key(number, kind)] |= kAgreement; }
  // Whether the user applied to the group.
  bool HasApplied(const CString& number, int kind) const { return Has(number, kind, kApplication); }
  // Whether the user applied to the group or agreed to join it.
  bool HasAsked(const CString& number, int kind) const { return Has(number, kind, kApplication | kAgreement); }
  // A refusal of an application came: true when the user applied to the
  // group, whose ask then ends.
  bool TakeRefusal(const CString& number, int kind) {
    if (!HasApplied(number, kind)) return false;
    End(number, kind);
    return true;
  }
  // The group's data came: the ask ends.
  void End(const CString& number, int kind) { asked_.erase(Key(number, kind)); }

 private:
  static constexpr int kApplication = 1;
  static constexpr int kAgreement = 2;
  using Group = std::pair<std::string, int>;
  static Group Key(const CString& number, int kind) { return {number.str(), kind}; }
  bool Has(const CString& number, int kind, int how) const {
    const auto found = asked_.find(Key(number, kind));
    return found != asked_.end() && (found->second & how) != 0;
  }

  std::map<Group, int> asked_;  // UI thread only
};
