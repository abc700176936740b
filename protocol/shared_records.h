// Records that the client and the outside libraries exchange by value or by
// pointer. Every outside library is built against these same declarations,
// so the field order and types below are part of the contract: add nothing
// in the middle and change no type.
//
// Texts are CStrings in GBK; ids are 64-bit integers (see user_id.h for how
// ids are compared and keyed).
#pragma once

#include <iosfwd>
#include <list>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"  // LF_FACESIZE
#include "platform/text/cstring.h"
#include "platform/text/gbk.h"
#include "platform/types.h"

// The rich-edit character format block (60 bytes) of a chat message's font.
// Laid out as the 32-bit Windows structure (the block travels inside chat
// packets as 60 raw bytes).
struct CHARFORMATA {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  DWORD crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
};
static_assert(sizeof(CHARFORMATA) == 60, "the font block is 60 bytes");

namespace define_by_wmk {

// Own presence values.
constexpr int kStatusOnline = 1;
constexpr int kStatusBusy = 2;
constexpr int kStatusAway = 3;
constexpr int kStatusInvisible = 4;
constexpr int kStatusOffline = 5;
// A list row's state for a stopped account.
constexpr int kStateStopped = 6;
// The account marker of a stopped account (member and friend rows).
constexpr int kAccountStopped = -2;

// Bits of UserSelfInfo::rightsFlags.
constexpr int kRightManageOrg = 0x1;          // rights text holds "100"
constexpr int kRightSendSystemMessage = 0x2;  // rights text holds "901"

// The rights flags a rights text grants.
int RightsFlagsFromText(const CString& rights_text);
// The codes of a rights text: its comma-separated entries, blanks trimmed,
// empty entries left out, in order.
std::vector<CString> RightCodes(const CString& rights_text);
// True when the rights text holds `code` as a whole entry ("100" is not
// held by "1001,").
bool HasRightCode(const CString& rights_text, const char* code);

// The signed-in user (one global instance, g_SelfInfo). "reply field n" is
// field n of the first record of the login reply.
struct UserSelfInfo {
  LONGLONG userId = 0;            // reply field 0; its low 32 bits go in headers
  CString name;                   // reply field 2
  CString employeeNumber;         // typed at login
  LONGLONG companyId = 0;         // reply field 3
  CString companyName;            // reply field 4
  CString orgRootName;            // reply field 5, or 4 when 5 is empty
  CString account;                // BOSS number + edition suffix: packet sender
  CString signature;              // reply field 1
  CString loginText7;             // reply field 7 (kept for outside windows)
  CString loginText6;             // reply field 6
  CString loginText8;             // reply field 8
  CString companyBasicTime;       // reply field 9: server change times of the
  CString companyLogoTime;        // reply field 10  own company's basic data,
  CString companyDetailTime;      // reply field 11  logo and detail data
  CString logo;                   // own avatar text
  int status = kStatusOffline;    // own presence, 1..5
  bool signedIn = false;          // from the first own status after login
  int friendVerification = 1;     // reply field 12; 0: requests carry no message
  CString signInPassword;         // never logged or written; see ClearSignInPassword
  bool businessFlag = true;       // second field of answer 2166 == 1
  CString editionSuffix;          // "#1000", "#9000", ...
  CString loginText13;            // reply field 13
  int loginNumber14 = -1;         // reply field 14
  CString searchPageAddress;      // "http://" server ":" port "/search.aspx"
  int mediaVersion = 0;           // 2 once signed in
  int spare = 0;
  CString ownDepartmentId;        // from the own organisation member row
  CString rightsText;             // reply field 15, trimmed
  int rightsFlags = 0;            // kRight* bits
  CString noticeTime;             // never set by the client

  // Keeps the rights text (trimmed) and sets both rights flags from it.
  void SetRightsText(const CString& text);

