// The server's business-partner events and the user's deletion of a company
// friend.
//
//   10062 customer added, 10058 supplier added   27 fields (below)
//   10064 customer deleted, 10060 supplier deleted
//                                       company id, then company ids, then
//                                       one more field
//   10066 supplier persons, 10068 customer persons
//                                       mode, -, company id, person id, -,
//                                       two person texts
//   2412 a partner removed the user     his company's name, his name (a
//                                       notice only from a company friend's
//                                       person, named as the lists and the
//                                       store know him)
//   WM_PARTNER_DELETE                   the panel's request (partner_commands)
//
// Every field ends with the field separator. Fields of a relation (A the
// company of field 17, B of field 18): 3 A's company id, 4 A's name, 7 the
// group of the new row in 10058 when the user is not A, 9, 12, 13, 15, 16,
// 22-25 contact-person data for the store, 11 and 14 the partner's company
// id (10062 / 10058) when the user is A, 17 A's enterprise number, 18 B's,
// 19 B's name, 20 the record id when the user is A (and the row's person
// id), 21 the group when the user is A, 26 the record id otherwise.
//
// Threads. The receive-dispatch thread (the offline replay: the second-link
// thread) hands each event to the user-interface thread (RunOnUiThread),
// where the store, the partner lists (under g_PartnerListsLock), the
// company friends and the panel change, in arrival order. A body with
// fewer fields than its event reads is ignored whole; so is, logged, a
// relation or a contact-person change whose company, record or person id
// is no positive number within the 64-bit range.
#include <cstdio>
#include <cstdlib>

#include "client/events/stored_people.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/partners/partner_lists.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

constexpr size_t kRelationFields = 27;
constexpr size_t kPersonFields = 7;
constexpr int kPartnerRemovedKind = 30;

std::vector<CString> FieldsOf(const CString& text) {
  std::vector<CString> fields;
  int at = 0;
  CString field;
  while (at < text.GetLength()) {
    ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
    fields.push_back(field);
  }
  return fields;
}

void Store(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

LONGLONG ToId(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

}  // namespace

// ---- relations added -----------------------------------------------------------------

void CMainWnd::OnCustomerRelationAdded(CString& body) {
  std::vector<CString> fields = FieldsOf(body);
  if (fields.size() < kRelationFields) return;
  RunOnUiThread([this, fields] { DoRelationAdded(fields, true); });
}

void CMainWnd::OnSupplierRelationAdded(CString& body) {
  std::vector<CString> fields = FieldsOf(body);
  if (fields.size() < kRelationFields) return;
  RunOnUiThread([this, fields] { DoRelationAdded(fields, false); });
}

void CMainWnd::DoRelationAdded(const std::vector<CString>& f, bool customerEvent) {
  const bool userIsA = f[17] == g_SelfInfo.account;
  // The four cases: who the partner is, where its row goes, what is stored.
  struct Case {
    int companyField;
    CString groupId;
    int kind;  // 0 supplier, 1 customer
    int remarkField, enterpriseField, recordField, personField;
    SqlOrder order;
    std::vector<CString> args;
  } c;
  if (customerEvent && userIsA) {
    c = {11, f[21], 1, 19, 18, 20, 20, SO_AddBsCustom, {f[11], f[21], f[12], f[20], f[18], f[24], f[22], f[19], f[16], f[9], f[3]}};
  } else if (customerEvent) {
    c = {3, "1", 0, 4, 17, 26, 20, SO_AddBsPrider, {f[3], "1", f[15], f[26], f[17], f[25], f[23], f[4], f[13], f[12], f[14]}};
  } else if (userIsA) {
    c = {14, f[21], 0, 19, 18, 20, 20, SO_AddBsPrider, {f[14], f[21], f[15], f[20], f[18], f[24], f[22], f[19], f[16], f[9], f[3]}};
  } else {
    c = {3, f[7], 1, 4, 17, 26, 26, SO_AddBsCustom, {f[3], "1", f[12], f[26], f[17], f[25], f[23], f[4], f[13], f[15], f[14]}};
  }
  // The three company ids are stored in every case, the partner's and the
  // record's are its keys in the lists: a relation with one that is no id
  // would be a partner 0 nobody is, or land on another's rows.
  for (const size_t n : {size_t{3}, size_t{11}, size_t{14}, static_cast<size_t>(c.recordField)}) {
    if (user_id::IsIdText(f[n])) continue;
    std::fprintf(stderr, "partner relation (%s added): field %zu is no id; not stored\n",
                 customerEvent ? "customer" : "supplier", n);
    std::fflush(stderr);
    return;
  }
  Store(SO_InsertBossNumBossName, {f[17], f[4]});
  Store(SO_InsertBossNumBossName, {f[18], f[19]});
  Store(SO_InserBossid, {f[14], f[19]});
  Store(SO_InserBossid, {f[11], f[4]});
  auto* partner = new CompanyFriendInfo;
  partner->companyId = ToId(f[c.companyField]);
  // The record's group is the group of its row (in the supplier case of
  // 10062 and the customer case of 10058 the system group "1").
  partner->partnerGroupId = customerEvent || userIsA ? ToId(c.groupId) : 1;
  partner->kind = c.kind;
  partner->remark = f[c.remarkField];
  partner->enterpriseNumber = f[c.enterpriseField];
  partner->relationId = ToId(f[c.recordField]);
  {
    SectionGuard hold(g_PartnerListsLock);
    g_PartnerCompanies.push_back(partner);
  }
  if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel()) {
    panel->InsertPartner(f[c.enterpriseField], f[c.companyField], f[c.remarkField], c.groupId, CString(), CString(),
                         f[c.personField], c.kind == 0);
  }
  Store(c.order, c.args);
}

