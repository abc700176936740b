/*
 * Keeps the live state of one company's users: which links they hold, what status others see, and
 * what waits until they can take it. links_ maps a user to his main and second link and linkUsers_
 * maps a link back to its user, so the two have to change together. A sign-in, a status change or
 * the end of a link compares the user's seen state before and after, and the difference becomes
 * presence packets for the others. lock_ guards the maps and is not recursive: methods named
 * Locked expect it held, while the others that need it take it themselves. Company data is
 * replaced as a whole, never edited in place.
 */
#include "testing/messaging_server/company_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace msgserver {

using companydata::Account;
using companydata::CompanyData;
using companydata::Person;
using companydata::TableText;
using namespace protocol;

namespace {

// Whether a person is the one an account text (UTF-8) and an id name: the
// whole id, or its low 32 bits widened as a header carries them; the
// account's part before "#" must be the person's BOSS number unless it is
// empty.
bool Names(const CompanyData& data, const Person& person, const std::string& account, int64_t id) {
  // An id whose low 32 bits have the top bit set comes back negative: person 3000000000 is also
  // named by -1294967296. The widened form is compared as well because such a header no longer
  // holds the whole id.
  const bool sameId = person.id == id || static_cast<int64_t>(static_cast<int32_t>(person.id)) == id;
  if (!sameId) return false;
  // Without a "#" the find gives npos and the whole text is taken as the BOSS number. An empty one
  // leaves the id alone to decide.
  const std::string boss = account.substr(0, account.find('#'));
  return boss.empty() || data.BossOf(person) == boss;
}

}  // namespace

// Splits the body at the field separators and converts each part to UTF-8. Empty parts between
// separators are kept, so positions stay true, but a separator at the very end adds no value: "1",
// separator, separator, "2", separator gives "1", "", "2". An empty body gives no values.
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
    start = sep + kFieldSeparatorLength;
  }
}

// Gives 0 for a missing, empty, malformed or overflowing value, so a caller can't tell these from
// a real 0. Text after the digits, as in "12a", also makes it 0.
int64_t NumberAt(const std::vector<std::string>& values, size_t index) {
  if (index >= values.size() || values[index].empty()) return 0;
  // strtoll reports overflow only through errno and doesn't reset it on success, so an old error
  // would otherwise spoil a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(values[index].c_str(), &end, 10);
  return errno == 0 && *end == '\0' ? value : 0;
}

// Turns each pair of quotes into one and leaves a lone quote as it is: "it''s" becomes "it's", and
// three quotes in a row become two.
std::string SqlLiteralValue(const std::string& text) {
  std::string value;
  value.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    value += text[i];
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return value;
}

CompanyState::CompanyState(std::shared_ptr<const CompanyData> data, CompanyOptions options)
    : options_(std::move(options)), groups_(*data), recents_(*data) {
  // current_ holds only the bare pointer; versions_ owns the object. The pointer must be read
  // before the move on the next line empties data, and from then on the constructor reads through
  // Current().
  current_.store(data.get());
  versions_.push_back(std::move(data));
  if (options_.secondIp.empty()) options_.secondIp = options_.loginIp;
  if (options_.secondPort == 0) options_.secondPort = options_.loginPort;
  // Each message is copied, because the missing fields are filled in for the queue only and the
  // company data stays as loaded.
  for (companydata::OfflineMessage m : Current()->offlineMessages) {
    // A person's or trade text names its receiver in fields 2 and 5 (and,
    // where the row leaves it out, its key), as the texts the server keeps
    // itself do.
    const companydata::Person* receiver = Current()->FindPerson(m.receiverId);
    if ((m.kind == 2 || m.kind == 68) && receiver != nullptr) {
      if (m.field2.empty() && m.field5.empty()) {
        // The receiver's account text: his BOSS number with the edition suffix.
        m.field2 = Current()->BossOf(*receiver);
        // The first account with this BOSS number supplies the suffix; with no such account the
        // field stays the bare number.
        for (const Account& account : Current()->accounts) {
          if (account.boss == m.field2) {
            m.field2 += account.suffix;
            break;
          }
        }
        m.field5 = std::to_string(m.receiverId);
      }
      // Comes after the fields are filled, so that a key left out takes the completed receiver
      // fields and not empty ones.
      if (m.keyFirst.empty() && m.keySecond.empty()) {
        m.keyFirst = m.field2;
        m.keySecond = m.field5;
      }
    }
    waiting_[m.receiverId].messages.push_back(std::move(m));
  }
  for (const companydata::OfflineNotice& n : Current()->offlineNotices) waiting_[n.receiverId].notices.push_back(n);
}