  // Overwrites the sign-in password's bytes and empties it. Called when the
  // user signs out; the password must not outlive the session in memory.
  void ClearSignInPassword();
};

// Prints the record for test failure messages, without the password.
void PrintTo(const UserSelfInfo& info, std::ostream* os);

// The user's system settings (one global instance, g_SysSetInfo).
struct SysSetInfo {
  bool soundsOn = false;       // sounds play only while true
  bool flag2 = false;          // flags 2 to 4: set by the helper library
  bool flag3 = false;
  bool flag4 = false;
  bool alwaysOnTop = false;
  int closeChoice = 0;         // hide to the tray or exit
  int sendKey = 0;             // third hot-key entry, for chat windows
  int setting8 = 0;            // settings 8 to 12 and 14: set by the helper
  int setting9 = 0;            // library, passed on unread
  int setting10 = 1;
  int setting11 = 2;
  int setting12 = 0;
  int autoLogin = 0;           // the automatic-login check box (1 or 0)
  int setting14 = 0;
  CString busyReply;           // automatic reply while busy
  CString awayReply;           // automatic reply while away
  int showClosePrompt = 0;     // closing the main window asks first
};

// The six sounds, in the order of VoiceInfo's fields.
enum SoundKind {
  kSoundPersonal = 0,
  kSoundEnterprise,
  kSoundGroup,
  kSoundLogon,
  kSoundAudio,
  kSoundSystem,
  kSoundCount
};
// File names of the sounds in the program folder's "\sound\" folder.
extern const char* const kSoundFileNames[kSoundCount];

// Sound settings: full paths of the six sound files, then whether each plays.
struct VoiceInfo {
  CString personalSound;
  CString enterpriseSound;
  CString groupSound;
  CString logonSound;
  CString audioSound;
  CString systemSound;
  bool playPersonal = true;
  bool playEnterprise = true;
  bool playGroup = true;
  bool playLogon = true;
  bool playAudio = true;
  bool playSystem = true;
};

// One row of an outside list control (friend list, partner lists, recent
// contacts, change-group dialog). The list controls keep their own copies.
struct ItemInfo {
  int kind = 0;                // 0 a group (root) row, 1 a person or company
  bool expanded = true;        // a group row shows its children
  ItemInfo* parent = nullptr;  // the group row of a child (the list's copy)
  CString caption;             // see ContactCaption
  CString signature;           // second line
  CString enterpriseNumber;    // the row's BOSS number
  LONGLONG personId = 0;       // person (or company) id
  CString logo;
  int state = kStatusOffline;  // presence; kStateStopped for a stopped account
  int sortKey = 0;             // order of group rows in the change-group dialog
  LONGLONG groupId = 0;        // the row's group (a group row: its own id)
  int spare = 0;
  LONGLONG companyId = 0;      // the partner company of a partner row
};

// Shown text of a person row: the name, or remark + "[" + name + "]" when
// a remark is set and differs from the name; "-此账号已停用" is appended for
// a stopped account.
CString ContactCaption(const CString& name, const CString& remark, bool stopped);

// A person row handed to the partner list control: 16 slots, texts except
// slots 7, 9 and 10.
struct GroupListItem {
  CString name;              // 0
  CString employeeNumber;    // 1
  CString personId;          // 2
  CString text3;             // 3
  CString logo;              // 4
  CString gender = GBK("男");  // 5
  CString employeeNumber2;   // 6
  int rowKind = 0;           // 7 (2 for a partner contact)
  CString companyKey;        // 8 the partner company key
  int presence = 0;          // 9
  int value10 = 0;           // 10
  CString text11;            // 11
  CString text12;            // 12
  CString text13;            // 13
  CString text14;            // 14
  CString text15;            // 15
};

// One member of the organisation: 27 text slots, an account marker, one
// more text. The slots are numbered; the ones the client fills have names.
struct CMemberInfo {
  static constexpr int kSlots = 27;
  static constexpr int kEmployeeNumber = 0;
  static constexpr int kName = 1;
  static constexpr int kPersonId = 2;
  static constexpr int kGender = 4;
  static constexpr int kSlot7 = 7;
  static constexpr int kDepartmentId = 9;
  static constexpr int kGroupField = 16;
  static constexpr int kPresence = 20;
  static constexpr int kBasicTime = 21;    // server change times of the
  static constexpr int kAvatarTime = 22;   // basic data, the avatar and
  static constexpr int kAccountTime = 23;  // the account data

  CString slot[kSlots];
  int accountMarker = 0;  // kAccountStopped: left out of the organisation tree
  CString lastText;

  // A member row's presence: a text that reads as the number 0 ("0", "")
  // becomes "5".
  static CString PresenceFromRow(const CString& presence);
};

// Presence order of members: a's presence number below b's. Each presence
// text is read as atoi reads it and compared as a signed 32-bit number.
bool MemberPresenceLess(const CMemberInfo& a, const CMemberInfo& b);
bool MemberPresenceLess(const CMemberInfo* a, const CMemberInfo* b);

// atoi's reading of a text (leading white space, one sign, digits up to the
// first other character; 0 when none), limited to the signed 32-bit range.
int AtoiText(const CString& text);

// A friend group.
struct UserGroupInfo {
  LONGLONG groupId = 0;
  CString name;
};

// A business-partner group.
struct BusinessGroupInfo {
  int flag = -1;  // the group's FLBZ value
  CString name;
  LONGLONG groupId = 0;
};

// One chat message or notice. Copying copies every field; `extra` is copied
// as a pointer (its owner is the message's reader).
struct ChatMsg {
  ChatMsg();  // the font block is all zero bytes, padding included

  CHARFORMATA font;        // the sender's font
  CString time;
  CString senderAccount;   // or the peer's name for notices
  CString senderId;        // decimal
  CString message;
  CString kind;
  void* extra = nullptr;   // kind-dependent attachment
  bool ended = false;      // a media invitation is over or its host left
  bool autoReply = false;  // the message is an automatic reply
  bool removed = false;    // the user was removed from the meeting
};

// What a kept message holds in memory: the record and its texts. Whatever
// keeps messages a peer sent counts them by it against its bounds.
size_t HeldBytes(const ChatMsg& msg);

// One entry of the outside notice queue. The entry owns its messages;
// copying an entry makes new copies of all of them, owned by the copy.
struct MsgItemInfo {
  MsgItemInfo() = default;
  MsgItemInfo(const MsgItemInfo& other);
  MsgItemInfo& operator=(const MsgItemInfo& other);
  MsgItemInfo(MsgItemInfo&&) noexcept = default;
  MsgItemInfo& operator=(MsgItemInfo&&) noexcept = default;
  ~MsgItemInfo() = default;

  CString text1;
  CString text2;  // not read by the client
  int kind = 0;
  CString symbol;  // the peer key
  std::list<std::unique_ptr<ChatMsg>> messages;
};

// A row built by the outside chat window; the client only passes lists of
// them through to the media library, so the chat window library completes
// the type.
struct ROW_DATA;
using RowDataList = std::list<ROW_DATA*>;

}  // namespace define_by_wmk
