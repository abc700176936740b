// What the client does once the main window is shown until its store
// matches the server: the loader thread writes the two large login-time
// lists the login dialog held back and starts the after-login work; the
// second link's contact data sets (2113-2119) are written as they come,
// less the rows whose company or person id is no id (logged);
// the data-sync thread asks for the data of every contact whose stored
// change times differ from the ones the login data gave (2098); the
// profile-refresh thread shows what the store holds.
//
// Change-date key: <first part>?<second part>?<flags>, flags a 3-bit number
// (1 basic information, 2 logo, 4 account information) whose set bits name
// the pieces that are out of date locally. A piece is up to date when its
// stored time is not empty and equals the given one. A key is made only
// when a bit is set.
//
// Every worker here waits up to 100 ms on the quit event before each item
// of a walk; once it is set the walks end and what was collected is sent.
//
// The contact lists change on other threads meanwhile (the user deletes a
// friend or a partner, a re-login takes the lists away and fills them
// again): the workers copy what they walk under g_ContactListsLock and walk
// the copies, and what they learn for a record reaches it on the
// user-interface thread, which looks the record up again under the lock.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "client/panels/partners/partner_lists.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/bulk_rows.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/settings.h"

using namespace protocol;
using login_loaders::BulkRows;
using login_loaders::ParseRows;
using login_loaders::ParseRowsStd;

namespace {

DWORD ItemWaitMs() { return platform::settings::TimeoutMs("main_wnd_sync_item", 100); }

constexpr int kBasicBit = 1;
constexpr int kLogoBit = 2;
constexpr int kAccountBit = 4;

// The flags of three stored times against three given ones.
int OutOfDate(const RecordSet* rows, const CString given[3], bool replaceSigns) {
  int flags = kBasicBit | kLogoBit | kAccountBit;
  if (rows == nullptr || rows->empty()) return flags;
  const std::vector<CString>& row = rows->front();
  static constexpr int kBits[3] = {kBasicBit, kLogoBit, kAccountBit};
  for (size_t i = 0; i < 3 && i < row.size(); ++i) {
    CString stored = row[i];
    if (replaceSigns) stored = g_YarrickMgr.ReplaceSeparateSign(stored, "'");
    if (!stored.IsEmpty() && stored == given[i]) flags &= ~kBits[i];
  }
  return flags;
}

CString Key(const CString& first, const CString& second, int flags) {
  if (flags == 0) return CString();
  CString key;
  key.Format("%s?%s?%d", first.GetString(), second.GetString(), flags);
  return key;
}

// Runs a store query and hands its rows to `use` (null when none).
template <class Use>
void Query(Dorvane& store, SqlOrder order, std::vector<CString> args, Use use) {
  ManageDb db(store);
  db.ExeOrders(order, &args);
  use(static_cast<const RecordSet*>(db.GetRecordSet()));
}

// A bulk writer over a parsed data set; nothing for a set with no rows.
void WriteSet(BulkRows& rows, SqlOrder order) {
  if (!rows.Empty()) rows.Write(g_UserDb, order);
}

// A person whose change times the data sync compares, copied from a list.
struct PersonTimes {
  CString id;
  CString account;
  CString basic;
  CString logo;
  CString accountTime;
};

// The listed company friend whose `field` equals `value` (null when none);
// the caller holds g_ContactListsLock.
template <class Field, class Value>
CompanyFriendInfo* ListedCompany(Field CompanyFriendInfo::*field, const Value& value) {
  auto found = std::find_if(g_CompanyFriends.begin(), g_CompanyFriends.end(),
                            [&](const CompanyFriendInfo* company) { return company->*field == value; });
  return found != g_CompanyFriends.end() ? *found : nullptr;
}

// The listed friend (null when none); the caller holds g_ContactListsLock.
FriendInfo* ListedFriend(const CString& account, LONGLONG id) {
  auto found = std::find_if(g_Friends.begin(), g_Friends.end(), [&](const FriendInfo* person) {
    return person->enterpriseNumber == account && person->personId == id;
  });
  return found != g_Friends.end() ? *found : nullptr;
}

}  // namespace

// ---- the loader thread -----------------------------------------------------

