/*
 * Keeps the messaging server's groups and answers the requests that create, change, join and leave
 * them. GroupBook holds the groups with the open applications and invitations, found by number and
 * kind together, and one mutex guards all three. A handler typically identifies the acting user,
 * takes a copy of the group, checks the user's member type, changes the book and returns the
 * packets for him and for others. Member type 0 is the owner, 1 a manager and 2 a plain member, so
 * a lower number means more rights. ServeGroupRequests connects the handlers to their codes, and
 * ReplaceGroupSets puts the book's present contents into the sign-in replies.
 */
#include "testing/messaging_server/company_groups.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_state.h"

namespace msgserver {

using namespace protocol;
using companydata::TableText;

// Copies the groups out of the company data, so that later changes touch the book and not the
// data. The member list is searched once for each group. If two groups share number and kind, the
// later one replaces the earlier.
GroupBook::GroupBook(const companydata::CompanyData& data) {
  for (const companydata::Group& g : data.groups) {
    BookGroup group;
    group.id = g.id;
    group.number = g.number;
    group.kind = g.kind;
    group.name = g.name;
    group.intro = g.intro;
    group.note = g.note;
    for (const companydata::GroupMember& m : data.groupMembers) {
      if (m.groupId != g.id) continue;
      group.members[m.personId] = m.memberType;
      // Only real nicknames are stored; readers of the map take a missing entry as an empty
      // nickname.
      if (!m.nickname.empty()) group.nicknames[m.personId] = m.nickname;
    }
    groups_[{g.number, g.kind}] = group;
  }
}

// The new group's number is its id in decimal, so id 1205 gives number "1205", and its owner is
// its first member. The caller gets a copy, which it can read without the lock.
BookGroup GroupBook::Create(int64_t id, int64_t owner, const std::string& name, int kind, const std::string& intro) {
  BookGroup group;
  group.id = id;
  group.number = std::to_string(id);
  group.kind = kind;
  group.name = name;
  group.intro = intro;
  group.members[owner] = 0;
  std::lock_guard<std::mutex> hold(lock_);
  groups_[{group.number, kind}] = group;
  return group;
}

// Hands out a copy taken under the lock. The copy does not follow later changes, so a handler that
// adds a member must call this again before it lists the members. On failure the caller's group is
// left alone.
bool GroupBook::Find(const std::string& number, int kind, BookGroup* group) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  if (found == groups_.end()) return false;
  *group = found->second;
  return true;
}

// Gives -1 both for an unknown group and for someone who is no member. Callers must rule out
// negative values before a test such as "at most 1", which -1 would pass.
int GroupBook::TypeOf(const std::string& number, int kind, int64_t person) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  if (found == groups_.end()) return -1;
  auto member = found->second.members.find(person);
  return member == found->second.members.end() ? -1 : member->second;
}

bool GroupBook::AddMember(const std::string& number, int kind, int64_t person, int type) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  // emplace does not overwrite: someone who is already a member keeps his type, and the call
  // returns false with the open applications and invitations unchanged.
  if (found == groups_.end() || !found->second.members.emplace(person, type).second) return false;
  applications_.erase({number, kind, person});
  // Invitations are ordered by number, kind, invitee and inviter, so starting at the smallest
  // possible inviter reaches all those for this person. If 7 and 9 both invited 12, both entries
  // go once 12 is a member. Otherwise the unused one could bring him back after he had left.
  for (auto i = invitations_.lower_bound({number, kind, person, INT64_MIN});
       i != invitations_.end() && std::get<0>(*i) == number && std::get<1>(*i) == kind && std::get<2>(*i) == person;)
    i = invitations_.erase(i);
  return true;
}

// Changes an existing member only and never adds one. The value is not checked here; SetRole lets
// through just 1 and 2.
bool GroupBook::SetType(const std::string& number, int kind, int64_t person, int type) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  if (found == groups_.end()) return false;
  auto member = found->second.members.find(person);
  if (member == found->second.members.end()) return false;
  member->second = type;
  return true;
}

// True only when the person was a member. The owner is not treated specially here, so the callers
// must keep him from being removed.
bool GroupBook::RemoveMember(const std::string& number, int kind, int64_t person) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  return found != groups_.end() && found->second.members.erase(person) == 1;
}

