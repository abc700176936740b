/*
 * Answers the requests with which managers run their company's partner relations, and builds the
 * packets that announce a relation added or deleted. A handler first checks the sender's standing
 * against the shared company state, then reads the body's values, changes the data through the
 * state and returns its replies. Group and company-friend edits are open to managers of the own
 * company only, while unit-friend requests may come from a manager of another company too. The
 * unit-friend handlers share one table of pending requests: an agreement or refusal counts only
 * after a matching request, and uses it up.
 */
#include "testing/messaging_server/partner_responder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/offline_record.h"

namespace msgserver {

namespace {

using companydata::CompanyData;
using companydata::TableText;
using namespace protocol;

std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }

// Carries a single code as a one-row table. The result of a unit-friend agreement is not built
// this way: it is the bare field and a separator.
std::string OneRow(const std::string& field) { return TableText().Row({field}).Text(); }

// A company's enterprise number as the server hands it out: the account
// text its people sign in with, or the BOSS number alone.
std::string Enterprise(const CompanyData& data, const companydata::Company& c) {
  // The first account with the company's number decides the suffix. Deletion compares this text
  // with the number in the request, so both must be formed by the same rule.
  for (const companydata::Account& a : data.accounts)
    if (a.boss == c.boss) return a.boss + a.suffix;
  return c.boss;
}

// The packet for every signed-in person who has an account of either
// company.
std::vector<Reply> ToCompanies(CompanyState& state, const Reply& packet, int64_t companyA, int64_t companyB) {
  // Goes through the accounts rather than the persons, and looks for a main link only where the
  // account's person belongs to one of the two companies.
  std::vector<Reply> replies;
  const CompanyData& data = state.Data();
  for (const companydata::Account& a : data.accounts) {
    const companydata::Person* person = companydata::AccountPerson(data, a);
    if (person == nullptr || (person->companyId != companyA && person->companyId != companyB)) continue;
    const int link = state.MainLinkOf(person->id);
    if (link == 0) continue;
    // Each recipient gets his own copy, because the link is part of the reply.
    Reply sent = packet;
    sent.link = link;
    replies.push_back(sent);
  }
  return replies;
}

// The header's account is GBK and is converted for the log. Nothing is sent from here: the caller
// decides whether the sender gets an answer.
void LogRefused(const ReceivedPacket& request, const char* why) {
  std::fprintf(stderr, "test_server: %u from %s (%d) refused: %s\n", static_cast<unsigned>(request.command),
               platform::text::GbkToUtf8(request.fromAccount).c_str(), static_cast<int>(request.fromUserId), why);
  std::fflush(stderr);
}

// The sender of a request when he manages his company's partners: signed
// in on the packet's link, named by its header, with an account that has
// the partner features (business level 1 or 2). Empty otherwise.
struct Manager {
  // Leads into the state's data and is not a copy; null stands for a sender without standing.
  const companydata::Person* person = nullptr;
  explicit operator bool() const { return person != nullptr; }
};
Manager PartnerManager(const CompanyState& state, const ReceivedPacket& request) {
  const int64_t user = state.CheckedSender(request);
  const companydata::Account* account = state.Sender(request);
  // Both look-ups must succeed: the first gives the person's id, the second the account whose
  // level counts. Level 0 or below gives no standing.
  if (user == 0 || account == nullptr || account->businessLevel <= 0) return {};
  Manager manager;
  // An id the data does not know leaves the person null, which again reads as no manager.
  manager.person = state.Data().FindPerson(user);
  return manager;
}

// A manager of the own company, whose company friends the data holds.
Manager OwnManager(const CompanyState& state, const ReceivedPacket& request) {
  Manager manager = PartnerManager(state, request);
  const companydata::Company* own = state.Data().OwnCompany();
  // Narrower than PartnerManager: a manager of another company passes there, as unit-friend
  // requests need, but is turned away here.
  if (!manager || own == nullptr || manager.person->companyId != own->id) return {};
  return manager;
}

// Groups with these two names cannot be added, deleted or renamed by a request, nor can another
// group be renamed to one of them.
bool IsSystemGroupName(const std::string& name) { return name == "常用客户分组" || name == "黑名单"; }

// Only groups of kind 2 hold company friends, so the id of a group of another kind counts as
// unknown. The pointer is for use inside the running change.
companydata::CompanyFriendGroup* CompanyFriendGroup(CompanyData& data, int64_t id) {
  for (companydata::CompanyFriendGroup& g : data.companyFriendGroups)
    if (g.id == id && g.kind == 2) return &g;
  return nullptr;
}

// Null means that the company is not a friend of the own company, which the callers answer with
// "-1".
companydata::CompanyFriend* CompanyFriendOf(CompanyData& data, int64_t companyId) {
  for (companydata::CompanyFriend& f : data.companyFriends)
    if (f.companyId == companyId) return &f;
  return nullptr;
}

bool AreCompanyFriends(const CompanyData& data, int64_t companyA, int64_t companyB) {
  const companydata::Company* own = data.OwnCompany();
  // The data lists friends of the own company alone, so a pair without it is never reported as
  // friends. The order of the pair does not matter: with own company 10, both (10, 20) and (20,
  // 10) look for 20.
  if (own == nullptr || (own->id != companyA && own->id != companyB)) return false;
  const int64_t other = own->id == companyA ? companyB : companyA;
  return std::any_of(data.companyFriends.begin(), data.companyFriends.end(),
                     [other](const companydata::CompanyFriend& f) { return f.companyId == other; });
}

// The group a new company friend of the own company goes under: `wanted`
// when it is a company-friend group, else the first of them (0 for none).
int64_t FriendGroupFor(CompanyData& data, int64_t wanted) {
  if (CompanyFriendGroup(data, wanted) != nullptr) return wanted;
  for (const companydata::CompanyFriendGroup& g : data.companyFriendGroups)
    if (g.kind == 2) return g.id;
  // With 0 the new friend is still kept, but under no existing group.
  return 0;
}

// One change of the own company's partner data by one of its managers:
// `apply` answers "0" (or a new id) or "-1".
using Change = std::function<std::string(CompanyData&, const companydata::Person& manager,
                                         const std::vector<std::string>& values)>;

void ServePartnerChanges(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  // Wraps the steps common to all partner changes: standing, body values, the change itself and a
  // one-row answer. The handler holds its own copy of the state pointer because it is called after
  // this function has returned; `script` is used only while registering.
  auto change = [&script, state](WORD code, WORD answerCode, Change apply) {
    script.Answer(code, [state, code, answerCode, apply](const ReceivedPacket& request) {
      const Manager manager = OwnManager(*state, request);
      const std::vector<std::string> values = BodyValues(request.body);
      // Stays "-1" for a sender without standing, so he gets an answer as well as the log line.
      std::string answer = "-1";
      if (manager) {
        // Each `apply` makes its checks before its first write, so a "-1" leaves the data as it
        // was. A new change should keep to that order.
        state->ChangeData([&](CompanyData& data) { answer = apply(data, *manager.person, values); });
      } else {
        LogRefused(request, "no standing in the company's partners");
      }
      return state->Timed(code, {Reply(answerCode, OneRow(answer))});
    });
  };

  change(MSG_USER_PARTNERADDGROUP, MSG_USER_CONTACTANSWER2394,
         [state](CompanyData& data, const companydata::Person&, const std::vector<std::string>& v) {
           // The name is the second value; a body without one gives an empty name and so "-1".
           const std::string name = v.size() > 1 ? v[1] : std::string();
           if (name.empty() || IsSystemGroupName(name)) return std::string("-1");
           companydata::CompanyFriendGroup group;
           group.id = state->NextId();
           group.name = name;
           group.kind = 2;
           data.companyFriendGroups.push_back(group);
           // The client gets the new group's id here, not "0", and needs it to name the group in
           // later requests.
           return std::to_string(group.id);
         });
  change(MSG_USER_PARTNERDELGROUP, MSG_USER_CONTACTANSWER2393,
         [](CompanyData& data, const companydata::Person&, const std::vector<std::string>& v) {
           const int64_t id = NumberAt(v, 0);
           const companydata::CompanyFriendGroup* group = CompanyFriendGroup(data, id);
           if (group == nullptr || IsSystemGroupName(group->name)) return std::string("-1");
           // A group with a company still in it is not deleted, otherwise that company's groupId
           // would point to nothing.
           for (const companydata::CompanyFriend& f : data.companyFriends)
             if (f.groupId == id) return std::string("-1");
           auto& groups = data.companyFriendGroups;
           groups.erase(std::remove_if(groups.begin(), groups.end(),
                                       [id](const companydata::CompanyFriendGroup& g) { return g.id == id; }),
                        groups.end());
           return std::string("0");
         });
  change(MSG_USER_PARTNERRENAMEGROUP, MSG_USER_CONTACTANSWER2396,
         [](CompanyData& data, const companydata::Person&, const std::vector<std::string>& v) {
           companydata::CompanyFriendGroup* group = CompanyFriendGroup(data, NumberAt(v, 0));
           // Unwrapped before the tests below, so that the empty and reserved names are compared
           // with the text that would be stored.
           const std::string name = v.size() > 2 ? SqlLiteralValue(v[2]) : std::string();
           if (group == nullptr || IsSystemGroupName(group->name) || name.empty() || IsSystemGroupName(name))
             return std::string("-1");
           group->name = name;
           return std::string("0");
         });
  change(MSG_USER_MOVEPARTNER, MSG_USER_MOVEPARTNERRESULT,
         [](CompanyData& data, const companydata::Person&, const std::vector<std::string>& v) {
           // The body gives the target group first and the company second. Both must exist, so a
           // company cannot be moved to a group the data does not hold.
           companydata::CompanyFriend* company = CompanyFriendOf(data, NumberAt(v, 1));
           const int64_t target = NumberAt(v, 0);
           if (company == nullptr || CompanyFriendGroup(data, target) == nullptr) return std::string("-1");
           company->groupId = target;
           return std::string("0");
         });
  change(MSG_USER_PRIMARYCONTACT, MSG_USER_PRIMARYCONTACTRESULT,
         [](CompanyData& data, const companydata::Person& manager, const std::vector<std::string>& v) {
           const int64_t companyId = NumberAt(v, 2);
           const companydata::Person* contact = data.FindPerson(NumberAt(v, 3));
           // The body repeats who is asking, and this must agree with the checked sender. For
           // manager 12 of company 1 the values 1, 12, 20, 205 pass when 20 is a company friend
           // and 205 is one of its people.
           const bool his = NumberAt(v, 0) == manager.companyId && NumberAt(v, 1) == manager.id;
           companydata::CompanyFriend* company = CompanyFriendOf(data, companyId);
           if (!his || company == nullptr || contact == nullptr || contact->companyId != companyId)
             return std::string("-1");
           // Kept for the company's trade texts and the next sign-in's
           // contact bindings.
           company->primaryContact = contact->id;
           return std::string("0");
         });
  change(MSG_USER_PARTNERREMARK, MSG_USER_PARTNERREMARKRESULT,
         [](CompanyData& data, const companydata::Person&, const std::vector<std::string>& v) {
           companydata::CompanyFriend* company = CompanyFriendOf(data, NumberAt(v, 1));
           // The size is tested before v[2] is read. Unlike a group name, an empty remark is
           // accepted.
           if (company == nullptr || v.size() < 3) return std::string("-1");
           company->remark = SqlLiteralValue(v[2]);
           return std::string("0");
         });
}

void ServeCompanyFriendDeletion(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  script.Answer(MSG_USER_DELPARTNER, [state](const ReceivedPacket& request) {
    const Manager remover = OwnManager(*state, request);
    const std::vector<std::string> values = BodyValues(request.body);
    // The company's id is the sixth value and its enterprise number the third; the persons to be
    // told follow from the seventh on.
    const int64_t companyId = NumberAt(values, 5);
    const CompanyData& data = state->Data();
    const companydata::Company* company = data.FindCompany(companyId);
    // The id and the enterprise number must name the same company, and it must be a friend. The
    // size test stands before values[2], so a short body is refused without reading past its end.
    const bool listed =
        company != nullptr && values.size() >= 6 && Enterprise(data, *company) == values[2] &&
        std::any_of(data.companyFriends.begin(), data.companyFriends.end(),
                    [companyId](const companydata::CompanyFriend& f) { return f.companyId == companyId; });
    if (!remover || !listed) {
      LogRefused(request, !remover ? "no standing in the company's partners" : "no such company friend");
      // A refused deletion is only logged; the sender gets no reply.
      return std::vector<Reply>{};
    }
    const companydata::Company* own = data.OwnCompany();
    // Both names come from the data, not from the request. The text is put together before the
    // change below, while these pointers still lead to current data.
    Reply told(MSG_USER_DELPARTNER, Gbk(own->name) + kFieldSeparator + Gbk(remover.person->name) + kFieldSeparator);
    told.fromAccount = request.fromAccount;
    told.fromUserId = request.fromUserId;
    // Only the company's own people hear of it.
    std::vector<int64_t> persons;
    // A person listed twice is told once. With values 205, 205, 31 after the sixth, where 31 works
    // for another company, only 205 is told.
    for (size_t i = 6; i < values.size(); ++i) {
      const companydata::Person* person = data.FindPerson(NumberAt(values, i));
      if (person != nullptr && person->companyId == companyId &&
          std::find(persons.begin(), persons.end(), person->id) == persons.end())
        persons.push_back(person->id);
    }
    // Removes the company from the company friends only; the separate `partners` list is not
    // touched.
    state->ChangeData([companyId](CompanyData& changed) {
      auto& friends = changed.companyFriends;
      friends.erase(std::remove_if(friends.begin(), friends.end(),
                                   [companyId](const companydata::CompanyFriend& f) { return f.companyId == companyId; }),
                    friends.end());
    });
    std::vector<Reply> replies;
    // The replies go to the listed persons alone, so the list may be empty although the deletion
    // was made.
    for (int64_t person : persons)
      for (Reply& r : state->DeliverOrKeep(person, told)) replies.push_back(std::move(r));
    return state->Timed(MSG_USER_DELPARTNER, std::move(replies));
  });
  // The acknowledgement is taken in and needs no answer.
  script.Answer(MSG_USER_DELPARTNERACK, [](const ReceivedPacket&) { return std::vector<Reply>{}; });
}

// The unit-friend requests passed on and not yet answered: one per pair of
// companies, with the person who asked.
class UnitFriendRequests {
 public:
  // False when the pair has a pending request already.
  bool Add(int64_t askingCompany, int64_t askedCompany, int64_t asker) {
    std::lock_guard<std::mutex> hold(lock_);
    // emplace does not overwrite, so the first asker stays on record when a colleague asks again.
    // The key is ordered: a request from 10 to 20 and one from 20 to 10 are two entries.
    return pending_.emplace(std::make_pair(askingCompany, askedCompany), asker).second;
  }
  // Ends the asker's pending request; false when there is none.
  bool Take(int64_t askingCompany, int64_t askedCompany, int64_t asker) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = pending_.find(std::make_pair(askingCompany, askedCompany));
    // An answer addressed to someone other than the recorded asker leaves the request pending.
    if (found == pending_.end() || found->second != asker) return false;
    pending_.erase(found);
    return true;
  }

