#include "testing/messaging_server/friend_responder.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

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

std::string OneRow(const std::string& field) { return TableText().Row({field}).Text(); }

int64_t Number(const std::vector<std::string>& values, size_t index) {
  if (index >= values.size() || values[index].empty()) return 0;
  char* end = nullptr;
  const long long value = std::strtoll(values[index].c_str(), &end, 10);
  return *end == '\0' ? value : 0;
}

bool OwnsGroup(const CompanyData& data, int64_t owner, int64_t group) {
  return std::any_of(data.friendGroups.begin(), data.friendGroups.end(),
                     [&](const companydata::FriendGroup& g) { return g.ownerId == owner && g.id == group; });
}

companydata::Friend* FriendOf(CompanyData& data, int64_t owner, int64_t person) {
  for (companydata::Friend& f : data.friends)
    if (f.ownerId == owner && f.personId == person) return &f;
  return nullptr;
}

void AddFriend(CompanyData& data, int64_t owner, int64_t person, int64_t group) {
  if (owner == 0 || person == 0 || FriendOf(data, owner, person) != nullptr) return;
  if (!OwnsGroup(data, owner, group)) {
    // A category he does not have: his first group.
    auto first = std::find_if(data.friendGroups.begin(), data.friendGroups.end(),
                              [owner](const companydata::FriendGroup& g) { return g.ownerId == owner; });
    if (first == data.friendGroups.end()) return;
    group = first->id;
  }
  companydata::Friend added;
  added.ownerId = owner;
  added.personId = person;
  added.groupId = group;
  data.friends.push_back(added);
}

// What a request, an agreement and a refusal are kept as for a user who is
// not signed in: records of his next offline-message answer, of these kinds.
constexpr int kRequestRecord = 7;
constexpr int kAgreementRecord = 8;
constexpr int kRefusalRecord = 9;

// A packet as it came, for its receiver.
Reply Relayed(const ReceivedPacket& request, std::string body) {
  Reply packet(request.command, std::move(body));
  packet.fromAccount = request.fromAccount;
  packet.fromUserId = request.fromUserId;
  packet.toAccount = request.toAccount;
  packet.toUserId = request.toUserId;
  return packet;
}

// The first `count` fields of a body as they came (each with its
// separator); the whole body when it has fewer.
std::string LeadingFields(const std::string& body, size_t count) {
  size_t end = 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t sep = body.find(kFieldSeparator, end);
    if (sep == std::string::npos) return body;
    end = sep + kFieldSeparatorLength;
  }
  return body.substr(0, end);
}

// A friend request as its receiver gets it: the asker's choices as he sent
// them (fields 1 to 4, and 5, the verification message, when field 1 is
// "1"), then everything about the asker from the directory, as a messaging
// server fills it: his name, company id, company name and short name,
// employee number, state, signature, gender, department id and name.
std::string RequestFromDirectory(const CompanyState& state, const std::string& body,
                                 const companydata::Person& asker) {
  const CompanyData& data = state.Data();
  const companydata::Company* company = data.FindCompany(asker.companyId);
  std::string department;
  for (const companydata::Department& d : data.departments)
    if (d.id == asker.departmentId) department = d.name;
  const bool withMessage = body.compare(0, 1 + kFieldSeparatorLength, std::string("1") + kFieldSeparator) == 0;
  std::string out = LeadingFields(body, withMessage ? 5 : 4);
  for (const std::string& field :
       {asker.name, std::to_string(asker.companyId), company != nullptr ? company->name : std::string(),
        company != nullptr ? company->shortName : std::string(), asker.employeeNo,
        std::to_string(state.SeenState(asker.id)), asker.signature, asker.gender, std::to_string(asker.departmentId),
        department})
    out += platform::text::Utf8ToGbk(field) + kFieldSeparator;
  return out;
}

// The friend requests passed on and not yet answered, each with the
// category its asker chose: (asker, asked) -> category. A second request
// to the same user replaces the first. Each asker has at most kMostPerAsker
// open; his oldest goes first. Any thread.
class PendingRequests {
 public:
  static constexpr size_t kMostPerAsker = 256;