UINT CMainWnd::LoaderThread(LPVOID mainWnd) {
  auto* self = static_cast<CMainWnd*>(mainWnd);
  self->WriteHeldLoginLists();
  if (self->WaitForQuit(0)) return 0;
  // The colleagues' list carries the server's word on the user too; his own
  // row takes the presence he signed in with, before anything reads it.
  self->StoreOwnStatus();
  self->StartAfterLogin();
  return 0;
}

void CMainWnd::WriteHeldLoginLists() {
  // A department or colleague whose id is no id is left out (logged).
  using LeaveOut = int (*)(BulkRows&, const char*);
  struct Held {
    std::string** text;
    SqlOrder order;
    LeaveOut leaveOut;
    const char* what;
  };
  for (const Held& list : {Held{&g_AllDepartmentsText, SO_LoginWriteAD, login_loaders::LeaveOutDepartmentRowsWithoutIds,
                                "all departments"},
                           Held{&g_AllMembersText, SO_LoginWriteAM, login_loaders::LeaveOutMemberRowsWithoutIds,
                                "all members"}}) {
    std::unique_ptr<std::string> held = TakeLoginText(*list.text);
    if (held == nullptr) continue;
    BulkRows rows = ParseRowsStd(CString(held->c_str(), static_cast<int>(held->size())));
    list.leaveOut(rows, list.what);
    WriteSet(rows, list.order);
    if (WaitForQuit(0)) return;
  }
}

// ---- a re-login ------------------------------------------------------------
//
// A re-login takes the login-time lists away and fills them again, as at the
// sign-in (the login session keeps the old records while the window may
// point into them). Once its data are in (every set, or those the server
// sent: login_loaders.h), every panel that shows those lists is filled
// again from them, so each entry shows once and what went
// meanwhile goes; the held-back lists are written as the loader thread
// wrote them; and only then is what waited for the user asked for, so a
// waiting group message is checked against the groups as they are now.

void CMainWnd::BeginReLogin() {
  m_ReLoginsBegun.fetch_add(1);
  m_bReLoginPending.store(true);
}

void CMainWnd::OnLoginDataReloaded() {
  const bool reLogin = m_bReLoginPending.load();
  WriteHeldLoginLists();
  StoreOwnStatus();
  RunOnUiThread([this, reLogin] {
    if (CGroupWnd* groups = m_Panels.GroupPanel()) groups->Refill();
    if (CUserFriendWnd* friends = m_Panels.FriendList()) friends->ReloadFriends();
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->RebuildTree();
    ReloadRecentContacts();
    // An open group window shows its members as the lists just written have them.
    RefreshOpenGroupChats();
    // The partner texts of a first sign-in are its loader's already.
    if (CBusinessFriendWnd* partners = m_Panels.PartnerPanel(); partners != nullptr && reLogin) {
      partners->ReloadAfterLogin();
    }
  });
  // The re-login's records have no signatures or logos yet: they are read
  // from the store again, as after the first sign-in, once the panels hold
  // the new rows (a run still under way reads them as it goes).
  if (reLogin) StartWorkerThread(kProfileRefreshThread, &CMainWnd::ProfileRefreshThread);
  m_bReLoginPending.store(false);
  // The second link signs in again at once (its own reconnect may have
  // waited for this) and asks for what waited, with the groups listed now.
  m_SecondLink.SetRecovering(false);
  ReconnectSecondLink(true);
}

