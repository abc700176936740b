// Who a peer's packet comes from is the header's sender; a notice names
// him as the user's local store knows him, never by a name the packet's
// body gives. Only a person the store does not know yet is named by the
// body, whose fields the server fills from its directory.
//
// Any thread (each call opens its own store handle).
#pragma once

#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/user_id.h"

namespace stored_people {

// A person as the local store keeps him: his name, and the name of his
// company when the store has that too.
struct StoredPerson {
  bool found = false;
  CString name;
  CString companyName;
};

// The person (account, id), the id whole or as a header carries it.
inline StoredPerson Look(const CString& account, LONGLONG id) {
  StoredPerson person;
  if (account.IsEmpty()) return person;
  const CString idText = user_id::UserIdText(CMainWnd::ResolveUserId(account, id));
  auto first = [](SqlOrder order, std::vector<CString> args) {
    ManageDb db(g_UserDb);
    if (!db.ExeOrders(order, &args)) return RecordRow();
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    return rows == nullptr || rows->empty() ? RecordRow() : rows->front();
  };
  const RecordRow named = first(SO_GetUserNameA, {account, idText});
  if (named.empty() || named[0].IsEmpty()) return person;
  person.found = true;
  person.name = named[0];
  const RecordRow full = first(SO_GetUserNSAB, {idText, account});
  if (full.size() > 3) person.companyName = full[3];
  return person;
}

// How a notice names the sender of a packet the user has no other word
// on: his stored name, or his account and id as the header gives them.
inline CString NameOrKey(const CString& account, LONGLONG id) {
  const StoredPerson person = Look(account, id);
  return person.found ? person.name : user_id::PeerKey(account, id);
}

}  // namespace stored_people
