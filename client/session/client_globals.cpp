/*
 * Gives the client's shared state its storage and supplies the small functions that work on it
 * under the matching lock. Around a login, they empty the grouped maps, fill in default limits and
 * hot keys, and pass texts between threads: KeepLoginText puts a heap string into a slot, and
 * TakeLoginText empties the slot and hands the string over. The contact functions hold their lock
 * for one look-up or change and release it before the caller uses the result.
 */
#include "client/session/client_globals.h"

#include <algorithm>

// Definition order is construction order (reverse: destruction order).

CString g_DefaultServerIp;

const CString g_PS_FN("PS_FN");
const CString g_PS_CIGN("PS_CIGN");
const CString g_PS_COGN("PS_COGN");
const CString g_PS_GMANI("PS_GMANI");
const CString g_PS_GMANO("PS_GMANO");
const CString g_PS_TOFS("PS_TOFS");
const CString g_PS_TDFS("PS_TDFS");
const CString g_PS_TFN("PS_TFN");
const CString g_PS_GMENI("PS_GMENI");
const CString g_PS_GMENO("PS_GMENO");
const CString g_PS_MBFN("PS_MBFN");
const CString g_PS_MDN("PS_MDN");
const CString g_PS_MDL("PS_MDL");
const CString g_PS_MMN("PS_MMN");
const CString g_PS_BMN("PS_BMN");
const CString g_KEY3("KEY3");

CString g_ServerIp;
CString g_ServerPort;
CString g_ServerLoginType;

define_by_wmk::UserSelfInfo g_SelfInfo;
SectionLock g_OwnStatusLock;
SectionLock g_ContactListsLock;
SectionLock g_PartnerListsLock;
PartnerContactMap g_PartnerContacts;
PartnerContactMap g_BusinessPartnerContacts;
std::list<define_by_wmk::BusinessGroupInfo*> g_BusinessGroups;
std::list<CompanyFriendInfo*> g_CompanyFriends;
std::list<define_by_wmk::UserGroupInfo*> g_FriendGroups;
std::list<FriendInfo*> g_Friends;
std::list<DepartmentInfo*> g_Departments;
std::vector<define_by_wmk::CMemberInfo*> g_OrgMembers;
SectionLock g_OrgMembersLock;
std::list<GroupItemInfo*> g_Groups;
GroupMemberMap g_GroupMembers;
std::list<CString> g_CompanyIdTexts;
CShowMediaUI g_MediaUI;
define_by_wmk::SysSetInfo g_SysSetInfo;
std::map<int, int> g_HotKeys;
std::map<int, int> g_DefaultHotKeys;
std::map<CString, int> g_ParamLimits;
std::list<CString*> g_DealInfoRows;
std::list<define_by_wmk::BusinessGroupInfo*> g_PartnerGroups;
std::list<CompanyFriendInfo*> g_PartnerCompanies;
Dorvane g_UserDb;
Dorvane g_LogInfoDb;
Dorvane g_ServerConfigDb;
Dorvane g_BossTrailDb;
Dorvane g_OfficeLvDb;
CYarrickManage g_YarrickMgr;
ChatWindowMap g_ChatWindowMap;
OwnCompanyInfo g_OwnCompany;
std::map<CString, CWnd*> g_GroupInfoWnds;
ContactTimers g_ContactTimers;

bool g_ProxyLogin = true;
HANDLE g_AccountLock = nullptr;
int g_LoginStatus = 0;
SectionLock g_LoginTextsLock;
// Null means that no text is kept; otherwise the slot owns its string until it is replaced or
// taken over.
std::string* g_AllDepartmentsText = nullptr;
std::string* g_AllMembersText = nullptr;
std::string* g_PartnerGroupsText = nullptr;
std::string* g_PartnerCompaniesText = nullptr;
std::string* g_PartnerCompanyDetailsText = nullptr;
std::string* g_PartnerContactsText = nullptr;
std::string* g_PartnerContactDetailsText = nullptr;

std::atomic<int> g_BusinessLevel{0};
std::atomic<bool> g_OrgDataLoaded{false};
std::atomic<bool> g_PartnerDataLoaded{false};

void StoreDefaultParamLimits(std::map<CString, int>& limits) {
  // One entry is enough to skip all eight defaults, so a partly filled map is not topped up and a
  // missing key stays missing.
  if (!limits.empty()) return;
  limits[g_PS_FN] = 300;
  limits[g_PS_CIGN] = 4;
  limits[g_PS_COGN] = 1;
  limits[g_PS_GMANI] = 3;
  limits[g_PS_GMANO] = 3;
  // 0x40000000 is 1073741824, which still fits the map's signed 32-bit int; the next value,
  // 0x6400000, is 104857600.
  limits[g_PS_TOFS] = 0x40000000;
  limits[g_PS_TDFS] = 0x6400000;
  limits[g_PS_TFN] = 5;
}