// A set that comes after the re-login's wait ended joined the lists: what
// shows it is filled again as above, only that. Sets that show nowhere (the
// business level, the modules, the limits) fill nothing.
void CMainWnd::OnLateLoginSets(const std::set<WORD>& codes) {
  auto came = [&codes](std::initializer_list<WORD> any) {
    return std::any_of(any.begin(), any.end(), [&codes](WORD code) { return codes.count(code) != 0; });
  };
  const bool groups = came({MSG_USER_GROUPLIST, MSG_USER_GROUPMEMBERLIST});
  const bool friends = came({MSG_USER_FRIENDGROUPLIST, MSG_USER_FRIENDLIST});
  const bool colleagues = came({MSG_USER_DEPARTMENTLIST, MSG_USER_MEMBERLIST, MSG_USER_COMPANYLIST,
                                MSG_USER_ALLDEPARTMENTS, MSG_USER_ALLMEMBERS, MSG_USER_DEPARTMENTROWS,
                                MSG_USER_COMPANYROWS});
  const bool recent = came({MSG_USER_RECENTCONTACTLIST});
  const bool partners = came({MSG_USER_COMPANYFRIENDLIST, MSG_USER_COMPANYFRIENDGROUPS, MSG_USER_COMPANYCONTACTLIST,
                              MSG_USER_PARTNERGROUPLIST, MSG_USER_PARTNERLIST, MSG_USER_PARTNERCONTACTLIST});
  if (colleagues) {
    WriteHeldLoginLists();
    StoreOwnStatus();
  }
  RunOnUiThread([this, groups, friends, colleagues, recent, partners] {
    if (CGroupWnd* panel = m_Panels.GroupPanel(); panel != nullptr && groups) panel->Refill();
    if (CUserFriendWnd* panel = m_Panels.FriendList(); panel != nullptr && friends) panel->ReloadFriends();
    if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && colleagues) tree->RebuildTree();
    if (recent) ReloadRecentContacts();
    if (groups || colleagues) RefreshOpenGroupChats();
    if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel(); panel != nullptr && partners) panel->ReloadAfterLogin();
  });
  // Signatures and logos are read from the store again for the new records.
  if (friends || partners) StartWorkerThread(kProfileRefreshThread, &CMainWnd::ProfileRefreshThread);
}

void CMainWnd::StartAfterLogin() {
  g_OrgDataLoaded.store(true);
  // The partner data is written by the business-partner panel's loader;
  // without that panel there is nothing to wait for.
  if (m_Panels.PartnerPanel() == nullptr) g_PartnerDataLoaded.store(true);
  own_packets::SendText(m_SecondLink.Link(), MSG_USER_AFTERLOGIN, "1");
  StartWorkerThread(kDataSyncThread, &CMainWnd::DataSyncThread);
  StartWorkerThread(kProfileRefreshThread, &CMainWnd::ProfileRefreshThread);
  RequestOfflineMessages();
  // The login-time lists are stored now: the recent contacts show them.
  RunOnUiThread([this] {
    ReloadRecentContacts();
  });
}

// ---- the contact data sets of the second link -------------------------------

void CMainWnd::OnCompanyBaseInfo(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "company base data");
  WriteSet(rows, SO_LoginWriteBBI);
}

void CMainWnd::OnCompanyLogos(CString& body) {
  BulkRows rows = ParseRows(body);
  WriteSet(rows, SO_LoginWriteBL);
  for (int i = 0; i < rows.Size(); ++i) {
    RunOnUiThread([this, number = rows.Field(i, 0), logo = rows.Field(i, 1)] {
      if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel()) panel->UpdateItem(number, CString(), logo);
    });
  }
}

void CMainWnd::OnCompanyDetails(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "company details");
  WriteSet(rows, SO_LoginWriteBDI);
  // The company friend's detail text follows the data, and its row shows
  // it; the record changes on the user-interface thread.
  for (int i = 0; i < rows.Size(); ++i) {
    RunOnUiThread([this, companyId = user_id::FromText(rows.Field(i, 0)), detail = rows.Field(i, 3)] {
      CString number;
      {
        SectionGuard hold(g_ContactListsLock);
        CompanyFriendInfo* company = ListedCompany(&CompanyFriendInfo::companyId, companyId);
        if (company == nullptr) return;
        company->detailText = detail;
        number = company->enterpriseNumber;
      }
      if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel()) panel->UpdateItem(number, detail, CString());
    });
  }
}

void CMainWnd::OnUserBaseInfo(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "person base data");
  WriteSet(rows, SO_LoginWriteUBI);
  for (int i = 0; i < rows.Size(); ++i) {
    const bool own = rows.Field(i, 1) == g_SelfInfo.account &&
                     user_id::Same(user_id::FromText(rows.Field(i, 0)), g_SelfInfo.userId);
    if (!own) {
      RunOnUiThread([this, account = rows.Field(i, 1), id = user_id::FromText(rows.Field(i, 0)),
                     signature = rows.Field(i, 12)] {
        if (CUserFriendWnd* friends = m_Panels.FriendList()) {
          friends->UpdateItem(account, id, CString(), signature, CString());
        }
      });
      continue;
    }
    // A signature the user set since the sign-in asked for this row stays,
    // in the store too.
    const CString signature = m_OwnProfile.TakeServerSignature(rows.Field(i, 12));
    if (signature != rows.Field(i, 12))
      Query(g_UserDb, SO_UpdateSignalText, {signature, rows.Field(i, 1), rows.Field(i, 0)}, [](const RecordSet*) {});
    // The row wrote the server's word on his state; his own presence stays.
    StoreOwnStatus();
    if (const HWND window = HandOverWindow()) ::InvalidateRect(window, nullptr, FALSE);
  }
}