// ---- relations deleted ---------------------------------------------------------------

void CMainWnd::OnCustomerRelationDeleted(CString& body) {
  std::vector<CString> fields = FieldsOf(body);
  if (fields.empty()) return;
  RunOnUiThread([this, fields] { DoRelationDeleted(fields, true); });
}

void CMainWnd::OnSupplierRelationDeleted(CString& body) {
  std::vector<CString> fields = FieldsOf(body);
  if (fields.empty()) return;
  RunOnUiThread([this, fields] { DoRelationDeleted(fields, false); });
}

void CMainWnd::DoRelationDeleted(const std::vector<CString>& f, bool customerEvent) {
  CBusinessFriendWnd* panel = m_Panels.PartnerPanel();
  // Removes one company from the customers (or the suppliers): panel row,
  // partner record and stored rows.
  auto remove = [panel](const CString& companyId, bool customer) {
    if (panel != nullptr) {
      panel->DeletePartner(companyId, !customer);
    } else {
      SectionGuard hold(g_PartnerListsLock);
      partners::RemovePartner(ToId(companyId), customer ? 1 : 0);
    }
    Store(customer ? SO_DeleteBsCustom : SO_DeleteBsPrider, {companyId});
  };
  if (ToId(f[0]) == g_SelfInfo.companyId) {
    // The listed companies leave the user's side of the relation.
    for (size_t i = 1; i + 1 < f.size(); ++i) remove(f[i], customerEvent);
  } else {
    // The company on the other side: a customer relation ends its supplier
    // role for us, and the other way round.
    remove(f[0], !customerEvent);
  }
}

// ---- contact persons changed ---------------------------------------------------------

void CMainWnd::OnPartnerPersonChanged(CString& body, int kind) {
  std::vector<CString> fields = FieldsOf(body);
  if (fields.size() < kPersonFields || (kind != 0 && kind != 1)) return;
  RunOnUiThread([this, fields, kind] { DoPartnerPersonChanged(fields, kind); });
}

void CMainWnd::DoPartnerPersonChanged(const std::vector<CString>& f, int kind) {
  // The person is stored under his id, with his company's.
  for (const size_t n : {size_t{2}, size_t{3}}) {
    if (user_id::IsIdText(f[n])) continue;
    std::fprintf(stderr, "partner contact persons: field %zu is no id; not stored\n", n);
    std::fflush(stderr);
    return;
  }
  std::vector<CString> args;
  {
    const CompanyFriendInfo* partner = partners::FindPartner(ToId(f[2]), kind);
    if (partner == nullptr) return;
    args = {f[3], f[6], f[5], partner->remark, f[2], user_id::UserIdText(partner->relationId),
            partner->enterpriseNumber};
  }
  CString mode = f[0];
  CString key;
  key.Format("%s?%d", args[6].GetString(), kind + 1);
  if (CWnd* chat = g_ChatWindowMap.FindWnd(key)) {
    chat->SendMessage(WM_PARTNER_PERSON_CHANGED, reinterpret_cast<WPARAM>(&args), reinterpret_cast<LPARAM>(&mode));
  }
  CString side;
  side.Format("%d", kind + 1);
  if (mode == "0") Store(SO_DelteAllBsPerson, {f[2], side});
  Store(SO_UpdateBsPerson, args);
}

