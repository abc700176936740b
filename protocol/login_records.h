// Records of the login-time data sets, kept in the client's global lists and
// maps, and the small records that single windows keep for themselves.
// "reply field n" is field n of the reply-table row that fills the record.
#pragma once

#include <list>
#include <vector>

#include "protocol/shared_records.h"
#include "platform/text/cstring.h"
#include "platform/types.h"
#include "platform/ui/ui.h"

struct PartnerContactInfo;

// A friend (login data 2092, and friends added later).
struct FriendInfo {
  LONGLONG personId = 0;       // reply field 0
  CString name;                // reply field 1
  CString employeeNumber;      // reply field 2
  CString enterpriseNumber;    // reply field 4: the friend's BOSS number
  LONGLONG friendGroupId = 0;  // reply field 6
  int state = 0;               // reply field 3, see FriendStateFromRow
  CString remark;              // reply field 5: the user's alias
  CString basicTime;           // reply fields 8, 9, 10: server change times
  CString avatarTime;          // of the basic data, the avatar and the
  CString accountTime;         // account data
  CString text11;
  CString signature;           // from the store, once the profile refresh read it
  int updateMark = 0;          // 0 once a later friend list updated the entry

  // The friend list's caption of this friend.
  CString Caption() const;
};

// A friend row's state from its presence field and account marker: 6 for a
// stopped account (marker -2), 5 for presence 0 or a value above 7.
int FriendStateFromRow(int presence, int account_marker);

// A company friend, or a supplier or customer company.
struct CompanyFriendInfo {
  LONGLONG partnerGroupId = -1;  // the customer or supplier group
  CString companyName;
  CString text3;
  CString enterpriseNumber;      // the company's BOSS number
  LONGLONG companyId = 0;        // key of the second list of 2093
  CString basicTime;             // server change times of the company's
  CString logoTime;              // basic data, logo and detail data
  CString detailTime;
  int state = define_by_wmk::kStatusOffline;
  int kind = -1;                 // 1 a supplier, else a company friend
  LONGLONG relationId = -1;      // the friendship or supplier relation
  CString remark;                // the user's name for the company
  CString text13;
  CString text14;
  std::list<PartnerContactInfo*> contacts;  // not owned
  // A supplier's or customer's groups, as the login-time partner list gives
  // them (the partner events give partnerGroupId instead).
  std::list<LONGLONG> groupIds;
  // What the contact data and the store later say of the company: its
  // detail text (2115, or the stored details) and its logo.
  CString detailText;
  CString logo;
};

// A contact person of a partner company. The client fills only the person
// id and the three change times; the other fields are passed on unread.
struct PartnerContactInfo {
  LONGLONG personId = 0;  // reply field 4
  int value2 = 0;
  CString text3;
  LONGLONG number4 = 0;
  LONGLONG number5 = 0;
  int value6 = 0;
  int value7 = 0;
  bool flag8 = false;
  CString text9;
  CString text10;
  int value11 = 0;
  CString basicTime;    // reply field 12
  CString avatarTime;   // reply field 13
  CString accountTime;  // reply field 14
};

// A department of the own company (login data 2096): seven texts.
struct DepartmentInfo {
  static constexpr int kSlots = 7;
  static constexpr int kName = 0;          // reply field 1
  static constexpr int kDepartmentId = 1;  // reply field 0
  static constexpr int kParentId = 2;      // reply field 2; -1 at the top
  static constexpr int kCompanyId = 6;     // the org-management tree's: its company
  CString slot[kSlots];
};

// The user's own company (g_OwnCompany): five texts.
struct OwnCompanyInfo {
  static constexpr int kSlots = 5;
  static constexpr int kCompanyName = 0;  // reply field 1
  static constexpr int kField2 = 1;       // reply field 2
  static constexpr int kField3 = 2;       // reply field 3
  static constexpr int kField0 = 3;       // reply field 0
  OwnCompanyInfo() = default;
  explicit OwnCompanyInfo(const CString (&texts)[kSlots]);
  CString slot[kSlots];
};

// One of the user's groups (login data 2349, group and recent-contact rows).
struct GroupItemInfo {
  LONGLONG groupId = 0;  // reply field 4
  CString name;          // reply field 2
  CString groupNumber;   // reply field 0
  int kind = 1;          // reply field 1
  int last = 3;
};

// A chat message that arrived before the main window existed.
struct PendingChatMsg {
  CString peerKey;  // account "?" id
  define_by_wmk::ChatMsg msg;
};

// ---- Small records kept by single windows ----

// Login dialog: one remembered account.
struct RememberedAccountEntry {
  CString text1;
  CString text2;
  int value = 1;
  CString text3;
  CString text4;
};

// Login dialog: a name with its list.
struct NamedTextList {
  CString name;
  std::list<CString> texts;
};

// Login dialog: the login sequence.
struct LoginSequence {
  CString text[6];
};

// Login dialog: sound settings.
struct LoginSoundSettings {
  define_by_wmk::VoiceInfo voice;
};

// Contact hover card and panels.
struct ContactCardInfo {
  CString text[7];
  int value = 0;
};

// Local organisation tree.
struct OrgTreeItem {
  CString text;
  int value1 = 0;
  int value2 = 0;
};

// Business-partner panel.
struct PartnerPanelItem {
  CString text1;
  int value1 = 0;
  int value2 = 0;
  CString text2;
  CString text3;
  CString text4;
  CString text5;
};

// Panel of platform links: one link.
struct PlatformLinkInfo {
  CString text1;
  RECT rect1{};
  RECT rect2{};
  int value = 0;
  CString text2;
  CString text3;
};

// A link item.
struct LinkItem {
  CString text;
  RECT rect{};
  int value1 = 0;
  int value2 = 0;
};

// My-groups panel: the create-group item.
struct CreateGroupItem {
  CString text = GBK("创建群");
  RECT rect{};
  bool flag1 = false;
  bool flag2 = false;
};

// Group and recent-contact panels.
struct GroupPanelItem {
  CString text[7];
};

// Main window: a floating window.
struct FloatingWindowInfo {
  RECT rect1{};
  int value1 = 0;
  bool flag1 = false;
  bool flag2 = false;
  RECT rect2{};
  CString text;
  int value2 = 0;
};

// Main window: chat-window and organisation results.
struct ChatOrgResult {
  CString text1;
  CString text2;
  CString text3;
  int value = 0;
};

// Main window: a pair of texts.
struct TextPair {
  TextPair() = default;
  explicit TextPair(const CString (&texts)[2]) : first(texts[0]), second(texts[1]) {}
  CString first;
  CString second;
};

// Main window: vector element.
struct MainVectorItem {
  int values[10] = {};
  BYTE bytes[2] = {};
  int values2[4] = {};
  CString text;
  int last = 0;
};

// Main window: vector element with paths.
struct MainPathItem {
  char path[260] = {};
  int values[8] = {};
  BYTE block[128] = {};
  int value = 0;
  CString text;
  BYTE bytes[2] = {};
};

// Per-person rights dialog.
struct PersonRightsItem {
  INT_PTR value = 0;  // a pointer or an int
  std::list<CString> texts;
};

// Media settings.
struct MediaSettings {
  CString text1;
  CString text2;
};

// Entries of text lists and maps.
struct TextEntry {
  CString text;
};
