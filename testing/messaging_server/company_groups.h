// GroupBook: the company's chat groups as the test server keeps them while
// it serves: seeded from the company data's [groups] and [group_members],
// then changed by the group requests (ServeGroupRequests). A group is named
// by its number and kind; its members carry their type (0 owner, 1
// manager, 2 member). Names are UTF-8.
//
// ServeGroupRequests answers the group requests, applies them to the book
// and tells every member concerned on his main link, or keeps the event as
// an offline record for a member who is not signed in (delivered once with
// his next 2429). Codes by their names in client/protocol/command_codes.h;
// "?" joins question bodies, SEP ends separated fields, a table is a reply
// table; every event goes out with the acting user as its sender:
//
//   2340 create   name SEP kind SEP intro SEP note SEP -> 2340 to the
//                 creator: a table row (id, number, name, kind, intro); he
//                 owns the new group
//   2341 invite   kind?number?inviter name?account?id?...? (owner or
//                 manager) -> 2341 "kind?name?number?inviter name" to each
//                 invitee (offline: kind 46)
//   2333 agree    the invitee's answer (receiver: the inviter) -> he
//                 becomes a member; 2333 to the inviter (offline: 49),
//                 2353 with the same body to the other members, 2332 (the
//                 group's row, the row separator, one character, its member
//                 rows) to the new member
//   2334 refuse   (receiver: the inviter) -> relayed to him (offline: 50)
//   2339 role     kind SEP number SEP type SEP account SEP id SEP (owner)
//                 -> 2339 "1" to the owner, 2355 with the same body to the
//                 other members; "0" and nothing else for anyone else
//   2342 remove   kind?number?count?account?id...? (owner or manager; the
//                 owner cannot be removed) -> 2342 "number?kind" to each
//                 removed member (offline: 47), 2354 "kind?number?count?
//                 pairs" to the remaining members
//   2343 dissolve number SEP kind SEP (owner) -> 2343 table (number, kind,
//                 name, time) to every member, the owner's copy being the
//                 answer (offline: 54); anyone else gets 2343 "-1"
//   2345 quit     number SEP kind SEP (a member but the owner) -> 2345
//                 table to the remaining members and as the answer to him
//                 (offline: 53); the owner gets 2345 "-1"
//
// Thread safety: GroupBook guards itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/company_data/company_data.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

class CompanyState;

struct BookGroup {
  int64_t id = 0;
  std::string number;
  int kind = 1;
  std::string name, intro;
  std::map<int64_t, int> members;  // person id -> member type
};

class GroupBook {
 public:
  explicit GroupBook(const companydata::CompanyData& data);

  // A new group owned by owner; its number is its id in decimal.
  BookGroup Create(int64_t id, int64_t owner, const std::string& name, int kind, const std::string& intro);
  bool Find(const std::string& number, int kind, BookGroup* group) const;
  // The member's type, -1 when he is no member.
  int TypeOf(const std::string& number, int kind, int64_t person) const;
  bool SetMember(const std::string& number, int kind, int64_t person, int type);
  bool RemoveMember(const std::string& number, int kind, int64_t person);
  bool Dissolve(const std::string& number, int kind);

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, int>, BookGroup> groups_;  // GUARDED_BY(lock_)
};

void ServeGroupRequests(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