DWORD CompanyState::DelayOf(WORD code) const {
  auto found = options_.delayMs.find(code);
  return found != options_.delayMs.end() ? found->second : 0;
}

// Hands out change times that differ from one call to the next although the text only has whole
// seconds. Two calls within second 100 give 100 and then 101, so the result can run ahead of the
// clock.
std::string CompanyState::NextChangeTime() {
  auto text = [](int64_t seconds) {
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&at, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer);
  };
  std::lock_guard<std::mutex> hold(timeLock_);
  int64_t seconds = std::max<int64_t>(static_cast<int64_t>(std::time(nullptr)), lastChange_ + 1);
  // The loaded data may already carry the time of this very second; one second more makes the new
  // text differ from it.
  if (text(seconds) == Data().changeTime) ++seconds;
  lastChange_ = seconds;
  return text(seconds);
}

// Delays are counted from the request, not from the packet before, so they are combined by maximum
// and not added. With 100 ms for the request and 0, 300 and 50 ms for three packets, they leave at
// 100, 300 and 300 ms, which keeps their order.
std::vector<Reply> CompanyState::Timed(WORD request, std::vector<Reply> replies) const {
  DWORD running = DelayOf(request);
  for (Reply& reply : replies) {
    running = std::max({running, DelayOf(reply.command), reply.delayMs});
    reply.delayMs = running;
  }
  return replies;
}

// ---- users and their links ------------------------------------------------

int64_t CompanyState::PersonOf(const std::string& accountGbk, int64_t id) const {
  const std::string account = platform::text::GbkToUtf8(accountGbk);
  // The direct lookup only serves a header that carries the whole id. A shortened id, or one whose
  // account doesn't match, falls through to the scan, which returns the person's full id and not
  // the one given; 0 means nobody.
  const Person* exact = Current()->FindPerson(id);
  if (exact != nullptr && Names(*Current(), *exact, account, id)) return exact->id;
  for (const Person& p : Current()->persons)
    if (Names(*Current(), p, account, id)) return p.id;
  return 0;
}

const Account* CompanyState::Sender(const ReceivedPacket& request) const {
  return companydata::FindAccount(*Current(), platform::text::GbkToUtf8(request.fromAccount), request.fromUserId);
}

// Builds the login-time sets once per account and reuses them until a shown state changes. The
// result is shared, so a caller can go on reading it after another call has put newer sets in the
// cache.
std::shared_ptr<const std::vector<companydata::SetPacket>> CompanyState::SetsOf(const Account& account) {
  std::lock_guard<std::mutex> hold(lock_);
  companydata::ShownStates shown = ShownLocked();
  // The key is the account's address within one data version, which is why ChangeData has to empty
  // this cache.
  MadeSets& made = sets_[&account];
  if (made.sets == nullptr || made.shown != shown) {
    made.sets = std::make_shared<const std::vector<companydata::SetPacket>>(
        companydata::LoginTimeSets(*Current(), account, shown));
    made.shown = std::move(shown);
  }
  return made.sets;
}

std::vector<Reply> CompanyState::LoginAnswer(const companydata::LoginCheck& check, int link, int status) {
  return AnswerLogin(check, link, status, false);
}