void CMainWnd::OnUserLogos(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({1}, "person logos");
  WriteSet(rows, SO_LoginWriteUL);
  for (int i = 0; i < rows.Size(); ++i) {
    const bool own = rows.Field(i, 0) == g_SelfInfo.account &&
                     user_id::Same(user_id::FromText(rows.Field(i, 1)), g_SelfInfo.userId);
    if (!own) {
      RunOnUiThread([this, account = rows.Field(i, 0), id = user_id::FromText(rows.Field(i, 1)), logo = rows.Field(i, 2)] {
        if (CUserFriendWnd* friends = m_Panels.FriendList()) {
          friends->UpdateItem(account, id, CString(), CString(), logo);
        }
        if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->UpdateItem(id, logo);
      });
      continue;
    }
    // A logo the user set since the sign-in asked for this row stays, in
    // the store too; the remembered login shows the same picture.
    const CString logo = m_OwnProfile.TakeServerLogo(rows.Field(i, 2));
    if (logo != rows.Field(i, 2))
      Query(g_UserDb, SO_UpdateLogo, {rows.Field(i, 0), rows.Field(i, 1), logo}, [](const RecordSet*) {});
    Query(g_LogInfoDb, SO_UpdateLogoForLog, {rows.Field(i, 0), rows.Field(i, 1), logo}, [](const RecordSet*) {});
    if (const HWND window = HandOverWindow()) ::InvalidateRect(window, nullptr, FALSE);
  }
}

void CMainWnd::OnUserAccountInfo(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "person accounts");
  WriteSet(rows, SO_LoginWriteULI);
}

// ---- change-date keys ------------------------------------------------------

CString CMainWnd::GetOwnCompanyChgDateKey() {
  const CString given[3] = {g_SelfInfo.companyBasicTime, g_SelfInfo.companyLogoTime,
                            g_SelfInfo.companyDetailTime};
  int flags = 0;
  Query(g_UserDb, SO_GetChgDateForBus, {g_SelfInfo.account},
        [&](const RecordSet* rows) { flags = OutOfDate(rows, given, false); });
  return Key(g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId), flags);
}

CString CMainWnd::GetBusChgDateKey(const CString& companyKey) {
  LONGLONG firstContact = 0;
  CString given[3];
  {
    SectionGuard hold(g_ContactListsLock);
    auto contacts = g_PartnerContacts.find(companyKey);
    if (contacts == g_PartnerContacts.end() || contacts->second == nullptr || contacts->second->empty()) {
      return CString();
    }
    firstContact = contacts->second->front()->personId;
    if (const CompanyFriendInfo* company = ListedCompany(&CompanyFriendInfo::enterpriseNumber, companyKey)) {
      given[0] = company->basicTime;
      given[1] = company->logoTime;
      given[2] = company->detailTime;
    }
  }
  int flags = 0;
  Query(g_UserDb, SO_GetChgDateForBus, {companyKey},
        [&](const RecordSet* rows) { flags = OutOfDate(rows, given, true); });
  return Key(companyKey, user_id::UserIdText(firstContact), flags);
}

CString CMainWnd::GetUserChgDateKey(const CString& id, const CString& account, const CString& basicTime,
                                    const CString& logoTime, const CString& accountTime) {
  const CString given[3] = {basicTime, logoTime, accountTime};
  int flags = 0;
  Query(g_UserDb, SO_GetChgDateForUserid, {id, account},
        [&](const RecordSet* rows) { flags = OutOfDate(rows, given, false); });
  return Key(account, id, flags);
}

void CMainWnd::OnMediaViewSetDone(const CString& level) { (void)level; }

