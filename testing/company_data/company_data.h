// CompanyData: the company that the test messaging server serves, read from a
// company data file.
//
// File format (UTF-8 text, one record a line):
//
//   # a comment; blank lines are skipped
//   [section]                 starts a section; every section may appear at
//                             most once and in any order
//   field | field | ...       a row of a table section: exactly the columns
//                             the section lists below, separated by "|";
//                             blanks around a field are dropped; a field
//                             cannot hold "|"
//   key = value               a line of a key-value section
//
// Numbers are decimal integers (ids may be 64-bit). Texts go to the wire as
// GBK, so every text must be valid UTF-8 with a GBK form.
//
// Key-value sections:
//   [settings]  change_time = <text>   the change time given for every
//                                      company and person (default
//                                      "2026-01-05 09:00:00")
//   [limits]    <key> = <number>       server parameter values (PS_FN, ...)
//
// Table sections and their columns:
//   [companies]     id | boss | name | short_name | parent_id
//                   exactly one company has parent_id -1: the own company;
//                   the others are company friends and partners
//   [departments]   id | name | parent_id          (-1: top level)
//   [employees]     id | employee_no | name | gender | department_id |
//                   state | title | stopped (0 or 1)
//   [contacts]      id | company_id | employee_no | name | gender | state |
//                   phone | mobile | email | signature | title
//                   persons of the other companies
//                   state (of both): the state the test server shows of a
//                   person nobody signs in as; a person with an account
//                   that signs in shows as he is (offline until he has
//                   signed in)
//   [accounts]      boss | suffix | employee_no | password | answer |
//                   rights | business_level | modules
//                   answer: ok (signs in), blocked (-4), empty (a reply
//                   without rows) or a number (the result code as is);
//                   business_level: 0, 1 or 2; modules: module codes joined
//                   by "," or "*" for all of them or "-" for none
//   [friend_groups] owner_id | id | name
//   [friends]       owner_id | person_id | group_id | remark
//   [company_friend_groups]  id | name | kind   (kind 2: the groups the
//                            partner panel lists company friends under)
//   [company_friends]        relation_id | group_id | company_id | kind |
//                            remark     (kind 2: a company friend, which
//                            the partner panel lists under its group of
//                            kind 2; 1: a supplier)
//   [partner_groups]  id | name | kind   (kind 0 supplier, 1 customer)
//   [partners]        record_id | group_ids | company_id | remark | kind
//                     group_ids joined by ","
//   [groups]          id | number | kind | name | intro | note
//   [group_members]   group_id | person_id | member_type | nickname
//   [recent]          owner_id | kind (person or group) | target_id | time
//   [modules]         code | name | url
//   [deal_info]       first | second | third
//   [offline_messages]  receiver_id | sender_account | field_2 | kind |
//                     sender_id | field_5 | time | font | key_first |
//                     key_second | text
//                     what waits for a person who is offline: after the
//                     receiver, the row is one record of the offline-message
//                     answer (2430) field by field: sender account, a field
//                     the client does not read (sent as it stands), kind (a
//                     number: 2 person chat, 52 group chat, 65 offline file,
//                     68 trade chat, 4096 and above a server notice, ...),
//                     sender id, another unread field, time, chat font,
//                     the two parts of the receiver or group key (account
//                     and id, or group number and group kind), text.
//                     font: the nine values of a chat font descriptor
//                     joined by "," (cbSize, colour, effects, mask, height,
//                     offset, face name, pitch and family, character set:
//                     60,16711680,0,-402653169,180,0,宋体,2,86), or empty
//                     for none; it goes to the wire with each value followed
//                     by "<|||>"
//   [offline_notices] receiver_id | notice_id | sender_account | f1 | f2 |
//                     f4 | time | sender_id | scope
//                     system messages kept for a person who is offline (the
//                     offline-notice record of 2518): the notice's identity
//                     (a text), the sender's BOSS account, the message's
//                     fields F1, F2 and F4, its send time (F3), the sender's
//                     id and the scope ("0": the sender's own company only)
//
// Rows of a section keep their file order (the offline queues deliver in
// it). Every id a row refers to must be defined in its own section (a
// person is an employee or a contact); the reader reports the first fault
// as "line N: what is wrong".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace companydata {

struct Company {
  int64_t id = 0;
  std::string boss, name, shortName;
  int64_t parentId = 0;
};

struct Department {
  int64_t id = 0;
  std::string name;
  int64_t parentId = -1;
};

// An employee of the own company or a contact person of another company.
struct Person {
  int64_t id = 0;
  int64_t companyId = 0;
  std::string employeeNo, name, gender;
  int64_t departmentId = 0;  // employees only
  int state = 5;
  std::string title;
  bool stopped = false;                         // employees only
  std::string phone, mobile, email;  // contacts only
  std::string signature;             // contacts' from the file; anyone's as he sets it
  bool employee = true;
  // What the person changed himself while the server ran (not in the data
  // file): his logo (Base64), and the change times of his basic data and
  // his logo (empty: the company's change time).
  std::string logo;
  std::string basicTime, logoTime;
};

struct Account {
  std::string boss, suffix, employeeNo, password;
  // "ok", "blocked", "empty" or a result code in decimal.
  std::string answer;
  std::string rights;
  int businessLevel = 0;
  std::vector<std::string> modules;  // resolved: the codes the account has
};