 private:
  // Held across both the look-up and the erase in Take, so that one request cannot be used up
  // twice.
  std::mutex lock_;
  std::map<std::pair<int64_t, int64_t>, int64_t> pending_;  // GUARDED_BY(lock_): companies -> asker
};

// The last field is followed by a separator too, so further fields can be appended directly, as
// the agreement does.
std::string Fields(const std::vector<std::string>& utf8) {
  std::string body;
  for (const std::string& field : utf8) body += Gbk(field) + kFieldSeparator;
  return body;
}

// A body's fields after its first `count` (as they came).
std::string AfterFields(const std::string& body, size_t count) {
  // Writing the separator as "|", a count of 2 turns "a|b|c|" into "c|". A body with fewer
  // separators than the count gives an empty text.
  size_t start = 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t sep = body.find(kFieldSeparator, start);
    if (sep == std::string::npos) return std::string();
    start = sep + kFieldSeparatorLength;
  }
  return body.substr(start);
}

// What a unit friend's agreement and refusal are kept as for an asker who
// is not signed in: records of his next offline-message answer, of these
// kinds. (No record kind carries the 2403 that adds the company friend: it
// waits as a packet, and his next sign-in's lists hold the company.)
constexpr int kUnitAgreementRecord = 5;
constexpr int kUnitRefusalRecord = 6;

