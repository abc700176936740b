// CompanyState: what the test messaging server keeps while it serves one
// company (ServeCompany fills the script with responders that share it):
// the company's data, who is signed in on which link with which status, and
// what waits for users who are offline.
//
// Users and links. A user is a person of the company data, named by his
// 64-bit person id. A successful login (6 with account, employee number,
// password and status, or 2443 with the status as ReLogin takes it) makes
// its link the user's main link. The second link logs in with 6 whose body is the account text,
// the field separator and the user's id in decimal; it is taken only for a
// known account whose user is signed in on a main link and whose packet
// header names the same user. A link that ends is forgotten in both roles.
//
// Presence. A user's status is the one his login gave, changed by his 16
// and his status report 2450 (1 online, 2 busy, 3 away, 4 invisible). What
// others see is that status while he is signed in on a main link and
// visible (1 to 3), else 5: an invisible user looks offline. When what
// others see changes, every other signed-in user concerned is told on his
// main link, once, by a packet from the user (his account and id in the
// header, the state in decimal as body):
//
//   change                       colleague     contact
//   offline -> 1..3 (signed in,  2374 state    2371 state
//             or visible again)
//   1..3 -> offline (signed out, 2376 "5"      2373 "5"
//             or invisible)
//   1..3 -> another of 1..3      18 state      16 state
//
// A colleague is a person of the same company (his organisation tree lists
// the user); a contact is someone else whose friend list holds the user. A
// colleague who is also a friend gets the colleague code only (it reaches
// his friend list too). The state batches (StateBatches) tell a user who is
// visible now. The lists and answers that carry states (the login-time
// sets, group data, contact data, organisation data) show each person who
// signs in as others see him now, offline until he has signed in; the
// company data's state stays for those nobody signs in as (Shown).
//
// Offline queues, one per user, each in order of queueing:
//   messages  records of the offline-message answer (2430): seeded from
//             the company data's [offline_messages], appended by
//             QueueOfflineMessage and by DeliverToMainLink for a receiver
//             who is not signed in, or whose link ends before it
//             acknowledged what was relayed to it
//   notices   records of the offline-notice packet (2518): seeded from
//             [offline_notices], appended by QueueOfflineNotice
//   packets   packets for the second link that found the user offline,
//             or whose link ended before it acknowledged them (message
//             images): appended by RelayToSecondLink
// TakeOffline empties all three when the user asks for his offline messages
// (2429), so each item is delivered once. Packets kept for the user's main
// link (DeliverOrKeep) wait apart, until his main window reports (or his
// re-login is answered: the main window is there already), whether that
// comes before or after his 2429.
//
// Packets for other users are returned with their link set, for a
// responder (or the link-end handler) to return.
//
// Thread safety: every member may be called from any thread; the
// responders run on the transport's event threads.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_groups.h"
#include "testing/messaging_server/messaging_script.h"
#include "testing/messaging_server/recent_contacts.h"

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
  // Offline texts as they came, not in their carried form: the answer to
  // 2429 is a server's that stores texts raw, so a text may hold the
  // separators' and the record end's bytes.
  bool rawOfflineTexts = false;
  // The answer to 2429 carries its records alone, without "nCount=<n>|",
  // as a server may answer it.
  bool offlineRecordsAlone = false;
};

// The values of a request body (GBK), each followed by the field separator;
// text after the last separator is a value too when not empty. UTF-8.
std::vector<std::string> BodyValues(const std::string& gbk);
// Value `index` read as a decimal number; 0 when it is missing or not
// wholly a number.
int64_t NumberAt(const std::vector<std::string>& values, size_t index);
// A text that came as the text of an SQL literal, each "'" doubled (a
// renamed group, a remark): the value it stands for, the pairs made single.
std::string SqlLiteralValue(const std::string& text);

class CompanyState : public std::enable_shared_from_this<CompanyState> {
 public:
  CompanyState(std::shared_ptr<const companydata::CompanyData> data, CompanyOptions options);

