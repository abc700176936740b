#include "testing/messaging_server/media_responder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/media_standing.h"
#include "protocol/reply_table.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using namespace protocol;

// Who may send what, by the users' ids.
using Standing = MediaStanding<int64_t>;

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
std::vector<int64_t> Members(const CompanyState& state, const std::vector<std::string>& fields) {
  std::vector<int64_t> members;
  for (size_t i = 10; i <= fields.size(); ++i) {
    const std::string& item = fields[i - 1];
    const size_t mark = item.find('?');
    if (mark == std::string::npos) break;
    const size_t end = item.find('?', mark + 1);
    const std::string id = item.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
    if (id.empty() || id.find_first_not_of("-0123456789") != std::string::npos) continue;
    if (const int64_t user = state.PersonOf(item.substr(0, mark), std::strtoll(id.c_str(), nullptr, 10)))
      members.push_back(user);
  }
  return members;
}

// Room numbers: positive, at random, none given twice while the server runs.
class RoomNumbers {
 public:
  int Next() {
    std::lock_guard<std::mutex> hold(lock_);
    std::uniform_int_distribution<int> draw(100000, std::numeric_limits<int>::max());
    int number = draw(random_);
    while (!given_.insert(number).second) number = draw(random_);
    return number;
  }

 private:
  std::mutex lock_;
  std::mt19937 random_{std::random_device{}()};  // GUARDED_BY(lock_)
  std::set<int> given_;                          // GUARDED_BY(lock_)
};

}  // namespace

void ServeMedia(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  Standing::Limits limits;
  limits.meetings = 4096;
  limits.calls = 4096;
  limits.perSender = 16;
  auto book = std::make_shared<Standing>(limits);
  // A rule that takes the packet only from its checked sender.
  auto serve = [&script, state](WORD code,
                                std::function<std::vector<Reply>(const ReceivedPacket&, int64_t sender)> make) {
    script.Answer(code, [state, code, make](const ReceivedPacket& request) {
      const int64_t sender = state->CheckedSender(request);
      if (sender == 0) return std::vector<Reply>{};
      return state->Timed(code, make(request, sender));
    });
  };
  const auto none = [] { return std::vector<Reply>{}; };

  serve(MSG_USER_MEDIAAGREE, [state, book, none](const ReceivedPacket& request, int64_t sender) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0 || !book->TakeAgreement(sender, receiver)) return none();
    return RelayTo(*state, request, {receiver});
  });
  serve(MSG_USER_MEDIAREFUSE, [state, book, none](const ReceivedPacket& request, int64_t sender) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0 || !book->TakeRefusal(sender, receiver)) return none();
    return RelayTo(*state, request, {receiver});
  });
  serve(MSG_USER_MEDIAINVITE, [state, book, none](const ReceivedPacket& request, int64_t sender) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0) return none();
    if (state->MainLinkOf(receiver) != 0) {
      book->TakeCall(sender, receiver);
      return RelayTo(*state, request, {receiver});
    }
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
  // A meeting is known by its room's number, and the first invitation of a
  // number names its host: numbers are drawn at random, so nobody takes a
  // room given to another by guessing the next one.
  auto rooms = std::make_shared<RoomNumbers>();
  serve(MSG_USER_MEDIAFREEROOM, [rooms](const ReceivedPacket&, int64_t) {
    const std::string room = std::to_string(rooms->Next());
    return std::vector<Reply>{
        Reply(MSG_USER_MEDIAFREEROOM, companydata::TableText().Row({room, "127.0.0.1", "9000", "9001"}).Text())};
  });
  serve(MSG_USER_MEETINGSTATUS, [none](const ReceivedPacket&, int64_t) { return none(); });
  serve(MSG_USER_MEETINGINVITE, [state, book, none](const ReceivedPacket& request, int64_t sender) {
    const std::vector<std::string> fields = Fields(request.body);
    const std::string key = Field(fields, 1);
    std::string forgotten;
    if (!book->TakeInvitation(key, sender, Members(*state, fields), &forgotten)) {
      if (!book->Knows(key))
        std::fprintf(stderr, "test_server: meeting %s of user %lld: no room left for his meetings; dropped\n",
                     key.c_str(), static_cast<long long>(sender));
      return none();
    }
    if (!forgotten.empty())
      std::fprintf(stderr, "test_server: meeting %s of user %lld: meeting %s forgotten to make room\n", key.c_str(),
                   static_cast<long long>(sender), forgotten.c_str());
    return RelayTo(*state, request, book->Others(key, sender));
  });
  for (WORD code : {MSG_USER_MEETINGREADY, MSG_USER_MEETINGREJECT, MSG_USER_MEETINGCLOSE}) {
    serve(code, [state, book, code, none](const ReceivedPacket& request, int64_t sender) {
      const std::string key = Field(Fields(request.body), 1);
      // Those who take part before the answer: one who leaves is told
      // nothing more, but his leaving reaches everyone.
      const std::set<int64_t> others = book->Others(key, sender);
      const bool taken = code == MSG_USER_MEETINGCLOSE ? book->TakeClose(key, sender)
                                                       : book->TakeAnswer(key, sender, code == MSG_USER_MEETINGREADY);
      return taken ? RelayTo(*state, request, others) : none();
    });
  }
  serve(MSG_USER_MEETINGCANCELMEMBER, [state, book, none](const ReceivedPacket& request, int64_t sender) {
    const int64_t receiver = Receiver(*state, request);
    if (receiver == 0 || !book->TakeCancel(Field(Fields(request.body), 1), sender, receiver)) return none();
    return RelayTo(*state, request, {receiver});
  });
  serve(MSG_USER_MEETINGCHAT, [state, book](const ReceivedPacket& request, int64_t sender) {
    return RelayTo(*state, request, book->OthersOf(sender, false));
  });
  for (WORD code : {MSG_USER_MEETINGSAYCTRL0, MSG_USER_MEETINGSAYCTRL1, MSG_USER_MEETINGSAYMODE0,
                    MSG_USER_MEETINGSAYMODE1, MSG_USER_MEETINGSOUND2, MSG_USER_MEETINGSOUND1}) {
    serve(code, [state, book](const ReceivedPacket& request, int64_t sender) {
      return RelayTo(*state, request, book->OthersOf(sender, true));
    });
  }
}

}  // namespace msgserver