struct FriendGroup {
  int64_t ownerId = 0, id = 0;
  std::string name;
};

struct Friend {
  int64_t ownerId = 0, personId = 0, groupId = 0;
  std::string remark;
};

struct CompanyFriendGroup {
  int64_t id = 0;
  std::string name;
  int kind = 0;
};

struct CompanyFriend {
  int64_t relationId = 0, groupId = 0, companyId = 0;
  int kind = 0;
  std::string remark;
  // The contact person the own company chose as the company's primary
  // contact (2417); 0 until one is chosen. Not kept in the file.
  int64_t primaryContact = 0;
};

struct PartnerGroup {
  int64_t id = 0;
  std::string name;
  int kind = 0;
};

struct Partner {
  int64_t recordId = 0;
  std::vector<int64_t> groupIds;
  int64_t companyId = 0;
  std::string remark;
  int kind = 0;
};

struct Group {
  int64_t id = 0;
  std::string number;
  int kind = 1;
  std::string name, intro, note;
};

struct GroupMember {
  int64_t groupId = 0, personId = 0;
  int memberType = 0;
  std::string nickname;
};

struct Recent {
  int64_t ownerId = 0;
  bool group = false;
  int64_t targetId = 0;
  std::string time;
};

struct Module {
  std::string code, name, url;
};

// One record of the offline-message answer, kept for its receiver. Texts
// are UTF-8; the server sends them as GBK.
struct OfflineMessage {
  int64_t receiverId = 0;
  std::string senderAccount;
  std::string field2;  // a person's or trade text: the receiver's account (field5 his id), as the client stores it
  int kind = 0;
  int64_t senderId = 0;
  std::string field5;  // likewise
  std::string time;
  std::string font;  // the descriptor as sent: nine values each followed by "<|||>", or ""
  std::string keyFirst, keySecond;
  std::string text;
};

// One record of the offline-notice answer (a system message sent while its
// receiver was offline), kept for its receiver.
struct OfflineNotice {
  int64_t receiverId = 0;
  std::string noticeId;  // identity: a notice already stored is not stored again
  std::string senderAccount;
  std::string f1, f2, f4;
  std::string time;  // F3, the send time
  int64_t senderId = 0;
  std::string scope;  // "0": only for the sender's own company
};

// The separator after each value of a chat font descriptor.
inline constexpr char kFontFieldEnd[] = "<|||>";

struct CompanyData {
  std::string changeTime = "2026-01-05 09:00:00";
  std::vector<std::pair<std::string, int64_t>> limits;
  std::vector<Company> companies;
  std::vector<Department> departments;
  std::vector<Person> persons;  // employees first in file order, then contacts
  std::vector<Account> accounts;
  std::vector<FriendGroup> friendGroups;
  std::vector<Friend> friends;
  std::vector<CompanyFriendGroup> companyFriendGroups;
  std::vector<CompanyFriend> companyFriends;
  std::vector<PartnerGroup> partnerGroups;
  std::vector<Partner> partners;
  std::vector<Group> groups;
  std::vector<GroupMember> groupMembers;
  std::vector<Recent> recents;
  std::vector<Module> modules;
  std::vector<std::vector<std::string>> dealInfo;
  std::vector<OfflineMessage> offlineMessages;  // in file order
  std::vector<OfflineNotice> offlineNotices;    // in file order

  // Rebuilds the lookup index; the reader and the generator call it. A
  // lookup whose index is stale falls back to a linear search.
  void Index();

  // Lookups; null when unknown. Valid until the vectors change.
  const Company* OwnCompany() const;
  const Company* FindCompany(int64_t id) const;
  const Person* FindPerson(int64_t id) const;
  const Person* FindPerson(const std::string& boss, const std::string& employeeNo) const;
  const Group* FindGroup(int64_t id) const;
  // A group by its number and kind.
  const Group* FindGroup(const std::string& number, int kind) const;
  // Whether a person is a member of a group.
  bool IsGroupMember(int64_t groupId, int64_t personId) const;
  // The boss number of a person's company ("" when unknown).
  std::string BossOf(const Person& person) const;

 private:
  std::map<int64_t, size_t> personIndex_, companyIndex_, groupIndex_;
};

// Reads a company data text; false with "line N: ..." in *error on the first
// fault.
bool ParseCompanyData(const std::string& text, CompanyData* out, std::string* error);
// Reads a company data file; false with the file name or the line in *error.
bool ReadCompanyFile(const std::string& path, CompanyData* out, std::string* error);
// The data as a company data text that ParseCompanyData reads back.
std::string FormatCompanyData(const CompanyData& data);

// Sizes of a generated company.
struct LargeCompanySize {
  int employees = 20000;
  int departments = 2000;
  int groups = 1000;
  int membersPerGroup = 12;
  int friends = 100;
  int partnerCompanies = 40;
};

// A large company built from a seed; the same seed and sizes give the same
// data. Its sign-in account: boss "90001", suffix "#1000", employee number
// "1", password "demo".
CompanyData GenerateLargeCompany(uint32_t seed, const LargeCompanySize& size = LargeCompanySize());

}  // namespace companydata