bool GroupBook::Dissolve(const std::string& number, int kind) {
  std::lock_guard<std::mutex> hold(lock_);
  // Applications and invitations are stored apart from the group and would outlive it, so they are
  // dropped under the same lock. They go even when no such group is found.
  std::erase_if(applications_, [&](const auto& a) { return std::get<0>(a) == number && std::get<1>(a) == kind; });
  std::erase_if(invitations_, [&](const auto& i) { return std::get<0>(i) == number && std::get<1>(i) == kind; });
  return groups_.erase({number, kind}) == 1;
}

// Replaces all three texts, with empty ones too, so the caller must pass the values to keep as
// well. Number and kind are the key and stay as they are.
bool GroupBook::Edit(const std::string& number, int kind, const std::string& name, const std::string& intro,
                     const std::string& note) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = groups_.find({number, kind});
  if (found == groups_.end()) return false;
  found->second.name = name;
  found->second.intro = intro;
  found->second.note = note;
  return true;
}

// Does not check that the group exists; ApplyToJoin has looked it up. Applying again before an
// answer leaves one entry, so one answer settles it.
void GroupBook::Apply(const std::string& number, int kind, int64_t person) {
  std::lock_guard<std::mutex> hold(lock_);
  applications_.insert({number, kind, person});
}

// Tests for the application and removes it in one step under the lock. When two managers answer
// the same one, only the first gets true.
bool GroupBook::TakeApplication(const std::string& number, int kind, int64_t person) {
  std::lock_guard<std::mutex> hold(lock_);
  return applications_.erase({number, kind, person}) == 1;
}

// The inviter is part of the entry, so invitations from two people to the same invitee stand side
// by side and are answered separately.
void GroupBook::Invite(const std::string& number, int kind, int64_t invitee, int64_t inviter) {
  std::lock_guard<std::mutex> hold(lock_);
  invitations_.insert({number, kind, invitee, inviter});
}

// Succeeds once for each stored invitation, and only for the exact pair of invitee and inviter.
bool GroupBook::TakeInvitation(const std::string& number, int kind, int64_t invitee, int64_t inviter) {
  std::lock_guard<std::mutex> hold(lock_);
  return invitations_.erase({number, kind, invitee, inviter}) == 1;
}

// Appends to both lists without clearing them. Holding the lock throughout makes the member rows
// match the group rows, even while requests are changing the book.
void GroupBook::Snapshot(std::vector<companydata::Group>* groups,
                         std::vector<companydata::GroupMember>* members) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [key, g] : groups_) {
    groups->push_back(companydata::Group{g.id, g.number, g.kind, g.name, g.intro, g.note});
    for (const auto& [person, type] : g.members) {
      auto nickname = g.nicknames.find(person);
      members->push_back(companydata::GroupMember{g.id, person, type,
                                                  nickname != g.nicknames.end() ? nickname->second : ""});
    }
  }
}

namespace {

const std::string kSep = kFieldSeparator;

std::vector<std::string> Question(const std::string& body) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t mark = body.find('?', start);
    if (mark == std::string::npos) {
      fields.push_back(body.substr(start));
      return fields;
    }
    fields.push_back(body.substr(start, mark - start));
    start = mark + 1;
  }
}

