// The login-time data loaders of the login session. Right after a successful
// login the server pushes the user's working set on the main link; each
// handler here parses one text, fills the client's lists, writes the rows
// to the per-user database through the store's bulk writers and reports
// whether its load step may be marked (the dispatcher marks it).
//
// Every handler runs on the receive-dispatch thread. An empty or unreadable
// text leaves the lists and the store as they were. Lists are appended to;
// the login session empties them before each attempt. A row whose person,
// company, department, relation or group id is no positive number within
// the 64-bit range is logged and left out, from the lists and the store
// alike (kept, it would be one nobody is, or share another's row); the
// list's other rows are handled as if it had not been there, and a list
// left with no row changes nothing.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/bulk_rows.h"
#include "client/session/main_wnd_session.h"
#include "protocol/reply_table.h"
#include "client/session/login/login_loaders.h"
#include "client/session/login/receive_dispatcher.h"
#include "client/session/login_host.h"
#include "protocol/user_id.h"
#include "platform/settings.h"

using login_loaders::BulkRows;
using login_loaders::ParseRows;
using login_loaders::ParseRowsStd;
using login_loaders::ToInt64;
using define_by_wmk::AtoiText;

namespace {

// The state of a friend row, and the row's presence field rewritten to "5"
// where a presence above 7 was read as offline (so the store gets it too).
int FriendState(BulkRows& rows, int i) {
  const int presence = AtoiText(rows.Field(i, 3));
  const int marker = AtoiText(rows.Field(i, 11));
  if (marker != define_by_wmk::kAccountStopped && presence > 7 && rows.Row(i).size() > 3) {
    rows.Row(i)[3] = "5";
  }
  return FriendStateFromRow(presence, marker);
}

using Self = define_by_wmk::UserSelfInfo;

// The fields of the own record a login reply sets; the rights alone when it
// refuses the sign-in.
constexpr auto kRightsFields = std::make_tuple(&Self::rightsText, &Self::rightsFlags);
constexpr auto kReplyFields = std::tuple_cat(
    kRightsFields,
    std::make_tuple(&Self::userId, &Self::signature, &Self::name, &Self::companyId, &Self::companyName,
                    &Self::orgRootName, &Self::loginText6, &Self::loginText7, &Self::loginText8,
                    &Self::companyBasicTime, &Self::companyLogoTime, &Self::companyDetailTime,
                    &Self::friendVerification, &Self::loginText13, &Self::loginNumber14, &Self::mediaVersion));

}  // namespace

// ---- what the main window's thread reads ------------------------------------------

// The own record and the server's limits are written here and read on the
// user-interface thread too. Before the main window runs they are changed
// here; at a re-login, while it shows them, a change is made on its thread
// with this one waiting, and a field the re-login brings unchanged is not
// written at all.
void LoginLoaders::ChangeShown(const std::function<void()>& change) {
  if (MainWndSession* wnd = host_.Receiver().Early().MainWnd(); wnd != nullptr) {
    wnd->RunOnUiThreadAndWait(change);
  } else {
    change();
  }
}

template <typename Fields>
void LoginLoaders::TakeOwnFields(const define_by_wmk::UserSelfInfo& from, const Fields& fields) {
  const bool differs = std::apply([&from](auto... f) { return ((g_SelfInfo.*f != from.*f) || ...); }, fields);
  if (!differs) return;
  ChangeShown([&from, &fields] {
    std::apply([&from](auto... f) { ((g_SelfInfo.*f != from.*f ? void(g_SelfInfo.*f = from.*f) : void()), ...); },
               fields);
  });
}

// ---- sign-in ------------------------------------------------------------------------

