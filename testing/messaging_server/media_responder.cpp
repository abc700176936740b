#include "testing/messaging_server/media_responder.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using namespace protocol;

// The meetings: key -> host and participants (the host included).
class MeetingBook {
 public:
  void Invite(const std::string& key, int64_t host, const std::set<int64_t>& members) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting& meeting = meetings_[key];
    if (meeting.host == 0) meeting.host = host;
    meeting.participants.insert(host);
    meeting.participants.insert(members.begin(), members.end());
  }
  void Leave(const std::string& key, int64_t user) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = meetings_.find(key);
    if (found != meetings_.end()) found->second.participants.erase(user);
  }
  void Close(const std::string& key, int64_t user) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = meetings_.find(key);
    if (found != meetings_.end() && found->second.host == user) meetings_.erase(found);
  }
  // Every other participant of the meeting of key, or, with an empty key,
  // of every meeting user takes part in.
  std::set<int64_t> Others(const std::string& key, int64_t user) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<int64_t> others;
    for (const auto& [meetingKey, meeting] : meetings_) {
      if (!key.empty() ? meetingKey != key : meeting.participants.count(user) == 0) continue;
      others.insert(meeting.participants.begin(), meeting.participants.end());
    }
    others.erase(user);
    return others;
  }

 private:
  struct Meeting {
    int64_t host = 0;
    std::set<int64_t> participants;
  };
  mutable std::mutex lock_;
  std::map<std::string, Meeting> meetings_;  // GUARDED_BY(lock_)
};

// The fields of a body, each up to a field separator (text after the last
// separator is a field too); GBK as it came.
std::vector<std::string> Fields(const std::string& body) {
  std::vector<std::string> fields;
  int at = 0;
  std::string field;
  while (at < static_cast<int>(body.size())) {
    ReplyTable::GetTokenStd(body, field, kFieldSeparator, kFieldSeparatorLength, at);
    fields.push_back(field);
  }
  return fields;
}

std::string Field(const std::vector<std::string>& fields, size_t n) {
  return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

Reply Relayed(const ReceivedPacket& request, int link) {
  Reply packet(request.command, request.body);
  packet.fromAccount = request.fromAccount;
  packet.fromUserId = request.fromUserId;
  packet.toAccount = request.toAccount;
  packet.toUserId = request.toUserId;
  packet.link = link;
  return packet;
}

// The packet as it came to each user's main link (those signed in).
std::vector<Reply> RelayTo(const CompanyState& state, const ReceivedPacket& request, const std::set<int64_t>& users) {
  std::vector<Reply> replies;
  for (int64_t user : users) {
    if (const int link = state.MainLinkOf(user)) replies.push_back(Relayed(request, link));
  }
  return replies;
}

// The user the header's receiver names, 0 when none.
int64_t Receiver(const CompanyState& state, const ReceivedPacket& request) {
  if (request.toAccount.empty() || request.toUserId == -1 || request.toUserId == 0) return 0;
  return state.PersonOf(request.toAccount, request.toUserId);
}

// The users the member items of an invitation name (from field 10 on).
std::set<int64_t> Members(const CompanyState& state, const std::vector<std::string>& fields) {
  std::set<int64_t> members;
  for (size_t i = 10; i <= fields.size(); ++i) {
    const std::string& item = fields[i - 1];
    const size_t mark = item.find('?');
    if (mark == std::string::npos) break;
    const size_t end = item.find('?', mark + 1);
    const std::string id = item.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
    if (id.empty() || id.find_first_not_of("-0123456789") != std::string::npos) continue;
    if (const int64_t user = state.PersonOf(item.substr(0, mark), std::strtoll(id.c_str(), nullptr, 10)))
      members.insert(user);
  }
  return members;
}

}  // namespace