// A missing field reads as empty text, so handlers can name positions without checking how many
// fields came. Int and Id then turn empty or non-numeric text into 0.
std::string At(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : ""; }
int Int(const std::string& text) { return std::atoi(text.c_str()); }
int64_t Id(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string Now() {
  std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

// An event from the acting user (as his request's header names him): what
// a member does, passed on under its own code or as the server's event,
// names him, as a real server's does.
Reply From(const ReceivedPacket& request, WORD code, std::string body) {
  Reply packet(code, std::move(body));
  packet.fromAccount = request.fromAccount;
  packet.fromUserId = request.fromUserId;
  return packet;
}

// The record a member who is offline gets instead.
companydata::OfflineMessage Record(const ReceivedPacket& request, int64_t sender, int kind, const std::string& text) {
  // Packet texts are GBK while the records hold UTF-8, so the account and the text are converted.
  // Callers pass the text as it stands in the packet body.
  companydata::OfflineMessage record;
  record.senderAccount = platform::text::GbkToUtf8(request.fromAccount);
  record.kind = kind;
  record.senderId = sender;
  record.time = Now();
  record.text = platform::text::GbkToUtf8(text);
  return record;
}

// Takes the second list by value, so its packets can be moved out without touching a list the
// caller still holds.
void Append(std::vector<Reply>& out, std::vector<Reply> more) {
  for (Reply& r : more) out.push_back(std::move(r));
}

// The event to every member in `to` (but `skip`), live or kept.
std::vector<Reply> Tell(CompanyState& state, const std::vector<int64_t>& to, int64_t skip, const Reply& packet,
                        const companydata::OfflineMessage* record) {
  std::vector<Reply> out;
  for (int64_t member : to) {
    if (member == skip) continue;
    // A null record is passed on as it is. Callers give one when a member who is away should get
    // the event later.
    Append(out, state.DeliverToMainLink(member, packet, record));
  }
  return out;
}

std::vector<int64_t> MembersOf(const BookGroup& group) {
  std::vector<int64_t> members;
  for (const auto& [person, type] : group.members) members.push_back(person);
  return members;
}

// The 2332 text of a group: its row, the row separator, one character, the
// member rows in the login-time layout.
std::string GroupDataBody(const CompanyState& state, const BookGroup& group) {
  std::string info = TableText().Row({group.number, std::to_string(group.kind), group.name, group.intro,
                                      std::to_string(group.id), group.note}).Text();
  std::vector<companydata::GroupMember> members;
  for (const auto& [person, type] : group.members) {
    auto nickname = group.nicknames.find(person);
    members.push_back(companydata::GroupMember{group.id, person, type,
                                               nickname != group.nicknames.end() ? nickname->second : ""});
  }
  const companydata::Group row{group.id, group.number, group.kind, group.name, group.intro, group.note};
  // The member layout is built for a particular user, and the group's first member serves as that
  // user. An empty group has no first entry to read, so 0 is used.
  const int64_t anyone = group.members.empty() ? 0 : group.members.begin()->first;
  // The line feed is the one character between the row separator and the member rows.
  // AnswerApplication relies on the separator to cut the group row off again.
  return info + kRowSeparator + "\n" +
         companydata::GroupSets(state.Data(), {row}, members, anyone, state.Shown()).members;
}

std::vector<Reply> Create(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  if (sender == 0) return {};
  const std::vector<std::string> f = BodyValues(request.body);
  // Name and kind must be there and the name must not be empty; the introduction may be missing. A
  // bad body is answered with "-1", whereas an unknown sender gets no answer at all.
  if (f.size() < 2 || At(f, 0).empty()) return {Reply(MSG_USER_CREATEGROUP, TableText().Row({"-1"}).Text())};
  const BookGroup group = state.Groups().Create(state.NextId(), sender, At(f, 0), Int(At(f, 1)), At(f, 2));
  return {Reply(MSG_USER_CREATEGROUP, TableText()
                                          .Row({std::to_string(group.id), group.number, group.name,
                                                std::to_string(group.kind), group.intro})
                                          .Text())};
}

// The body holds kind, number, a text passed on as it came, and then account and id pairs,
// separated by question marks. Only the owner or a manager may invite. The asker himself gets no
// packet back.
std::vector<Reply> Invite(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = Question(request.body);
  BookGroup group;
  if (sender == 0 || !state.Groups().Find(At(f, 1), Int(At(f, 0)), &group)) return {};
  const auto self = group.members.find(sender);
  if (self == group.members.end() || self->second > 1) return {};
  // The name comes from the book, not from the request, and is converted because the book holds
  // UTF-8 and the packet GBK.
  const std::string body = At(f, 0) + "?" + platform::text::Utf8ToGbk(group.name) + "?" + group.number + "?" + At(f, 2);
  const Reply packet = From(request, MSG_USER_GROUPINVITE, body);
  const companydata::OfflineMessage record = Record(request, sender, 46, body);
  std::vector<Reply> out;
  // The pairs start at field 3, and an account without an id at the end is ignored. Seven fields
  // give the pairs 3, 4 and 5, 6.
  for (size_t i = 3; i + 1 < f.size(); i += 2) {
    const int64_t invitee = state.PersonOf(f[i], Id(f[i + 1]));
    // Unknown people and present members are passed over, and the remaining pairs are still
    // served.
    if (invitee == 0 || group.members.count(invitee) != 0) continue;
    // Stored before the invitation is delivered, because Agree and Refuse accept an answer only
    // when this entry exists.
    state.Groups().Invite(group.number, group.kind, invitee, sender);
    Append(out, state.DeliverToMainLink(invitee, packet, &record));
  }
  return out;
}

// The group and the inviter an invitee's answer (2333, 2334) is about:
// false unless it answers an invitation kept for its sender from the
// person it is addressed to, which it then ends.
bool TakeAnsweredInvitation(CompanyState& state, const ReceivedPacket& request, int64_t sender, BookGroup* group,
                            int64_t* inviter) {
  const std::vector<std::string> f = Question(request.body);
  *inviter = state.PersonOf(request.toAccount, request.toUserId);
  // The order of the tests matters: the invitation is taken last, so an answer that fails an
  // earlier test does not use it up. The kind is field 0 and the number field 2, the places they
  // have in the invitation's body.
  return sender != 0 && *inviter != 0 && state.Groups().Find(At(f, 2), Int(At(f, 0)), group) &&
         state.Groups().TakeInvitation(group->number, group->kind, sender, *inviter);
}

std::vector<Reply> Agree(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  // The agreement's account and id fields name the member it announces:
  // its sender.
  const std::vector<std::string> f = Question(request.body);
  // Tested before the invitation is taken, so an agreement that names someone else leaves it open.
  if (sender == 0 || state.PersonOf(At(f, 7), Id(At(f, 8))) != sender) return {};
  BookGroup group;
  int64_t inviter = 0;
  if (!TakeAnsweredInvitation(state, request, sender, &group, &inviter)) return {};
  // Only the owner or a manager may invite; one who has stopped being one
  // has invited nobody.
  const int inviterType = state.Groups().TypeOf(group.number, group.kind, inviter);
  // The test for a negative type is needed because TypeOf gives -1 for an inviter who has left.
  // AddMember comes last since it changes the book, and the new member starts with type 2.
  if (inviterType < 0 || inviterType > 1 || !state.Groups().AddMember(group.number, group.kind, sender, 2)) return {};
  // The copy was taken before the joining. Without reading it again, the member rows sent to the
  // new member would lack himself.
  state.Groups().Find(group.number, group.kind, &group);
  std::vector<Reply> out;
  const companydata::OfflineMessage joined = Record(request, sender, 49, request.body);
  // The inviter gets the agreement itself, with a record in case he is away. He is therefore left
  // out of the joining event below.
  Append(out, state.DeliverToMainLink(inviter, From(request, MSG_USER_INVITEAGREE, request.body), &joined));
  std::vector<int64_t> others;
  for (int64_t member : MembersOf(group))
    if (member != inviter) others.push_back(member);
  Append(out, Tell(state, others, sender, From(request, MSG_USER_GROUPJOINED2, request.body), nullptr));
  // The new member gets the whole group in place of the event, since his client has not had its
  // member rows yet.
  Append(out, state.DeliverToMainLink(sender, From(request, MSG_USER_GROUPDATA, GroupDataBody(state, group)), nullptr));
  return out;
}

std::vector<Reply> Refuse(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  BookGroup group;
  int64_t inviter = 0;
  // This also ends the invitation, so a refused one cannot be accepted later. The group stays
  // unchanged and only the inviter is told.
  if (!TakeAnsweredInvitation(state, request, sender, &group, &inviter)) return {};
  const companydata::OfflineMessage record = Record(request, sender, 50, request.body);
  return state.DeliverToMainLink(inviter, From(request, MSG_USER_INVITEREFUSE, request.body), &record);
}

std::vector<Reply> SetRole(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = BodyValues(request.body);
  BookGroup group;
  const std::string no = TableText().Row({"0"}).Text();
  if (sender == 0 || !state.Groups().Find(At(f, 1), Int(At(f, 0)), &group)) return {Reply(MSG_USER_GROUPOP2339, no)};
  // The table values are UTF-8, but PersonOf is given accounts in GBK, as they stand in packet
  // headers.
  const int64_t member = state.PersonOf(platform::text::Utf8ToGbk(At(f, 3)), Id(At(f, 4)));
  const int type = Int(At(f, 2));
  // Only the owner may change a type, and not his own, so the group keeps its owner. Type 0 is
  // refused, so ownership cannot be given away here. SetType stands last in the test because it
  // makes the change, and it fails for someone who is no member.
  const auto self = group.members.find(sender);
  if (self == group.members.end() || self->second != 0 || member == sender || (type != 1 && type != 2) ||
      !state.Groups().SetType(group.number, group.kind, member, type))
    return {Reply(MSG_USER_GROUPOP2339, no)};
  std::vector<Reply> out = {Reply(MSG_USER_GROUPOP2339, TableText().Row({"1"}).Text())};
  // The member whose type changed is among those told. The asker is skipped, as the "1" is his
  // answer.
  Append(out, Tell(state, MembersOf(group), sender, From(request, MSG_USER_GROUPROLECHANGED, request.body), nullptr));
  return out;
}

// The body holds kind, number, a count and then account and id pairs. Those removed are told one
// by one, and the remaining members then get one event naming them all.
std::vector<Reply> Remove(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = Question(request.body);
  BookGroup group;
  if (sender == 0 || !state.Groups().Find(At(f, 1), Int(At(f, 0)), &group)) return {};
  const auto self = group.members.find(sender);
  if (self == group.members.end() || self->second > 1) return {};
  std::vector<Reply> out;
  std::string pairs;
  int count = 0;
  const std::string removedBody = group.number + "?" + std::to_string(group.kind);
  const companydata::OfflineMessage record = Record(request, sender, 47, removedBody);
  // Stops at the stated count or at the last full pair, whichever comes first: a count of 3 with
  // two pairs handles two.
  for (size_t i = 3, n = 0; i + 1 < f.size() && n < static_cast<size_t>(Int(At(f, 2))); i += 2, ++n) {
    const int64_t member = state.PersonOf(f[i], Id(f[i + 1]));
    // The types also keep the asker from removing himself: an owner meets the test for 0, a
    // manager the test for two managers.
    const auto found = group.members.find(member);
    // The owner stays; a manager removes members only.
    if (found == group.members.end() || found->second == 0 || (self->second == 1 && found->second == 1)) continue;
    state.Groups().RemoveMember(group.number, group.kind, member);
    // The local copy must follow the book. A person named twice is then not found the second time,
    // and the closing event goes only to those who remain.
    group.members.erase(member);
    pairs += "?" + f[i] + "?" + std::to_string(member);
    ++count;
    Append(out, state.DeliverToMainLink(member, From(request, MSG_USER_GROUPREMOVEMEMBER, removedBody), &record));
  }
  // When nobody was removed, the group is unchanged and no one is told.
  if (count == 0) return out;
  // The count is of those really removed, not the one asked for. Kind 1, number 1205 and two
  // removed members give "1?1205?2?a?31?b?32".
  const std::string body = std::to_string(group.kind) + "?" + group.number + "?" + std::to_string(count) + pairs;
  // The 0 skips nobody, because it stands for no person. The asker thus gets this event too, and
  // it is the only answer he gets.
  Append(out, Tell(state, MembersOf(group), 0, From(request, MSG_USER_GROUPMEMBERREMOVED, body), nullptr));
  return out;
}

// 2343 and 2345: the remaining members are told (or get it at their next
// sign-in); the user who left gets nothing.
std::vector<Reply> Leave(CompanyState& state, const ReceivedPacket& request, bool dissolve) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = BodyValues(request.body);
  BookGroup group;
  const WORD code = dissolve ? MSG_USER_DISMISSGROUP : MSG_USER_QUITGROUP;
  // An unknown sender counts as no member. The test that follows lets only the owner dissolve a
  // group and only the others quit it, so a group does not lose its owner by his quitting.
  const int type = sender == 0 ? -1 : state.Groups().TypeOf(At(f, 0), Int(At(f, 1)), sender);
  // The user gets no answer either way: a refused request changes nothing,
  // an accepted one is told to the remaining members.
  if (type < 0 || (dissolve ? type != 0 : type == 0) || !state.Groups().Find(At(f, 0), Int(At(f, 1)), &group))
    return {};
  const std::string table =
      TableText().Row({group.number, std::to_string(group.kind), group.name, Now()}).Text();
  // The replay adds the closing separator and record end itself.
  const std::string stored = table.substr(0, table.size() - kSep.size() - kRecordEndLength);
  const companydata::OfflineMessage record = Record(request, sender, dissolve ? 54 : 53, stored);
  // The copy of the group was taken before this, so its members can still be told after the book
  // has dropped the group.
  if (dissolve) {
    state.Groups().Dissolve(group.number, group.kind);
  } else {
    state.Groups().RemoveMember(group.number, group.kind, sender);
  }
  std::vector<Reply> out;
  // The record goes along here, so members who are away learn of it too. The copy still lists the
  // user who quit, which is why he is skipped.
  Append(out, Tell(state, MembersOf(group), sender, From(request, code, table), &record));
  return out;
}

// 2347: the owner or a manager changes the group's name, introduction and
// note.
std::vector<Reply> EditGroup(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = BodyValues(request.body);
  BookGroup group;
  const std::string no = TableText().Row({"0"}).Text();
  // An empty name is refused. Introduction and note may be empty or missing, and both cases clear
  // the old text.
  if (sender == 0 || !state.Groups().Find(At(f, 0), Int(At(f, 1)), &group) || At(f, 2).empty())
    return {Reply(MSG_USER_GROUPEDIT, no)};
  const auto self = group.members.find(sender);
  if (self == group.members.end() || self->second > 1) return {Reply(MSG_USER_GROUPEDIT, no)};
  state.Groups().Edit(group.number, group.kind, At(f, 2), At(f, 3), At(f, 4));
  std::string body;
  // Number and kind come from the book and the three texts from the request. Each is converted to
  // GBK and followed by the separator, the last one too.
  for (const std::string& field : {group.number, std::to_string(group.kind), At(f, 2), At(f, 3), At(f, 4)})
    body += platform::text::Utf8ToGbk(field) + kSep;
  std::vector<Reply> out = {Reply(MSG_USER_GROUPEDIT, TableText().Row({"1"}).Text())};
  Append(out, Tell(state, MembersOf(group), sender, From(request, MSG_USER_GROUPINFOCHANGED, body), nullptr));
  return out;
}

// The 2336 text of an application (values of its 2335, UTF-8): the group
// kind, name and number and the verification text as asked, then the
// asker's name, gender, company name, employee number, state and
// signature as the directory has them, whatever the request said; each
// followed by the field separator.
std::string ApplicationBody(const CompanyState& state, const std::vector<std::string>& f, int64_t asker) {
  const companydata::CompanyData& data = state.Data();
  const companydata::Person* person = data.FindPerson(asker);
  const companydata::Company* company = person != nullptr ? data.FindCompany(person->companyId) : nullptr;
  std::string body;
  for (size_t i = 0; i < 4; ++i) body += platform::text::Utf8ToGbk(At(f, i)) + kSep;
  // Six bare separators stand for the six directory fields, so the body still has ten fields, four
  // and six, and the reader's positions hold.
  if (person == nullptr) return body + kSep + kSep + kSep + kSep + kSep + kSep;
  // A person whose company is not found gets an empty company name, which keeps the later fields
  // in place.
  for (const std::string& field :
       {person->name, person->gender, company != nullptr ? company->name : std::string(), person->employeeNo,
        std::to_string(companydata::StateOf(*person, state.Shown())), person->signature})
    body += platform::text::Utf8ToGbk(field) + kSep;
  return body;
}

// 2335: someone who is no member asks to join; the owner and the managers
// hear it, with the asker's own fields from the directory.
std::vector<Reply> ApplyToJoin(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = BodyValues(request.body);
  BookGroup group;
  const std::string no = TableText().Row({"-1"}).Text();
  // A present member is refused like an unknown group, with "-1", and no application is stored.
  if (sender == 0 || !state.Groups().Find(At(f, 2), Int(At(f, 0)), &group) || group.members.count(sender) != 0)
    return {Reply(MSG_USER_JOINAPPLY, no)};
  // Stored before anyone is told, because AnswerApplication acts only on an application it can
  // take from the book.
  state.Groups().Apply(group.number, group.kind, sender);
  const std::string body = ApplicationBody(state, f, sender);
  const companydata::OfflineMessage record = Record(request, sender, 55, body);
  std::vector<Reply> out = {Reply(MSG_USER_JOINAPPLY, TableText().Row({"0"}).Text())};
  for (const auto& [member, type] : group.members) {
    // Type 0 or 1 picks out the owner and the managers. Those who are away get the record, so any
    // of them can answer later.
    if (type <= 1) Append(out, state.DeliverToMainLink(member, From(request, MSG_USER_JOINREQUEST, body), &record));
  }
  return out;
}

// The first record of a topic packet (a reply table), UTF-8 as the table
// texts take it; empty when the body holds none.
std::vector<std::string> TopicRecord(const std::string& body) {
  CString text(body.c_str());
  ReplyTable table;
  table.Parse(text);
  std::vector<std::string> fields;
  // Later records are ignored. With no record the list stays empty, and the callers widen it
  // before they use positions.
  if (table.GetSize() > 0)
    for (const CString& field : table.GetRow(0)) fields.push_back(platform::text::GbkToUtf8(field.str()));
  return fields;
}

// The name the directory has for a person (UTF-8).
std::string DirectoryName(const CompanyState& state, int64_t person) {
  // An id the directory lacks gives an empty name.
  const companydata::Person* found = state.Data().FindPerson(person);
  return found != nullptr ? found->name : std::string();
}

// A topic packet from a member to the group's other members, live only
// (the group's window shows it; nothing is kept for one who is away).
std::vector<Reply> TellTopic(CompanyState& state, const ReceivedPacket& request, int64_t sender,
                             const BookGroup& group, WORD code, const std::vector<std::string>& fields) {
  const Reply packet = From(request, code, TableText().Row(fields).Text());
  std::vector<Reply> out;
  for (const auto& [member, type] : group.members) {
    if (member == sender) continue;
    const int link = state.MainLinkOf(member);
    // Link 0 means that the member has no main link at present, so he is left out and no record is
    // made.
    if (link == 0) continue;
    // Each member needs a packet of his own, since the link it goes out on is set in the packet
    // itself.
    Reply live = packet;
    live.link = link;
    out.push_back(std::move(live));
  }
  return out;
}

// 2451: the initiator gets his topic's record back, its id (field 1), his
// name (4) and the start time (6) filled in. When the record names a group
// he is in (kind 2, number 5), its other members get the same record from
// him; no one else does.
std::vector<Reply> StartTopic(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  std::vector<std::string> fields = TopicRecord(request.body);
  // Fields up to position 6 are used below, so a short record is padded with empty ones: five
  // fields become eight. A longer record keeps its extra fields.
  fields.resize(std::max<size_t>(fields.size(), 8));
  fields[1] = std::to_string(state.NextId());
  fields[4] = DirectoryName(state, sender);
  fields[6] = Now();
  Reply answer(MSG_USER_TOPICSTART, TableText().Row(fields).Text());
  answer.fromAccount = request.fromAccount;
  answer.fromUserId = request.fromUserId;
  // The initiator's answer does not depend on the group. A record that names no group of his still
  // comes back filled in, and no one else hears of it.
  std::vector<Reply> out = {answer};
  BookGroup group;
  if (sender != 0 && state.Groups().Find(fields[5], Int(fields[2]), &group) && group.members.count(sender) != 0)
    Append(out, TellTopic(state, request, sender, group, MSG_USER_TOPICSTART, fields));
  return out;
}

// 2453: a member ends a topic of his group (kind 1, number 4); the other
// members are told, with his name (3) as the directory has it. From anyone
// else it goes nowhere.
std::vector<Reply> EndTopic(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  std::vector<std::string> fields = TopicRecord(request.body);
  // Makes positions 1, 3 and 4 exist however short the record is. An empty number then normally
  // finds no group.
  fields.resize(std::max<size_t>(fields.size(), 6));
  BookGroup group;
  if (sender == 0 || !state.Groups().Find(fields[4], Int(fields[1]), &group) || group.members.count(sender) == 0)
    return {};
  // Written over whatever name the request carried, before the packet is built. The sender himself
  // gets no answer.
  fields[3] = DirectoryName(state, sender);
  return TellTopic(state, request, sender, group, MSG_USER_TOPICEND, fields);
}

// 2337 and 2338: the owner or a manager answers an application; the
// receiver in the header is the applicant, whose id the body repeats.
std::vector<Reply> AnswerApplication(CompanyState& state, const ReceivedPacket& request, bool agree) {
  const int64_t sender = state.CheckedSender(request);
  const std::vector<std::string> f = BodyValues(request.body);
  BookGroup group;
  if (sender == 0 || !state.Groups().Find(At(f, 2), Int(At(f, 0)), &group)) return {};
  const auto self = group.members.find(sender);
  // The header and the body must name the same person. The application is taken last, after the
  // answering user's type has been checked, so a refused request leaves it open for another
  // answer.
  const int64_t applicant = state.PersonOf(request.toAccount, request.toUserId);
  if (self == group.members.end() || self->second > 1 || applicant == 0 ||
      state.PersonOf(platform::text::Utf8ToGbk(At(f, 7)), Id(At(f, 8))) != applicant ||
      group.members.count(applicant) != 0 || !state.Groups().TakeApplication(group.number, group.kind, applicant))
    return {};
  std::vector<Reply> out;
  // The application is already gone here, so refusing only has to tell the applicant. He may apply
  // again.
  if (!agree) {
    const std::string body = std::to_string(group.kind) + kSep + group.number + kSep +
                             platform::text::Utf8ToGbk(group.name) + kSep;
    const companydata::OfflineMessage record = Record(request, sender, 57, body);
    return state.DeliverToMainLink(applicant, From(request, MSG_USER_JOINREQUESTREFUSE, body), &record);
  }
  // The membership test used a copy, so this can still fail if the applicant has joined or the
  // group has gone in the meantime. Nobody is told then.
  if (!state.Groups().AddMember(group.number, group.kind, applicant, 2)) return {};
  // Read again so that the member rows include the new member.
  state.Groups().Find(group.number, group.kind, &group);
  const std::string data = GroupDataBody(state, group);
  // The record keeps only the group's own row, up to the first row separator. The live packet has
  // the member rows as well.
  const companydata::OfflineMessage record = Record(request, sender, 56, data.substr(0, data.find(kRowSeparator)));
  Append(out, state.DeliverToMainLink(applicant, From(request, MSG_USER_JOINACCEPTED, data), &record));
  std::vector<int64_t> others;
  for (int64_t member : MembersOf(group))
    if (member != applicant) others.push_back(member);
  // The applicant has had the group data and the answering user knows what he did, so both are
  // left out. The others get the request's body unchanged, and nothing is kept for those away.
  Append(out, Tell(state, others, sender, From(request, MSG_USER_GROUPJOINED4, request.body), nullptr));
  return out;
}

}  // namespace