// The order of the answer matters: first 58 to the link being replaced, then 6 with its sets, and
// last the presence packets for others. A failed check changes no state and yields only the 6. The
// lock is held just for the link changes, because SetsOf takes it again.
std::vector<Reply> CompanyState::AnswerLogin(const companydata::LoginCheck& check, int link, int status,
                                             bool resumes) {
  std::vector<Reply> replies;
  std::vector<Reply> told;
  if (check.code == 0 && check.account != nullptr) {
    const int64_t user = companydata::AccountPerson(*Current(), *check.account)->id;
    std::lock_guard<std::mutex> hold(lock_);
    // The old user's state is taken before and after the link leaves him, so his contacts hear
    // that he went offline if this was his main link.
    auto other = linkUsers_.find(link);
    if (other != linkUsers_.end() && other->second != user) {
      // The link signs in as someone else: it leaves its old user.
      const int64_t old = other->second;
      auto oldLinks = links_.find(old);
      const std::string oldAccount = oldLinks != links_.end() ? oldLinks->second.account : std::string();
      const int before = SeenStateLocked(old);
      LeaveLinkLocked(old, link);
      told = PresenceLocked(old, oldAccount, before, SeenStateLocked(old));
    }
    const int before = SeenStateLocked(user);
    UserLinks& links = links_[user];
    const bool replaces = links.main != 0 && links.main != link;
    // The desk of an earlier session may not hear of this one (ReLogin).
    auto [otherDesk, first] = otherDesks_.try_emplace(user, false);
    // A fresh sign-in sets the flag when the user already had an entry, so his first one leaves it
    // false. A re-login sets it only when it pushes out a different main link; resuming after the
    // old link has ended leaves it alone.
    if (resumes ? replaces : !first) otherDesk->second = true;
    if (replaces) {
      Reply kicked(MSG_USER_KICKED, std::string());
      kicked.link = links.main;
      replies.push_back(kicked);
      // The old main link may also serve as the second link; then it still belongs to the user and
      // must keep its owner entry.
      if (links.second != links.main) linkUsers_.erase(links.main);
    }
    links.main = link;
    // A status outside 1 to 4 counts as 1, so a sign-in with a bad status shows the user as
    // present and not as offline.
    links.status = status >= 1 && status <= 4 ? status : 1;
    links.account = check.account->boss + check.account->suffix;
    linkUsers_[link] = user;
    for (Reply& packet : PresenceLocked(user, links.account, before, SeenStateLocked(user)))
      told.push_back(std::move(packet));
  }
  replies.emplace_back(MSG_USER_LOGIN, companydata::LoginReplyBody(*Current(), check));
  if (check.code == 0 && check.account != nullptr) {
    for (const companydata::SetPacket& set : *SetsOf(*check.account))
      if (options_.omitSets.count(set.code) == 0) replies.emplace_back(set.code, set.body);
    // The groups as the group requests have left them.
    ReplaceGroupSets(*this, companydata::AccountPerson(*Current(), *check.account)->id, replies);
    // Who he chatted with, as the server learnt it.
    ReplaceRecentSet(*this, *check.account, replies);
  }
  for (Reply& packet : told) replies.push_back(std::move(packet));
  return replies;
}

