// GroupBook: the company's chat groups as the test server keeps them while
// it serves: seeded from the company data's [groups] and [group_members],
// then changed by the group requests (ServeGroupRequests). A group is named
// by its number and kind; its members carry their type (0 owner, 1
// manager, 2 member). Names are UTF-8.
//
// ServeGroupRequests answers the group requests, applies them to the book
// and tells every member concerned on his main link, or keeps the event as
// an offline record for a member who is not signed in (delivered once with
// his next 2429). Codes by their names in protocol/command_codes.h;
// "?" joins question bodies, SEP ends separated fields, a table is a reply
// table; every event goes out with the acting user as its sender, as a
// real server's does, the group data and member changes (2331, 2332,
// 2351-2355) too, which only the server sends: 2331 and 2351 name the
// owner or manager who accepted, 2332 and 2353 the member who agreed to
// join, 2352 the editor, 2354 the remover, 2355 the owner:
//
//   2340 create   name SEP kind SEP intro SEP note SEP -> 2340 to the
//                 creator: a table row (id, number, name, kind, intro); he
//                 owns the new group
//   2341 invite   kind?number?inviter name?account?id?...? (owner or
//                 manager) -> 2341 "kind?name?number?inviter name" to each
//                 invitee who is no member (offline: kind 46); the
//                 invitation is kept until the invitee answers it
//   2333 agree    the invitee's answer (receiver: the inviter; its account
//                 and id fields name the invitee himself) to an invitation
//                 kept for him from that inviter, who is still the owner or
//                 a manager -> he becomes a member; 2333 to the inviter
//                 (offline: 49), 2353 with the same body to the other
//                 members, 2332 (the group's row, the row separator, one
//                 character, its member rows) to the new member; anything
//                 else goes nowhere
//   2334 refuse   the same answer to an invitation kept for him from that
//                 inviter -> relayed to him (offline: 50); the invitation
//                 ends
//   2339 role     kind SEP number SEP type SEP account SEP id SEP (the
//                 owner, about another member, type 1 or 2) -> 2339 "1" to
//                 the owner, 2355 with the same body to the other members;
//                 "0" and nothing else for anyone else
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
//   2347 edit     number SEP kind SEP name SEP intro SEP note SEP (owner
//                 or manager) -> 2347 "1" to him, 2352 "number SEP kind
//                 SEP name SEP intro SEP note SEP" to the other members;
//                 "0" and nothing else for anyone else
//   2335 apply    kind SEP name SEP number SEP verification SEP name SEP
//                 gender SEP company SEP employee number SEP status SEP
//                 signature SEP (someone who is no member) -> 2335 "0" to
//                 him, 2336 with the same body to the group's owner and
//                 managers (offline: 55); the application is kept
//   2337 accept   kind SEP name SEP number SEP applicant name SEP own name
//                 SEP status SEP company SEP account SEP id SEP employee
//                 number SEP gender SEP signature SEP (owner or manager,
//                 receiver: the applicant, who applied) -> he becomes a
//                 member; 2331 (as 2332) to him (offline: 56), 2351 with
//                 the same body to the other members; the first answer to
//                 an application counts, later ones go nowhere
//
// A request changes someone's standing only when the standing it needs is
// there: a kept invitation or application, the owner's or a manager's
// role. Nobody becomes a member but by an accepted invitation or
// application (or by creating the group).
//   2338 refuse   as 2337 -> 2338 "kind SEP number SEP group name SEP" to
//                 the applicant (offline: 57)
//
// The login-time group lists (2349, 2350) come from the book
// (ReplaceGroupSets), so a user signing in gets the groups as the requests
// have left them.
//
// Thread safety: GroupBook guards itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testing/company_data/company_data.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

class CompanyState;

struct BookGroup {
  int64_t id = 0;
  std::string number;
  int kind = 1;
  std::string name, intro, note;
  std::map<int64_t, int> members;  // person id -> member type
  std::map<int64_t, std::string> nicknames;  // person id -> name in the group, when set
};

class GroupBook {
 public:
  explicit GroupBook(const companydata::CompanyData& data);

  // A new group owned by owner; its number is its id in decimal.
  BookGroup Create(int64_t id, int64_t owner, const std::string& name, int kind, const std::string& intro);
  bool Find(const std::string& number, int kind, BookGroup* group) const;
  // The member's type, -1 when he is no member.
  int TypeOf(const std::string& number, int kind, int64_t person) const;
  // Makes person a member of that type; false when the group is gone or he
  // is one already. His invitations to the group and his application end.
  bool AddMember(const std::string& number, int kind, int64_t person, int type);
  // A member's new type; false when he is no member.
  bool SetType(const std::string& number, int kind, int64_t person, int type);
  bool RemoveMember(const std::string& number, int kind, int64_t person);
  // The group goes, with the invitations and applications kept for it.
  bool Dissolve(const std::string& number, int kind);
  bool Edit(const std::string& number, int kind, const std::string& name, const std::string& intro,
            const std::string& note);
  // Applications to join: kept until the first answer takes them.
  void Apply(const std::string& number, int kind, int64_t person);
  bool TakeApplication(const std::string& number, int kind, int64_t person);
  // Invitations passed on: kept until the invitee answers one.
  void Invite(const std::string& number, int kind, int64_t invitee, int64_t inviter);
  bool TakeInvitation(const std::string& number, int kind, int64_t invitee, int64_t inviter);
  // Every group and membership as the company data lists them.
  void Snapshot(std::vector<companydata::Group>* groups, std::vector<companydata::GroupMember>* members) const;

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, int>, BookGroup> groups_;  // GUARDED_BY(lock_)
  std::set<std::tuple<std::string, int, int64_t>> applications_;  // GUARDED_BY(lock_): number, kind, applicant
  std::set<std::tuple<std::string, int, int64_t, int64_t>> invitations_;  // GUARDED_BY(lock_): ..., invitee, inviter
};

void ServeGroupRequests(MessagingScript& script, std::shared_ptr<CompanyState> state);

// Replaces the bodies of the login-time group lists (2349, 2350) among
// replies with the user's groups as the book holds them now.
void ReplaceGroupSets(const CompanyState& state, int64_t user, std::vector<Reply>& replies);

}  // namespace msgserver