  // The company data as it is now (friend changes make new versions; a
  // reference stays valid for the server's life).
  const companydata::CompanyData& Data() const { return *Current(); }
  const CompanyOptions& Options() const { return options_; }
  // From now on the lookup names `port` (0: the options' ports again) for
  // both links: clients that sign in later reach the server another way
  // (past a relay that stands before the first ones). Any thread.
  void SetLookupPort(uint16_t port) { lookupPort_.store(port); }
  uint16_t LookupPort() const { return lookupPort_.load(); }

  // The answers of one request with the delays of the options applied:
  // each packet waits for the largest of its own wait, its own code's delay
  // and the wait of everything before it, so the order stays.
  std::vector<Reply> Timed(WORD request, std::vector<Reply> replies) const;
  // A new id for things the server creates (groups, topics).
  int64_t NextId() { return nextId_.fetch_add(1); }
  // A change time for something a user changed ("YYYY-MM-DD HH:MM:SS"):
  // now, but never one given before nor the company's change time, so a
  // client that compares the times it keeps with those listed sees every
  // change.
  std::string NextChangeTime();
  // The chat groups as the requests have changed them (guards itself).
  GroupBook& Groups() { return groups_; }
  const GroupBook& Groups() const { return groups_; }
  // Each user's recent contacts as the chats and his removals have left
  // them (guards itself).
  RecentBook& Recents() { return recents_; }
  const RecentBook& Recents() const { return recents_; }

  // ---- users and their links ----

  // The person an account text and an id name, 0 when none: the id as a
  // header carries it (its low 32 bits) or whole; the account's part before
  // "#" is the person's BOSS number (an empty account matches any company).
  // accountGbk is the text as it came on the wire.
  int64_t PersonOf(const std::string& accountGbk, int64_t id) const;
  // The account that sent a packet, from its header; null when unknown.
  const companydata::Account* Sender(const ReceivedPacket& request) const;

  // The answer to a login on link with status (1 to 4; another value counts
  // as 1): the login reply and, on success, the login-time sets. A
  // successful login makes link the user's main link; a main link the user
  // had before gets 58 (signed in elsewhere) first. The desk of an earlier
  // session of the account counts as another desk (see ReLogin). The
  // presence packets the login causes (the user, and a user whose main
  // link this link was) come last.
  std::vector<Reply> LoginAnswer(const companydata::LoginCheck& check, int link, int status);
  // The answer to a re-login (2443) on link with status. The server keeps
  // one session per account. A re-login that is taken is answered as a
  // login (LoginAnswer, then the state batches); one that is refused gets
  // 58, as the sign-in that holds the account would have told it.
  //
  // A desk re-logs in once its own main link is lost, which the server may
  // not have seen yet; a desk that another sign-in replaced while its link
  // was lost never heard of it, and re-logs in too. The packet alone does
  // not tell the two apart; what the server knows does. otherDesks_ tells,
  // per account, whether a desk other than the holder's may come back by
  // re-login: so it is from a sign-in (6) to an account that had a session
  // before (the desk of that session: its link may still be held, and gets
  // 58, or may have ended unseen by its desk), or from a holder ended as
  // below, for the rest of the server's life. A re-login on link L while
  // main link H holds the account:
  //
  //   holder  other desk  answer
  //   none    either      taken at once
  //   H       no          L's desk is H's: H is its lost link, not yet seen
  //                       to end. H ends at once, as at its loss (what it
  //                       never acknowledged waits for the next 2429), and
  //                       its end takes L. From then on another desk may
  //                       come back: H's, should it be alive after all.
  //   H       may         L waits for H's end, at most RelogHolderWaitMs
  //                       (the link time-out and a margin: a lost H surely
  //                       ends within it). H ends: L is taken (H was its
  //                       desk's lost link). H holds: L's desk is another
  //                       one, and gets 58.
  //
  // otherDesks_ is the server's and outlives a restart, which ends every
  // link: the first desk back is taken, and another desk that comes back
  // after it is refused while it holds. A server started afresh knows of
  // no other desk: of two desks that come back, the later is taken, and
  // the earlier, whose link it ends, comes back again and is refused.
  std::vector<Reply> ReLogin(const companydata::Account& account, int link, int status);
  // How long a re-login waits for the main link that holds its account:
  // the transport's link time-out (transport_link_timeout) and a margin
  // (server_relogin_holder_margin, 3 s). A client's wait for the answer
  // (relogin_reply) must be longer.
  static DWORD RelogHolderWaitMs();
  // Takes link as the second link of the user that a second-link login
  // (account text and id in its body) names; false when it is refused.
  bool LoginSecondLink(const ReceivedPacket& request);
  // Forgets link in every role it had; returns the presence packets when it
  // was a main link, and the answer of a re-login that waited for it.
  std::vector<Reply> ForgetLink(int link);