// A packet from the sender of `request` (his header), for someone else.
Reply FromSender(const ReceivedPacket& request, WORD code, std::string body) {
  // Copies both ends of the header, so the packet is addressed to whomever the request named; the
  // link is not set here.
  Reply packet(code, std::move(body));
  packet.fromAccount = request.fromAccount;
  packet.fromUserId = request.fromUserId;
  packet.toAccount = request.toAccount;
  packet.toUserId = request.toUserId;
  return packet;
}

// Keeps the new relation where the own company is one of the two: the
// asking company files the other under "常用客户分组" when it has that
// group (else under the group chosen), the agreeing one under its choice.
void KeepRelation(CompanyData& data, int64_t relation, const companydata::Company& asking,
                  const companydata::Company& agreeing, int64_t chosenGroup) {
  const companydata::Company* own = data.OwnCompany();
  if (own == nullptr) return;
  companydata::CompanyFriend added;
  added.relationId = relation;
  added.kind = 2;
  if (own->id == asking.id) {
    // The chosen group is only the starting value and gives way to the named group. FriendGroupFor
    // then checks the outcome and falls back to the first company-friend group, or 0.
    int64_t group = chosenGroup;
    for (const companydata::CompanyFriendGroup& g : data.companyFriendGroups)
      if (g.kind == 2 && g.name == "常用客户分组") group = g.id;
    added.groupId = FriendGroupFor(data, group);
    added.companyId = agreeing.id;
    added.remark = agreeing.shortName;
  } else if (own->id == agreeing.id) {
    added.groupId = FriendGroupFor(data, chosenGroup);
    added.companyId = asking.id;
    added.remark = asking.shortName;
  } else {
    // A relation between two other companies is not recorded; the caller's packets go out all the
    // same.
    return;
  }
  data.companyFriends.push_back(added);
}