// ---- a partner removed the user ------------------------------------------------------

void CMainWnd::OnPartnerRemovedMe(CString& body, CString& account, __int64& id, int replay) {
  const CString text = body;
  const CString sender = account;
  const LONGLONG senderId = id;
  const bool live = replay == 0;
  RunOnUiThread([this, text, sender, senderId, live] { DoPartnerRemovedMe(text, sender, senderId, live); });
}

bool CMainWnd::DoPartnerRemovedMe(const CString& body, const CString& account, LONGLONG id, bool live) {
  bool known = false;
  LONGLONG companyId = 0;
  CString companyName;
  {
    SectionGuard hold(g_ContactListsLock);
    for (const CompanyFriendInfo* company : g_CompanyFriends) {
      if (company->enterpriseNumber != account) continue;
      known = true;
      companyId = company->companyId;
      companyName = company->companyName;
      break;
    }
  }
  if (known) {
    // The remover is the header's sender, of a company friend's company:
    // he and his company are named as the user's lists and store know
    // them; the body's names only for what they do not know.
    const std::vector<CString> f = FieldsOf(body);
    const stored_people::StoredPerson remover = stored_people::Look(account, id);
    if (companyName.IsEmpty()) companyName = f.size() > 0 ? f[0] : CString();
    const CString name = remover.found ? remover.name : f.size() > 1 ? f[1] : CString();
    const CString text = companyName + GBK("下") + name + GBK("将你删除");
    // The notice is keyed by its text.
    QueueFriendNotice(account, user_id::UserIdText(id), text, text, kPartnerRemovedKind, live, live, nullptr);
  } else {
    // Nobody of a company friend's: no partner of the user removed him.
    std::fprintf(stderr, "partner removal: from no company friend's person; not shown\n");
    std::fflush(stderr);
  }
  const CString companyIdText = user_id::UserIdText(companyId);
  CString answer;
  if (known) answer = companyIdText + kFieldSeparator + user_id::UserIdText(id) + kFieldSeparator;
  own_packets::SendText(m_pMainClient, MSG_USER_DELPARTNERACK, answer);
  if (!known) return false;
  // Only a person of the company whom the store binds to it removes the
  // user from it.
  if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel()) {
    panel->DeleteBindPerson(companyIdText, {user_id::UserIdText(id)});
  } else if (IsBoundToACompany(user_id::UserIdText(id))) {
    // Without the panel (business level 0) the company friend is its record
    // alone (the store keeps its bound persons but no company-friend row),
    // kept so that a repeated 2403 is refused: the partner's removal ends
    // it, and the company can be added again.
    RemoveCompanyFriend(companyId);
  }
  return true;
}

// ---- the user deletes a company friend -----------------------------------------------

LRESULT CMainWnd::OnDeletePartner(WPARAM wParam, LPARAM) {
  const auto* request = reinterpret_cast<const CString*>(wParam);
  if (request == nullptr || request->IsEmpty()) {
    g_YarrickMgr.ShowMessageBox(GBK("删除商务伙伴失败"), 0, this, true);
    return 0;
  }
  own_packets::SendText(m_pMainClient, MSG_USER_DELPARTNER, *request);
  const std::vector<CString> f = FieldsOf(*request);
  if (f.size() < 6) return 0;
  const std::vector<CString> persons(f.begin() + 6, f.end());
  CBusinessFriendWnd* panel = m_Panels.PartnerPanel();
  if (panel == nullptr) return 0;
  // The panel takes the company out of the list: it is looked up first.
  CString companyId;
  {
    SectionGuard hold(g_ContactListsLock);
    for (const CompanyFriendInfo* company : g_CompanyFriends) {
      if (company->enterpriseNumber != f[2]) continue;
      companyId = user_id::UserIdText(company->companyId);
      break;
    }
  }
  if (!companyId.IsEmpty()) panel->DeleteBindPerson(companyId, persons);
  return 0;
}
