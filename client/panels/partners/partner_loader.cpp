// The loader of the supplier and customer tabs, and their rebuilding.
//
// At sign-in the login dialog keeps five texts (reply tables) for the
// loader: the partner groups (2520: group id, name, kind; non-zero a
// customer group), the partner companies (first 2522: record id, group ids
// joined by ",", company id, remark, kind), the company details (later
// 2522: 3 display name, 4 company id, 5 enterprise number, 6 name, 7-9
// detail texts), the contact persons (first 2524, stored whole) and the
// person data (later 2524: 4 person id, 8 company key, 12-14 texts).
//
// A row whose group, record, company or person id is no positive number
// within the 64-bit range is logged and left out, from the store and the
// lists alike (kept, it would be a partner or person nobody is, or land on
// another's row); the other rows of its text are loaded as ever.
//
// A re-login runs the loader again once its run has shown what it read:
// the panel frees the lists and the loader takes the texts the re-login
// sent (a run still under way takes them itself).
//
// The loader thread waits until all five are there (on the panel's stop
// event and the main window's quit event, looking again every
// partner_loader_poll milliseconds; either event ends it without loading),
// writes them to the store and turns them into records, which it posts to
// the panel. On the user-interface thread the panel appends them to the
// partner lists under g_PartnerListsLock, sets g_PartnerDataLoaded and
// fills the two tabs.
#include <algorithm>
#include <memory>
#include <string>

#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/partners/partner_lists.h"
#include "protocol/user_id.h"
#include "client/session/bulk_rows.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"

using define_by_wmk::BusinessGroupInfo;
using define_by_wmk::ItemInfo;
using login_loaders::BulkRows;
using login_loaders::ParseRowsStd;

// What the loader read, handed to the panel.
struct PartnerLoad {
  std::vector<std::unique_ptr<BusinessGroupInfo>> groups;
  std::vector<std::unique_ptr<CompanyFriendInfo>> partners;
  std::vector<std::pair<CString, std::unique_ptr<PartnerContactInfo>>> contacts;  // company key, person
};

