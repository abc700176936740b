#include "testing/messaging_server/company_responder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/chat_bodies.h"
#include "testing/messaging_server/friend_responder.h"
#include "testing/messaging_server/partner_responder.h"
#include "testing/messaging_server/profile_changes.h"
#include "testing/messaging_server/offline_files.h"
#include "testing/messaging_server/media_responder.h"
#include "testing/messaging_server/admin_responder.h"
#include "testing/messaging_server/notice_responder.h"
#include "testing/messaging_server/recent_contacts.h"

namespace msgserver {

namespace {

using companydata::Account;
using companydata::CompanyData;
using companydata::SetPacket;
using companydata::TableText;
using namespace protocol;

std::string OneRow(const std::string& field) { return TableText().Row({field}).Text(); }

// A packet as it came, for another user: code, body and the sender and
// receiver of its header.
Reply Relayed(const ReceivedPacket& request, std::string body) {
  Reply packet(request.command, std::move(body));
  packet.fromAccount = request.fromAccount;
  packet.fromUserId = request.fromUserId;
  packet.toAccount = request.toAccount;
  packet.toUserId = request.toUserId;
  return packet;
}

// A person image (2057): to the receiver the header names.
std::vector<Reply> PersonImage(CompanyState& state, const ReceivedPacket& request) {
  if (state.CheckedSender(request) == 0) return {};
  const int64_t receiver = state.PersonOf(request.toAccount, request.toUserId);
  if (receiver == 0) return {};
  return state.RelayToSecondLink(receiver, Relayed(request, request.body));
}

// The group a member sends to: its number (GBK) and kind (decimal text)
// name it, and the sender must be one of its members (as the group
// requests have left them, whatever member list the packet carries). False
// otherwise.
bool SendersGroup(const CompanyState& state, const std::string& number, const std::string& kindText, int64_t sender,
                  BookGroup* group) {
  if (kindText.empty() || kindText.size() > 9 || kindText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (!state.Groups().Find(platform::text::GbkToUtf8(number),
                           static_cast<int>(std::strtol(kindText.c_str(), nullptr, 10)), group))
    return false;
  return group->members.count(sender) != 0;
}

// A group image (2061). Its body: group number, group kind, the member
// list (account "?" id, each followed by the field separator), the file
// name, each followed by the record end, then the file's bytes. The head is
// GBK text, in which A6 CC 3F is always a record end (3F never ends a
// double-byte character), so the first four mark its fields. The members
// receive what they save: the file name, the field separator, the bytes.
std::vector<Reply> GroupImage(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  if (sender == 0) return {};
  std::string head[4];
  size_t at = 0;
  for (std::string& field : head) {
    const size_t end = request.body.find(kRecordEnd, at);
    if (end == std::string::npos) return {};
    field = request.body.substr(at, end - at);
    at = end + kRecordEndLength;
  }
  BookGroup group;
  if (!SendersGroup(state, head[0], head[1], sender, &group)) return {};
  const std::string saved = head[3] + kFieldSeparator + request.body.substr(at);
  std::vector<Reply> relayed;
  for (const auto& [member, type] : group.members) {
    if (member == sender) continue;
    for (Reply& packet : state.RelayToSecondLink(member, Relayed(request, saved)))
      relayed.push_back(std::move(packet));
  }
  return relayed;
}

// The primary contact of the company friend whose enterprise number an
// account text (GBK) names; 0 when it names no company friend.
int64_t PrimaryContactOf(const CompanyData& data, const std::string& accountGbk) {
  const std::string account = platform::text::GbkToUtf8(accountGbk);
  const std::string boss = account.substr(0, account.find('#'));
  for (const companydata::CompanyFriend& f : data.companyFriends) {
    const companydata::Company* company = data.FindCompany(f.companyId);
    if (company != nullptr && !boss.empty() && company->boss == boss) return companydata::PrimaryContact(data, f);
  }
  return 0;
}

// A person or trade message (14, 2414; kind 2 or 68 offline): as it came to
// the receiver the header names while he is signed in, else kept for him as
// an offline record. The record's text is the one the receiver stores,
// without the flag character (the replay shows and stores it as it is);
// fields 2 and 5 name the receiver, as the store reads them for person
// records. A body that is no chat text is relayed but not kept.
std::vector<Reply> RelayPersonChat(CompanyState& state, const ReceivedPacket& request, int kind) {
  const int64_t sender = state.CheckedSender(request);
  if (sender == 0) return {};
  int64_t receiver = state.PersonOf(request.toAccount, request.toUserId);
  if (receiver == 0 && kind == 68 && request.toUserId == 0) receiver = PrimaryContactOf(state.Data(), request.toAccount);
  if (receiver == 0) {
    // Nobody to receive it: the sender gets his text back as he sent it.
    std::fprintf(stderr, "test_server: link %d: %s to id %ld reaches nobody; returned to its sender\n", request.link,
                 DroppedPacketText(request.command, request.fromAccount, request.fromUserId).c_str(),
                 static_cast<long>(request.toUserId));
    return {Relayed(request, request.body)};
  }
  ChatText chat;
  const bool readable = ParseChatText(request.body, &chat);
  companydata::OfflineMessage record;
  if (readable) {
    record.senderAccount = platform::text::GbkToUtf8(request.fromAccount);
    record.field2 = platform::text::GbkToUtf8(request.toAccount);
    record.kind = kind;
    record.senderId = sender;
    record.field5 = std::to_string(receiver);
    record.time = platform::text::GbkToUtf8(chat.time);
    record.font = FontDescriptor(chat.font);
    record.keyFirst = record.field2;
    record.keySecond = record.field5;
    record.text = platform::text::GbkToUtf8(WithoutFlag(chat.text));
    // Each is the other's recent contact from now on.
    state.Recents().TouchPerson(sender, receiver);
    state.Recents().TouchPerson(receiver, sender);
  }
  return state.DeliverToMainLink(receiver, Relayed(request, request.body), readable ? &record : nullptr);
}

// A group message (2348) from a member: to every other member of the group
// (the company data's members) on his main link in the form the receiving
// client reads, or kept for him as an offline record of kind 52 (key:
// group number and kind).
std::vector<Reply> RelayGroupChat(CompanyState& state, const ReceivedPacket& request) {
  const int64_t sender = state.CheckedSender(request);
  if (sender == 0) return {};
  GroupChat chat;
  if (!ParseGroupChat(request.body, &chat)) return {};
  BookGroup group;
  if (!SendersGroup(state, chat.number, chat.kind, sender, &group)) return {};
  const Reply packet = Relayed(request, MemberGroupChatBody(group.id, chat));
  companydata::OfflineMessage record;
  record.senderAccount = platform::text::GbkToUtf8(request.fromAccount);
  record.kind = 52;
  record.senderId = sender;
  record.time = platform::text::GbkToUtf8(chat.chat.time);
  record.font = FontDescriptor(chat.chat.font);
  record.keyFirst = group.number;
  record.keySecond = std::to_string(group.kind);
  record.text = platform::text::GbkToUtf8(chat.chat.text);
  std::vector<Reply> relayed;
  for (const auto& [member, type] : group.members) {
    state.Recents().TouchGroup(member, group.number, group.kind);
    if (member == sender) continue;
    for (Reply& out : state.DeliverToMainLink(member, packet, &record)) relayed.push_back(std::move(out));
  }
  return relayed;
}

// Any other packet a client may send, with a receiver: to the receiver's
// main link when he is signed in. A code only the server sends or answers
// (and a code the protocol does not have) goes nowhere, with a line on the
// standard error: no client speaks for the server.
std::vector<Reply> RelayToMainLink(CompanyState& state, const ReceivedPacket& request) {
  if (!CarriedBetweenClients(request.command)) {
    std::fprintf(stderr, "test_server: link %d: %s dropped: %s\n", request.link,
                 DroppedPacketText(request.command, request.fromAccount, request.fromUserId).c_str(),
                 CommandName(request.command).empty() ? "no code of the protocol" : "only the server sends it");
    return {};
  }
  if (request.toUserId == -1 || request.toUserId == 0 || request.toAccount.empty()) return {};
  if (state.CheckedSender(request) == 0) return {};
  const int target = state.MainLinkOf(state.PersonOf(request.toAccount, request.toUserId));
  if (target == 0) return {};
  Reply packet = Relayed(request, request.body);
  packet.link = target;
  return {packet};
}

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

std::shared_ptr<CompanyState> ServeCompany(MessagingScript& script, std::shared_ptr<const CompanyData> data,
                                           const CompanyOptions& options) {
  auto state = std::make_shared<CompanyState>(std::move(data), options);
  auto answer = [&script, state](WORD code, std::function<std::vector<Reply>(const ReceivedPacket&)> make) {
    script.Answer(code,
                  [state, code, make](const ReceivedPacket& request) { return state->Timed(code, make(request)); });
  };
  auto fixed = [&answer](WORD code, WORD replyCode, std::string body) {
    answer(code, [replyCode, body](const ReceivedPacket&) { return std::vector<Reply>{Reply(replyCode, body)}; });
  };

  answer(MSG_USER_SERVERLOOKUP, [state](const ReceivedPacket&) {
    const CompanyOptions& o = state->Options();
    const uint16_t other = state->LookupPort();
    const std::string loginPort = std::to_string(other != 0 ? other : o.loginPort);
    const std::string secondPort = std::to_string(other != 0 ? other : o.secondPort);
    return std::vector<Reply>{
        Reply(MSG_USER_SERVERLOOKUP,
              TableText().Row({o.loginIp, loginPort, o.loginIp, loginPort, o.secondIp, secondPort}).Text())};
  });
  answer(MSG_USER_LOGIN, [state](const ReceivedPacket& request) {
    const std::vector<std::string> values = BodyValues(request.body);
    if (values.size() < 3) {  // the second link's login
      std::vector<Reply> batches;
      if (!state->LoginSecondLink(request)) {
        // What comes on the link afterwards is nobody's.
        std::fprintf(stderr, "test_server: link %d: second-link login refused (not signed in on a main link)\n",
                     request.link);
        return batches;
      }
      // The main window is being made: it takes the states now, on the
      // main link.
      const int64_t user = state->UserOfLink(request.link);
      for (Reply& batch : state->StateBatches(user)) {
        batch.link = state->MainLinkOf(user);
        batches.push_back(std::move(batch));
      }
      return batches;
    }
    const int status = values.size() > 3 && values[3].size() == 1 ? values[3][0] - '0' : 1;
    return state->LoginAnswer(companydata::CheckLogin(state->Data(), values[0], values[1], values[2]), request.link,
                              status);
  });
  answer(MSG_USER_RELOGIN, [state](const ReceivedPacket& request) {
    companydata::LoginCheck check;
    check.account = state->Sender(request);
    if (check.account == nullptr) {
      check.code = -9;
      return state->LoginAnswer(check, request.link, 1);
    }
    const std::vector<std::string> values = BodyValues(request.body);
    const int status = !values.empty() && values[0].size() == 1 ? values[0][0] - '0' : 1;
    return state->ReLogin(*check.account, request.link, status);
  });

  const std::string zero = OneRow("0");
  for (WORD code : {MSG_USER_SYNCREQ15, MSG_USER_SYNCREQ2129, MSG_USER_SYNCREQ2130, MSG_USER_SYNCREQ2132,
                    MSG_USER_SYNCREQ2133, MSG_USER_SYNCREQ2134, MSG_USER_SYNCREQ2135, MSG_USER_SYNCREQ2323,
                    MSG_USER_SYNCREQ2324, MSG_USER_SYNCREQ2325})
    fixed(code, code, zero);
  // Friends and friend groups, and the friend requests between users.
  ServeFriends(script, state);
  // Account states and rights, asked by the organisation administrator.
  ServeAdmin(script, state);
  // The client puts the count and the first value in front of this answer.
  fixed(MSG_USER_SYNCREQ2131, MSG_USER_SYNCREQ2131, std::string("0") + kFieldSeparator + kRecordEnd);
  fixed(MSG_USER_CONTACTREQ2401, MSG_USER_CONTACTANSWER2402, zero);
  fixed(MSG_USER_CONTACTREQ2410, MSG_USER_CONTACTANSWER2411, zero);
  fixed(MSG_USER_SECQUERY, MSG_USER_SECQUERYANSWER, zero);
  fixed(MSG_USER_UPDATEREPORT, MSG_USER_UPDATEREPORT, zero);
  answer(MSG_USER_GETORGMANAGEDATA, [state](const ReceivedPacket&) {
    const CompanyData& d = state->Data();
    const companydata::ShownStates shown = state->Shown();
    std::vector<const Account*> accounts;
    for (const Account& a : d.accounts) accounts.push_back(&a);
    TableText states;
    for (const companydata::Person& p : d.persons) {
      if (!p.employee) continue;
      const int seen = companydata::StateOf(p, shown);
      states.Row({std::to_string(p.id), p.stopped ? std::string("-2") : std::to_string(seen)});
    }
    return std::vector<Reply>{Reply(MSG_USER_ORGDEPARTMENTS, companydata::DepartmentRowsBody(d)),
                              Reply(MSG_USER_ORGMEMBERS, companydata::MemberRowsBody(d, shown)),
                              Reply(MSG_USER_ORGPURVIEWS, companydata::ModuleRightsBody(d, accounts)),
                              Reply(MSG_USER_ORGMEMBERSTATES, states.Text())};
  });
  answer(MSG_USER_MEDIAUSERIDS, [](const ReceivedPacket& request) {
    return std::vector<Reply>{Reply(MSG_USER_MEDIAUSERIDS, OneRow(std::to_string(request.fromUserId)))};
  });
  answer(MSG_USER_GETDEALINFO, [state](const ReceivedPacket&) {
    TableText table;
    for (const auto& deal : state->Data().dealInfo) table.Row(deal);
    return std::vector<Reply>{Reply(MSG_USER_DEALINFO, table.Text())};
  });

  // ---- the second link ----
  answer(MSG_USER_SEARCH, [state](const ReceivedPacket& request) {
    const std::vector<std::string> values = BodyValues(request.body);
    const std::string wanted = values.empty() ? std::string() : values[0];
    const int kind = values.size() > 1 ? std::atoi(values[1].c_str()) : 1;
    const std::string head = std::string("0") + kFieldSeparator + std::to_string(kind) + kFieldSeparator;
    if (kind == 0 || kind == 2)
      return std::vector<Reply>{
          Reply(MSG_USER_SEARCHRESULT, head + companydata::SearchRowsBody(state->Data(), kind, wanted))};
    // Groups as the group book holds them now: the ones made since the
    // server started, renamed ones by their new name, dissolved ones gone.
    std::vector<companydata::Group> groups;
    std::vector<companydata::GroupMember> members;
    state->Groups().Snapshot(&groups, &members);
    return std::vector<Reply>{Reply(MSG_USER_SEARCHRESULT, head + companydata::GroupSearchRowsBody(groups, wanted))};
  });
  answer(MSG_USER_GETCONTACTDATA, [state](const ReceivedPacket& request) {
    std::vector<Reply> replies;
    for (const SetPacket& set : companydata::ContactDataSets(state->Data(), BodyValues(request.body), state->Shown()))
      replies.emplace_back(set.code, set.body);
    return replies;
  });
  answer(MSG_USER_GETOFFLINEMSGS,
         [state](const ReceivedPacket& request) { return state->TakeOffline(state->UserOfLink(request.link)); });
  answer(MSG_USER_PERSONIMAGE, [state](const ReceivedPacket& request) { return PersonImage(*state, request); });
  answer(MSG_USER_GROUPIMAGE, [state](const ReceivedPacket& request) { return GroupImage(*state, request); });

  // ---- chat and presence ----
  answer(MSG_USER_CHATMSG, [state](const ReceivedPacket& request) { return RelayPersonChat(*state, request, 2); });
  answer(MSG_USER_TRADECHATMSG, [state](const ReceivedPacket& request) { return RelayPersonChat(*state, request, 68); });
  answer(MSG_USER_GROUPCHATMSG, [state](const ReceivedPacket& request) { return RelayGroupChat(*state, request); });
  answer(MSG_USER_STATUS, [state](const ReceivedPacket& request) { return state->ChangeStatus(request); });
  // Own signature and logo (profile_changes.h).
  ServeProfileChanges(script, state);
  answer(MSG_USER_LOGINSTATUS, [state](const ReceivedPacket& request) { return state->ReportStatus(request); });

  // ---- group requests (company_groups.h) ----
  ServeGroupRequests(script, state);

  // ---- recent contacts: the users' removals (recent_contacts.h) ----
  ServeRecentContacts(script, state);

  // ---- business partners (partner_responder.h) ----
  ServePartners(script, state);

  // ---- file transfer and offline files (offline_files.h) ----
  ServeOfflineFiles(script, state);

  // ---- calls and meetings (media_responder.h) ----
  ServeMedia(script, state);

  // ---- system messages, address book, module icons (notice_responder.h) ----
  ServeNotices(script, state);

  // Requests the server answers under their own code that this server does
  // not serve (department groups, chat-window queries): no answer. Like every
  // code only the server answers, none is carried to another user, where it
  // would read as the server's; these go without the default's line, as
  // the client asks with them.
  for (WORD code : {MSG_USER_CREATEDEPTGROUP, MSG_USER_CHATQUERY2478, MSG_USER_CHATQUERY2479, MSG_USER_CHATQUERY2480})
    script.Silence(code);

  // A packet for another user goes to that user's main link as it came.
  script.SetDefault([state](const ReceivedPacket& request) {
    return state->Timed(request.command, RelayToMainLink(*state, request));
  });
  script.OnLinkEnd([state](int link) { return state->ForgetLink(link); });
  for (WORD code : options.silent) script.Silence(code);
  return state;
}

}  // namespace msgserver