// Accepts the second link only after the main one: the user must hold a main link, and the link
// must not belong to someone else. A refusal returns false and changes nothing.
bool CompanyState::LoginSecondLink(const ReceivedPacket& request) {
  const std::vector<std::string> values = BodyValues(request.body);
  if (values.size() != 2 || values[1].empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long id = std::strtoll(values[1].c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  const Account* account = companydata::FindAccount(*Current(), values[0], id);
  if (account == nullptr) return false;
  const Person* person = companydata::AccountPerson(*Current(), *account);
  // The body has to give the whole id, while the header may carry the shortened one, which Names
  // allows for.
  if (person->id != id || !Names(*Current(), *person, platform::text::GbkToUtf8(request.fromAccount), request.fromUserId))
    return false;
  std::lock_guard<std::mutex> hold(lock_);
  auto links = links_.find(person->id);
  if (links == links_.end() || links->second.main == 0) return false;  // not signed in
  auto owner = linkUsers_.find(request.link);
  if (owner != linkUsers_.end() && owner->second != person->id) return false;  // another user's link
  UserLinks& mine = links->second;
  // The second link before this one loses its owner entry, or its later end would be taken for
  // this user's. It is kept when it is the same link or doubles as the main one.
  if (mine.second != 0 && mine.second != request.link && mine.second != mine.main) linkUsers_.erase(mine.second);
  mine.second = request.link;
  linkUsers_[request.link] = person->id;
  return true;
}

// Removes the link and returns what others must be told. Any re-login waiting for this link is
// answered only after the link has left its user, so that ReLoginAnswer finds no holder to send 58
// to, and after the lock is released, because it takes the lock itself.
std::vector<Reply> CompanyState::ForgetLink(int link) {
  std::vector<Reply> replies;
  std::optional<WaitingReLogin> reLogin;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto waiting = reLogins_.begin(); waiting != reLogins_.end();) {
      if (waiting->second.link == link) {  // the re-login gave up
        waiting = reLogins_.erase(waiting);
      } else if (waiting->second.holder == link) {  // what it waited for ended
        // Copied before the erase, which destroys the entry. Its account pointer stays good after
        // a data change because ChangeData adds a version without dropping the older ones.
        reLogin = waiting->second;
        waiting = reLogins_.erase(waiting);
      } else {
        ++waiting;
      }
    }
    auto owner = linkUsers_.find(link);
    if (owner != linkUsers_.end()) {
      const int64_t user = owner->second;
      auto links = links_.find(user);
      // The account text is copied first, because LeaveLinkLocked may erase the entry that holds
      // it and the presence packets still need it.
      const std::string account = links != links_.end() ? links->second.account : std::string();
      const int before = SeenStateLocked(user);
      LeaveLinkLocked(user, link);
      linkUsers_.erase(link);
      replies = PresenceLocked(user, account, before, SeenStateLocked(user));
    }
  }
  if (reLogin) {
    for (Reply& reply : ReLoginAnswer(*reLogin->account, reLogin->link, reLogin->status)) {
      // Link 0 stands for the link being answered. Here that would be the one that just ended, so
      // the packets are addressed to the link that asked for the re-login.
      if (reply.link == 0) reply.link = reLogin->link;
      replies.push_back(std::move(reply));
    }
  }
  return replies;
}

// The wait must outlast the time the transport takes to notice a dead link, hence the margin on
// top: 10000 + 3000 = 13000 ms with the values given here.
DWORD CompanyState::RelogHolderWaitMs() {
  // The transport's own default for the server's links.
  return platform::settings::TimeoutMs("transport_link_timeout", 10000) +
         platform::settings::TimeoutMs("server_relogin_holder_margin", 3000);
}

