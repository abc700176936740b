/*
 * Answers questions about a person's standing and names by querying the user's store afresh on
 * each call, keeping no state of its own. A person's header id is first widened to the whole id,
 * the query's first column is read, and a failed query looks the same as no row: -1, false or a
 * fallback.
 */
#include "client/events/group_standing.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/events/group_bodies.h"
#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/user_id.h"

namespace group_standing {

namespace {

// The rows are copied out while db is still in scope, so callers never hold a pointer into it.
RecordSet Rows(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

CString FirstColumn(const RecordSet& rows) { return rows.empty() || rows[0].empty() ? CString() : rows[0][0]; }

CString WholeId(const CString& account, LONGLONG id) {
  return user_id::UserIdText(CMainWnd::ResolveUserId(account, id));
}

}  // namespace

int MemberType(const CString& number, const CString& kind, const CString& account, LONGLONG id) {
  const CString type = FirstColumn(Rows(SO_GetGroupMemberType, {account, WholeId(account, id), number, kind}));
  // Without this check atoi would turn an empty answer into 0, making a stranger the owner; a
  // stored "3" passes here but still ends as -1 below.
  if (!group_bodies::IsNumber(type)) return -1;
  const int value = std::atoi(type);
  return value >= 0 && value <= 2 ? value : -1;
}

int OwnType(const CString& number, const CString& kind) {
  return MemberType(number, kind, g_SelfInfo.account, g_SelfInfo.userId);
}

bool FromMemberOfOwnGroup(const char* what, const CString& number, const CString& kind, const CString& account,
                          LONGLONG id) {
  // Stored members alone do not suffice, since a group the user has left may keep its rows for a
  // while.
  const bool listed = FindListedGroup(number, std::atoi(kind)) != nullptr;
  if (listed && MemberType(number, kind, account, id) >= 0) return true;
  std::fprintf(stderr, "%s for group %s?%s from %s?%lld refused: %s\n", what, number.GetString(), kind.GetString(),
               account.GetString(), static_cast<long long>(id),
               listed ? "the sender is no member of it" : "the user is in no such group");
  std::fflush(stderr);
  return false;
}

CString PersonName(const CString& account, LONGLONG id) {
  const CString name = FirstColumn(Rows(SO_GetUserNameA, {account, WholeId(account, id)}));
  return name.IsEmpty() ? account : name;
}

bool IsStoredPerson(const CString& account, LONGLONG id) {
  // Tests for the row, not the name: someone stored with an empty name counts here, though
  // PersonName gives his account.
  return !Rows(SO_GetUserNameA, {account, WholeId(account, id)}).empty();
}

CString GroupName(const CString& number, const CString& kind, const CString& fallback) {
  const CString name = FirstColumn(Rows(SO_GetGroupName, {number, kind}));
  return name.IsEmpty() ? fallback : name;
}

}  // namespace group_standing