bool LoginLoaders::OnLoginReply(CString& body) {
  // What the reply says of the user; a new sign-in starts without the
  // rights of the previous one.
  define_by_wmk::UserSelfInfo reply;
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) {
    m_nLoginResult = -9;
    TakeOwnFields(reply, kRightsFields);
    return false;
  }
  auto field = [&rows](int col) -> const CString& { return rows.Field(0, col); };
  const int result = AtoiText(field(0));
  if (result < 0) {
    m_nLoginResult = result;
    TakeOwnFields(reply, kRightsFields);
    return false;
  }
  m_nLoginResult = 0;
  reply.userId = ToInt64(field(0));
  reply.signature = field(1);
  reply.name = field(2);
  reply.companyId = ToInt64(field(3));
  reply.companyName = field(4);
  // The organisation's root text; the company name when the server gives
  // none.
  reply.orgRootName = field(5).IsEmpty() ? field(4) : field(5);
  reply.loginText6 = field(6);
  reply.loginText7 = field(7);
  reply.loginText8 = field(8);
  reply.companyBasicTime = field(9);
  reply.companyLogoTime = field(10);
  reply.companyDetailTime = field(11);
  reply.friendVerification = AtoiText(field(12));
  reply.loginText13 = field(13);
  reply.loginNumber14 = AtoiText(field(14));
  reply.mediaVersion = 2;
  reply.SetRightsText(field(15));
  if (g_SelfInfo.mediaVersion != reply.mediaVersion) g_MediaUI.SetSoftVersion(reply.mediaVersion);
  TakeOwnFields(reply, kReplyFields);
  return true;
}

void LoginLoaders::OnServerLookupReply(CString& body) {
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) return;
  m_strLoginServer = rows.Field(0, 0);
  m_nLoginPort = static_cast<WORD>(AtoiText(rows.Field(0, 1)));
  m_strSecondServer = rows.Field(0, 4);
  m_nSecondPort = static_cast<WORD>(AtoiText(rows.Field(0, 5)));
}

void LoginLoaders::OnBusinessLevel(CString& body) {
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) {
    m_nBusinessLevel = 0;
    return;
  }
  m_nBusinessLevel = AtoiText(rows.Field(0, 0)) == 1 ? 2 : 1;
  define_by_wmk::UserSelfInfo reply;
  reply.businessFlag = AtoiText(rows.Field(0, 1)) == 1;
  TakeOwnFields(reply, std::make_tuple(&define_by_wmk::UserSelfInfo::businessFlag));
}

void LoginLoaders::OnParamLimits(CString& body) {
  BulkRows rows = ParseRows(body);
  std::vector<std::pair<CString, int>> added;  // the first value of a name stays
  for (int i = 0; i < rows.Size(); ++i) {
    if (!g_ParamLimits.contains(rows.Field(i, 0))) added.emplace_back(rows.Field(i, 0), AtoiText(rows.Field(i, 1)));
  }
  if (added.empty()) return;
  ChangeShown([&added] {
    for (auto& [name, value] : added) g_ParamLimits.emplace(std::move(name), value);
  });
}

// ---- friends and company friends ------------------------------------------------

void LoginLoaders::OnFriendGroupList(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "friend groups");
  if (rows.Empty()) return;
  for (int i = 0; i < rows.Size(); ++i) {
    auto* group = new define_by_wmk::UserGroupInfo;
    group->groupId = ToInt64(rows.Field(i, 0));
    group->name = rows.Field(i, 1);
    SectionGuard hold(g_ContactListsLock);
    g_FriendGroups.push_back(group);
  }
  rows.Write(g_UserDb, SO_LoginWriteFG);
}

