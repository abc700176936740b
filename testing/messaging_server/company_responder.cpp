#include "testing/messaging_server/company_responder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using companydata::Account;
using companydata::CompanyData;
using companydata::SetPacket;
using companydata::TableText;

const char kFieldSeparator[] = "\xA6\xCC\xA1\xEA";

// The values of a request body, each followed by the field separator; text
// after the last separator is a value too when not empty. UTF-8.
std::vector<std::string> BodyValues(const std::string& gbk) {
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    const size_t sep = gbk.find(kFieldSeparator, start);
    if (sep == std::string::npos) {
      if (start < gbk.size()) values.push_back(platform::text::GbkToUtf8(gbk.substr(start)));
      return values;
    }
    values.push_back(platform::text::GbkToUtf8(gbk.substr(start, sep - start)));
    start = sep + 4;
  }
}

std::string OneRow(const std::string& field) { return TableText().Row({field}).Text(); }

// What the responders share: the data, the options, the login-time sets
// built once per account and the counters of new ids.
class CompanyState {
 public:
  CompanyState(std::shared_ptr<const CompanyData> data, CompanyOptions options)
      : data_(std::move(data)), options_(std::move(options)) {
    if (options_.secondIp.empty()) options_.secondIp = options_.loginIp;
    if (options_.secondPort == 0) options_.secondPort = options_.loginPort;
  }

  const CompanyData& Data() const { return *data_; }
  const CompanyOptions& Options() const { return options_; }

  // Answers of one request: delays applied so that order stays.
  std::vector<Reply> Timed(WORD request, std::vector<Reply> replies) const {
    DWORD running = DelayOf(request);
    for (Reply& reply : replies) {
      running = std::max(running, DelayOf(reply.command));
      reply.delayMs = running;
    }
    return replies;
  }

  // The login reply and, on success, the sets. A successful login on link
  // makes it the user's main link; a main link the user had before is told
  // that the account signed in elsewhere (58).
  std::vector<Reply> LoginAnswer(const companydata::LoginCheck& check, int link) {
    std::vector<Reply> replies;
    if (check.code == 0 && check.account != nullptr) {
      const int32_t user = static_cast<int32_t>(companydata::AccountPerson(*data_, *check.account)->id);
      std::lock_guard<std::mutex> hold(lock_);
      auto [entry, added] = mainLinks_.emplace(user, link);
      if (!added && entry->second != link) {
        Reply kicked(58, std::string());
        kicked.link = entry->second;
        replies.push_back(kicked);
        entry->second = link;
      }
    }
    replies.emplace_back(6, companydata::LoginReplyBody(*data_, check));
    if (check.code != 0 || check.account == nullptr) return replies;
    for (const SetPacket& set : SetsOf(*check.account))
      if (options_.omitSets.count(set.code) == 0) replies.emplace_back(set.code, set.body);
    return replies;
  }

  // The main link of a signed-in user (by the low 32 bits of the id), 0
  // when none.
  int MainLinkOf(LONG user) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = mainLinks_.find(static_cast<int32_t>(user));
    return found != mainLinks_.end() ? found->second : 0;
  }

  // The account that sent a packet, from its header.
  const Account* Sender(const ReceivedPacket& request) const {
    return companydata::FindAccount(*data_, platform::text::GbkToUtf8(request.fromAccount), request.fromUserId);
  }

  int64_t NextId() { return nextId_.fetch_add(1); }

 private:
  DWORD DelayOf(WORD code) const {
    auto found = options_.delayMs.find(code);
    return found != options_.delayMs.end() ? found->second : 0;
  }

  const std::vector<SetPacket>& SetsOf(const Account& account) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sets_.find(&account);
    if (found == sets_.end()) found = sets_.emplace(&account, companydata::LoginTimeSets(*data_, account)).first;
    return found->second;
  }

  std::shared_ptr<const CompanyData> data_;
  CompanyOptions options_;
  std::mutex lock_;
  std::map<const Account*, std::vector<SetPacket>> sets_;  // never erased
  std::map<int32_t, int> mainLinks_;                       // user -> link
  std::atomic<int64_t> nextId_{1000};
};

}  // namespace

bool ParseCodeOption(const std::string& text, bool withValue, uint16_t* code, DWORD* ms) {
  const size_t equals = text.find('=');
  if (withValue != (equals != std::string::npos)) return false;
  auto number = [](const std::string& digits, unsigned long limit, unsigned long* out) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (errno != 0 || value > limit) return false;
    *out = value;
    return true;
  };
  unsigned long value = 0;
  if (!number(text.substr(0, equals), 65535, &value)) return false;
  *code = static_cast<uint16_t>(value);
  if (!withValue) return true;
  if (!number(text.substr(equals + 1), 3600000, &value)) return false;
  *ms = static_cast<DWORD>(value);
  return true;
}

