// CompanyState: what the test messaging server keeps while it serves one
// company (ServeCompany fills the script with responders that share it):
// the company's data, who is signed in on which link, and what waits for
// users who are offline.
//
// Users and links. A user is a person of the company data, named by his
// 64-bit person id. A successful login (6 with account, employee number and
// password, or 2443) makes its link the user's main link. The second link
// logs in with 6 whose body is the account text, the field separator and
// the user's id in decimal; it is taken only for a known account whose user
// is signed in on a main link and whose packet header names the same user.
// A link that ends is forgotten in both roles.
//
// Offline queues, one per user, each in order of queueing:
//   messages  records of the offline-message answer (2430): seeded from the
//             company data's [offline_messages], appended by
//             QueueOfflineMessage
//   notices   records of the offline-notice packet (2518): seeded from
//             [offline_notices], appended by QueueOfflineNotice
//   packets   packets for the second link that found the user offline
//             (message images): appended by RelayToSecondLink
// TakeOffline empties all three when the user asks for his offline messages
// (2429), so each item is delivered once.
//
// Thread safety: every member may be called from any thread; the
// responders run on the transport's event threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

struct CompanyOptions {
  // Given in the lookup answer; the second server defaults to the login
  // server.
  std::string loginIp = "127.0.0.1";
  uint16_t loginPort = 0;
  std::string secondIp;
  uint16_t secondPort = 0;
  std::map<uint16_t, DWORD> delayMs;
  std::set<uint16_t> silent;
  std::set<uint16_t> omitSets;
};

// The values of a request body (GBK), each followed by the field separator;
// text after the last separator is a value too when not empty. UTF-8.
std::vector<std::string> BodyValues(const std::string& gbk);

class CompanyState {
 public:
  CompanyState(std::shared_ptr<const companydata::CompanyData> data, CompanyOptions options);

  const companydata::CompanyData& Data() const { return *data_; }
  const CompanyOptions& Options() const { return options_; }

  // The answers of one request with the delays of the options applied:
  // each packet waits for the larger of its own code's delay and the delay
  // of everything before it, so the order stays.
  std::vector<Reply> Timed(WORD request, std::vector<Reply> replies) const;
  // A new id for things the server creates (groups, topics).
  int64_t NextId() { return nextId_.fetch_add(1); }

  // ---- users and their links ----

  // The person an account text and an id name, 0 when none: the id as a
  // header carries it (its low 32 bits) or whole; the account's part before
  // "#" is the person's BOSS number (an empty account matches any company).
  // accountGbk is the text as it came on the wire.
  int64_t PersonOf(const std::string& accountGbk, int64_t id) const;
  // The account that sent a packet, from its header; null when unknown.
  const companydata::Account* Sender(const ReceivedPacket& request) const;

  // The answer to a login on link: the login reply and, on success, the
  // login-time sets. A successful login makes link the user's main link; a
  // main link the user had before gets 58 (signed in elsewhere) first.
  std::vector<Reply> LoginAnswer(const companydata::LoginCheck& check, int link);
  // Takes link as the second link of the user that a second-link login
  // (account text and id in its body) names; false when it is refused.
  bool LoginSecondLink(const ReceivedPacket& request);
  // Forgets link in every role it had.
  void ForgetLink(int link);

  // The user's links, 0 when he has none.
  int MainLinkOf(int64_t user) const;
  int SecondLinkOf(int64_t user) const;
  // The user whose main or second link link is, 0 when none.
  int64_t UserOfLink(int link) const;
  // The user who sent request: the user of its link, when the packet's
  // header names him too; 0 otherwise (a packet that claims someone else).
  int64_t CheckedSender(const ReceivedPacket& request) const;

  // ---- what waits for users who are offline ----

  // Appends a record to the user's offline messages (delivered in the next
  // answer to his 2429). receiverId in message is set to user.
  void QueueOfflineMessage(int64_t user, companydata::OfflineMessage message);
  // Appends a system message to the user's offline notices.
  void QueueOfflineNotice(int64_t user, companydata::OfflineNotice notice);
  // Sends packet to the user's second link when he has one: the packet with
  // its link set, to be returned by a responder. Otherwise keeps it for the
  // user's next 2429 and returns nothing. The header fields of packet go as
  // they are.
  std::vector<Reply> RelayToSecondLink(int64_t user, Reply packet);

  // The answer to the user's 2429, on the link it came on: 2430 with his
  // offline messages as one table (no rows when none), then 2518 with his
  // offline notices when he has any, then each packet kept for him; all
  // three queues are emptied. A user of 0 gets an empty 2430 only.
  std::vector<Reply> TakeOffline(int64_t user);

  // What waits for a user now (for tests).
  size_t QueuedMessages(int64_t user) const;
  size_t QueuedNotices(int64_t user) const;
  size_t QueuedPackets(int64_t user) const;

 private:
  struct UserLinks {
    int main = 0;
    int second = 0;
  };
  struct Waiting {
    std::vector<companydata::OfflineMessage> messages;
    std::vector<companydata::OfflineNotice> notices;
    std::vector<Reply> packets;
  };

  DWORD DelayOf(WORD code) const;
  const std::vector<companydata::SetPacket>& SetsOf(const companydata::Account& account);

  const std::shared_ptr<const companydata::CompanyData> data_;
  CompanyOptions options_;  // fixed after construction
  std::atomic<int64_t> nextId_{1000};

  mutable std::mutex lock_;
  std::map<const companydata::Account*, std::vector<companydata::SetPacket>> sets_;  // GUARDED_BY(lock_), never erased
  std::map<int64_t, UserLinks> links_;    // GUARDED_BY(lock_): user -> links
  std::map<int, int64_t> linkUsers_;      // GUARDED_BY(lock_): link -> user
  std::map<int64_t, Waiting> waiting_;    // GUARDED_BY(lock_): user -> queues
};

}  // namespace msgserver