// With no other main link the answer comes at once. Otherwise the re-login is parked, and either
// the holder's link is ended straight away or a delayed 58 decides; in both cases ForgetLink gives
// the real answer if the holder ends first.
std::vector<Reply> CompanyState::ReLogin(const Account& account, int link, int status) {
  const int64_t user = companydata::AccountPerson(*Current(), account)->id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto links = links_.find(user);
    const int holder = links != links_.end() ? links->second.main : 0;
    if (holder != 0 && holder != link) {
      // The holder's end (ForgetLink) takes the re-login.
      reLogins_[user] = WaitingReLogin{link, holder, status, &account};
      bool& otherDesk = otherDesks_[user];
      if (!otherDesk) {
        // No other desk: the holder is this desk's own lost link, which
        // ends now.
        otherDesk = true;
        // This packet only ends the holder's link. The asking link hears nothing yet; its answer
        // follows from ForgetLink. The flag is set by now, so a further re-login that meets a
        // holder has to wait.
        Reply end;
        end.link = holder;
        end.endLink = true;
        return {end};
      }
      // Unless the holder ends within the wait, the account is signed in
      // elsewhere, and this is another desk.
      Reply kicked(MSG_USER_KICKED, std::string(), RelogHolderWaitMs());
      // Runs when the delay is over, and takes lock_ itself. The weak pointer lets a pending
      // packet outlive the state without keeping it alive.
      kicked.sendIf = [self = weak_from_this(), user, link] {
        const std::shared_ptr<CompanyState> state = self.lock();
        if (state == nullptr) return false;
        std::lock_guard<std::mutex> hold(state->lock_);
        auto waiting = state->reLogins_.find(user);
        // No entry means that ForgetLink has already answered or dropped the re-login. Erasing the
        // entry below settles it the other way: a holder that ends later no longer triggers an
        // answer.
        if (waiting == state->reLogins_.end() || waiting->second.link != link) return false;
        state->reLogins_.erase(waiting);
        return true;
      };
      return {kicked};
    }
  }
  return ReLoginAnswer(account, link, status);
}

// Makes up a passed check, since a re-login brings no password to test here. Must be called
// without lock_, which several of the steps take in turn.
std::vector<Reply> CompanyState::ReLoginAnswer(const Account& account, int link, int status) {
  companydata::LoginCheck check;
  check.account = &account;
  check.code = 0;
  std::vector<Reply> replies = AnswerLogin(check, link, status, true);
  // The main window exists again: it takes the states now, then what was
  // kept for it while he was away, in order, as at a sign-in's report.
  const int64_t user = companydata::AccountPerson(*Current(), account)->id;
  for (Reply& batch : StateBatches(user)) replies.push_back(std::move(batch));
  TakeMainPackets(user, &replies);
  return replies;
}

void CompanyState::TakeMainPackets(int64_t user, std::vector<Reply>* replies) {
  std::lock_guard<std::mutex> hold(lock_);
  auto waiting = waiting_.find(user);
  if (waiting == waiting_.end()) return;
  for (Reply& kept : waiting->second.mainPackets) {
    // The packet is sent as part of the answer to the user's own link, so no earlier link number
    // may remain in it.
    kept.link = 0;
    replies->push_back(std::move(kept));
  }
  waiting->second.mainPackets.clear();
}

// Clears the link from the user's entry and drops the entry once both links are gone. linkUsers_
// is left to the caller, which either erases the link or gives it to the next user.
void CompanyState::LeaveLinkLocked(int64_t user, int link) {
  auto links = links_.find(user);
  if (links == links_.end()) return;
  if (links->second.main == link) links->second.main = 0;
  if (links->second.second == link) links->second.second = 0;
  if (links->second.main == 0 && links->second.second == 0) links_.erase(links);
}

int CompanyState::MainLinkOf(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = links_.find(user);
  return found != links_.end() ? found->second.main : 0;
}

int CompanyState::SecondLinkOf(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = links_.find(user);
  return found != links_.end() ? found->second.second : 0;
}

int64_t CompanyState::UserOfLink(int link) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = linkUsers_.find(link);
  return found != linkUsers_.end() ? found->second : 0;
}

// The user comes from the link, and the header only has to agree with him; a header naming
// somebody else gives 0. The result is the full id even when the header has the shortened one.
int64_t CompanyState::CheckedSender(const ReceivedPacket& request) const {
  const int64_t user = UserOfLink(request.link);
  const Person* person = user != 0 ? Current()->FindPerson(user) : nullptr;
  if (person == nullptr) return 0;
  return Names(*Current(), *person, platform::text::GbkToUtf8(request.fromAccount), request.fromUserId) ? user : 0;
}

// ---- presence --------------------------------------------------------------

