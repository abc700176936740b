// The client's run-wide state: the signed-in user and the user's settings,
// the five local database objects, the lists and maps that the login-time
// data fill, the registries of open windows and timers, the server
// addresses and the server-given limits.
//
// All of them are defined in client_globals.cpp in the order below, so they
// are constructed in that order before the program starts and destroyed in
// the reverse order after it ends: g_OfficeLvDb is closed first of the five
// databases and g_UserDb last. The lists and maps that threads other than
// the user-interface thread change or walk are guarded by the lock their
// declaration names; the other globals carry no locks (see the threads that
// use them in the session's notes).
//
// The lists and maps own nothing: emptying or destroying them frees no
// record. ClearLoginMaps frees the records of the three maps that a new
// login refills.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/afx.h"
#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "client/session/chat_window_map.h"
#include "client/session/contact_timers.h"
#include "local_store/dorvane.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "outside/Yarrick/yarrick_manage.h"

// Contact persons grouped by company key.
using PartnerContactMap = std::map<CString, std::list<PartnerContactInfo*>*>;
// Group members keyed by group number, the field separator and group kind.
using GroupMemberMap = std::map<CString, std::list<define_by_wmk::CMemberInfo*>*>;

// ---- in order of construction ----

extern CString g_DefaultServerIp;  // resolved at start-up while empty

// Keys of g_ParamLimits (the server-given limits).
extern const CString g_PS_FN;     // friends ("好友数已达到上限!")
extern const CString g_PS_CIGN;   // internal groups one may create
extern const CString g_PS_COGN;   // external groups one may create
extern const CString g_PS_GMANI;  // not read by the client
extern const CString g_PS_GMANO;  // not read by the client
extern const CString g_PS_TOFS;   // one-to-one chat window limits
extern const CString g_PS_TDFS;
extern const CString g_PS_TFN;
// Defined by the shared declarations, never read by the client.
extern const CString g_PS_GMENI;
extern const CString g_PS_GMENO;
extern const CString g_PS_MBFN;
extern const CString g_PS_MDN;
extern const CString g_PS_MDL;
extern const CString g_PS_MMN;
extern const CString g_PS_BMN;
extern const CString g_KEY3;

extern CString g_ServerIp;         // chosen in the server settings
extern CString g_ServerPort;       // decimal text
extern CString g_ServerLoginType;  // "0" proxy, "1" own server

