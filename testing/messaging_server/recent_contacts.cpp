/*
 * Keeps a time-ordered contact list per user, changes it on chats and removal packets, and writes
 * it into the replies of a sign-in. The constructor seeds the lists once from the company data;
 * from then on the book alone is read and changed. The touch methods build a contact and hand it
 * to TouchLocked, which moves it to the end with a fresh time. Removal packets pass through
 * ApplyRemoval to the remove methods, and ReplaceRecentSet reads the result back through Of. The
 * lists are shared between callers, so each public method takes the lock itself.
 */
#include "testing/messaging_server/recent_contacts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "protocol/command_codes.h"
#include "platform/text/gbk.h"
#include "testing/messaging_server/company_state.h"

namespace msgserver {

using companydata::RecentContact;

namespace {

// Identity leaves out the time, so a touched contact matches its older entry. A person never
// equals a group, and groups with one number but different kinds stay apart.
bool SameContact(const RecentContact& a, const RecentContact& b) {
  if (a.group != b.group) return false;
  return a.group ? a.groupNumber == b.groupNumber && a.groupKind == b.groupKind : a.personId == b.personId;
}

// "YYYY-MM-DD HH:MM:SS" in local time, both ways.
std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Needs all six numbers, but ignores text after them. "2026-01-06 09:30:00" gives tm_year 126 and
// tm_mon 0, as std::tm counts years from 1900 and months from 0.
bool ParseTime(const std::string& text, std::time_t* when) {
  std::tm local{};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                  &local.tm_min, &local.tm_sec) != 6)
    return false;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // Lets mktime work out whether daylight saving time applies; a fixed 0 could shift summer times
  // by an hour.
  local.tm_isdst = -1;
  *when = std::mktime(&local);
  return *when != static_cast<std::time_t>(-1);
}

// A decimal id (no sign, no blanks); false for anything else.
bool Id(const std::string& text, int64_t* id) {
  // The largest int64_t has 19 digits, so longer text cannot fit; leading zeros count towards the
  // limit.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoll sets errno only on failure, so an old value must be cleared first. A 19-digit number
  // above 9223372036854775807 is caught this way.
  errno = 0;
  *id = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

// A removal (2437) from the user of the packet's link.
void ApplyRemoval(CompanyState& state, const ReceivedPacket& request) {
  const int64_t user = state.CheckedSender(request);
  if (user == 0) return;
  const std::vector<std::string> values = BodyValues(request.body);
  if (values.empty()) return;
  RecentBook& book = state.Recents();
  if (values[0] == "2" && values.size() == 1) {
    book.Clear(user);
    return;
  }
  if (values.size() != 3 || (values[0] != "0" && values[0] != "1")) return;
  // A person: his id and his enterprise number.
  int64_t id = 0;
  // Form "1" may mean a person or a group and nothing in it tells which, so both readings are
  // tried, and one packet can remove both. Form "0" stops after the person.
  if (Id(values[1], &id)) {
    const int64_t person = state.PersonOf(platform::text::Utf8ToGbk(values[2]), id);
    if (person != 0) book.RemovePerson(user, person);
  }
  // A group: its kind and its number.
  int64_t kind = 0;
  // The upper bound keeps the cast to int from losing digits.
  if (values[0] == "1" && Id(values[1], &kind) && kind <= 1000000)
    book.RemoveGroup(user, values[2], static_cast<int>(kind));
}

}  // namespace

RecentBook::RecentBook(const companydata::CompanyData& data) {
  for (const companydata::Recent& r : data.recents) {
    // RecentsOf gathers an owner's whole list at his first row, so his later rows are skipped.
    if (contacts_.count(r.ownerId) != 0) continue;
    std::vector<RecentContact> contacts = companydata::RecentsOf(data, r.ownerId);
    // Compares times as text, which for the fixed-width form is also their order in time.
    // TouchLocked relies on the newest being last.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const RecentContact& a, const RecentContact& b) { return a.time < b.time; });
    contacts_[r.ownerId] = std::move(contacts);
  }
}

void RecentBook::TouchPerson(int64_t user, int64_t person) {
  if (user == 0 || person == 0 || user == person) return;
  RecentContact contact;
  contact.personId = person;
  std::lock_guard<std::mutex> hold(lock_);
  TouchLocked(user, std::move(contact));
}

void RecentBook::TouchGroup(int64_t user, const std::string& number, int kind) {
  if (user == 0) return;
  RecentContact contact;
  contact.group = true;
  contact.groupNumber = number;
  contact.groupKind = kind;
  std::lock_guard<std::mutex> hold(lock_);
  TouchLocked(user, std::move(contact));
}

void RecentBook::TouchLocked(int64_t user, RecentContact contact) {
  std::vector<RecentContact>& contacts = contacts_[user];
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                [&](const RecentContact& c) { return SameContact(c, contact); }),
                 contacts.end());
  std::time_t when = std::time(nullptr);
  std::time_t newest = 0;
  // Keeps times strictly rising even within one second or after the clock is set back: with the
  // clock at 09:30:00 and the newest at 09:30:05, the contact gets 09:30:06. A newest time that
  // cannot be parsed leaves the clock's time in place.
  if (!contacts.empty() && ParseTime(contacts.back().time, &newest) && newest >= when) when = newest + 1;
  contact.time = TimeText(when);
  contacts.push_back(std::move(contact));
}

void RecentBook::RemovePerson(int64_t user, int64_t person) {
  std::lock_guard<std::mutex> hold(lock_);
  // Looks up with find, since operator[] would create an empty list for an unknown user.
  auto found = contacts_.find(user);
  if (found == contacts_.end()) return;
  std::vector<RecentContact>& contacts = found->second;
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                [&](const RecentContact& c) { return !c.group && c.personId == person; }),
                 contacts.end());
}

void RecentBook::RemoveGroup(int64_t user, const std::string& number, int kind) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = contacts_.find(user);
  if (found == contacts_.end()) return;
  std::vector<RecentContact>& contacts = found->second;
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                [&](const RecentContact& c) {
                                  return c.group && c.groupNumber == number && c.groupKind == kind;
                                }),
                 contacts.end());
}

void RecentBook::Clear(int64_t user) {
  std::lock_guard<std::mutex> hold(lock_);
  // Seeding happens only in the constructor, so cleared contacts stay away until touched again.
  contacts_.erase(user);
}

std::vector<RecentContact> RecentBook::Of(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = contacts_.find(user);
  // Returns a copy made under the lock, so the caller can go on using it while other threads
  // change the book.
  return found != contacts_.end() ? found->second : std::vector<RecentContact>{};
}

void ServeRecentContacts(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  script.Answer(protocol::MSG_USER_RECENTSYNC, [state](const ReceivedPacket& request) {
    ApplyRemoval(*state, request);
    return std::vector<Reply>{};
  });
}

void ReplaceRecentSet(const CompanyState& state, const companydata::Account& account, std::vector<Reply>& replies) {
  const companydata::Person* self = companydata::AccountPerson(state.Data(), account);
  // An account without a person has no list in the book, so its replies stay as they are.
  if (self == nullptr) return;
  for (Reply& reply : replies) {
    if (reply.command == protocol::MSG_USER_RECENTCONTACTLIST)
      reply.body = companydata::RecentContactsBody(state.Data(), account, state.Recents().Of(self->id));
  }
}

}  // namespace msgserver