namespace {

constexpr int kOffline = 5;

// A status from a packet body (decimal text): 1 to 4, or 0 for anything
// else.
int StatusOf(const std::string& body) {
  // Only the first value counts, and it must be a single digit, so "12", "5" and an empty body all
  // give 0.
  const std::vector<std::string> values = BodyValues(body);
  if (values.empty() || values[0].size() != 1 || values[0][0] < '1' || values[0][0] > '4') return 0;
  return values[0][0] - '0';
}

}  // namespace

// What others see, as opposed to the stored status: 1 to 3 show as they are, while 4 and a user
// without a main link both show as 5. A second link alone doesn't make him visible.
int CompanyState::SeenStateLocked(int64_t user) const {
  auto links = links_.find(user);
  if (links == links_.end() || links->second.main == 0) return kOffline;
  const int status = links->second.status;
  return status >= 1 && status <= 3 ? status : kOffline;
}

bool CompanyState::ListsFriend(int64_t owner, int64_t person) const {
  for (const companydata::Friend& f : Current()->friends)
    if (f.ownerId == owner && f.personId == person) return true;
  return false;
}

// Compares seen states, so going from status 4 to offline is 5 to 5 and tells nobody. From 5 to 1
// the online codes go out, from 1 to 2 the status codes, and from 2 to 5 the logout codes. The
// account is passed in because the user's entry may be gone already.
std::vector<Reply> CompanyState::PresenceLocked(int64_t user, const std::string& account, int before,
                                                int after) const {
  const Person* who = Current()->FindPerson(user);
  if (before == after || who == nullptr) return {};
  // Codes for a colleague and for a contact; the body is the state.
  WORD colleagueCode = MSG_USER_MEMBERSTATUS;
  WORD contactCode = MSG_USER_STATUS;
  if (before == kOffline) {
    colleagueCode = MSG_USER_MEMBERONLINE;
    contactCode = MSG_USER_CONTACTONLINE;
  } else if (after == kOffline) {
    colleagueCode = MSG_USER_MEMBERLOGOUT;
    contactCode = MSG_USER_CONTACTLOGOUT;
  }
  std::vector<Reply> told;
  for (const auto& [other, links] : links_) {
    if (other == user || links.main == 0) continue;
    const Person* them = Current()->FindPerson(other);
    WORD code = 0;
    // Being a colleague comes first, so someone who is both colleague and contact gets one packet
    // and not two. For a contact it is the receiver's own friend list that counts.
    if (them != nullptr && them->companyId == who->companyId)
      code = colleagueCode;
    else if (ListsFriend(other, user))
      code = contactCode;
    if (code == 0) continue;
    Reply packet(code, std::to_string(after));
    packet.link = links.main;
    packet.fromAccount = platform::text::Utf8ToGbk(account);
    packet.fromUserId = user_id::ToHeader(user);
    told.push_back(std::move(packet));
  }
  return told;
}

int CompanyState::SeenState(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  return SeenStateLocked(user);
}

companydata::ShownStates CompanyState::ShownLocked() const {
  companydata::ShownStates shown;
  for (const Account& account : Current()->accounts) {
    if (!companydata::SignsIn(account)) continue;
    if (const Person* person = companydata::AccountPerson(*Current(), account))
      shown[person->id] = SeenStateLocked(person->id);
  }
  return shown;
}

companydata::ShownStates CompanyState::Shown() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ShownLocked();
}

// CheckedSender locks for itself and so runs before the lock is taken here; the main link is then
// checked under the lock, because it may have changed in between.
std::vector<Reply> CompanyState::ChangeStatus(const ReceivedPacket& request) {
  const int64_t user = CheckedSender(request);
  const int status = StatusOf(request.body);
  if (user == 0 || status == 0) return {};
  std::lock_guard<std::mutex> hold(lock_);
  auto links = links_.find(user);
  if (links == links_.end() || links->second.main != request.link) return {};
  const int before = SeenStateLocked(user);
  links->second.status = status;
  return PresenceLocked(user, links->second.account, before, SeenStateLocked(user));
}