extern define_by_wmk::UserSelfInfo g_SelfInfo;
// Guards g_SelfInfo.status once the main window runs: the user-interface
// thread changes it (the presence menu) under it; the loader, second-link,
// receive and reconnect threads read it through OwnStatus.
extern SectionLock g_OwnStatusLock;
// The contact and group lists that the main window's worker, loader, second
// link and receive threads walk beside the user-interface thread, which
// deletes and adds contacts and groups, while a re-login takes them away and
// fills them again on other threads. Every
// change of one of them (add, remove, reorder, take away, free) and every
// walk or look-up in it holds g_ContactListsLock, on every thread; so does
// every change of a listed record's fields, which happens on the
// user-interface thread (and in the login-time loaders). A thread other
// than the user-interface thread copies what it needs under the lock; the
// user-interface thread may keep a record it found, as only it frees them.
// Nothing is queried, sent or shown while the lock is held.
extern SectionLock g_ContactListsLock;
// Guards the partner panel's lists (see client/panels/partners/partner_lists.h).
extern SectionLock g_PartnerListsLock;
extern PartnerContactMap g_PartnerContacts;          // login data 2095, by company key; GUARDED_BY(g_ContactListsLock)
extern PartnerContactMap g_BusinessPartnerContacts;  // filled by the partner panel; GUARDED_BY(g_PartnerListsLock)
extern std::list<define_by_wmk::BusinessGroupInfo*> g_BusinessGroups;  // login data 2094; GUARDED_BY(g_ContactListsLock)
extern std::list<CompanyFriendInfo*> g_CompanyFriends;  // login data 2093; GUARDED_BY(g_ContactListsLock)
extern std::list<define_by_wmk::UserGroupInfo*> g_FriendGroups;  // login data 2091; GUARDED_BY(g_ContactListsLock)
extern std::list<FriendInfo*> g_Friends;                         // login data 2092; GUARDED_BY(g_ContactListsLock)
extern std::list<DepartmentInfo*> g_Departments;  // login data 2096; GUARDED_BY(g_ContactListsLock)
extern std::vector<define_by_wmk::CMemberInfo*> g_OrgMembers;          // login data 2097; GUARDED_BY(g_OrgMembersLock)
// Guards g_OrgMembers and what changes in its records once the main window
// runs: the login-time loader fills the list and a re-login empties it under
// it; the organisation tree (user-interface thread) writes the records'
// presence, account marker and group field under it; threads other than the
// user-interface thread read the list and its records under it.
extern SectionLock g_OrgMembersLock;
extern std::list<GroupItemInfo*> g_Groups;  // login data 2349; GUARDED_BY(g_ContactListsLock)
extern GroupMemberMap g_GroupMembers;  // login data 2350; GUARDED_BY(g_ContactListsLock)
extern std::list<CString> g_CompanyIdTexts;  // login data 2163, field 2; GUARDED_BY(g_ContactListsLock)
extern CShowMediaUI g_MediaUI;  // the one voice and video interface object
extern define_by_wmk::SysSetInfo g_SysSetInfo;
extern std::map<int, int> g_HotKeys;         // hot-key id -> key value, after login
extern std::map<int, int> g_DefaultHotKeys;  // filled after login (FillDefaultHotKeys)
extern std::map<CString, int> g_ParamLimits;
extern std::list<CString*> g_DealInfoRows;  // each a new CString[3] (answer 2476); GUARDED_BY(g_ContactListsLock)
extern std::list<define_by_wmk::BusinessGroupInfo*> g_PartnerGroups;  // GUARDED_BY(g_PartnerListsLock)
extern std::list<CompanyFriendInfo*> g_PartnerCompanies;            // GUARDED_BY(g_PartnerListsLock)
extern Dorvane g_UserDb;          // "tnkPerson.db"
extern Dorvane g_LogInfoDb;       // "SaveLoginInfoDb.db"
extern Dorvane g_ServerConfigDb;  // "fwqxxpzb.db"
extern Dorvane g_BossTrailDb;     // "bossConfig.db"
extern Dorvane g_OfficeLvDb;      // "officeLv.db" (never opened)
extern CYarrickManage g_YarrickMgr;
extern ChatWindowMap g_ChatWindowMap;             // key -> open chat window (guards itself)
extern OwnCompanyInfo g_OwnCompany;               // root row of login data 2163
extern std::map<CString, CWnd*> g_GroupInfoWnds;  // open group-information windows
extern ContactTimers g_ContactTimers;             // per-contact timers (guards itself)

// ---- plain globals (zero at start, except g_ProxyLogin) ----

extern bool g_ProxyLogin;     // true: login through the proxy ("0" or empty login type)
extern HANDLE g_AccountLock;  // the per-account lock of the signed-in account
extern int g_LoginStatus;     // chosen presence: 1 online, 2 busy, 3 away, 4 invisible
// Login-time texts kept for the loading threads (heap strings, or null). The
// receive-dispatch thread keeps them (KeepLoginText) while the main window's
// loader and the partner panel's loader look for them and take them over
// (TakeLoginText): every read and change of one holds g_LoginTextsLock.
extern SectionLock g_LoginTextsLock;
extern std::string* g_AllDepartmentsText;
extern std::string* g_AllMembersText;
extern std::string* g_PartnerGroupsText;
extern std::string* g_PartnerCompaniesText;
extern std::string* g_PartnerCompanyDetailsText;
extern std::string* g_PartnerContactsText;
extern std::string* g_PartnerContactDetailsText;