// Call this once the script and the state exist; it only registers handlers. Each handler holds
// its own share of the state, which therefore lives as long as any handler does.
void ServeGroupRequests(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  // Takes a plain function pointer, so the lambdas passed below must capture nothing. They only
  // fix the flag that lets one function serve two codes.
  auto answer = [&script, state](WORD code, std::vector<Reply> (*serve)(CompanyState&, const ReceivedPacket&)) {
    script.Answer(code, [state, code, serve](const ReceivedPacket& request) {
      // The packets of every handler here pass through Timed with the request's code, so no
      // handler has to call it itself.
      return state->Timed(code, serve(*state, request));
    });
  };
  answer(MSG_USER_CREATEGROUP, &Create);
  answer(MSG_USER_GROUPINVITE, &Invite);
  answer(MSG_USER_INVITEAGREE, &Agree);
  answer(MSG_USER_INVITEREFUSE, &Refuse);
  answer(MSG_USER_GROUPOP2339, &SetRole);
  answer(MSG_USER_GROUPREMOVEMEMBER, &Remove);
  answer(MSG_USER_DISMISSGROUP, [](CompanyState& s, const ReceivedPacket& r) { return Leave(s, r, true); });
  answer(MSG_USER_QUITGROUP, [](CompanyState& s, const ReceivedPacket& r) { return Leave(s, r, false); });
  answer(MSG_USER_GROUPEDIT, &EditGroup);
  answer(MSG_USER_JOINAPPLY, &ApplyToJoin);
  answer(MSG_USER_TOPICSTART, &StartTopic);
  answer(MSG_USER_TOPICEND, &EndTopic);
  answer(MSG_USER_JOINREQUESTAGREE, [](CompanyState& s, const ReceivedPacket& r) { return AnswerApplication(s, r, true); });
  answer(MSG_USER_JOINREQUESTREFUSE,
         [](CompanyState& s, const ReceivedPacket& r) { return AnswerApplication(s, r, false); });
}

// Works on replies already built for a sign-in and overwrites the bodies of the two group sets.
// Groups created or changed since the start exist only in the book, so the sets must come from its
// snapshot. Other replies stay as they are, and a missing set is not added.
void ReplaceGroupSets(const CompanyState& state, int64_t user, std::vector<Reply>& replies) {
  std::vector<companydata::Group> groups;
  std::vector<companydata::GroupMember> members;
  state.Groups().Snapshot(&groups, &members);
  const companydata::GroupSetBodies bodies = companydata::GroupSets(state.Data(), groups, members, user, state.Shown());
  for (Reply& reply : replies) {
    if (reply.command == MSG_USER_GROUPLIST) reply.body = bodies.groups;
    if (reply.command == MSG_USER_GROUPMEMBERLIST) reply.body = bodies.members;
  }
}

}  // namespace msgserver
