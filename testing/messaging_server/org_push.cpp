/*
 * Turns a text script of organisation changes into packets for signed-in employees and applies the
 * same changes to the shared company state. Each line is split, checked against a table of kinds
 * and built into one packet. The data is then changed through the state, but only where the change
 * fits. A line that fails a check returns before packet or data is touched, while an unfitting
 * change still yields its packet. The script loop reads the recipients after each change, so line
 * order decides both the data and who is told.
 */
#include "testing/messaging_server/org_push.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "platform/text/gbk.h"

namespace msgserver {

namespace {

using namespace protocol;
using companydata::CompanyData;
using companydata::Department;
using companydata::Person;

// The "\r" in the set lets a script with Windows line ends read the same. A text of blanks alone
// comes back empty, which the script loop skips.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Empty fields in the middle are kept, so "a||b" gives three. getline yields nothing after a final
// "|", so "a|b|" gives two and an empty last field is not counted.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(Trim(field));
  return fields;
}

// The whole text must be one decimal number in the 64-bit range: "12x" stops at the "x" and "-"
// alone converts nothing, so both fail. On failure `value` is left untouched.
bool Id(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

// Fields in GBK, each followed by the field separator.
std::string Body(const std::vector<std::string>& utf8Fields) {
  std::string body;
  for (const std::string& field : utf8Fields) body += platform::text::Utf8ToGbk(field) + kFieldSeparator;
  return body;
}

bool HasDepartment(const CompanyData& data, int64_t id) {
  return std::any_of(data.departments.begin(), data.departments.end(),
                     [id](const Department& d) { return d.id == id; });
}

// Contacts share the persons list, so an id match outside the own company is passed over. The
// pointer leads into `persons` and holds only until that list changes.
Person* FindEmployee(CompanyData& data, int64_t id) {
  const companydata::Company* own = data.OwnCompany();
  for (Person& p : data.persons) {
    if (p.id == id && own != nullptr && p.companyId == own->id) return &p;
  }
  return nullptr;
}

// The own company's account text (BOSS number and edition suffix).
std::string OwnAccount(const CompanyData& data) {
  const companydata::Company* own = data.OwnCompany();
  if (own == nullptr) return {};
  for (const companydata::Account& account : data.accounts) {
    if (account.boss == own->boss) return account.boss + account.suffix;
  }
  // Reached when the own company has no account row; the bare number then stands in.
  return own->boss;
}

}  // namespace

bool OrgChangePacket(CompanyState& state, const std::string& line, Reply* packet, std::string* error) {
  const std::vector<std::string> f = Split(line);
  auto fail = [error, &line](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + line;
    return false;
  };
  // The counts include the kind's own name: "employee_moved | id | department_id" is 3.
  static const std::vector<std::pair<std::string, size_t>> kinds = {
      {"department_added", 5}, {"department_changed", 4}, {"department_deleted", 2}, {"employee_added", 6},
      {"employee_changed", 5}, {"employee_moved", 3},     {"employee_deleted", 2},   {"employee_stopped", 2}};
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&f](const auto& k) { return !f.empty() && k.first == f[0]; });
  if (kind == kinds.end()) return fail("unknown change");
  // The branches below index `f` up to this count without further checks, so this test must come
  // first.
  if (f.size() != kind->second) return fail("wrong number of fields");
  int64_t id = 0;
  if (!Id(f[1], &id)) return fail("bad id");
  const std::string& what = f[0];
  const std::string account = OwnAccount(state.Data());

  if (what == "department_added") {
    int64_t parent = 0;
    if (!Id(f[2], &parent)) return fail("bad parent id");
    *packet = Reply(MSG_USER_ORGDEPARTMENTADDED, Body({f[1], "", f[2], f[3], f[4]}));
    // With only departments 1 and 3 in the data, 7 under 3 is added, while 7 under 99 or 3 under 1
    // changes nothing. The note, f[4], goes into the packet alone.
    state.ChangeData([&](CompanyData& data) {
      if (id != parent && HasDepartment(data, parent) && !HasDepartment(data, id)) {
        data.departments.push_back(Department{id, f[3], parent});
      }
    });
  } else if (what == "department_changed") {
    *packet = Reply(MSG_USER_ORGDEPARTMENTCHANGED, Body({"", f[1], f[2], f[3]}));
    state.ChangeData([&](CompanyData& data) {
      for (Department& d : data.departments) {
        if (d.id == id) d.name = f[2];
      }
    });
  } else if (what == "department_deleted") {
    *packet = Reply(MSG_USER_ORGDEPARTMENTDELETED, Body({"", f[1]}));
    state.ChangeData([&](CompanyData& data) {
      const auto d = std::find_if(data.departments.begin(), data.departments.end(),
                                  [id](const Department& x) { return x.id == id; });
      // Only an empty department other than the top goes.
      const bool used = std::any_of(data.departments.begin(), data.departments.end(),
                                    [id](const Department& x) { return x.parentId == id; }) ||
                        std::any_of(data.persons.begin(), data.persons.end(),
                                    [id](const Person& p) { return p.departmentId == id; });
      if (d != data.departments.end() && d->parentId != -1 && !used) data.departments.erase(d);
    });
  } else if (what == "employee_added") {
    int64_t department = 0;
    if (!Id(f[5], &department)) return fail("bad department id");
    *packet = Reply(MSG_USER_ORGEMPLOYEEADDED, Body({f[1], "", f[3], f[4], "", "", "", "", "", "0", "", "", f[2],
                                                     "2026-01-05", f[5], "", ""}));
    state.ChangeData([&](CompanyData& data) {
      const companydata::Company* own = data.OwnCompany();
      // These checks come before the insert, so an unknown department or a taken id leaves the
      // data alone although the packet is already built.
      if (own == nullptr || !HasDepartment(data, department) || data.FindPerson(id) != nullptr) return;
      Person person;
      person.id = id;
      person.companyId = own->id;
      person.employeeNo = f[2];
      person.name = f[3];
      person.gender = f[4];
      person.departmentId = department;
      // Employees come first, contacts after them.
      const auto firstContact = std::find_if(data.persons.begin(), data.persons.end(),
                                             [own](const Person& p) { return p.companyId != own->id; });
      data.persons.insert(firstContact, person);
    });
  } else if (what == "employee_changed") {
    *packet = Reply(MSG_USER_ORGEMPLOYEECHANGED,
                    Body({f[1], f[2], f[3], "", "", "", "", "", "", "", "", "2026-01-05", f[4], "0", "109620"}));
    state.ChangeData([&](CompanyData& data) {
      if (Person* p = FindEmployee(data, id)) {
        p->name = f[2];
        p->gender = f[3];
        p->employeeNo = f[4];
      }
    });
  } else if (what == "employee_moved") {
    int64_t department = 0;
    if (!Id(f[2], &department)) return fail("bad department id");
    *packet = Reply(MSG_USER_ORGEMPLOYEEMOVED, Body({"", f[2], f[1]}));
    // An unknown person or department leaves everyone where he was.
    state.ChangeData([&](CompanyData& data) {
      Person* p = FindEmployee(data, id);
      if (p != nullptr && HasDepartment(data, department)) p->departmentId = department;
    });
  } else if (what == "employee_deleted") {
    *packet = Reply(MSG_USER_ORGEMPLOYEEDELETED, Body({account, f[1]}));
    state.ChangeData([&](CompanyData& data) {
      data.persons.erase(std::remove_if(data.persons.begin(), data.persons.end(),
                                        [&data, id](const Person& p) {
                                          const companydata::Company* own = data.OwnCompany();
                                          return p.id == id && own != nullptr && p.companyId == own->id;
                                        }),
                         data.persons.end());
    });
  } else {  // employee_stopped
    *packet = Reply(MSG_USER_MEMBERSTATUS, "6");
    // The body is just the state, so the header has to say which employee it concerns.
    packet->fromAccount = platform::text::Utf8ToGbk(account);
    packet->fromUserId = user_id::ToHeader(id);
    state.ChangeData([&](CompanyData& data) {
      // A stopped employee stays in the list, unlike a deleted one, and so remains among the
      // recipients.
      if (Person* p = FindEmployee(data, id)) p->stopped = true;
    });
  }
  return true;
}

// On a bad line the result is -1, not a partial count; the lines before it have already been sent
// and applied.
int PushOrgChanges(MessagingServer& server, CompanyState& state, const std::string& script, std::string* error) {
  std::stringstream in(script);
  std::string line;
  int sent = 0;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    Reply packet;
    if (!OrgChangePacket(state, text, &packet, error)) return -1;
    const CompanyData& data = state.Data();
    const companydata::Company* own = data.OwnCompany();
    // Collected after the change: an employee just added is in the list, one just deleted is not.
    std::vector<int64_t> employees;
    for (const Person& p : data.persons) {
      if (own != nullptr && p.companyId == own->id) employees.push_back(p.id);
    }
    for (int64_t employee : employees) {
      // Link 0 means not signed in. Only successful pushes count, so two lines to three employees,
      // two of them signed in, give at most 4.
      const int link = state.MainLinkOf(employee);
      if (link != 0 && server.Push(link, packet)) ++sent;
    }
  }
  return sent;
}

}  // namespace msgserver