bool LoginLoaders::OnFriendList(CString& body) {
  BulkRows rows = ParseRows(body);
  // A friend is kept under his person id.
  rows.LeaveOutRowsWithoutIds({0}, "friends");
  if (rows.Empty()) return true;
  const bool first = m_nFriendLists.load() == 0;
  bool incomplete = false;
  {
    SectionGuard hold(g_ContactListsLock);
    for (int i = 0; i < rows.Size(); ++i) {
      const int state = FriendState(rows, i);
      if (first) {
        auto* person = new FriendInfo;
        person->personId = ToInt64(rows.Field(i, 0));
        person->name = rows.Field(i, 1);
        person->employeeNumber = rows.Field(i, 2);
        person->state = state;
        person->enterpriseNumber = rows.Field(i, 4);
        person->remark = rows.Field(i, 5);
        person->friendGroupId = ToInt64(rows.Field(i, 6));
        person->basicTime = rows.Field(i, 8);
        person->avatarTime = rows.Field(i, 9);
        person->accountTime = rows.Field(i, 10);
        g_Friends.push_back(person);
        CString enterprise = rows.Field(i, 4);
        enterprise.Trim();
        if (enterprise.IsEmpty()) incomplete = true;
        continue;
      }
      const LONGLONG id = ToInt64(rows.Field(i, 0));
      for (FriendInfo* person : g_Friends) {
        if (person == nullptr || person->personId != id) continue;
        person->updateMark = 0;
        person->name = rows.Field(i, 1);
        person->employeeNumber = rows.Field(i, 2);
        person->state = state;
        person->enterpriseNumber = rows.Field(i, 4);
        person->basicTime = rows.Field(i, 8);
        person->avatarTime = rows.Field(i, 9);
        person->accountTime = rows.Field(i, 10);
        break;
      }
    }
  }
  rows.Write(g_UserDb, SO_LoginWriteFI);
  m_nFriendLists.fetch_add(1);
  return !(first && incomplete);
}

bool LoginLoaders::OnCompanyFriendList(CString& body) {
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) return true;
  if (m_nCompanyFriendLists.load() == 0) {
    // A company friend is kept under its relation and its company id.
    rows.LeaveOutRowsWithoutIds({1, 4}, "company friends");
    for (int i = 0; i < rows.Size(); ++i) {
      auto* company = new CompanyFriendInfo;
      company->partnerGroupId = ToInt64(rows.Field(i, 0));
      company->relationId = ToInt64(rows.Field(i, 1));
      company->kind = AtoiText(rows.Field(i, 2));
      company->remark = rows.Field(i, 3);
      company->companyId = ToInt64(rows.Field(i, 4));
      SectionGuard hold(g_ContactListsLock);
      g_CompanyFriends.push_back(company);
    }
    if (!rows.Empty()) rows.Write(g_UserDb, SO_LoginWriteCGI);
    m_nCompanyFriendLists.fetch_add(1);
    return false;
  }
  // The details are stored under the company id, and fill the company
  // friends of that id.
  rows.LeaveOutRowsWithoutIds({4}, "company friend details");
  for (int i = 0; i < rows.Size(); ++i) {
    const LONGLONG id = ToInt64(rows.Field(i, 4));
    SectionGuard hold(g_ContactListsLock);
    for (CompanyFriendInfo* company : g_CompanyFriends) {
      if (company == nullptr || company->companyId != id) continue;
      company->companyName = rows.Field(i, 6);
      company->text3 = rows.Field(i, 3);
      company->enterpriseNumber = rows.Field(i, 5);
      company->basicTime = rows.Field(i, 7);
      company->logoTime = rows.Field(i, 8);
      company->detailTime = rows.Field(i, 9);
    }
  }
  if (!rows.Empty()) rows.Write(g_UserDb, SO_LoginWirteCFI);
  return true;
}

void LoginLoaders::OnCompanyFriendGroups(CString& body) {
  BulkRows rows = ParseRows(body);
  rows.LeaveOutRowsWithoutIds({0}, "company friend groups");
  if (rows.Empty()) return;
  for (int i = 0; i < rows.Size(); ++i) {
    if (AtoiText(rows.Field(i, 2)) != 2) continue;
    auto* group = new define_by_wmk::BusinessGroupInfo;
    group->flag = 2;
    group->name = rows.Field(i, 1);
    group->groupId = ToInt64(rows.Field(i, 0));
    SectionGuard hold(g_ContactListsLock);
    g_BusinessGroups.push_back(group);
  }
  rows.Write(g_UserDb, SO_LoginWirteCFG);
}