  void Keep(int64_t asker, int64_t asked, int64_t category) {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<Open>& open = byAsker_[asker];
    open.erase(std::remove_if(open.begin(), open.end(), [asked](const Open& o) { return o.asked == asked; }),
               open.end());
    if (open.size() >= kMostPerAsker) open.pop_front();
    open.push_back({asked, category});
  }
  // The category of the asker's open request to `asked`, which it ends;
  // none without one.
  std::optional<int64_t> Take(int64_t asker, int64_t asked) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = byAsker_.find(asker);
    if (found == byAsker_.end()) return std::nullopt;
    std::deque<Open>& open = found->second;
    for (auto it = open.begin(); it != open.end(); ++it) {
      if (it->asked != asked) continue;
      const int64_t category = it->category;
      open.erase(it);
      if (open.empty()) byAsker_.erase(found);
      return category;
    }
    return std::nullopt;
  }

 private:
  struct Open {
    int64_t asked;
    int64_t category;
  };
  std::mutex lock_;
  std::map<int64_t, std::deque<Open>> byAsker_;  // GUARDED_BY(lock_), oldest first
};

// One change of the sender's friends: `apply` answers "0" or "-1".
using Change = std::function<std::string(CompanyData&, int64_t owner, const std::vector<std::string>& values)>;

}  // namespace

