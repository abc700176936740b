// The texts the test messaging server sends for a company: the login answer,
// the login-time data sets and the answers to requests. Every body is a GBK
// reply table:
//
//   nCount=<n>|Ret1=<field>SEP<field>SEP...END Ret2=...END
//
// (SEP the field separator A6 CC A1 EA, END the record end A6 CC 3F, no
// blank before "Ret2"). The layout of each code, field by field, is written
// beside the function that builds it in company_sets.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/company_data/company_data.h"

namespace companydata {

// Builds a reply table from UTF-8 fields; Text() gives the GBK wire text.
// The control bytes 01 and 02 in a field (never in a data file; possible in
// a text from the network) become "?". A field is one value, which may be a
// text a client sent as it came: a record end or row separator in it is put
// in its carried form ("μ　?", "μ　¤"; protocol/wire_text.h), so no field
// ends its record or row.
class TableText {
 public:
  TableText& Row(const std::vector<std::string>& fields);
  int Rows() const { return rows_; }
  std::string Text() const;

 private:
  std::string utf8_;  // records with placeholder separators
  int rows_ = 0;
};

// The states a server shows of persons where they are not the company
// data's: person id -> state. The test server shows each person who signs
// in as he is now (1 to 3 while signed in and visible, else 5); the company
// data's state stays for everyone else.
using ShownStates = std::map<int64_t, int>;
// A person's state as shown.
int StateOf(const Person& person, const ShownStates& shown);

// One packet of an answer: code and GBK body.
struct SetPacket {
  uint16_t code = 0;
  std::string body;
};

// The result of a login request: the code and, on success (0), the account.
struct LoginCheck {
  int code = -9;
  bool emptyAnswer = false;  // answered with a table without rows
  const Account* account = nullptr;
};

// Checks a login: account text (boss number and edition suffix), employee
// number, password. -9 when neither the account text nor the employee number
// is known, -3 an unknown account text, -1 an unknown employee number, -2 a
// wrong password, -4 a blocked account; an account whose answer is a number
// gives that number, "empty" an empty answer, "ok" 0.
LoginCheck CheckLogin(const CompanyData& data, const std::string& accountText, const std::string& employeeNo,
                      const std::string& password);
// Whether an account's sign-in succeeds (its answer is "ok" or 0).
bool SignsIn(const Account& account);
// The account signed in as user id under account text, or null.
const Account* FindAccount(const CompanyData& data, const std::string& accountText, int64_t userId);

// Body of code 6 for a check.
std::string LoginReplyBody(const CompanyData& data, const LoginCheck& check);

// Everything the server pushes after a successful login reply, in order:
// 2166, 2488, 2422, 2423, 2520, 2522 (twice), 2524 (twice), then the
// fourteen sets 2091, 2092, 2093 (twice), 2094, 2095 (twice), 2096, 2097,
// 2163, 2164, 2165, 2349, 2350, 2432. The persons' states are the company
// data's, but those of shown.
std::vector<SetPacket> LoginTimeSets(const CompanyData& data, const Account& account,
                                     const ShownStates& shown = {});

// The login-time group lists of a user (2349 his groups, 2350 their
// members) from the groups and memberships given; LoginTimeSets takes them
// from the company data, the test server from the groups as its requests
// have changed them.
struct GroupSetBodies {
  std::string groups;
  std::string members;
};
GroupSetBodies GroupSets(const CompanyData& data, const std::vector<Group>& groups,
                         const std::vector<GroupMember>& members, int64_t self, const ShownStates& shown = {});

// One recent contact of a user: a person (by id) or a group (by number and
// kind), with the time of the last chat ("YYYY-MM-DD HH:MM:SS").
struct RecentContact {
  bool group = false;
  int64_t personId = 0;
  std::string groupNumber;
  int groupKind = 0;
  std::string time;
};
// The company data's recent contacts of a user ([recent]), in file order.
std::vector<RecentContact> RecentsOf(const CompanyData& data, int64_t owner);
// The login-time recent contacts (2432) of the user of account from the
// contacts given; LoginTimeSets takes them from the company data, the test
// server from what it learnt of the chats it relayed.
std::string RecentContactsBody(const CompanyData& data, const Account& account,
                               const std::vector<RecentContact>& contacts);

// Bodies of single sets (used by the requests as well).
std::string DepartmentRowsBody(const CompanyData& data);  // 2164 / 2459 / 2168 layout
std::string MemberRowsBody(const CompanyData& data, const ShownStates& shown = {});  // 2165 / 2169 layout
std::string CompanyRowsBody(const CompanyData& data);     // 2163 / 2460 layout
std::string ModuleListBody(const CompanyData& data);      // 2423 layout
std::string ModuleRightsBody(const CompanyData& data, const std::vector<const Account*>& accounts);  // 2422

// The rows of a search (code 48 on the second link): the persons (kind 0)
// whose name holds `wanted` or whose employee number it is, the companies
// (kind 2) whose name or short name holds it or whose BOSS number it is,
// else the groups whose name holds it or whose number it is; at most 50.
//   persons    id | name | employee number | enterprise number | company
//              name | department name (contacts: none)
//   groups     number | kind | name | intro | id | note (the 2349 layout)
//   companies  id | BOSS number | name | short name | enterprise number
std::string SearchRowsBody(const CompanyData& data, int kind, const std::string& wanted);
// The group rows of a search among the groups given (a server that keeps
// groups as its requests change them passes those it holds now).
std::string GroupSearchRowsBody(const std::vector<Group>& groups, const std::string& wanted);

// Answers to a contact data request (code 2098 on the second link): its
// body's values (UTF-8) are keys, each "first?second?flags"
// with flags 1 basic data, 2 logo, 4 account data. A key whose first part
// (without an edition suffix "#...") is a company's boss number asks for
// that company; a key whose second part is a person id asks for that
// person; a key may ask for both. Only codes with rows are answered, in the
// order 2113, 2114, 2115, 2117, 2118, 2119.
std::vector<SetPacket> ContactDataSets(const CompanyData& data, const std::vector<std::string>& keys,
                                       const ShownStates& shown = {});

// A person's change times as the lists and answers give them: his basic
// data's and his logo's (the company's change time until he changed them),
// and his account data's (the company's).
const std::string& BasicTimeOf(const CompanyData& data, const Person& person);
const std::string& LogoTimeOf(const CompanyData& data, const Person& person);
// One person's row of 2117 (basic data) and of 2118 (logo), as
// ContactDataSets gives them.
std::vector<std::string> PersonBasicRow(const CompanyData& data, const Person& person, const ShownStates& shown = {});
std::vector<std::string> PersonLogoRow(const CompanyData& data, const Person& person);

// Body of the offline-message answer (2430): one record per message, in
// order; "nCount=0|" for none. With raw, as a server that keeps texts as
// they came writes it: every field as it is, so that a text may hold the
// marks' bytes.
std::string OfflineMessagesBody(const std::vector<OfflineMessage>& messages, bool raw = false);
// Body of the offline-notice packet (2518): one record per notice.
std::string OfflineNoticesBody(const std::vector<OfflineNotice>& notices);

// The signed-in person of an account (never null for a read account).
const Person* AccountPerson(const CompanyData& data, const Account& account);

// The primary contact of a company friend: the contact person the own
// company chose (while he is still one of the company's people), else the
// company's first contact person; 0 when it has none.
int64_t PrimaryContact(const CompanyData& data, const CompanyFriend& companyFriend);

}  // namespace companydata