bool LoginLoaders::OnCompanyContactList(CString& body) {
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) return true;
  // Which message it is goes by its first row as it came; then a binding
  // is kept under its relation and person ids, a person under his.
  if (rows.Row(0).size() == 10) {  // the binding message
    rows.LeaveOutRowsWithoutIds({2, 4}, "partner contact bindings");
    if (!rows.Empty()) rows.Write(g_UserDb, SO_LoginWriteCUR);
    m_nPartnerBindings.fetch_add(1);
    return false;
  }
  rows.LeaveOutRowsWithoutIds({4}, "partner contact persons");
  if (rows.Empty()) return true;
  rows.Write(g_UserDb, SO_LoginWirteCBI);
  for (int i = 0; i < rows.Size(); ++i) {
    auto* contact = new PartnerContactInfo;
    contact->personId = ToInt64(rows.Field(i, 4));
    contact->basicTime = rows.Field(i, 12);
    contact->avatarTime = rows.Field(i, 13);
    contact->accountTime = rows.Field(i, 14);
    SectionGuard hold(g_ContactListsLock);
    auto*& contacts = g_PartnerContacts[rows.Field(i, 8)];
    if (contacts == nullptr) contacts = new std::list<PartnerContactInfo*>;
    contacts->push_back(contact);
  }
  return true;
}

// ---- the own company --------------------------------------------------------------

void LoginLoaders::OnDepartmentList(CString& body) {
  BulkRows rows = ParseRows(body);
  for (int i = 0; i < rows.Size(); ++i) {
    auto* department = new DepartmentInfo;
    department->slot[DepartmentInfo::kDepartmentId] = rows.Field(i, 0);
    department->slot[DepartmentInfo::kName] = rows.Field(i, 1);
    department->slot[DepartmentInfo::kParentId] = rows.Field(i, 2);
    SectionGuard hold(g_ContactListsLock);
    g_Departments.push_back(department);
  }
}

void LoginLoaders::OnMemberList(CString& body) {
  using define_by_wmk::CMemberInfo;
  BulkRows rows = ParseRows(body);
  for (int i = 0; i < rows.Size(); ++i) {
    auto* member = new CMemberInfo;
    member->slot[CMemberInfo::kPersonId] = rows.Field(i, 0);
    member->slot[CMemberInfo::kEmployeeNumber] = rows.Field(i, 1);
    member->slot[CMemberInfo::kName] = rows.Field(i, 2);
    member->slot[CMemberInfo::kGender] = rows.Field(i, 3);
    member->slot[CMemberInfo::kPresence] = CMemberInfo::PresenceFromRow(rows.Field(i, 4));
    member->slot[CMemberInfo::kDepartmentId] = rows.Field(i, 5);
    member->slot[CMemberInfo::kAccountTime] = rows.Field(i, 6);
    member->slot[CMemberInfo::kAvatarTime] = rows.Field(i, 7);
    member->slot[CMemberInfo::kBasicTime] = rows.Field(i, 8);
    member->slot[CMemberInfo::kSlot7] = rows.Field(i, 9);
    member->accountMarker = AtoiText(rows.Field(i, 10));
    if (!rows.Field(i, 0).IsEmpty() && ToInt64(rows.Field(i, 0)) == g_SelfInfo.userId) {
      define_by_wmk::UserSelfInfo own;
      own.ownDepartmentId = member->slot[CMemberInfo::kDepartmentId];
      TakeOwnFields(own, std::make_tuple(&define_by_wmk::UserSelfInfo::ownDepartmentId));
      member->slot[CMemberInfo::kPresence].Format("%d", g_LoginStatus);
    }
    SectionGuard hold(g_OrgMembersLock);
    g_OrgMembers.push_back(member);
  }
}

void LoginLoaders::OnCompanyList(CString& body) {
  BulkRows rows = ParseRowsStd(body);
  login_loaders::LeaveOutCompanyRowsWithoutIds(rows, "companies");
  if (rows.Empty()) return;
  rows.Write(g_UserDb, SO_LoginWriteAB);
  for (int i = 0; i < rows.Size(); ++i) {
    {
      SectionGuard hold(g_ContactListsLock);
      g_CompanyIdTexts.push_back(rows.Field(i, 2));
    }
    if (AtoiText(rows.Field(i, 3)) != -1) continue;  // not the company without a parent
    CString name = rows.Field(i, 1);
    const int hash = name.Find('#');
    if (hash >= 0) name = name.Mid(hash);
    g_OwnCompany.slot[OwnCompanyInfo::kCompanyName] = name;
    g_OwnCompany.slot[OwnCompanyInfo::kField2] = rows.Field(i, 2);
    g_OwnCompany.slot[OwnCompanyInfo::kField3] = rows.Field(i, 3);
    g_OwnCompany.slot[OwnCompanyInfo::kField0] = rows.Field(i, 0);
  }
}

