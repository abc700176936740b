// RecentBook: each user's recent contacts as the test server keeps them
// while it serves: seeded from the company data's [recent], then learnt
// from the chats it relays and changed by the users' own removals. A
// signing-in user's recent contacts (2432) come from the book
// (ReplaceRecentSet), so who he chatted with outlives his sign-out.
//
// Learnt from the chats (company_responder.h): a person message (14, 2414)
// makes each of the two the other's newest contact, whether the receiver is
// signed in or the message waits for him; a group message (2348) makes the
// group the newest contact of every member. Each gets the server's time
// now, or a second after the user's newest contact when that is not
// earlier, so that the order of the chats is the order of the times.
//
// ServeRecentContacts answers 2437, the client's removals (from the user's
// main link; the values each followed by the field separator; no answer):
//   "0" id enterprise       removes that person
//   "1" kind number         removes that group; "1" id enterprise, the form
//                           the client also sends for a person, removes
//                           that person
//   "2"                     removes every recent contact of the user
// Anything else, and a packet whose header does not name the user of its
// link, changes nothing.
//
// Thread safety: RecentBook guards itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

class CompanyState;

class RecentBook {
 public:
  explicit RecentBook(const companydata::CompanyData& data);

  // The contact becomes the user's newest, now.
  void TouchPerson(int64_t user, int64_t person);
  void TouchGroup(int64_t user, const std::string& number, int kind);
  void RemovePerson(int64_t user, int64_t person);
  void RemoveGroup(int64_t user, const std::string& number, int kind);
  void Clear(int64_t user);
  // The user's recent contacts, oldest first.
  std::vector<companydata::RecentContact> Of(int64_t user) const;

 private:
  // Under lock_: puts contact last in the user's list with a new time,
  // after taking out what names the same person or group.
  void TouchLocked(int64_t user, companydata::RecentContact contact);

  mutable std::mutex lock_;
  // user -> his contacts, ordered by time (oldest first)
  std::map<int64_t, std::vector<companydata::RecentContact>> contacts_;  // GUARDED_BY(lock_)
};

void ServeRecentContacts(MessagingScript& script, std::shared_ptr<CompanyState> state);

// Replaces the body of the login-time recent contacts (2432) among replies
// with the user's recent contacts as the book holds them now.
void ReplaceRecentSet(const CompanyState& state, const companydata::Account& account,
                      std::vector<Reply>& replies);

}  // namespace msgserver