void ServeCompany(MessagingScript& script, std::shared_ptr<const CompanyData> data, const CompanyOptions& options) {
  auto state = std::make_shared<CompanyState>(std::move(data), options);
  auto answer = [&script, state](WORD code, std::function<std::vector<Reply>(const ReceivedPacket&)> make) {
    script.Answer(code,
                  [state, code, make](const ReceivedPacket& request) { return state->Timed(code, make(request)); });
  };
  auto fixed = [&answer](WORD code, WORD replyCode, std::string body) {
    answer(code, [replyCode, body](const ReceivedPacket&) { return std::vector<Reply>{Reply(replyCode, body)}; });
  };

  answer(2075, [state](const ReceivedPacket&) {
    const CompanyOptions& o = state->Options();
    const std::string loginPort = std::to_string(o.loginPort);
    return std::vector<Reply>{
        Reply(2075, TableText()
                        .Row({o.loginIp, loginPort, o.loginIp, loginPort, o.secondIp, std::to_string(o.secondPort)})
                        .Text())};
  });
  answer(6, [state](const ReceivedPacket& request) {
    const std::vector<std::string> values = BodyValues(request.body);
    if (values.size() < 3) return std::vector<Reply>{};  // the second link's login
    return state->LoginAnswer(companydata::CheckLogin(state->Data(), values[0], values[1], values[2]), request.link);
  });
  answer(2443, [state](const ReceivedPacket& request) {
    companydata::LoginCheck check;
    check.account = state->Sender(request);
    check.code = check.account != nullptr ? 0 : -9;
    return state->LoginAnswer(check, request.link);
  });

  const std::string zero = OneRow("0");
  for (WORD code : {15, 2129, 2130, 2132, 2133, 2134, 2135, 2323, 2324, 2325, 2378, 2379, 2380, 2381, 2382, 2383})
    fixed(code, code, zero);
  // The client puts the count and the first value in front of this answer.
  fixed(2131, 2131, std::string("0") + kFieldSeparator + "\xA6\xCC\x3F");
  fixed(2415, 2416, zero);
  fixed(2417, 2418, zero);
  fixed(2419, 2420, zero);
  fixed(2401, 2402, zero);
  fixed(2408, 2409, zero);
  fixed(2410, 2411, zero);
  fixed(2392, 2393, zero);
  fixed(2395, 2396, zero);
  fixed(2122, 2123, zero);
  fixed(2486, 2486, zero);
  fixed(2429, 2430, TableText().Text());
  answer(2391, [state](const ReceivedPacket&) {
    return std::vector<Reply>{Reply(2394, OneRow(std::to_string(state->NextId())))};
  });
  answer(2451, [state](const ReceivedPacket& request) {
    Reply reply(2451, OneRow(std::to_string(state->NextId())));
    reply.fromAccount = request.fromAccount;
    reply.fromUserId = request.fromUserId;
    return std::vector<Reply>{reply};
  });
  answer(2167, [state](const ReceivedPacket&) {
    const CompanyData& d = state->Data();
    std::vector<const Account*> accounts;
    for (const Account& a : d.accounts) accounts.push_back(&a);
    TableText states;
    for (const companydata::Person& p : d.persons)
      if (p.employee) states.Row({std::to_string(p.id), std::to_string(p.state)});
    return std::vector<Reply>{Reply(2168, companydata::DepartmentRowsBody(d)),
                              Reply(2169, companydata::MemberRowsBody(d)),
                              Reply(2170, companydata::ModuleRightsBody(d, accounts)), Reply(2434, states.Text())};
  });
  answer(2509, [](const ReceivedPacket& request) {
    return std::vector<Reply>{Reply(2509, OneRow(std::to_string(request.fromUserId)))};
  });
  answer(2503, [state](const ReceivedPacket& request) {
    const Account* account = state->Sender(request);
    const companydata::Person* self =
        account != nullptr ? companydata::AccountPerson(state->Data(), *account) : nullptr;
    TableText table;
    for (const companydata::FriendGroup& g : state->Data().friendGroups)
      if (self != nullptr && g.ownerId == self->id) table.Row({std::to_string(g.id), g.name});
    return std::vector<Reply>{Reply(2504, table.Text())};
  });
  answer(2475, [state](const ReceivedPacket&) {
    TableText table;
    for (const auto& deal : state->Data().dealInfo) table.Row(deal);
    return std::vector<Reply>{Reply(2476, table.Text())};
  });
  answer(48, [state](const ReceivedPacket& request) {
    const std::vector<std::string> values = BodyValues(request.body);
    const std::string wanted = values.empty() ? std::string() : values[0];
    TableText table;
    for (const companydata::Group& g : state->Data().groups) {
      if (table.Rows() >= 50) break;
      if (g.name.find(wanted) != std::string::npos || g.number == wanted)
        table.Row({g.number, std::to_string(g.kind), g.name, g.intro, std::to_string(g.id), g.note});
    }
    return std::vector<Reply>{Reply(51, std::string("0") + kFieldSeparator + table.Text())};
  });
  answer(2098, [state](const ReceivedPacket& request) {
    std::vector<Reply> replies;
    for (const SetPacket& set : companydata::ContactDataSets(state->Data(), BodyValues(request.body)))
      replies.emplace_back(set.code, set.body);
    return replies;
  });
  answer(2421, [state](const ReceivedPacket&) {
    return std::vector<Reply>{Reply(2422, companydata::ModuleListBody(state->Data()))};
  });

  // A packet for another user goes to that user's main link as it came.
  script.SetDefault([state](const ReceivedPacket& request) {
    std::vector<Reply> relayed;
    if (request.toUserId == -1 || request.toUserId == 0 || request.toAccount.empty()) return relayed;
    const int target = state->MainLinkOf(request.toUserId);
    if (target == 0) return relayed;
    Reply packet(request.command, request.body);
    packet.fromAccount = request.fromAccount;
    packet.fromUserId = request.fromUserId;
    packet.toAccount = request.toAccount;
    packet.toUserId = request.toUserId;
    packet.link = target;
    relayed.push_back(packet);
    return state->Timed(request.command, relayed);
  });
  for (WORD code : options.silent) script.Silence(code);
}

}  // namespace msgserver