// The main window's run-wide flags, read by its panels too.
// 0, 1 or 2; 0: no business-partner features. Set once by the login dialog
// before the main window is created.
extern std::atomic<int> g_BusinessLevel;
// Set once the login-time departments and employees are written.
extern std::atomic<bool> g_OrgDataLoaded;
// Set by the business-partner panel's loader once its data is written.
extern std::atomic<bool> g_PartnerDataLoaded;

// Module codes of the web platform modules.
constexpr char kModuleJqBuy[] = "JqBUY";
constexpr char kModuleJqSale[] = "JqSALE";
constexpr char kModuleOztJgsz[] = "OztJGSZ";
constexpr char kModuleOztJjjd[] = "OztJJJD";
// Defined by the shared declarations, never read by the client.
constexpr char kModuleOztDzjj[] = "OztDZJJ";
constexpr char kModuleTnkBst[] = "TnkBST";
constexpr char kModuleOztSys[] = "OztSYS";
constexpr char kModuleOztWzgl[] = "OztWZGL";
constexpr char kModuleOztKb[] = "OztKB";
constexpr char kModuleOztGysgl[] = "OztGYSGL";
constexpr char kModuleOztCwgl[] = "OztCWGL";

// ---- what the login does with them ----

// Stores the eight default limits when the map is empty (a login whose
// server sent no parameter answer); a map that holds anything is kept.
void StoreDefaultParamLimits(std::map<CString, int>& limits);

// The default hot keys: 0 -> 'R', 1 -> 'B', 2 -> none.
void FillDefaultHotKeys(std::map<int, int>& hot_keys);

// Before a new login: empties g_PartnerContacts, g_BusinessPartnerContacts
// and g_GroupMembers, freeing every record in their lists and the lists
// (each under the lock that guards it).
void ClearLoginMaps();

// ---- the kept login texts (each takes g_LoginTextsLock) ----

// Replaces a kept text with a new heap copy of `text`, freeing the old one.
void KeepLoginText(std::string*& kept, const CString& text);
// Takes a kept text over, leaving none; null when none is kept.
std::unique_ptr<std::string> TakeLoginText(std::string*& kept);
// Whether a text is kept there.
bool HasLoginText(std::string* const& kept);

// ---- the user's own presence ----

// g_SelfInfo.status, read under g_OwnStatusLock (any thread).
int OwnStatus();
// Changes g_SelfInfo.status under g_OwnStatusLock (user-interface thread).
void SetOwnStatus(int status);

// ---- looking into the contact lists (each takes g_ContactListsLock) ----

// The number of friends in g_Friends.
size_t CountFriends();
// Whether g_CompanyFriends holds the company of that enterprise number.
bool IsCompanyFriend(const CString& enterpriseNumber);
// Takes the company friend with that company id out of g_CompanyFriends and
// frees it; false when there is none. User-interface thread (the one that
// frees the lists' records).
bool RemoveCompanyFriend(LONGLONG companyId);

// The number and kind of a group in g_Groups, copied out of the list.
struct ListedGroupKey {
  CString groupNumber;
  int kind = 0;
};
// The number and kind of every group in g_Groups, in list order.
std::vector<ListedGroupKey> ListedGroupKeys();
// The group of that number and kind in g_Groups, or null. The record stays
// valid on the user-interface thread, which alone frees groups.
GroupItemInfo* FindListedGroup(const CString& number, int kind);
// Adds a group to g_Groups (the list takes it over).
void AddListedGroup(GroupItemInfo* group);
// Takes the group out of g_Groups and frees it; false, freeing nothing, when
// it is no longer listed (a re-login took the lists). User-interface thread.
bool RemoveListedGroup(GroupItemInfo* group);
// A copy of one of the lists g_ContactListsLock guards, taken under it, for
// walks that show or hand on what they find. The records stay valid on the
// user-interface thread, which alone frees them.
template <class List>
List ListedCopy(const List& list) {
  SectionGuard hold(g_ContactListsLock);
  return list;
}