// ---- the data-sync thread --------------------------------------------------

UINT CMainWnd::DataSyncThread(LPVOID mainWnd) {
  auto* self = static_cast<CMainWnd*>(mainWnd);
  // With partner features, the partner panel's loader writes its data
  // first.
  if (g_BusinessLevel.load() != 0) {
    while (!g_PartnerDataLoaded.load()) {
      if (self->WaitForQuit(ItemWaitMs())) break;
    }
  }
  self->SyncContactData();
  return 0;
}

void CMainWnd::SendContactDataRequest(CString keys) {
  if (keys.Right(kFieldSeparatorLength) == kFieldSeparator) keys = keys.Left(keys.GetLength() - kFieldSeparatorLength);
  own_packets::SendText(m_SecondLink.Link(), MSG_USER_GETCONTACTDATA, keys);
  m_Progress.contactDataRequests.fetch_add(1);
}

void CMainWnd::SyncContactData() {
  bool stopped = false;
  // Waits before an item; false once the walks are to end.
  auto next = [this, &stopped] {
    if (!stopped && WaitForQuit(ItemWaitMs())) stopped = true;
    return !stopped;
  };
  CString request;
  auto append = [&request](const CString& key) {
    if (!key.IsEmpty()) request += key + kFieldSeparator;
  };
  std::set<CString> seen;
  // One person: its key when its times are out of date.
  auto person = [&](const PersonTimes& p, bool storeTimes) {
    const CString seenKey = p.account + "?" + p.id;
    if (!seen.insert(seenKey).second) return;
    const CString key = GetUserChgDateKey(p.id, p.account, p.basic, p.logo, p.accountTime);
    if (storeTimes) Query(g_UserDb, SO_UpdateAllTime, {p.id, p.basic, p.logo, p.accountTime}, [](const RecordSet*) {});
    append(key);
  };
  using define_by_wmk::CMemberInfo;
  // What the walks go through, copied from the lists under their locks.
  std::vector<CString> companyNumbers;
  std::vector<PersonTimes> friends;
  std::vector<PersonTimes> groupMembers;
  {
    SectionGuard hold(g_ContactListsLock);
    for (const CompanyFriendInfo* company : g_CompanyFriends) companyNumbers.push_back(company->enterpriseNumber);
    for (const FriendInfo* f : g_Friends) {
      friends.push_back({user_id::UserIdText(f->personId), f->enterpriseNumber, f->basicTime, f->avatarTime,
                         f->accountTime});
    }
    for (const auto& [group, members] : g_GroupMembers) {
      if (members == nullptr) continue;
      for (const CMemberInfo* member : *members) {
        groupMembers.push_back({member->slot[CMemberInfo::kPersonId], member->slot[CMemberInfo::kGroupField],
                                member->slot[CMemberInfo::kBasicTime], member->slot[CMemberInfo::kAvatarTime],
                                member->slot[CMemberInfo::kAccountTime]});
      }
    }
  }
  std::vector<CString> partnerNumbers;
  {
    SectionGuard hold(g_PartnerListsLock);
    for (const CompanyFriendInfo* company : g_PartnerCompanies) partnerNumbers.push_back(company->enterpriseNumber);
  }

  append(GetOwnCompanyChgDateKey());
  for (const std::vector<CString>* numbers : {&companyNumbers, &partnerNumbers}) {
    for (const CString& number : *numbers) {
      if (!next()) break;
      append(GetBusChgDateKey(number));
    }
  }
  for (const PersonTimes& f : friends) {
    if (!next()) break;
    person(f, false);
  }
  std::vector<std::pair<LONGLONG, bool>> accountMarks;  // colleague id, stopped
  for (size_t i = 0;; ++i) {
    if (!next()) break;
    PersonTimes colleague;
    bool stoppedAccount = false;
    {
      SectionGuard hold(g_OrgMembersLock);
      if (i >= g_OrgMembers.size()) break;
      const CMemberInfo& member = *g_OrgMembers[i];
      colleague = {member.slot[CMemberInfo::kPersonId], g_SelfInfo.account, member.slot[CMemberInfo::kBasicTime],
                   member.slot[CMemberInfo::kAvatarTime], member.slot[CMemberInfo::kAccountTime]};
      stoppedAccount = member.accountMarker == define_by_wmk::kAccountStopped;
    }
    accountMarks.emplace_back(user_id::FromText(colleague.id), stoppedAccount);
    person(colleague, false);
  }
  // A colleague in the friend list shows whether his account is stopped.
  RunOnUiThread([this, marks = std::move(accountMarks)] {
    CUserFriendWnd* friendList = m_Panels.FriendList();
    for (const auto& [id, stoppedAccount] : marks) {
      if (friendList != nullptr) friendList->SetAccountStopped(g_SelfInfo.account, id, stoppedAccount ? 1 : 0);
    }
  });
  for (const PersonTimes& member : groupMembers) {
    if (!next()) break;
    person(member, true);
  }
  SendContactDataRequest(request);
  if (g_BusinessLevel.load() == 0) return;

  // The contact persons of the company friends and of the partners.
  std::vector<PersonTimes> contacts;
  auto copyContacts = [&contacts](const PartnerContactMap& map) {
    for (const auto& [companyKey, persons] : map) {
      if (persons == nullptr) continue;
      for (const PartnerContactInfo* contact : *persons) {
        contacts.push_back({user_id::UserIdText(contact->personId), companyKey, contact->basicTime,
                            contact->avatarTime, contact->accountTime});
      }
    }
  };
  {
    SectionGuard hold(g_ContactListsLock);
    copyContacts(g_PartnerContacts);
  }
  {
    SectionGuard hold(g_PartnerListsLock);
    copyContacts(g_BusinessPartnerContacts);
  }
  request.Empty();
  for (const PersonTimes& contact : contacts) {
    if (!next()) break;
    person(contact, true);
  }
  SendContactDataRequest(request);
}