void ServeFriends(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  auto change = [&script, state](WORD code, Change apply) {
    script.Answer(code, [state, code, apply](const ReceivedPacket& request) {
      const int64_t owner = state->CheckedSender(request);
      const std::vector<std::string> values = BodyValues(request.body);
      std::string answer = "-1";  // refused for a link nobody signed in on
      if (owner != 0) state->ChangeData([&](CompanyData& data) { answer = apply(data, owner, values); });
      Reply reply(code, OneRow(answer));
      if (code == MSG_USER_DELFRIEND) {
        // The answer to a deletion names the friend it is about, as the
        // request's receiver named him, as its sender.
        reply.fromAccount = request.toAccount;
        reply.fromUserId = request.toUserId;
      }
      return state->Timed(code, {reply});
    });
  };

  change(MSG_USER_ADDFRIENDGROUP, [state](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    const std::string name = v.empty() ? std::string() : v[0];
    if (name.empty()) return std::string("-1");
    for (const companydata::FriendGroup& g : data.friendGroups)
      if (g.ownerId == owner && g.name == name) return std::string("-1");
    companydata::FriendGroup group;
    group.ownerId = owner;
    group.id = state->NextId();
    group.name = name;
    data.friendGroups.push_back(group);
    return std::to_string(group.id);
  });
  change(MSG_USER_DELFRIENDGROUP, [](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    const int64_t group = Number(v, 0);
    if (!OwnsGroup(data, owner, group)) return std::string("-1");
    for (const companydata::Friend& f : data.friends)
      if (f.ownerId == owner && f.groupId == group) return std::string("-1");
    data.friendGroups.erase(std::remove_if(data.friendGroups.begin(), data.friendGroups.end(),
                                           [&](const companydata::FriendGroup& g) {
                                             return g.ownerId == owner && g.id == group;
                                           }),
                            data.friendGroups.end());
    return std::string("0");
  });
  change(MSG_USER_FRIENDREMARK, [](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    companydata::Friend* f = FriendOf(data, owner, Number(v, 1));
    if (f == nullptr || v.empty()) return std::string("-1");
    f->remark = SqlLiteralValue(v[0]);
    return std::string("0");
  });
  change(MSG_USER_MOVEFRIEND, [](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    companydata::Friend* f = FriendOf(data, owner, Number(v, 0));
    const int64_t target = Number(v, 1);
    if (f == nullptr || !OwnsGroup(data, owner, target)) return std::string("-1");
    f->groupId = target;
    return std::string("0");
  });
  change(MSG_USER_RENAMEFRIENDGROUP, [](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    const int64_t group = Number(v, 1);
    if (v.empty() || v[0].empty()) return std::string("-1");
    for (companydata::FriendGroup& g : data.friendGroups) {
      if (g.ownerId == owner && g.id == group) {
        g.name = SqlLiteralValue(v[0]);
        return std::string("0");
      }
    }
    return std::string("-1");
  });
  change(MSG_USER_DELFRIEND, [](CompanyData& data, int64_t owner, const std::vector<std::string>& v) {
    const int64_t person = Number(v, 1);
    const size_t before = data.friends.size();
    data.friends.erase(std::remove_if(data.friends.begin(), data.friends.end(),
                                      [&](const companydata::Friend& f) {
                                        return f.ownerId == owner && f.personId == person;
                                      }),
                       data.friends.end());
    return data.friends.size() < before ? std::string("0") : std::string("-1");
  });

  // The requests passed on and not yet answered: an agreement or a refusal
  // stands only for one of them.
  auto pending = std::make_shared<PendingRequests>();
  script.Answer(MSG_USER_FRIENDREQUEST, [state, pending](const ReceivedPacket& request) {
    const int64_t asker = state->CheckedSender(request);
    const int64_t asked = state->PersonOf(request.toAccount, request.toUserId);
    if (asker == 0 || asked == 0 || asked == asker) return std::vector<Reply>{};
    const companydata::Person* person = state->Data().FindPerson(asker);
    if (person == nullptr) return std::vector<Reply>{};
    // Who asks is the sender, as the directory knows him, whatever the
    // request says of him.
    const std::string body = RequestFromDirectory(*state, request.body, *person);
    // Field 2: the category the asker will keep the asked user in.
    pending->Keep(asker, asked, Number(BodyValues(request.body), 1));
    std::vector<Reply> replies{Reply(MSG_USER_FRIENDREQUESTACK, OneRow("1"))};
    const companydata::OfflineMessage record = OfflineRecord(request.fromAccount, asker, kRequestRecord, body);
    for (Reply& out : state->DeliverToMainLink(asked, Relayed(request, body), &record))
      replies.push_back(std::move(out));
    return state->Timed(MSG_USER_FRIENDREQUEST, std::move(replies));
  });
  script.Answer(MSG_USER_FRIENDAGREE, [state, pending](const ReceivedPacket& request) {
    const int64_t agreeing = state->CheckedSender(request);
    const int64_t asker = state->PersonOf(request.toAccount, request.toUserId);
    if (agreeing == 0 || asker == 0 || asker == agreeing) return std::vector<Reply>{};
    // Only the asked user agrees, and only to a request he was passed: an
    // agreement nobody asked for files nothing and goes nowhere.
    const std::optional<int64_t> askerCategory = pending->Take(asker, agreeing);
    if (!askerCategory.has_value()) return std::vector<Reply>{};
    const int64_t agreeingCategory = Number(BodyValues(request.body), 1);
    state->ChangeData([&](CompanyData& data) {
      AddFriend(data, asker, agreeing, *askerCategory);
      AddFriend(data, agreeing, asker, agreeingCategory);
    });
    std::vector<Reply> replies{Reply(MSG_USER_FRIENDREQUESTACK, OneRow("1"))};
    const companydata::OfflineMessage record =
        OfflineRecord(request.fromAccount, agreeing, kAgreementRecord, request.body);
    for (Reply& out : state->DeliverToMainLink(asker, Relayed(request, request.body), &record))
      replies.push_back(std::move(out));
    return state->Timed(MSG_USER_FRIENDAGREE, std::move(replies));
  });
  script.Answer(MSG_USER_FRIENDREFUSE, [state, pending](const ReceivedPacket& request) {
    const int64_t refusing = state->CheckedSender(request);
    const int64_t asker = state->PersonOf(request.toAccount, request.toUserId);
    if (refusing == 0 || asker == 0 || !pending->Take(asker, refusing).has_value()) return std::vector<Reply>{};
    const companydata::OfflineMessage record =
        OfflineRecord(request.fromAccount, refusing, kRefusalRecord, request.body);
    return state->Timed(MSG_USER_FRIENDREFUSE,
                        state->DeliverToMainLink(asker, Relayed(request, request.body), &record));
  });
}

}  // namespace msgserver