// An unchanged or unreadable status adds no presence packets, but the state batches still go out.
// Packets kept for the main window come last, after the states.
std::vector<Reply> CompanyState::ReportStatus(const ReceivedPacket& request) {
  const int64_t user = CheckedSender(request);
  if (user == 0 || MainLinkOf(user) != request.link) return {};
  std::vector<Reply> replies = ChangeStatus(request);
  for (Reply& batch : StateBatches(user)) replies.push_back(std::move(batch));
  // What was kept for his main window goes now, in order.
  TakeMainPackets(user, &replies);
  return replies;
}

// Changes a copy and then makes it current, so code still reading the previous version is not
// disturbed. The change runs under lock_ and must not call a method that takes it, or it would
// block forever.
void CompanyState::ChangeData(const std::function<void(CompanyData&)>& change) {
  std::lock_guard<std::mutex> hold(lock_);
  auto copy = std::make_shared<CompanyData>(*Current());
  change(*copy);
  current_.store(copy.get());
  versions_.push_back(std::move(copy));
  // The cached sets were built from the old data and are keyed by addresses in it, so none of them
  // can be reused.
  sets_.clear();
}

// Keeps the complete packet until the main window reports or a re-login is answered. This queue is
// separate from the offline messages, and TakeOffline leaves it in place.
std::vector<Reply> CompanyState::DeliverOrKeep(int64_t user, Reply packet) {
  if (user == 0) return {};
  std::lock_guard<std::mutex> hold(lock_);
  auto links = links_.find(user);
  if (links != links_.end() && links->second.main != 0) {
    packet.link = links->second.main;
    return {std::move(packet)};
  }
  waiting_[user].mainPackets.push_back(std::move(packet));
  return {};
}

std::vector<Reply> CompanyState::StateBatches(int64_t user) const {
  const Person* self = Current()->FindPerson(user);
  TableText contacts;
  TableText colleagues;
  std::lock_guard<std::mutex> hold(lock_);
  for (const companydata::Friend& f : Current()->friends) {
    if (f.ownerId != user) continue;
    const int seen = SeenStateLocked(f.personId);
    // A state other than offline proves that the friend has an entry with a main link, so the at()
    // below can't throw.
    if (seen != kOffline)
      contacts.Row({links_.at(f.personId).account, std::to_string(f.personId), std::to_string(seen)});
  }
  for (const auto& [other, links] : links_) {
    const Person* them = Current()->FindPerson(other);
    const int seen = SeenStateLocked(other);
    if (other == user || self == nullptr || them == nullptr || them->companyId != self->companyId || seen == kOffline)
      continue;
    colleagues.Row({std::to_string(other), std::to_string(seen)});
  }
  return {Reply(MSG_USER_CONTACTSTATES, contacts.Text()), Reply(MSG_USER_MEMBERSTATES, colleagues.Text())};
}

// ---- what waits for users who are offline ---------------------------------

void CompanyState::QueueOfflineMessage(int64_t user, companydata::OfflineMessage message) {
  if (user == 0) return;
  message.receiverId = user;
  std::lock_guard<std::mutex> hold(lock_);
  waiting_[user].messages.push_back(std::move(message));
}

// Passing no offline message means that the packet is simply dropped when the user has no main
// link.
std::vector<Reply> CompanyState::DeliverToMainLink(int64_t user, Reply packet,
                                                   const companydata::OfflineMessage* whenOffline) {
  if (user == 0) return {};
  std::lock_guard<std::mutex> hold(lock_);
  auto links = links_.find(user);
  if (links != links_.end() && links->second.main != 0) {
    packet.link = links->second.main;
    // A link can be lost before the server notices: what it never
    // acknowledged waits for his next sign-in, as for one who is offline.
    if (whenOffline != nullptr) {
      // The message is captured by value, because the caller's object may be gone when the loss is
      // noticed. The callback takes lock_, so it must run after this method has returned.
      packet.whenLost = [this, user, message = *whenOffline] { QueueOfflineMessage(user, message); };
    }
    return {std::move(packet)};
  }
  if (whenOffline != nullptr) {
    // Queued by hand and not through QueueOfflineMessage, which would try to take the lock already
    // held here.
    companydata::OfflineMessage message = *whenOffline;
    message.receiverId = user;
    waiting_[user].messages.push_back(std::move(message));
  }
  return {};
}