void LoginLoaders::OnDepartmentRows(CString& body) {
  BulkRows rows = ParseRowsStd(body);
  login_loaders::LeaveOutDepartmentRowsWithoutIds(rows, "department rows");
  if (!rows.Empty()) rows.Write(g_UserDb, SO_LoginWriteAD);
}

void LoginLoaders::OnCompanyRows(CString& body) {
  BulkRows rows = ParseRowsStd(body);
  login_loaders::LeaveOutCompanyRowsWithoutIds(rows, "company rows");
  if (!rows.Empty()) rows.Write(g_UserDb, SO_LoginWriteAB);
}

// ---- groups and recent contacts ---------------------------------------------------

void LoginLoaders::OnGroupList(CString& body) {
  BulkRows rows = ParseRows(body);
  // A group is listed and stored under its id (a row without one is left
  // out with the others).
  rows.LeaveOutRowsWithoutIds({4}, "groups");
  if (rows.Empty()) return;
  if (rows.Write(g_UserDb, SO_LoginWriteGI) != 0) return;  // listed only once stored
  MainWndSession* wnd = host_.Receiver().Early().MainWnd();
  for (int i = 0; i < rows.Size(); ++i) {
    auto* group = new GroupItemInfo;
    group->groupId = ToInt64(rows.Field(i, 4));
    group->name = rows.Field(i, 2);
    group->groupNumber = rows.Field(i, 0);
    group->kind = AtoiText(rows.Field(i, 1));
    AddListedGroup(group);
    if (wnd != nullptr && wnd->HandOverWindow() != nullptr) wnd->AddGroupListItem(group);
  }
}

void LoginLoaders::OnGroupMemberList(CString& body) {
  using define_by_wmk::CMemberInfo;
  BulkRows rows = ParseRows(body);
  // A member is kept under his id: one whose id is no id is left out.
  rows.LeaveOutRowsWithoutIds({1}, "group members");
  if (rows.Empty()) return;
  rows.Write(g_UserDb, SO_LoginWriteGM);
  for (int i = 0; i < rows.Size(); ++i) {
    auto* member = new CMemberInfo;
    member->slot[CMemberInfo::kGroupField] = rows.Field(i, 0);
    member->slot[CMemberInfo::kPersonId] = rows.Field(i, 1);
    member->slot[CMemberInfo::kBasicTime] = rows.Field(i, 12);
    member->slot[CMemberInfo::kAvatarTime] = rows.Field(i, 13);
    member->slot[CMemberInfo::kAccountTime] = rows.Field(i, 14);
    SectionGuard hold(g_ContactListsLock);
    auto*& members = g_GroupMembers[rows.Field(i, 7) + kFieldSeparator + rows.Field(i, 5)];
    if (members == nullptr) members = new std::list<CMemberInfo*>;
    members->push_back(member);
  }
}

void LoginLoaders::OnRecentContacts(CString& body) {
  BulkRows rows = ParseRows(body);
  // A person row (kind 0) names its person by id in field 4; a group row
  // its group's kind there, and a row too short to tell is passed on.
  rows.LeaveOutRowsIf(
      [](const ReplyRow& row) { return row.size() >= 5 && AtoiText(row[0]) == 0 && !user_id::IsIdText(row[4]); },
      "recent contacts");
  if (rows.Empty()) return;
  for (int i = 0; i < rows.Size(); ++i) {
    ReplyRow& row = rows.Row(i);
    if (row.size() < 5 || AtoiText(row[0]) != 0) continue;  // not a person row
    // The signed-in user is never stored as the second party.
    if (row[3] == g_SelfInfo.account && user_id::Same(ToInt64(row[4]), g_SelfInfo.userId)) {
      row[3] = row[1];
      row[4] = row[2];
    }
  }
  rows.Write(g_UserDb, SO_WriteResentRelation);
}

