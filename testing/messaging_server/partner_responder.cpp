#include "testing/messaging_server/partner_responder.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using companydata::CompanyData;
using namespace protocol;

int64_t Number(const std::vector<std::string>& values, size_t index) {
  if (index >= values.size() || values[index].empty()) return 0;
  char* end = nullptr;
  const long long value = std::strtoll(values[index].c_str(), &end, 10);
  return *end == '\0' ? value : 0;
}

std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }

// A company's enterprise number as the server hands it out: the account
// text its people sign in with, or the BOSS number alone.
std::string Enterprise(const CompanyData& data, const companydata::Company& c) {
  for (const companydata::Account& a : data.accounts)
    if (a.boss == c.boss) return a.boss + a.suffix;
  return c.boss;
}

// The packet for every signed-in person who has an account of either
// company.
std::vector<Reply> ToCompanies(CompanyState& state, const Reply& packet, int64_t companyA, int64_t companyB) {
  std::vector<Reply> replies;
  const CompanyData& data = state.Data();
  for (const companydata::Account& a : data.accounts) {
    const companydata::Person* person = companydata::AccountPerson(data, a);
    if (person == nullptr || (person->companyId != companyA && person->companyId != companyB)) continue;
    const int link = state.MainLinkOf(person->id);
    if (link == 0) continue;
    Reply sent = packet;
    sent.link = link;
    replies.push_back(sent);
  }
  return replies;
}

}  // namespace

void ServePartners(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  script.Answer(MSG_USER_DELPARTNER, [state](const ReceivedPacket& request) {
    const int64_t user = state->CheckedSender(request);
    const std::vector<std::string> values = BodyValues(request.body);
    if (user == 0 || values.size() < 6) return std::vector<Reply>{};
    const int64_t companyId = Number(values, 5);
    state->ChangeData([companyId](CompanyData& data) {
      auto& friends = data.companyFriends;
      friends.erase(std::remove_if(friends.begin(), friends.end(),
                                   [companyId](const companydata::CompanyFriend& f) { return f.companyId == companyId; }),
                    friends.end());
    });
    Reply told(MSG_USER_DELPARTNER, Gbk(values[0]) + kFieldSeparator + Gbk(values[1]) + kFieldSeparator);
    told.fromAccount = request.fromAccount;
    told.fromUserId = request.fromUserId;
    std::vector<Reply> replies;
    for (size_t i = 6; i < values.size(); ++i) {
      const int64_t person = Number(values, i);
      if (person == 0) continue;
      for (Reply& r : state->DeliverOrKeep(person, told)) replies.push_back(std::move(r));
    }
    return state->Timed(MSG_USER_DELPARTNER, std::move(replies));
  });
  script.Answer(MSG_USER_DELPARTNERACK, [](const ReceivedPacket&) { return std::vector<Reply>{}; });
}

std::vector<Reply> PartnerRelationAdded(CompanyState& state, WORD code, int64_t companyA, int64_t companyB,
                                        int64_t groupId, int64_t recordId) {
  const CompanyData& data = state.Data();
  const companydata::Company* a = data.FindCompany(companyA);
  const companydata::Company* b = data.FindCompany(companyB);
  if (a == nullptr || b == nullptr) return {};
  const bool customer = code == MSG_USER_CUSTOMERADDED;
  std::vector<std::string> f(27);
  f[3] = std::to_string(a->id);
  f[4] = Gbk(a->name);
  f[7] = std::to_string(groupId);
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
  const std::string body =
      std::to_string(companyA) + kFieldSeparator + std::to_string(companyB) + kFieldSeparator + kFieldSeparator;
  return ToCompanies(state, Reply(code, body), companyA, companyB);
}

}  // namespace msgserver