void CompanyState::QueueOfflineNotice(int64_t user, companydata::OfflineNotice notice) {
  if (user == 0) return;
  notice.receiverId = user;
  std::lock_guard<std::mutex> hold(lock_);
  waiting_[user].notices.push_back(std::move(notice));
}

// Serves the second link as DeliverToMainLink serves the main one, but what waits is the packet
// itself and not an offline record made from it.
std::vector<Reply> CompanyState::RelayToSecondLink(int64_t user, Reply packet) {
  if (user == 0) return {};
  std::lock_guard<std::mutex> hold(lock_);
  auto links = links_.find(user);
  if (links != links_.end() && links->second.second != 0) {
    // A link can be lost before the server notices: what it never
    // acknowledged waits for his next sign-in, as for one who is offline.
    Reply kept = packet;
    // The copy will go out on some later link in answer to another request, so the present link
    // and delay must not stay with it.
    kept.link = 0;
    kept.delayMs = 0;
    packet.link = links->second.second;
    packet.whenLost = [this, user, kept = std::move(kept)] {
      std::lock_guard<std::mutex> hold(lock_);
      waiting_[user].packets.push_back(kept);
    };
    return {std::move(packet)};
  }
  packet.link = 0;
  packet.delayMs = 0;
  waiting_[user].packets.push_back(std::move(packet));
  return {};
}

// Moves the queues out under the lock and builds the answer afterwards, so each item is handed
// over once and a second request finds only what has come in since. The message table is sent even
// when it has no rows.
std::vector<Reply> CompanyState::TakeOffline(int64_t user) {
  Waiting taken;
  if (user != 0) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = waiting_.find(user);
    if (found != waiting_.end()) {
      taken = std::move(found->second);
      // What waits for his main window stays until it reports, whichever
      // of the two comes first.
      found->second = Waiting();
      found->second.mainPackets = std::move(taken.mainPackets);
      if (found->second.mainPackets.empty()) waiting_.erase(found);
    }
  }
  std::vector<Reply> replies;
  std::string offline = companydata::OfflineMessagesBody(taken.messages, options_.rawOfflineTexts);
  // Cuts the count in front of the records: "nCount=2|rows" becomes "rows". Without a "|" the find
  // gives npos, adding 1 wraps to 0, and nothing is erased.
  if (options_.offlineRecordsAlone && offline.compare(0, 7, "nCount=") == 0) offline.erase(0, offline.find('|') + 1);
  replies.emplace_back(MSG_USER_OFFLINEMSGS, offline);
  if (!taken.notices.empty())
    replies.emplace_back(MSG_USER_OFFLINENOTICES, companydata::OfflineNoticesBody(taken.notices));
  for (Reply& packet : taken.packets) replies.push_back(std::move(packet));
  return replies;
}

size_t CompanyState::QueuedMessages(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = waiting_.find(user);
  return found != waiting_.end() ? found->second.messages.size() : 0;
}

size_t CompanyState::QueuedNotices(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = waiting_.find(user);
  return found != waiting_.end() ? found->second.notices.size() : 0;
}

// Counts only what waits for the second link; packets kept for the main window are not included.
size_t CompanyState::QueuedPackets(int64_t user) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = waiting_.find(user);
  return found != waiting_.end() ? found->second.packets.size() : 0;
}

}  // namespace msgserver