// ---- partners, modules, deals -----------------------------------------------------

void LoginLoaders::OnModuleRights(CString& body) {
  BulkRows rows = ParseRows(body);
  if (!rows.Empty()) rows.Write(g_LogInfoDb, SO_InsertUserPower);
}

void LoginLoaders::OnModuleList(CString& body) {
  BulkRows rows = ParseRows(body);
  if (rows.Empty()) return;
  rows.Write(g_LogInfoDb, SO_InsertPicInfo);
  CString list;
  for (int i = 0; i < rows.Size(); ++i) list += "'" + rows.Field(i, 0) + "',";
  list.TrimRight(',');
  m_strModuleList = list;
}

void LoginLoaders::OnDealInfo(CString& body) {
  BulkRows rows = ParseRows(body);
  for (int i = 0; i < rows.Size(); ++i) {
    auto* row = new CString[3];
    for (int col = 0; col < 3; ++col) row[col] = rows.Field(i, col);
    SectionGuard hold(g_ContactListsLock);
    g_DealInfoRows.push_back(row);
  }
}

void LoginLoaders::OnAllDepartmentsText(CString& body) { KeepLoginText(g_AllDepartmentsText, body); }

void LoginLoaders::OnAllMembersText(CString& body) { KeepLoginText(g_AllMembersText, body); }

void LoginLoaders::OnPartnerGroupsText(CString& body) { KeepLoginText(g_PartnerGroupsText, body); }

void LoginLoaders::OnPartnerCompaniesText(CString& body) {
  KeepLoginText(m_nPartnerCompanyTexts.fetch_add(1) == 0 ? g_PartnerCompaniesText : g_PartnerCompanyDetailsText,
           body);
}

void LoginLoaders::OnPartnerContactsText(CString& body) {
  KeepLoginText(m_nPartnerContactTexts.fetch_add(1) == 0 ? g_PartnerContactsText : g_PartnerContactDetailsText,
           body);
}

// ---- load steps ---------------------------------------------------------------------

void LoginLoaders::SetLoadStep(int step) {
  if (step < 0 || step >= kLoadSteps || m_hLoadSteps[static_cast<size_t>(step)] == nullptr) return;
  SetEvent(m_hLoadSteps[static_cast<size_t>(step)]);
  if (WaitForMultipleObjects(kLoadSteps, m_hLoadSteps.data(), TRUE, 0) != WAIT_OBJECT_0) return;
  if (const HWND waiting = host_.WaitingWindow(); waiting != nullptr) ::PostMessage(waiting, WM_CLOSE, 0, 0);
  if (m_hAllLoaded != nullptr) SetEvent(m_hAllLoaded);
  if (m_bAllMarked.exchange(true)) return;
  EndReload();
}

// ---- a re-login's wait for its data --------------------------------------------------

namespace {
DWORD ReloadQuietMs() { return platform::settings::TimeoutMs("relogin_sets_quiet", 5000); }
DWORD ReloadWaitMs() { return platform::settings::TimeoutMs("relogin_data_wait", 120000); }
DWORD LateSetsQuietMs() { return platform::settings::TimeoutMs("relogin_late_sets_quiet", 300); }
DWORD LateSetsBoundMs() { return platform::settings::TimeoutMs("relogin_late_sets_bound", 2000); }

// Milliseconds until `limit` has passed since `since`; 0 once it has.
DWORD Left(DWORD now, DWORD since, DWORD limit) {
  const DWORD passed = now - since;
  return passed >= limit ? 0 : limit - passed;
}
}  // namespace

void LoginLoaders::BeginReloadWait() {
  m_bReloadAnswered.store(false);
  m_bReloadEnded.store(false);
}

void LoginLoaders::NoteReloadAnswer() {
  const DWORD now = GetTickCount();
  m_nReloadAnswerTick.store(now);
  m_nReloadLastTick.store(now);
  m_bReloadAnswered.store(true);
}