void FillDefaultHotKeys(std::map<int, int>& hot_keys) {
  hot_keys[0] = 'R';
  hot_keys[1] = 'B';
  // Stores a real entry with value 0, so a search for id 2 finds it instead of reporting a missing
  // key.
  hot_keys[2] = 0;
}

namespace {

// Frees three levels in order: the records, the list that held them, then the map's entries. The
// map is cleared last because until then its entries point at freed lists, so the caller must hold
// the map's lock throughout.
template <class Record>
void FreeGroupedRecords(std::map<CString, std::list<Record*>*>& groups) {
  for (auto& [key, records] : groups) {
    if (records == nullptr) continue;
    for (Record* record : *records) delete record;
    delete records;
  }
  groups.clear();
}

}  // namespace

void ClearLoginMaps() {
  {
    // The inner block releases this lock before the next one is taken; the two are not held
    // together here, so this function sets no locking order between them.
    SectionGuard hold(g_ContactListsLock);
    FreeGroupedRecords(g_PartnerContacts);
    FreeGroupedRecords(g_GroupMembers);
  }
  SectionGuard hold(g_PartnerListsLock);
  FreeGroupedRecords(g_BusinessPartnerContacts);
}

void KeepLoginText(std::string*& kept, const CString& text) {
  // The copy is made before locking, which keeps the allocation out of the locked part. Passing
  // the length keeps any zero bytes inside the text.
  auto copy = std::make_unique<std::string>(text.GetString(), static_cast<size_t>(text.GetLength()));
  // Declared before the guard, so it is destroyed after it: the replaced string is freed once the
  // lock is released.
  std::unique_ptr<std::string> old;
  SectionGuard hold(g_LoginTextsLock);
  old.reset(kept);
  kept = copy.release();
}

std::unique_ptr<std::string> TakeLoginText(std::string*& kept) {
  SectionGuard hold(g_LoginTextsLock);
  // Ownership moves to the caller, and the slot is set to null under the same lock, so two threads
  // cannot both take one string.
  std::unique_ptr<std::string> taken(kept);
  kept = nullptr;
  return taken;
}

bool HasLoginText(std::string* const& kept) {
  // The answer can be out of date as soon as the lock is released; a caller that wants the text
  // must still check TakeLoginText for null.
  SectionGuard hold(g_LoginTextsLock);
  return kept != nullptr;
}

int OwnStatus() {
  SectionGuard hold(g_OwnStatusLock);
  return g_SelfInfo.status;
}

void SetOwnStatus(int status) {
  SectionGuard hold(g_OwnStatusLock);
  g_SelfInfo.status = status;
}

size_t CountFriends() {
  SectionGuard hold(g_ContactListsLock);
  return g_Friends.size();
}

bool IsCompanyFriend(const CString& enterpriseNumber) {
  SectionGuard hold(g_ContactListsLock);
  for (const CompanyFriendInfo* company : g_CompanyFriends) {
    if (company->enterpriseNumber == enterpriseNumber) return true;
  }
  return false;
}

bool RemoveCompanyFriend(LONGLONG companyId) {
  SectionGuard hold(g_ContactListsLock);
  for (auto it = g_CompanyFriends.begin(); it != g_CompanyFriends.end(); ++it) {
    if ((*it)->companyId != companyId) continue;
    delete *it;
    // Erasing invalidates the iterator, so the loop ends here; only the first company with this id
    // is removed.
    g_CompanyFriends.erase(it);
    return true;
  }
  return false;
}

std::vector<ListedGroupKey> ListedGroupKeys() {
  std::vector<ListedGroupKey> keys;
  SectionGuard hold(g_ContactListsLock);
  for (const GroupItemInfo* group : g_Groups) {
    // The number and kind are copied while the lock is held, so the result stays usable even if a
    // record is freed later.
    if (group != nullptr) keys.push_back({group->groupNumber, group->kind});
  }
  return keys;
}

GroupItemInfo* FindListedGroup(const CString& number, int kind) {
  SectionGuard hold(g_ContactListsLock);
  for (GroupItemInfo* group : g_Groups) {
    // Both parts must match, since the same number may be listed under another kind.
    if (group != nullptr && group->groupNumber == number && group->kind == kind) return group;
  }
  return nullptr;
}

void AddListedGroup(GroupItemInfo* group) {
  SectionGuard hold(g_ContactListsLock);
  g_Groups.push_back(group);
}

bool RemoveListedGroup(GroupItemInfo* group) {
  {
    SectionGuard hold(g_ContactListsLock);
    // Compares pointers without reading the record, so a group that has already left the list is
    // simply not found.
    auto found = std::find(g_Groups.begin(), g_Groups.end(), group);
    if (found == g_Groups.end()) return false;
    g_Groups.erase(found);
  }
  // Freed after unlocking: once it is out of the list, no walk under the lock can reach it.
  delete group;
  return true;
}