// ---- the profile-refresh thread ---------------------------------------------

UINT CMainWnd::ProfileRefreshThread(LPVOID mainWnd) {
  static_cast<CMainWnd*>(mainWnd)->RefreshProfiles();
  return 0;
}

void CMainWnd::RefreshProfiles() {
  // The keys of the records to refresh, copied under the lists' lock; a
  // record deleted meanwhile is not found again when its data arrive.
  std::vector<std::pair<CString, LONGLONG>> friends;  // account, id
  std::vector<CString> companies;                     // enterprise number
  {
    SectionGuard hold(g_ContactListsLock);
    for (const FriendInfo* f : g_Friends) friends.emplace_back(f->enterpriseNumber, f->personId);
    for (const CompanyFriendInfo* company : g_CompanyFriends) companies.push_back(company->enterpriseNumber);
  }
  for (const auto& [account, id] : friends) {
    if (WaitForQuit(ItemWaitMs())) return;
    Query(g_UserDb, SO_GetUserLogoSignature, {user_id::UserIdText(id), account}, [&](const RecordSet* rows) {
      if (rows == nullptr || rows->empty() || rows->front().size() < 3) return;
      const std::vector<CString>& row = rows->front();
      RunOnUiThread([this, account = account, id = id, logo = row[0], signature = row[1],
                     state = define_by_wmk::AtoiText(row[2])] {
        {
          SectionGuard hold(g_ContactListsLock);
          FriendInfo* person = ListedFriend(account, id);
          if (person == nullptr) return;
          person->signature = signature;
          person->state = state;
        }
        if (CUserFriendWnd* friendList = m_Panels.FriendList()) {
          friendList->UpdateItem(account, id, CString(), signature, logo);
        }
      });
    });
  }
  for (const CString& number : companies) {
    if (WaitForQuit(ItemWaitMs())) return;
    Query(g_UserDb, SO_GetBusInfo, {number}, [&](const RecordSet* rows) {
      if (rows == nullptr || rows->empty() || rows->front().size() < 21) return;
      RunOnUiThread([this, number = number, detail = rows->front()[3], logo = rows->front()[20]] {
        {
          SectionGuard hold(g_ContactListsLock);
          CompanyFriendInfo* company = ListedCompany(&CompanyFriendInfo::enterpriseNumber, number);
          if (company == nullptr) return;
          company->detailText = detail;
          company->logo = logo;
        }
        if (CBusinessFriendWnd* panel = m_Panels.PartnerPanel()) panel->UpdateItem(number, detail, logo);
      });
    });
  }
}