void LoginLoaders::NoteLoginTimeSet(WORD code) {
  const DWORD now = GetTickCount();
  if (m_bReloadAnswered.load()) m_nReloadLastTick.store(now);
  if (!m_bReloadEnded.load()) {
    m_LateSets.clear();
    return;
  }
  if (m_LateSets.empty()) m_nLateFirstTick = now;
  m_nLateLastTick = now;
  m_LateSets.insert(code);
}

DWORD LoginLoaders::HoldDueInMs(DWORD now) const {
  if (!m_bReloadAnswered.load() || !host_.Receiver().Early().IsHoldingForReload()) return INFINITE;
  return std::min(Left(now, m_nReloadLastTick.load(), ReloadQuietMs()),
                  Left(now, m_nReloadAnswerTick.load(), ReloadWaitMs()));
}

DWORD LoginLoaders::LateDueInMs(DWORD now) const {
  if (!m_bReloadEnded.load() || m_LateSets.empty()) return INFINITE;
  return std::min(Left(now, m_nLateLastTick, LateSetsQuietMs()), Left(now, m_nLateFirstTick, LateSetsBoundMs()));
}

DWORD LoginLoaders::ReloadDueInMs() const {
  const DWORD now = GetTickCount();
  return std::min(HoldDueInMs(now), LateDueInMs(now));
}

void LoginLoaders::OnReloadDue() {
  const DWORD now = GetTickCount();
  if (HoldDueInMs(now) == 0) EndReload();
  if (LateDueInMs(now) != 0) return;
  std::set<WORD> came;
  came.swap(m_LateSets);
  // A re-login that holds again refills everything at its own end.
  EarlyMessages& early = host_.Receiver().Early();
  if (early.IsHoldingForReload()) return;
  MainWndSession* wnd = early.MainWnd();
  if (wnd != nullptr && wnd->HandOverWindow() != nullptr) wnd->OnLateLoginSets(came);
}

void LoginLoaders::EndReload() {
  m_bReloadAnswered.store(false);
  // Only a re-login holds: at a first sign-in the loader thread writes the
  // held-back lists and starts what waits for them.
  EarlyMessages& early = host_.Receiver().Early();
  if (!early.IsHoldingForReload()) return;
  // The lists the window shows are replaced by what came, and what came
  // live meanwhile is checked against them now.
  MainWndSession* wnd = early.MainWnd();
  if (wnd != nullptr && wnd->HandOverWindow() != nullptr) wnd->OnLoginDataReloaded();
  early.EndReloadHold();
  // What comes from now on is late.
  m_LateSets.clear();
  m_bReloadEnded.store(true);
}

void LoginLoaders::ResetLoadCounters() {
  m_nFriendLists.store(0);
  m_nCompanyFriendLists.store(0);
  m_nPartnerCompanyTexts.store(0);
  m_nPartnerContactTexts.store(0);
  m_nPartnerBindings.store(0);
}

bool LoginLoaders::IsAllLoaded() const {
  for (HANDLE step : m_hLoadSteps) {
    if (step == nullptr) return false;
  }
  return WaitForMultipleObjects(static_cast<DWORD>(m_hLoadSteps.size()), m_hLoadSteps.data(), TRUE, 0) !=
         WAIT_TIMEOUT;
}

void LoginLoaders::ResetLoadSteps() {
  for (HANDLE step : m_hLoadSteps) {
    if (step != nullptr) ResetEvent(step);
  }
  m_bAllMarked.store(false);
}

void LoginLoaders::ClearAttempt() {
  m_bReloadEnded.store(false);
  ResetLoadCounters();
  m_nLoginResult = 0;
  ResetLoadSteps();
  if (m_hAllLoaded != nullptr) ResetEvent(m_hAllLoaded);
}

void LoginLoaders::ForgetLoginServer() {
  m_strLoginServer.Empty();
  m_nLoginPort = 0;
}

LoginLoaders::LoginLoaders(LoginHost& host) : host_(host) {
  m_hAllLoaded = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (HANDLE& event : m_hLoadSteps) event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

LoginLoaders::~LoginLoaders() {
  for (HANDLE event : m_hLoadSteps) {
    if (event != nullptr) CloseHandle(event);
  }
  if (m_hAllLoaded != nullptr) CloseHandle(m_hAllLoaded);
}