void ServeUnitFriends(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  // Shared by the request, agreement and refusal handlers, which keep it alive between them. It is
  // held in memory only.
  auto requests = std::make_shared<UnitFriendRequests>();

  script.Answer(kUnitFriendRequest, [state, requests](const ReceivedPacket& request) {
    // PartnerManager, not OwnManager, because the asking side may be a company other than the own
    // one.
    const Manager asker = PartnerManager(*state, request);
    const std::vector<std::string> values = BodyValues(request.body);
    const CompanyData& data = state->Data();
    const companydata::Company* asked = data.FindCompany(NumberAt(values, 3));
    const companydata::Company* asking = asker ? data.FindCompany(asker.person->companyId) : nullptr;
    std::vector<Reply> replies;
    // The order matters: the comparison of ids and the friendship test read both companies, so the
    // null tests stand first. Asking one's own company or an existing friend is answered with
    // "-1".
    if (asking == nullptr || asked == nullptr || asked->id == asking->id ||
        AreCompanyFriends(data, asking->id, asked->id)) {
      LogRefused(request, asking == nullptr ? "no standing in the company's partners" : "no company to ask");
      replies.emplace_back(kUnitFriendRequestAnswer, OneRow("-1"));
      return state->Timed(request.command, std::move(replies));
    }
    replies.emplace_back(kUnitFriendRequestAnswer, OneRow("0"));
    // When the pair already has a request pending, the asker still gets "0" but nobody is asked
    // again.
    if (requests->Add(asking->id, asked->id, asker.person->id)) {
      // The names and the company id are taken from the data, so the asked side sees who the
      // sender really is and not what his body says.
      const Reply ask = FromSender(request, kUnitFriendRequest,
                                   Fields({asking->name, asker.person->name, std::to_string(asking->id)}));
      for (const companydata::Account& a : data.accounts) {
        const companydata::Person* person = companydata::AccountPerson(data, a);
        // Only accounts with the partner features are asked, the same level that PartnerManager
        // demands of whoever answers.
        if (person == nullptr || person->companyId != asked->id || a.businessLevel <= 0) continue;
        for (Reply& r : state->DeliverOrKeep(person->id, ask)) replies.push_back(std::move(r));
      }
    }
    return state->Timed(request.command, std::move(replies));
  });

  script.Answer(MSG_USER_UNITFRIENDAGREE, [state, requests](const ReceivedPacket& request) {
    const Manager agreeing = PartnerManager(*state, request);
    const CompanyData& data = state->Data();
    // An answer names the asker as the receiver in its header; the pending table confirms below
    // that he did ask.
    const companydata::Person* asker = data.FindPerson(state->PersonOf(request.toAccount, request.toUserId));
    const companydata::Company* asking = asker != nullptr ? data.FindCompany(asker->companyId) : nullptr;
    const companydata::Company* agreeingCompany = agreeing ? data.FindCompany(agreeing.person->companyId) : nullptr;
    // Take stands last because it uses up the request: when one of the companies cannot be found,
    // the request stays pending.
    if (asking == nullptr || agreeingCompany == nullptr ||
        !requests->Take(asking->id, agreeingCompany->id, asker->id)) {
      LogRefused(request, "no pending unit-friend request");
      return state->Timed(request.command,
                          {Reply(MSG_USER_UNITFRIENDRESULT, std::string("-1") + kFieldSeparator)});
    }
    const std::vector<std::string> values = BodyValues(request.body);
    // The chosen group is the last value, however many fields come before it; an empty body gives
    // 0.
    const int64_t chosenGroup = values.empty() ? 0 : NumberAt(values, values.size() - 1);
    // Drawn before the change, because the same number goes into the stored friend, the result and
    // both 2403 packets.
    const int64_t relation = state->NextId();
    state->ChangeData([&](CompanyData& changed) {
      KeepRelation(changed, relation, *asking, *agreeingCompany, chosenGroup);
    });
    const companydata::Person& adder = *agreeing.person;
    // 2403 part A: the adding (agreeing) side, then the added (asking)
    // company and the relation.
    const std::string partA =
        Fields({agreeingCompany->name, adder.name, Enterprise(data, *asking), "", std::to_string(chosenGroup), "",
                "", std::to_string(asking->id), adder.employeeNo, std::to_string(agreeingCompany->id), asking->name,
                adder.signature, "", std::to_string(relation)});
    // The added company's contact person: the asker.
    const std::string contacts =
        TableText()
            .Row({std::to_string(asker->id), "", "", "", asker->employeeNo, asker->name, asker->signature,
                  std::to_string(state->SeenState(asker->id))})
            .Text();
    std::vector<Reply> replies{Reply(MSG_USER_UNITFRIENDRESULT, std::to_string(relation) + kFieldSeparator)};
    // The agreeing side's copy carries the contact row after part A; the asker's copy below is
    // part A alone.
    Reply echo = FromSender(request, MSG_USER_ADDUNITFRIEND, partA + kRowSeparator + contacts);
    // FromSender addressed the packet to the asker, so both receiver fields are turned back to the
    // agreeing person.
    echo.toAccount = request.fromAccount;
    echo.toUserId = request.fromUserId;
    replies.push_back(echo);
    // The agreement names its sender and his company as the directory
    // does; the partner-group window's fields follow as they came.
    const std::string agreement = Fields({agreeingCompany->name, adder.name}) + AfterFields(request.body, 2);
    // Made in advance for the case that the asker is not signed in: delivery is handed the packet
    // and this record together.
    const companydata::OfflineMessage agreed =
        OfflineRecord(request.fromAccount, adder.id, kUnitAgreementRecord, agreement);
    for (Reply& r : state->DeliverToMainLink(asker->id, FromSender(request, request.command, agreement), &agreed))
      replies.push_back(std::move(r));
    // Follows the agreement, so a signed-in asker's replies are listed with the agreement first
    // and the new friend second.
    for (Reply& r : state->DeliverOrKeep(asker->id, FromSender(request, MSG_USER_ADDUNITFRIEND, partA)))
      replies.push_back(std::move(r));
    return state->Timed(request.command, std::move(replies));
  });

  script.Answer(MSG_USER_UNITFRIENDREFUSE, [state, requests](const ReceivedPacket& request) {
    const Manager refusing = PartnerManager(*state, request);
    const CompanyData& data = state->Data();
    const companydata::Person* asker = data.FindPerson(state->PersonOf(request.toAccount, request.toUserId));
    // The asker's company comes first in the key, as it was when the request was added. A refusal
    // without a matching request gets no reply, where an agreement would get "-1".
    if (!refusing || asker == nullptr || !requests->Take(asker->companyId, refusing.person->companyId, asker->id)) {
      LogRefused(request, "no pending unit-friend request");
      return std::vector<Reply>{};
    }
    // The refusal names its sender and his company as the directory does.
    const companydata::Company* company = data.FindCompany(refusing.person->companyId);
    // A refusing company missing from the data leaves its name empty, but the field keeps its
    // place.
    const std::string refusal = Fields({company != nullptr ? company->name : std::string(), refusing.person->name});
    const companydata::OfflineMessage refused =
        OfflineRecord(request.fromAccount, refusing.person->id, kUnitRefusalRecord, refusal);
    // The asker alone is told; the refusing person gets no answer of his own.
    return state->Timed(request.command,
                        state->DeliverToMainLink(asker->id, FromSender(request, request.command, refusal), &refused));
  });

  // This packet is sent by the server after an agreement. One arriving from a client would skip
  // the pending request, so it changes nothing and gets no reply.
  script.Answer(MSG_USER_ADDUNITFRIEND, [](const ReceivedPacket& request) {
    LogRefused(request, "unit friends are made by an agreement");
    return std::vector<Reply>{};
  });
}

}  // namespace

