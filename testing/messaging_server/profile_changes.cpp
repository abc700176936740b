#include "testing/messaging_server/profile_changes.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "protocol/command_codes.h"
#include "protocol/wire_text.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/notice_responder.h"

namespace msgserver {

namespace {

using companydata::CompanyData;
using companydata::Person;
using companydata::TableText;
using namespace protocol;

// Everyone but the person whose lists name him: the owners of friend lists
// that hold him and, for an employee, the other employees.
std::set<int64_t> ListersOf(const CompanyData& data, const Person& person) {
  std::set<int64_t> listers;
  for (const companydata::Friend& f : data.friends)
    if (f.personId == person.id) listers.insert(f.ownerId);
  if (person.employee) {
    for (const Person& p : data.persons)
      if (p.employee) listers.insert(p.id);
  }
  listers.erase(person.id);
  return listers;
}

// Applies a change to the person `user` and hands his new rows (2117, and
// 2118 for a logo) to the listers signed in now.
std::vector<Reply> ChangePerson(CompanyState& state, int64_t user, bool logo,
                                const std::function<void(Person&)>& change) {
  const std::string time = state.NextChangeTime();
  state.ChangeData([&](CompanyData& data) {
    for (Person& p : data.persons) {
      if (p.id != user) continue;
      change(p);
      p.basicTime = time;
      if (logo) p.logoTime = time;
    }
  });
  const CompanyData& data = state.Data();
  const Person* person = data.FindPerson(user);
  if (person == nullptr) return {};
  const companydata::ShownStates shown = state.Shown();
  const std::string basic = TableText().Row(companydata::PersonBasicRow(data, *person, shown)).Text();
  const std::string logoRow = TableText().Row(companydata::PersonLogoRow(data, *person)).Text();
  std::vector<Reply> pushed;
  for (int64_t lister : ListersOf(data, *person)) {
    // Only to those signed in now: the others ask at their next sign-in.
    if (state.SecondLinkOf(lister) == 0) continue;
    std::vector<Reply> rows{Reply(MSG_USER_USERBASEINFO, basic)};
    if (logo) rows.emplace_back(MSG_USER_USERLOGO, logoRow);
    for (Reply& row : rows)
      for (Reply& out : state.RelayToSecondLink(lister, std::move(row))) pushed.push_back(std::move(out));
  }
  return pushed;
}

}  // namespace

void ServeProfileChanges(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  script.Answer(MSG_USER_SIGNATURE, [state](const ReceivedPacket& request) {
    const int64_t user = state->CheckedSender(request);
    if (user == 0 || state->MainLinkOf(user) != request.link) return std::vector<Reply>{};
    std::string text = request.body;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The body is the signature alone, as typed: kept in its carried form,
    // so that in the rows that list it no mark it holds ends a field or row.
    const std::string signature = platform::text::GbkToUtf8(wire_text::CarryMarks(CString(text)).str());
    return state->Timed(MSG_USER_SIGNATURE,
                        ChangePerson(*state, user, false, [&](Person& p) { p.signature = signature; }));
  });
  script.Answer(MSG_USER_UPLOADLOGO, [state](const ReceivedPacket& request) {
    const int64_t user = state->CheckedSender(request);
    if (user == 0 || state->SecondLinkOf(user) != request.link || request.body.empty() ||
        request.body.size() > kMostLogoBytes)
      return std::vector<Reply>{};
    const std::string logo = Base64(request.body);
    return state->Timed(MSG_USER_UPLOADLOGO, ChangePerson(*state, user, true, [&](Person& p) { p.logo = logo; }));
  });
}

}  // namespace msgserver
