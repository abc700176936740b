#include "testing/company_data/company_sets.h"

#include <cstdlib>
#include <map>
#include <set>

#include "protocol/command_codes.h"
#include "platform/text/gbk.h"
#include "protocol/wire_text.h"

namespace companydata {

using namespace protocol;

namespace {

// Placeholders while a table is built in UTF-8; the reader refuses control
// characters in the data, so they never occur in a field.
constexpr char kFieldMark = '\x01';
constexpr char kRecordMark = '\x02';
const char kFieldSeparator[] = "\xA6\xCC\xA1\xEA";
const char kRecordEnd[] = "\xA6\xCC\x3F";

std::string N(int64_t value) { return std::to_string(value); }

std::string AccountText(const Account& a) { return a.boss + a.suffix; }

// A company's enterprise number as the server hands it out: the account
// text its people sign in with (BOSS number and edition suffix), so that
// stored records and packet headers name a person alike; the BOSS number
// alone for a company without accounts.
std::string Enterprise(const CompanyData& data, const Company& c) {
  for (const Account& a : data.accounts)
    if (a.boss == c.boss) return AccountText(a);
  return c.boss;
}

std::string EnterpriseOf(const CompanyData& data, const Person& p) {
  const Company* c = data.FindCompany(p.companyId);
  return c != nullptr ? Enterprise(data, *c) : std::string();
}

}  // namespace

TableText& TableText::Row(const std::vector<std::string>& fields) {
  // "μ", and what follows it in a record end and a row separator, in UTF-8;
  // the carry space goes between (UTF-8 never matches inside a character).
  static const std::string kMu = "\xCE\xBC";
  static const std::string kEndsRecord = "?";
  static const std::string kEndsRow = "\xC2\xA4";
  static const std::string kCarrySpace = "\xE3\x80\x80";
  ++rows_;
  utf8_ += "Ret" + std::to_string(rows_) + "=";
  for (const std::string& field : fields) {
    // A field from the network (a chat text) may hold the marks' bytes;
    // they must not become separators.
    for (size_t i = 0; i < field.size(); ++i) {
      const char c = field[i];
      utf8_ += c == kFieldMark || c == kRecordMark ? '?' : c;
      if (c == kMu[1] && i >= 1 && field.compare(i - 1, 2, kMu) == 0 &&
          (field.compare(i + 1, 1, kEndsRecord) == 0 || field.compare(i + 1, 2, kEndsRow) == 0)) {
        utf8_ += kCarrySpace;
      }
    }
    utf8_ += kFieldMark;
  }
  utf8_ += kRecordMark;
  return *this;
}

std::string TableText::Text() const {
  const std::string gbk = platform::text::Utf8ToGbk(utf8_);
  std::string text = "nCount=" + std::to_string(rows_) + "|";
  text.reserve(text.size() + gbk.size() * 2);
  for (char c : gbk) {
    if (c == kFieldMark)
      text += kFieldSeparator;
    else if (c == kRecordMark)
      text += kRecordEnd;
    else
      text += c;
  }
  return text;
}

int StateOf(const Person& person, const ShownStates& shown) {
  auto found = shown.find(person.id);
  return found != shown.end() ? found->second : person.state;
}

const Person* AccountPerson(const CompanyData& data, const Account& account) {
  return data.FindPerson(account.boss, account.employeeNo);
}

LoginCheck CheckLogin(const CompanyData& data, const std::string& accountText, const std::string& employeeNo,
                      const std::string& password) {
  LoginCheck check;
  bool accountKnown = false, employeeKnown = false;
  for (const Account& a : data.accounts) {
    accountKnown = accountKnown || AccountText(a) == accountText;
    employeeKnown = employeeKnown || a.employeeNo == employeeNo;
  }
  if (!accountKnown) {
    check.code = employeeKnown ? -3 : -9;
    return check;
  }
  const Account* match = nullptr;
  for (const Account& a : data.accounts)
    if (AccountText(a) == accountText && a.employeeNo == employeeNo) match = &a;
  if (match == nullptr) {
    check.code = -1;
    return check;
  }
  if (match->password != password) {
    check.code = -2;
    return check;
  }
  if (match->answer == "blocked") {
    check.code = -4;
  } else if (match->answer == "empty") {
    check.code = -9;
    check.emptyAnswer = true;
  } else if (match->answer == "ok") {
    check.code = 0;
    check.account = match;
  } else {
    check.code = static_cast<int>(std::stoll(match->answer));
    // A non-negative code other than 0 still carries the user's record.
    if (check.code >= 0) check.account = match;
  }
  return check;
}

bool SignsIn(const Account& account) {
  if (account.answer == "ok") return true;
  if (account.answer.empty() || account.answer.find_first_not_of("+-0123456789") != std::string::npos) return false;
  return std::strtoll(account.answer.c_str(), nullptr, 10) == 0;
}

const Account* FindAccount(const CompanyData& data, const std::string& accountText, int64_t userId) {
  for (const Account& a : data.accounts) {
    if (AccountText(a) != accountText) continue;
    const Person* person = AccountPerson(data, a);
    if (person != nullptr && static_cast<int32_t>(person->id) == static_cast<int32_t>(userId)) return &a;
  }
  return nullptr;
}

// Code 6, one record.
//   failure: 0 the result code
//   success: 0 user id | 1 signature | 2 name | 3 company id | 4 company
//   name | 5 organisation root name (the company name) | 6 gender | 7 title
//   | 8 department id | 9, 10, 11 change times of the company's basic data,
//   logo and details | 12 friend verification "1" | 13 the boss number |
//   14 "0" | 15 rights text
//   (a non-negative code other than 0 puts that code in place of the id)
std::string LoginReplyBody(const CompanyData& data, const LoginCheck& check) {
  TableText table;
  if (check.emptyAnswer) return table.Text();
  if (check.account == nullptr) return table.Row({N(check.code)}).Text();
  const Person* person = AccountPerson(data, *check.account);
  const Company* company = data.FindCompany(person->companyId);
  const std::string& t = data.changeTime;
  table.Row({check.code == 0 ? N(person->id) : N(check.code), person->signature, person->name, N(company->id),
             company->name, company->name, person->gender, person->title, N(person->departmentId), t, t, t, "1",
             company->boss, "0", check.account->rights});
  return table.Text();
}

// 2164 all departments, 2459 department rows, 2168 org-management
// departments: 0 name | 1 department id | 2 parent id (-1 top) | 3 company id
std::string DepartmentRowsBody(const CompanyData& data) {
  TableText table;
  const Company* own = data.OwnCompany();
  for (const Department& d : data.departments) table.Row({d.name, N(d.id), N(d.parentId), N(own->id)});
  return table.Text();
}

// 2165 all members, 2169 org-management members: 0 name | 1 employee number
// | 2 person id | 3 department id | 4 boss number | 5 state | 6 gender |
// 7 rights ("") | 8 socket id ("0")
std::string MemberRowsBody(const CompanyData& data, const ShownStates& shown) {
  TableText table;
  const Company* own = data.OwnCompany();
  for (const Person& p : data.persons) {
    if (!p.employee) continue;
    table.Row({p.name, p.employeeNo, N(p.id), N(p.departmentId), Enterprise(data, *own), N(StateOf(p, shown)),
               p.gender, "", "0"});
  }
  return table.Text();
}

// 2163 companies, 2460 company rows: 0 boss number | 1 name | 2 company id |
// 3 parent company id (-1: the own company) | 4 short name
std::string CompanyRowsBody(const CompanyData& data) {
  TableText table;
  for (const Company& c : data.companies)
    table.Row({Enterprise(data, c), c.name, N(c.id), N(c.parentId), c.shortName});
  return table.Text();
}

// The most rows a search answers.
constexpr int kMostSearchRows = 50;

std::string SearchRowsBody(const CompanyData& data, int kind, const std::string& wanted) {
  auto holds = [&wanted](const std::string& text) { return text.find(wanted) != std::string::npos; };
  TableText table;
  if (kind == 0) {
    for (const Person& p : data.persons) {
      if (table.Rows() >= kMostSearchRows) break;
      const Company* c = data.FindCompany(p.companyId);
      // A name, an employee number, or the account: the BOSS number of his
      // company, alone or with its edition.
      const std::string enterprise = EnterpriseOf(data, p);
      const bool account = (c != nullptr && !c->boss.empty() && c->boss == wanted) || enterprise == wanted;
      if (!holds(p.name) && p.employeeNo != wanted && !account) continue;
      std::string department;
      for (const Department& d : data.departments)
        if (p.employee && d.id == p.departmentId) department = d.name;
      table.Row({N(p.id), p.name, p.employeeNo, enterprise, c != nullptr ? c->name : "", department});
    }
  } else if (kind == 2) {
    for (const Company& c : data.companies) {
      if (table.Rows() >= kMostSearchRows) break;
      if (holds(c.name) || holds(c.shortName) || c.boss == wanted)
        table.Row({N(c.id), c.boss, c.name, c.shortName, Enterprise(data, c)});
    }
  } else {
    return GroupSearchRowsBody(data.groups, wanted);
  }
  return table.Text();
}

std::string GroupSearchRowsBody(const std::vector<Group>& groups, const std::string& wanted) {
  TableText table;
  for (const Group& g : groups) {
    if (table.Rows() >= kMostSearchRows) break;
    if (g.name.find(wanted) != std::string::npos || g.number == wanted)
      table.Row({g.number, std::to_string(g.kind), g.name, g.intro, N(g.id), g.note});
  }
  return table.Text();
}

// 2423 module list: 0 module code | 1 name | 2 address | 3 change time
std::string ModuleListBody(const CompanyData& data) {
  TableText table;
  for (const Module& m : data.modules) table.Row({m.code, m.name, m.url, data.changeTime});
  return table.Text();
}

// 2422 module rights, 2170 org-management purviews: 0 user id | 1 module code
std::string ModuleRightsBody(const CompanyData& data, const std::vector<const Account*>& accounts) {
  TableText table;
  for (const Account* a : accounts) {
    const Person* person = AccountPerson(data, *a);
    for (const std::string& code : a->modules) table.Row({N(person->id), code});
  }
  return table.Text();
}

namespace {

// The rows of one person of another company in the person-data messages of
// 2095 and 2524 (18 fields): 0 link id | 1 company id | 2 relation or record
// id | 3 own company id | 4 person id | 5 name | 6 employee number | 7 state
// | 8 boss number of the person's company | 9 work phone | 10 mobile |
// 11 e-mail | 12, 13, 14 change times of basic data, avatar, account data |
// 15 signature | 16 gender | 17 title
std::vector<std::string> PersonDataRow(const CompanyData& data, int64_t link, int64_t relation, const Person& p,
                                       const ShownStates& shown) {
  const std::string& t = data.changeTime;
  return {N(link),
          N(p.companyId),
          N(relation),
          N(data.OwnCompany()->id),
          N(p.id),
          p.name,
          p.employeeNo,
          N(StateOf(p, shown)),
          EnterpriseOf(data, p),
          p.phone,
          p.mobile,
          p.email,
          BasicTimeOf(data, p),
          LogoTimeOf(data, p),
          t,
          p.signature,
          p.gender,
          p.title};
}

// Second message of 2093 and of 2522, company details (10 fields): 0 boss
// number | 1 relation or record id | 2 kind | 3 remark | 4 company id | 5 boss
// number | 6 company name | 7, 8, 9 change times of basic data, logo,
// details
std::vector<std::string> CompanyDetailRow(const CompanyData& data, int64_t relation, int kind,
                                          const std::string& remark, const Company& c) {
  const std::string& t = data.changeTime;
  return {Enterprise(data, c), N(relation), N(kind), remark, N(c.id), Enterprise(data, c), c.name, t, t, t};
}

std::vector<const Person*> ContactsOf(const CompanyData& data, int64_t companyId) {
  std::vector<const Person*> contacts;
  for (const Person& p : data.persons)
    if (!p.employee && p.companyId == companyId) contacts.push_back(&p);
  return contacts;
}

}  // namespace

int64_t PrimaryContact(const CompanyData& data, const CompanyFriend& companyFriend) {
  const std::vector<const Person*> contacts = ContactsOf(data, companyFriend.companyId);
  for (const Person* c : contacts)
    if (c->id == companyFriend.primaryContact) return c->id;
  return contacts.empty() ? 0 : contacts.front()->id;
}

GroupSetBodies GroupSets(const CompanyData& data, const std::vector<Group>& groups,
                         const std::vector<GroupMember>& members, int64_t self, const ShownStates& shown) {
  const std::string t = data.changeTime;
  GroupSetBodies bodies;
  // 2349 the user's groups: 0 group number | 1 kind | 2 name | 3 introduction
  // | 4 group id | 5 note
  std::map<int64_t, const Group*> mine;
  {
    std::set<int64_t> member;
    for (const GroupMember& m : members)
      if (m.personId == self) member.insert(m.groupId);
    TableText table;
    for (const Group& g : groups) {
      if (member.count(g.id) == 0) continue;
      mine[g.id] = &g;
      table.Row({g.number, N(g.kind), g.name, g.intro, N(g.id), g.note});
    }
    bodies.groups = table.Text();
  }
  // 2350 members of those groups (16 fields): 0 boss number | 1 person id |
  // 2 state | 3 name | 4 group id | 5 group kind | 6 member type | 7 group
  // number | 8 name in the group | 9 employee number | 10 company short name
  // | 11 company id | 12, 13, 14 change times | 15 socket id ("0")
  {
    TableText table;
    for (const GroupMember& m : members) {
      auto group = mine.find(m.groupId);
      if (group == mine.end()) continue;
      const Person* p = data.FindPerson(m.personId);
      const Company* c = p != nullptr ? data.FindCompany(p->companyId) : nullptr;
      if (c == nullptr) continue;
      table.Row({Enterprise(data, *c), N(p->id), N(StateOf(*p, shown)), p->name, N(group->second->id),
                 N(group->second->kind), N(m.memberType), group->second->number,
                 m.nickname.empty() ? p->name : m.nickname, p->employeeNo, c->shortName, N(c->id),
                 BasicTimeOf(data, *p), LogoTimeOf(data, *p), t, "0"});
    }
    bodies.members = table.Text();
  }
  return bodies;
}

std::vector<SetPacket> LoginTimeSets(const CompanyData& data, const Account& account, const ShownStates& shown) {
  const Person* self = AccountPerson(data, account);
  const Company* own = data.OwnCompany();
  const std::string& t = data.changeTime;
  std::vector<SetPacket> sets;
  auto add = [&sets](uint16_t code, const TableText& table) { sets.push_back(SetPacket{code, table.Text()}); };

  // 2166 business level: no row for level 0; else 0 "1" for level 2, "0" for
  // level 1 | 1 business flag "1"
  {
    TableText table;
    if (account.businessLevel > 0) table.Row({account.businessLevel == 2 ? "1" : "0", "1"});
    add(MSG_USER_BUSINESSLEVEL, table);
  }
  // 2488 parameter limits: 0 key | 1 value
  {
    TableText table;
    for (const auto& [key, value] : data.limits) table.Row({key, N(value)});
    add(MSG_USER_PARAMLIMITS, table);
  }
  sets.push_back(SetPacket{MSG_USER_MODULEINFO, ModuleRightsBody(data, {&account})});
  sets.push_back(SetPacket{MSG_USER_MODULELIST, ModuleListBody(data)});
  // 2520 partner groups: 0 group id | 1 name | 2 kind (0 supplier, 1 customer)
  {
    TableText table;
    for (const PartnerGroup& g : data.partnerGroups) table.Row({N(g.id), g.name, N(g.kind)});
    add(MSG_USER_PARTNERGROUPLIST, table);
  }
  // 2522 first message, partner companies: 0 record id | 1 group ids joined
  // by "," | 2 company id | 3 remark | 4 kind (0 supplier, 1 customer);
  // second message: company details (CompanyDetailRow)
  {
    TableText list, details;
    for (const Partner& p : data.partners) {
      std::string ids;
      for (int64_t id : p.groupIds) ids += (ids.empty() ? "" : ",") + N(id);
      list.Row({N(p.recordId), ids, N(p.companyId), p.remark, N(p.kind)});
      details.Row(CompanyDetailRow(data, p.recordId, p.kind, p.remark, *data.FindCompany(p.companyId)));
    }
    add(MSG_USER_PARTNERLIST, list);
    add(MSG_USER_PARTNERLIST, details);
  }
  // 2524 first message, partner contact persons: 0 person id | 1 company id |
  // 2 record id | 3 side (the partner's person: "0" of a supplier, "1" of a
  // customer) | 4 kind; second message: person data (PersonDataRow)
  {
    TableText bindings, persons;
    int64_t link = 0;
    std::set<int64_t> listed;
    for (const Partner& p : data.partners) {
      for (const Person* c : ContactsOf(data, p.companyId)) {
        bindings.Row({N(c->id), N(p.companyId), N(p.recordId), p.kind == 0 ? "0" : "1", N(p.kind)});
        if (listed.insert(c->id).second) persons.Row(PersonDataRow(data, ++link, p.recordId, *c, shown));
      }
    }
    add(MSG_USER_PARTNERCONTACTLIST, bindings);
    add(MSG_USER_PARTNERCONTACTLIST, persons);
  }

  // 2091 friend groups: 0 group id | 1 name
  {
    TableText table;
    for (const FriendGroup& g : data.friendGroups)
      if (g.ownerId == self->id) table.Row({N(g.id), g.name});
    add(MSG_USER_FRIENDGROUPLIST, table);
  }
  // 2092 friends: 0 person id | 1 name | 2 employee number | 3 state | 4 boss
  // number | 5 remark | 6 friend group id | 7 department id | 8, 9, 10 change
  // times of basic data, avatar, account data | 11 account marker (-2
  // stopped, else 0)
  {
    TableText table;
    for (const Friend& f : data.friends) {
      if (f.ownerId != self->id) continue;
      const Person* p = data.FindPerson(f.personId);
      table.Row({N(p->id), p->name, p->employeeNo, N(StateOf(*p, shown)), EnterpriseOf(data, *p), f.remark,
                 N(f.groupId), N(p->departmentId), BasicTimeOf(data, *p), LogoTimeOf(data, *p), t,
                 p->stopped ? "-2" : "0"});
    }
    add(MSG_USER_FRIENDLIST, table);
  }
  // 2093 first message, company friends (10 fields): 0 group id | 1 relation
  // id | 2 kind (2 a company friend, 1 supplier) | 3 remark | 4 company id |
  // 5 boss number |
  // 6 company name | 7, 8, 9 change times; second message: company details
  // (CompanyDetailRow)
  {
    TableText list, details;
    for (const CompanyFriend& f : data.companyFriends) {
      const Company* c = data.FindCompany(f.companyId);
      list.Row(
          {N(f.groupId), N(f.relationId), N(f.kind), f.remark, N(c->id), Enterprise(data, *c), c->name, t, t, t});
      details.Row(CompanyDetailRow(data, f.relationId, f.kind, f.remark, *c));
    }
    add(MSG_USER_COMPANYFRIENDLIST, list);
    add(MSG_USER_COMPANYFRIENDLIST, details);
  }
  // 2094 company-friend and partner groups: 0 group id | 1 name | 2 kind
  {
    TableText table;
    for (const CompanyFriendGroup& g : data.companyFriendGroups) table.Row({N(g.id), g.name, N(g.kind)});
    add(MSG_USER_COMPANYFRIENDGROUPS, table);
  }
  // 2095 first message, contact bindings (exactly 10 fields): 0 link id |
  // 1 company id | 2 relation id | 3 own company id | 4 person id | 5 name |
  // 6 employee number | 7 boss number | 8 boss number | 9 primary-contact
  // flag (1 for the company's primary contact, 0 for the others);
  // second message: person data (PersonDataRow)
  {
    TableText bindings, persons;
    int64_t link = 0;
    for (const CompanyFriend& f : data.companyFriends) {
      const int64_t primary = PrimaryContact(data, f);
      for (const Person* c : ContactsOf(data, f.companyId)) {
        ++link;
        const std::string boss = EnterpriseOf(data, *c);
        bindings.Row({N(link), N(f.companyId), N(f.relationId), N(own->id), N(c->id), c->name, c->employeeNo, boss,
                      boss, c->id == primary ? "1" : "0"});
        persons.Row(PersonDataRow(data, link, f.relationId, *c, shown));
      }
    }
    add(MSG_USER_COMPANYCONTACTLIST, bindings);
    add(MSG_USER_COMPANYCONTACTLIST, persons);
  }
  // 2096 departments: 0 department id | 1 name | 2 parent id (-1 top)
  {
    TableText table;
    for (const Department& d : data.departments) table.Row({N(d.id), d.name, N(d.parentId)});
    add(MSG_USER_DEPARTMENTLIST, table);
  }
  // 2097 colleagues: 0 person id | 1 employee number | 2 name | 3 gender |
  // 4 state | 5 department id | 6, 7, 8 change times of account data, avatar,
  // basic data | 9 title | 10 account marker (-2 stopped, else 0)
  {
    TableText table;
    for (const Person& p : data.persons) {
      if (!p.employee) continue;
      table.Row({N(p.id), p.employeeNo, p.name, p.gender, N(StateOf(p, shown)), N(p.departmentId), t,
                 LogoTimeOf(data, p), BasicTimeOf(data, p), p.title, p.stopped ? "-2" : "0"});
    }
    add(MSG_USER_MEMBERLIST, table);
  }
  sets.push_back(SetPacket{MSG_USER_COMPANYLIST, CompanyRowsBody(data)});
  sets.push_back(SetPacket{MSG_USER_ALLDEPARTMENTS, DepartmentRowsBody(data)});
  sets.push_back(SetPacket{MSG_USER_ALLMEMBERS, MemberRowsBody(data, shown)});
  {
    GroupSetBodies bodies = GroupSets(data, data.groups, data.groupMembers, self->id, shown);
    sets.push_back(SetPacket{MSG_USER_GROUPLIST, bodies.groups});
    sets.push_back(SetPacket{MSG_USER_GROUPMEMBERLIST, bodies.members});
  }
  sets.push_back(
      SetPacket{MSG_USER_RECENTCONTACTLIST, RecentContactsBody(data, account, RecentsOf(data, self->id))});
  return sets;
}

std::vector<RecentContact> RecentsOf(const CompanyData& data, int64_t owner) {
  std::vector<RecentContact> contacts;
  for (const Recent& r : data.recents) {
    if (r.ownerId != owner) continue;
    RecentContact contact;
    contact.group = r.group;
    contact.time = r.time;
    if (r.group) {
      const Group* g = data.FindGroup(r.targetId);
      if (g == nullptr) continue;
      contact.groupNumber = g->number;
      contact.groupKind = g->kind;
    } else {
      contact.personId = r.targetId;
    }
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

// 2432 recent contacts: 0 kind (0 person, 1 group) | 1, 2 first party |
// 3, 4 second party | 5 time. A person: 1 the peer's boss number, 2 the
// peer's id, 3 the user's account text, 4 the user's id (the client puts
// the peer in 3 and 4). A group: 1 the user's account text, 2 the user's
// id, 3 the group number, 4 the group kind.
std::string RecentContactsBody(const CompanyData& data, const Account& account,
                               const std::vector<RecentContact>& contacts) {
  const Person* self = AccountPerson(data, account);
  TableText table;
  for (const RecentContact& c : contacts) {
    if (c.group) {
      table.Row({"1", AccountText(account), N(self->id), c.groupNumber, N(c.groupKind), c.time});
    } else if (const Person* p = data.FindPerson(c.personId)) {
      table.Row({"0", EnterpriseOf(data, *p), N(p->id), AccountText(account), N(self->id), c.time});
    }
  }
  return table.Text();
}

// 2113 company basic data (21 fields): 0 company id | 1 "" | 2 "1" | 3 phone
// "" | 4 fax "" | 5 e-mail "" | 6 web site "" | 7 address "" | 8 signature
// "" | 9 "0" | 10 boss number | 11 name | 12 short name | 13 parent id |
// 14 "" | 15..19 "0" | 20 change time
// 2114 company logos: 0 boss number | 1 logo ("")
// 2115 company details (28 fields): 0 company id | 1, 2 "" | 3 introduction
// (the name) | 4..22 "" | 23, 24 change times of details and logo | 25..27
// ""
const std::string& BasicTimeOf(const CompanyData& data, const Person& person) {
  return person.basicTime.empty() ? data.changeTime : person.basicTime;
}

const std::string& LogoTimeOf(const CompanyData& data, const Person& person) {
  return person.logoTime.empty() ? data.changeTime : person.logoTime;
}

// 2117 person basic data (23 fields): 0 id | 1 boss number | 2 employee
// number | 3 state | 4 "" | 5 password "" | 6 name | 7 socket id "0" |
// 8 gender | 9 "" | 10 work phone | 11 mobile | 12 signature | 13 e-mail |
// 14..17 "" but 17 title | 18, 19 "" | 20 "0" | 21, 22 change times of logo
// and basic data
std::vector<std::string> PersonBasicRow(const CompanyData& data, const Person& p, const ShownStates& shown) {
  return {N(p.id), EnterpriseOf(data, p), p.employeeNo, N(StateOf(p, shown)), "", "", p.name, "0", p.gender, "",
          p.phone, p.mobile, p.signature, p.email, "", "", "", p.title, "", "", "0", LogoTimeOf(data, p),
          BasicTimeOf(data, p)};
}

// 2118 person logos: 0 boss number | 1 id | 2 logo (Base64; "" for none)
std::vector<std::string> PersonLogoRow(const CompanyData& data, const Person& p) {
  return {EnterpriseOf(data, p), N(p.id), p.logo};
}

// 2117 person basic data: PersonBasicRow; 2118 person logos: PersonLogoRow
// 2119 person account data (13 fields): 0 id | 1 boss number | 2, 3 "0" |
// 4 title | 5 rights "" | 6 "" | 7 entry date "" | 8 employee number |
// 9 department id | 10 state | 11 "0" | 12 change time
std::vector<SetPacket> ContactDataSets(const CompanyData& data, const std::vector<std::string>& keys,
                                       const ShownStates& shown) {
  TableText basic, logos, details, personBasic, personLogos, accounts;
  std::set<int64_t> companiesDone, personsDone;
  const std::string& t = data.changeTime;
  for (const std::string& key : keys) {
    const size_t q1 = key.find('?');
    const size_t q2 = q1 == std::string::npos ? std::string::npos : key.find('?', q1 + 1);
    if (q2 == std::string::npos) continue;
    std::string first = key.substr(0, q1);
    const std::string second = key.substr(q1 + 1, q2 - q1 - 1);
    const int flags = std::atoi(key.c_str() + q2 + 1);
    if (first.find('#') != std::string::npos) first.erase(first.find('#'));
    for (const Company& c : data.companies) {
      if (c.boss != first || !companiesDone.insert(c.id).second) continue;
      if (flags & 1)
        basic.Row({N(c.id), "",          "1",           "", "",  "",  "",  "",  "",  "0", Enterprise(data, c),
                   c.name,  c.shortName, N(c.parentId), "", "0", "0", "0", "0", "0", t});
      if (flags & 2) logos.Row({Enterprise(data, c), ""});
      if (flags & 4) {
        std::vector<std::string> row(28);
        row[0] = N(c.id);
        row[3] = c.name;
        row[23] = t;
        row[24] = t;
        details.Row(row);
      }
    }
    char* digitsEnd = nullptr;
    const long long id = std::strtoll(second.c_str(), &digitsEnd, 10);
    const Person* p = (!second.empty() && *digitsEnd == '\0') ? data.FindPerson(id) : nullptr;
    if (p == nullptr || !personsDone.insert(p->id).second) continue;
    if (flags & 1) personBasic.Row(PersonBasicRow(data, *p, shown));
    if (flags & 2) personLogos.Row(PersonLogoRow(data, *p));
    if (flags & 4)
      accounts.Row({N(p->id), EnterpriseOf(data, *p), "0", "0", p->title, "", "", "", p->employeeNo,
                    N(p->departmentId), N(StateOf(*p, shown)), "0", t});
  }
  std::vector<SetPacket> sets;
  const std::pair<uint16_t, const TableText*> codes[] = {{MSG_USER_COMPANYBASEINFO, &basic},       {MSG_USER_COMPANYLOGO, &logos},       {MSG_USER_COMPANYDETAIL, &details},
                                                         {MSG_USER_USERBASEINFO, &personBasic}, {MSG_USER_USERLOGO, &personLogos}, {MSG_USER_USERACCOUNTINFO, &accounts}};
  for (const auto& [code, table] : codes)
    if (table->Rows() > 0) sets.push_back(SetPacket{code, table->Text()});
  return sets;
}

// 2430 offline messages, one record per message: 0 sender account |
// 1 (not read) | 2 kind | 3 sender id | 4 (not read) | 5 time | 6 chat font
// descriptor | 7, 8 the two parts of the receiver or group key | 9 text
//
// A record keeps texts that clients sent (a chat text, a name, a note, a
// request's body) as they came, and the wire has no escape: a text could end
// its record, or split a field, and so make the receiver read a record its
// sender never sent (another sender, time or kind). No field ends its record
// (TableText::Row); and a field that is one value has its field separators
// carried too (wire_text.h, CarryMarks), which the client reads back:
//   fields 1 to 9, and the text of a chat (kinds 2, 52, 68) or of a server
//   notice (4096 on): one value each;
//   the text of any other event: its body, whose field separators are its
//   own fields (the replay joins them).
std::string OfflineMessagesBody(const std::vector<OfflineMessage>& messages, bool raw) {
  if (raw) {
    std::string body = "nCount=" + N(static_cast<int64_t>(messages.size())) + "|";
    int n = 0;
    for (const OfflineMessage& m : messages) {
      body += "Ret" + std::to_string(++n) + "=";
      for (const std::string& field : {m.senderAccount, m.field2, N(m.kind), N(m.senderId), m.field5, m.time, m.font,
                                       m.keyFirst, m.keySecond, m.text})
        body += platform::text::Utf8ToGbk(field) + kFieldSeparator;
      body += kRecordEnd;
    }
    return body;
  }
  auto carried = [](const std::string& utf8) {
    return platform::text::GbkToUtf8(wire_text::CarryMarks(CString(platform::text::Utf8ToGbk(utf8))).str());
  };
  TableText table;
  for (const OfflineMessage& m : messages) {
    const bool oneField = m.kind == 2 || m.kind == 52 || m.kind == 68 || m.kind >= 4096;
    table.Row({carried(m.senderAccount), carried(m.field2), N(m.kind), N(m.senderId), carried(m.field5),
               carried(m.time), carried(m.font), carried(m.keyFirst), carried(m.keySecond),
               oneField ? carried(m.text) : m.text});
  }
  return table.Text();
}

// 2518 offline notices, one record per system message (11 fields): 0 notice
// identity | 1 sender's BOSS account | 2 F1 | 3 F2 | 4 "" | 5 F4 | 6, 7 "" |
// 8 F3, the send time | 9 sender id | 10 scope ("0": the sender's own
// company only)
std::string OfflineNoticesBody(const std::vector<OfflineNotice>& notices) {
  TableText table;
  for (const OfflineNotice& n : notices)
    table.Row({n.noticeId, n.senderAccount, n.f1, n.f2, "", n.f4, "", "", n.time, N(n.senderId), n.scope});
  return table.Text();
}

}  // namespace companydata