  // The user's links, 0 when he has none.
  int MainLinkOf(int64_t user) const;
  int SecondLinkOf(int64_t user) const;
  // The user whose main or second link link is, 0 when none.
  int64_t UserOfLink(int link) const;
  // The user who sent request: the user of its link, when the packet's
  // header names him too; 0 otherwise (a packet that claims someone else).
  int64_t CheckedSender(const ReceivedPacket& request) const;

  // ---- presence ----

  // A status change (16, body the status) from the user of a main link:
  // the presence packets for the others. Nothing for another link, another
  // sender or a status outside 1 to 4.
  std::vector<Reply> ChangeStatus(const ReceivedPacket& request);
  // The status report (2450) sent once the user's main window shows:
  // applied as ChangeStatus, then the state batches for him on his link.
  // (They also went when his second link signed in, while his main window
  // was being made.)
  std::vector<Reply> ReportStatus(const ReceivedPacket& request);
  // The state batches for a user, for his main window: 2444 with a row
  // (account, id, state) for each person of his friend list who is visible
  // now, then 2447 with a row (id, state) for each colleague who is visible
  // now. Both go even when empty (they also tell the client it is
  // connected).
  std::vector<Reply> StateBatches(int64_t user) const;
  // What others see of a user: 1 to 3, or 5.
  int SeenState(int64_t user) const;
  // The states the server shows in its lists and answers (login-time sets,
  // contact data, organisation data): what others see now of each person
  // who signs in (an account whose sign-in succeeds), so that nobody shows
  // present before he has signed in; the company data's state for
  // everyone else.
  companydata::ShownStates Shown() const;

  // ---- changes kept for later sign-ins ----

  // Applies change to a copy of the company data, which becomes the
  // current version; the login-time sets are made again from it.
  void ChangeData(const std::function<void(companydata::CompanyData&)>& change);
  // Sends packet to the user's main link when he is signed in (the packet
  // with its link set); otherwise keeps it and sends it on the link his
  // status report (2450) comes on, once his main window shows, or with the
  // answer to his re-login.
  std::vector<Reply> DeliverOrKeep(int64_t user, Reply packet);

  // ---- what waits for users who are offline ----

  // Sends packet to the user's main link when he is signed in: the packet
  // with its link set, to be returned by a responder; should that link end
  // before it acknowledges the packet (a link lost before the server
  // noticed), whenOffline (when given) is queued then. Otherwise queues
  // whenOffline as his offline message and returns nothing.
  std::vector<Reply> DeliverToMainLink(int64_t user, Reply packet, const companydata::OfflineMessage* whenOffline);