void ServeMedia(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  auto book = std::make_shared<MeetingBook>();
  // A rule that takes the packet only from its checked sender.
  auto serve = [&script, state](WORD code,
                                std::function<std::vector<Reply>(const ReceivedPacket&, int64_t sender)> make) {
    script.Answer(code, [state, code, make](const ReceivedPacket& request) {
      const int64_t sender = state->CheckedSender(request);
      if (sender == 0) return std::vector<Reply>{};
      return state->Timed(code, make(request, sender));
    });
  };

  for (WORD code : {MSG_USER_MEDIAAGREE, MSG_USER_MEDIAREFUSE}) {
    serve(code, [state](const ReceivedPacket& request, int64_t) {
      const int64_t receiver = Receiver(*state, request);
      return receiver != 0 ? RelayTo(*state, request, {receiver}) : std::vector<Reply>{};
    });
  }
  serve(MSG_USER_MEDIAINVITE, [state](const ReceivedPacket& request, int64_t) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0) return std::vector<Reply>{};
    if (state->MainLinkOf(receiver) != 0) return RelayTo(*state, request, {receiver});
    // Nobody to ring: the caller hears a refusal from the person he called.
    const std::vector<std::string> fields = Fields(request.body);
    const std::string kind = Field(fields, 4);
    Reply refusal(MSG_USER_MEDIAREFUSE, Field(fields, 1) + kFieldSeparator + Field(fields, 2) + kFieldSeparator +
                                            Field(fields, 3) + kFieldSeparator + request.fromAccount + "?" +
                                            std::to_string(request.fromUserId) + kFieldSeparator + kind +
                                            kFieldSeparator + kind + kFieldSeparator);
    refusal.fromAccount = request.toAccount;
    refusal.fromUserId = request.toUserId;
    refusal.toAccount = request.fromAccount;
    refusal.toUserId = request.fromUserId;
    return std::vector<Reply>{refusal};
  });
  serve(MSG_USER_MEDIAFREEROOM, [state](const ReceivedPacket&, int64_t) {
    const std::string room = std::to_string(state->NextId());
    return std::vector<Reply>{
        Reply(MSG_USER_MEDIAFREEROOM, companydata::TableText().Row({room, "127.0.0.1", "9000", "9001"}).Text())};
  });
  serve(MSG_USER_MEETINGSTATUS, [](const ReceivedPacket&, int64_t) { return std::vector<Reply>{}; });
  serve(MSG_USER_MEETINGINVITE, [state, book](const ReceivedPacket& request, int64_t sender) {
    const std::vector<std::string> fields = Fields(request.body);
    const std::string key = Field(fields, 1);
    if (key.empty()) return std::vector<Reply>{};
    book->Invite(key, sender, Members(*state, fields));
    return RelayTo(*state, request, book->Others(key, sender));
  });
  for (WORD code : {MSG_USER_MEETINGREADY, MSG_USER_MEETINGREJECT, MSG_USER_MEETINGCLOSE}) {
    serve(code, [state, book, code](const ReceivedPacket& request, int64_t sender) {
      const std::string key = Field(Fields(request.body), 1);
      if (key.empty()) return std::vector<Reply>{};
      std::vector<Reply> replies = RelayTo(*state, request, book->Others(key, sender));
      if (code == MSG_USER_MEETINGREJECT) book->Leave(key, sender);
      if (code == MSG_USER_MEETINGCLOSE) book->Close(key, sender);
      return replies;
    });
  }
  serve(MSG_USER_MEETINGCANCELMEMBER, [state, book](const ReceivedPacket& request, int64_t) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0) return std::vector<Reply>{};
    book->Leave(Field(Fields(request.body), 1), receiver);
    return RelayTo(*state, request, {receiver});
  });
  for (WORD code : {MSG_USER_MEETINGCHAT, MSG_USER_MEETINGSAYCTRL0, MSG_USER_MEETINGSAYCTRL1,
                    MSG_USER_MEETINGSAYMODE0, MSG_USER_MEETINGSAYMODE1, MSG_USER_MEETINGSOUND2,
                    MSG_USER_MEETINGSOUND1}) {
    serve(code, [state, book](const ReceivedPacket& request, int64_t sender) {
      return RelayTo(*state, request, book->Others(std::string(), sender));
    });
  }
}

}  // namespace msgserver
