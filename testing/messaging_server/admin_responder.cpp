/*
 * Answers three administrator requests of the messaging server from the shared company state:
 * stopping or resuming a person, reading a person's rights text and replacing it. Each handler
 * first asks AskedPerson whether the sender may act on the person named, where 0 means refusal.
 * Changes go through ChangeData, and every reply, refusals included, goes out through Timed under
 * the request's own command code.
 */
#include "testing/messaging_server/admin_responder.h"

#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using companydata::Account;
using companydata::CompanyData;
using companydata::TableText;
using namespace protocol;

std::string OneRow(const std::string& field) { return TableText().Row({field}).Text(); }

// True when the rights text holds `code` as one of its comma-separated
// entries.
bool HoldsCode(const std::string& rights, const std::string& code) {
  // Whole entries are compared, with spaces around them ignored: "1100, 100" holds "100" through
  // its second entry, while "1100" alone does not.
  size_t start = 0;
  while (start <= rights.size()) {
    size_t end = rights.find(',', start);
    if (end == std::string::npos) end = rights.size();
    std::string entry = rights.substr(start, end - start);
    const size_t first = entry.find_first_not_of(' ');
    entry = first == std::string::npos ? std::string() : entry.substr(first, entry.find_last_not_of(' ') - first + 1);
    if (entry == code) return true;
    start = end + 1;
  }
  return false;
}

// A template so that const data gives a pointer to a const account and the data inside ChangeData
// a writable one. The front() call is only a type expression and is never run, so an empty list
// does no harm.
template <class Data>
auto AccountOf(Data& data, int64_t person) -> decltype(&data.accounts.front()) {
  for (auto& a : data.accounts) {
    const companydata::Person* p = companydata::AccountPerson(data, a);
    if (p != nullptr && p->id == person) return &a;
  }
  return nullptr;
}

// The person a request of an administrator is about (0 when the sender is
// no administrator, or the person is unknown or of another company: an
// administrator administers his own organisation).
int64_t AskedPerson(const CompanyState& state, const ReceivedPacket& request) {
  const int64_t admin = state.CheckedSender(request);
  if (admin == 0) return 0;
  const CompanyData& data = state.Data();
  const Account* own = AccountOf(data, admin);
  // The right is looked up in the sender's own account, as the entry "100".
  if (own == nullptr || !HoldsCode(own->rights, "100")) return 0;
  const int64_t person = state.PersonOf(request.toAccount, request.toUserId);
  // Callers rely on this: a person other than 0 has an account.
  if (person == 0 || AccountOf(data, person) == nullptr) return 0;
  const companydata::Person* asker = data.FindPerson(admin);
  const companydata::Person* asked = data.FindPerson(person);
  if (asker == nullptr || asked == nullptr || asker->companyId != asked->companyId) return 0;
  return person;
}

}  // namespace

// Each handler holds its own shared_ptr copy, which keeps the state alive as long as the handler
// exists.
void ServeAdmin(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  script.Answer(MSG_USER_SETACCOUNTSTATE, [state](const ReceivedPacket& request) {
    const int64_t person = AskedPerson(*state, request);
    const std::vector<std::string> values = BodyValues(request.body);
    // A body that yields no values is taken as the bare value itself.
    const std::string value = values.empty() ? request.body : values[0];
    std::string answer = "-1";
    // "-2" stops the person and "0" lifts the stop; any other value, such as "1", changes nothing
    // and is answered "-1".
    if (person != 0 && (value == "-2" || value == "0")) {
      state->ChangeData([&](CompanyData& data) {
        for (companydata::Person& p : data.persons)
          if (p.id == person) p.stopped = value == "-2";
      });
      answer = "0";
    }
    return state->Timed(MSG_USER_SETACCOUNTSTATE, {Reply(MSG_USER_SETACCOUNTSTATE, OneRow(answer))});
  });
  script.Answer(MSG_USER_GETUSERLIMIT, [state](const ReceivedPacket& request) {
    const int64_t person = AskedPerson(*state, request);
    TableText table;
    // A refusal leaves the table without rows, unlike the two setting requests, which answer "-1".
    if (person != 0) {
      table.Row({AccountOf(state->Data(), person)->rights});
    }
    return state->Timed(MSG_USER_GETUSERLIMIT, {Reply(MSG_USER_GETUSERLIMIT, table.Text())});
  });
  script.Answer(MSG_USER_SETUSERLIMIT, [state](const ReceivedPacket& request) {
    const int64_t person = AskedPerson(*state, request);
    std::string answer = "-1";
    if (person != 0) {
      state->ChangeData([&](CompanyData& data) {
        // The whole body replaces the old rights text; nothing is merged.
        if (Account* account = AccountOf(data, person)) account->rights = request.body;
      });
      answer = "0";
    }
    return state->Timed(MSG_USER_SETUSERLIMIT, {Reply(MSG_USER_SETUSERLIMIT, OneRow(answer))});
  });
}

}  // namespace msgserver