void ServePartners(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  ServePartnerChanges(script, state);
  ServeCompanyFriendDeletion(script, state);
  // The pointer is moved only here, in the last call, because the two before it still need it.
  ServeUnitFriends(script, std::move(state));
}

std::vector<Reply> PartnerRelationAdded(CompanyState& state, WORD code, int64_t companyA, int64_t companyB,
                                        int64_t groupId, int64_t recordId) {
  const CompanyData& data = state.Data();
  const companydata::Company* a = data.FindCompany(companyA);
  const companydata::Company* b = data.FindCompany(companyB);
  // An unknown company ends it before the data changes, and no packets are returned.
  if (a == nullptr || b == nullptr) return {};
  const bool customer = code == MSG_USER_CUSTOMERADDED;
  // All 27 fields are sent, the unset ones empty, because the fields are told apart by position.
  std::vector<std::string> f(27);
  f[3] = std::to_string(a->id);
  f[4] = Gbk(a->name);
  f[7] = std::to_string(groupId);
  // The two ids change places with the kind. With A 10 and B 20, a customer puts 20 in field 11
  // and 10 in field 14; otherwise it is 10 and 20.
  f[11] = customer ? std::to_string(b->id) : std::to_string(a->id);
  f[14] = customer ? std::to_string(a->id) : std::to_string(b->id);
  f[17] = Enterprise(data, *a);
  f[18] = Enterprise(data, *b);
  f[19] = Gbk(b->name);
  f[20] = std::to_string(recordId);
  f[21] = std::to_string(groupId);
  f[26] = std::to_string(recordId);
  std::string body;
  for (const std::string& field : f) body += field + kFieldSeparator;
  const companydata::Company* own = data.OwnCompany();
  // The partner is stored only when the own company is the first of the two. When it is the
  // second, the packets go out but the data stays as it is.
  if (own != nullptr && own->id == companyA) {
    companydata::Partner partner;
    partner.recordId = recordId;
    partner.groupIds = {groupId};
    partner.companyId = companyB;
    partner.remark = b->name;
    partner.kind = customer ? 1 : 0;
    // The data changes to a new version; nothing of the old one is read
    // after this.
    state.ChangeData([&partner](CompanyData& changed) { changed.partners.push_back(partner); });
  }
  return ToCompanies(state, Reply(code, body), companyA, companyB);
}

std::vector<Reply> PartnerRelationDeleted(CompanyState& state, WORD code, int64_t companyA, int64_t companyB) {
  const companydata::Company* own = state.Data().OwnCompany();
  if (own != nullptr && own->id == companyA) {
    // The same mapping as in PartnerRelationAdded, so deleting a customer relation (kind 1) with
    // company 20 leaves a relation of kind 0 with it in place.
    const int kind = code == MSG_USER_CUSTOMERDELETED ? 1 : 0;
    state.ChangeData([&](CompanyData& changed) {
      auto& partners = changed.partners;
      partners.erase(std::remove_if(partners.begin(), partners.end(),
                                    [&](const companydata::Partner& p) {
                                      return p.companyId == companyB && p.kind == kind;
                                    }),
                     partners.end());
    });
  }
  // The body ends in an empty third field: for 10 and 20, with the separator written as "|", it is
  // "10|20||".
  const std::string body =
      std::to_string(companyA) + kFieldSeparator + std::to_string(companyB) + kFieldSeparator + kFieldSeparator;
  // Sent whether or not a stored partner matched, to the signed-in people of both companies.
  return ToCompanies(state, Reply(code, body), companyA, companyB);
}

}  // namespace msgserver