  // Appends a record to the user's offline messages (delivered in the next
  // answer to his 2429). receiverId in message is set to user.
  void QueueOfflineMessage(int64_t user, companydata::OfflineMessage message);
  // Appends a system message to the user's offline notices.
  void QueueOfflineNotice(int64_t user, companydata::OfflineNotice notice);
  // Sends packet to the user's second link when he has one: the packet with
  // its link set, to be returned by a responder; should that link end before
  // it acknowledges the packet, the packet is kept then. Otherwise keeps it
  // for the user's next 2429 and returns nothing. The header fields of
  // packet go as they are.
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
    int status = 1;       // as he chose it, 1 to 4
    std::string account;  // the account text he signed in with (UTF-8)
  };
  struct Waiting {
    std::vector<companydata::OfflineMessage> messages;
    std::vector<companydata::OfflineNotice> notices;
    std::vector<Reply> packets;
    std::vector<Reply> mainPackets;  // for the main link (DeliverOrKeep)
  };

  DWORD DelayOf(WORD code) const;
  // Under lock_: what others see of user; the packets that tell the others
  // concerned that it went from before to after (account: his account
  // text); whether owner's friend list holds person.
  int SeenStateLocked(int64_t user) const;
  std::vector<Reply> PresenceLocked(int64_t user, const std::string& account, int before, int after) const;
  bool ListsFriend(int64_t owner, int64_t person) const;
  // Removes link from user's roles; erases him when he has none left.
  void LeaveLinkLocked(int64_t user, int link);
  // The login-time sets of account with the states shown now; made again
  // when the data or a shown state changed since they were made.
  std::shared_ptr<const std::vector<companydata::SetPacket>> SetsOf(const companydata::Account& account);
  companydata::ShownStates ShownLocked() const;

  const companydata::CompanyData* Current() const { return current_.load(); }

  std::atomic<const companydata::CompanyData*> current_{nullptr};  // the newest of versions_
  std::vector<std::shared_ptr<const companydata::CompanyData>> versions_;  // GUARDED_BY(lock_), never erased
  std::atomic<uint16_t> lookupPort_{0};
  CompanyOptions options_;  // fixed after construction
  std::atomic<int64_t> nextId_{1000};
  std::mutex timeLock_;
  int64_t lastChange_ = 0;  // GUARDED_BY(timeLock_): seconds of the last change time given
  GroupBook groups_;
  RecentBook recents_;

  mutable std::mutex lock_;
  struct MadeSets {
    companydata::ShownStates shown;  // the states they were made with
    std::shared_ptr<const std::vector<companydata::SetPacket>> sets;
  };
  std::map<const companydata::Account*, MadeSets> sets_;  // GUARDED_BY(lock_)
  std::map<int64_t, UserLinks> links_;    // GUARDED_BY(lock_): user -> links
  std::map<int, int64_t> linkUsers_;      // GUARDED_BY(lock_): link -> user
  std::map<int64_t, Waiting> waiting_;    // GUARDED_BY(lock_): user -> queues
  // Re-logins waiting for the main link that holds their account.
  struct WaitingReLogin {
    int link = 0;    // the re-login's
    int holder = 0;  // the main link it waits for
    int status = 1;
    const companydata::Account* account = nullptr;
  };
  std::map<int64_t, WaitingReLogin> reLogins_;  // GUARDED_BY(lock_): user -> his
  // Per account that had a session: whether a desk other than the
  // holder's may come back by re-login (ReLogin).
  std::map<int64_t, bool> otherDesks_;  // GUARDED_BY(lock_): user -> may
  // A re-login's answer as a login's, with the state batches and what was
  // kept for his main window. Not under lock_.
  std::vector<Reply> ReLoginAnswer(const companydata::Account& account, int link, int status);
  // Appends what was kept for the user's main window (DeliverOrKeep), in
  // order, for the link of the request answered, and forgets it. Not under
  // lock_.
  void TakeMainPackets(int64_t user, std::vector<Reply>* replies);
  // LoginAnswer for a sign-in (6), or for a re-login that resumes.
  std::vector<Reply> AnswerLogin(const companydata::LoginCheck& check, int link, int status, bool resumes);
};

}  // namespace msgserver
