// Who a peer's group or topic event comes from, and his standing in the
// group, as the user's store knows them. The sender is always the packet's
// header; a name or a member type in its body is never taken for him.
#pragma once

#include "platform/afx.h"
#include "platform/types.h"

namespace group_standing {

// A member's type in the stored group (0 owner, 1 manager, 2 member); -1
// when the store lists no such member. The person is named by the whole
// id the client knows for the header's (account, id).
int MemberType(const CString& number, const CString& kind, const CString& account, LONGLONG id);

// The user's own type in the stored group, as above.
int OwnType(const CString& number, const CString& kind);

// True when (number, kind) is a group the user is in (g_Groups) and the
// sender (account, id) one of its stored members. Otherwise false, with a
// line on the standard error naming `what` was refused.
bool FromMemberOfOwnGroup(const char* what, const CString& number, const CString& kind, const CString& account,
                          LONGLONG id);

// The person (account, id) named as the store knows him: his stored name,
// or his account when the store keeps no name for him.
CString PersonName(const CString& account, LONGLONG id);

// True when the store keeps a person row for (account, id).
bool IsStoredPerson(const CString& account, LONGLONG id);

// The stored name of group (number, kind), or `fallback` when the store
// keeps none.
CString GroupName(const CString& number, const CString& kind, const CString& fallback);

}  // namespace group_standing