namespace {

DWORD PollMs() { return platform::settings::TimeoutMs("partner_loader_poll", 50); }

// The receive-dispatch thread keeps the texts while this thread looks.
bool AllTextsThere() {
  return HasLoginText(g_PartnerGroupsText) && HasLoginText(g_PartnerCompaniesText) &&
         HasLoginText(g_PartnerCompanyDetailsText) && HasLoginText(g_PartnerContactsText) &&
         HasLoginText(g_PartnerContactDetailsText);
}

// Takes a kept login text over, leaving none, and parses it.
BulkRows TakeRows(std::string*& text) {
  std::unique_ptr<std::string> taken = TakeLoginText(text);
  if (taken == nullptr) return BulkRows();
  return ParseRowsStd(CString(taken->c_str(), static_cast<int>(taken->size())));
}

void Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

LONGLONG ToId(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

bool Holds(const std::list<LONGLONG>& ids, LONGLONG id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A partner belongs under a group by its group list (sign-in) or its single
// group (the partner events).
bool InGroup(const CompanyFriendInfo& partner, LONGLONG groupId) {
  return partner.partnerGroupId == groupId || Holds(partner.groupIds, groupId);
}

}  // namespace

UINT CBusinessFriendWnd::PartnerLoaderThread(LPVOID param) {
  auto* panel = static_cast<CBusinessFriendWnd*>(param);
  HANDLE stops[2] = {panel->m_hStopEvent, panel->m_hQuitEvent};
  const DWORD count = panel->m_hQuitEvent != nullptr ? 2 : 1;
  while (!AllTextsThere()) {
    if (::WaitForMultipleObjects(count, stops, FALSE, PollMs()) != WAIT_TIMEOUT) return 0;
  }
  auto load = std::make_unique<PartnerLoad>();

  BulkRows companies = TakeRows(g_PartnerCompaniesText);
  companies.LeaveOutRowsWithoutIds({0, 2}, "partner companies");
  for (int i = 0; i < companies.Size(); ++i) {
    auto partner = std::make_unique<CompanyFriendInfo>();
    partner->relationId = ToId(companies.Field(i, 0));
    partners::ParseGroupIdList(companies.Field(i, 1), partner->groupIds);
    partner->companyId = ToId(companies.Field(i, 2));
    partner->remark = companies.Field(i, 3);
    partner->kind = define_by_wmk::AtoiText(companies.Field(i, 4));
    Run(SO_InserBossid, {companies.Field(i, 2), partner->remark});
    load->partners.push_back(std::move(partner));
  }
  if (!companies.Empty()) companies.Write(g_UserDb, SO_LoginWriteBsFriend);

  BulkRows details = TakeRows(g_PartnerCompanyDetailsText);
  details.LeaveOutRowsWithoutIds({4}, "partner company details");
  for (int i = 0; i < details.Size(); ++i) {
    const LONGLONG companyId = ToId(details.Field(i, 4));
    for (std::unique_ptr<CompanyFriendInfo>& partner : load->partners) {
      if (partner->companyId != companyId) continue;
      partner->text3 = details.Field(i, 3);
      partner->enterpriseNumber = details.Field(i, 5);
      partner->companyName = details.Field(i, 6);
      partner->basicTime = details.Field(i, 7);
      partner->logoTime = details.Field(i, 8);
      partner->detailTime = details.Field(i, 9);
    }
    Run(SO_InsertBossNumBossName, {details.Field(i, 5), details.Field(i, 6), details.Field(i, 4)});
  }
  if (!details.Empty()) details.Write(g_UserDb, SO_LoginWirteCFI);

  BulkRows groups = TakeRows(g_PartnerGroupsText);
  groups.LeaveOutRowsWithoutIds({0}, "partner groups");
  for (int i = 0; i < groups.Size(); ++i) {
    auto group = std::make_unique<BusinessGroupInfo>();
    group->groupId = ToId(groups.Field(i, 0));
    group->name = groups.Field(i, 1);
    group->flag = define_by_wmk::AtoiText(groups.Field(i, 2));
    load->groups.push_back(std::move(group));
  }
  if (!groups.Empty()) groups.Write(g_UserDb, SO_LoginWirteBsGroup);

  BulkRows contacts = TakeRows(g_PartnerContactsText);
  contacts.LeaveOutRowsWithoutIds({0, 1, 2}, "partner contacts");
  if (!contacts.Empty()) contacts.Write(g_UserDb, SO_LoginWirteBsFirendUser);

  BulkRows persons = TakeRows(g_PartnerContactDetailsText);
  persons.LeaveOutRowsWithoutIds({4}, "partner contact persons");
  if (!persons.Empty()) persons.Write(g_UserDb, SO_LoginWirteCBI);
  for (int i = 0; i < persons.Size(); ++i) {
    auto contact = std::make_unique<PartnerContactInfo>();
    contact->personId = ToId(persons.Field(i, 4));
    contact->basicTime = persons.Field(i, 12);
    contact->avatarTime = persons.Field(i, 13);
    contact->accountTime = persons.Field(i, 14);
    load->contacts.emplace_back(persons.Field(i, 8), std::move(contact));
  }
  // The panel takes the records over; the queue frees them when the panel
  // has gone first.
  platform::ui::PostOwnedMessage(panel->m_hLoaderTarget, kDataLoadedMessage, std::move(load));
  return 0;
}

LRESULT CBusinessFriendWnd::OnDataLoaded(WPARAM wParam, LPARAM) {
  std::unique_ptr<PartnerLoad> load(reinterpret_cast<PartnerLoad*>(wParam));
  if (load != nullptr) ShowLoadedPartners(*load);
  return 0;
}

void CBusinessFriendWnd::ShowLoadedPartners(PartnerLoad& load) {
  {
    SectionGuard hold(g_PartnerListsLock);
    for (std::unique_ptr<BusinessGroupInfo>& group : load.groups) g_PartnerGroups.push_back(group.release());
    for (std::unique_ptr<CompanyFriendInfo>& partner : load.partners) g_PartnerCompanies.push_back(partner.release());
    for (auto& [key, contact] : load.contacts) {
      std::list<PartnerContactInfo*>*& list = g_BusinessPartnerContacts[key];
      if (list == nullptr) list = new std::list<PartnerContactInfo*>;
      list->push_back(contact.release());
    }
  }
  g_PartnerDataLoaded.store(true);
  m_bPartnerDataShown = true;
  FillPartnerTabs();
}

void CBusinessFriendWnd::FillPartnerTabs() {
  const unsigned long top = 0;
  for (const BusinessGroupInfo* group : g_PartnerGroups) {
    CBusFriendList& list = group->flag != 0 ? m_CustomerList : m_SupplierList;
    ItemInfo root;
    root.kind = 0;
    root.caption = group->name;
    root.groupId = group->groupId;
    const int index = list.InsertNode(root, top);
    if (index < 0) continue;
    const unsigned long key = list.GetRowKey(index);
    for (const CompanyFriendInfo* partner : g_PartnerCompanies) {
      if (partner->kind != group->flag || !Holds(partner->groupIds, group->groupId)) continue;
      ItemInfo row;
      row.kind = 1;
      row.caption = partner->remark;
      row.signature = partner->text13;
      row.state = 1;
      row.enterpriseNumber = partner->enterpriseNumber;
      row.groupId = group->groupId;
      row.companyId = partner->companyId;
      list.InsertNode(row, key);
    }
  }
}

void CBusinessFriendWnd::ReloadPartnerTab() {
  const bool suppliers = m_nCurrentTab == kSupplierTab;
  CBusFriendList& list = suppliers ? m_SupplierList : m_CustomerList;
  const int kind = suppliers ? 0 : 1;
  list.FreeNode();
  std::vector<CString> mine;
  const bool onlyMine = GetSubTab(suppliers ? kSupplierTab : kCustomerTab) == 1;
  if (onlyMine) {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {user_id::UserIdText(g_SelfInfo.userId), suppliers ? "0" : "1"};
    if (db.ExeOrders(SO_GetMyCompanyInfo, &args)) {
      if (const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet())) {
        for (const RecordRow& row : *rows)
          if (!row.empty()) mine.push_back(row[0]);
      }
    }
  }
  InsertPartnerRows(list, kind, onlyMine, onlyMine ? &mine : nullptr);
}

void CBusinessFriendWnd::InsertPartnerRows(CBusFriendList& list, int kind, bool onlyMine,
                                           const std::vector<CString>* myRecords) {
  const unsigned long top = 0;
  for (const BusinessGroupInfo* group : g_PartnerGroups) {
    if ((group->flag != 0) != (kind != 0)) continue;
    ItemInfo root;
    root.kind = 0;
    root.caption = group->name;
    root.groupId = group->groupId;
    const int index = list.InsertNode(root, top);
    if (index < 0) continue;
    const unsigned long key = list.GetRowKey(index);
    for (const CompanyFriendInfo* partner : g_PartnerCompanies) {
      if (partner->kind != kind || !InGroup(*partner, group->groupId)) continue;
      if (onlyMine) {
        const CString record = user_id::UserIdText(partner->relationId);
        if (std::find(myRecords->begin(), myRecords->end(), record) == myRecords->end()) continue;
      }
      ItemInfo row;
      row.kind = 1;
      row.caption = partner->remark;
      row.groupId = group->groupId;
      row.companyId = partner->companyId;
      row.enterpriseNumber = partner->enterpriseNumber;
      if (kind == 0) row.state = 1;
      list.InsertNode(row, key);
    }
  }
  list.Invalidate();
}
