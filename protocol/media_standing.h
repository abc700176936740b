// MediaStanding: who may send which packet of the calls and meetings, as
// far as the packets seen so far tell. The messaging server keeps one to
// decide what it relays, a client one to decide what it acts on, so that
// what the one refuses the other does not take either, whatever server
// carried it. A packet's sender is the person its header names (the server
// checks the header against the link); a name in its body never stands in
// for him.
//
//   2304 invitation      from anyone; the two are in a call from then on
//   2305 agreement       only from the person called, to his caller
//   2306 refusal, hang-up only between the two of a call, either way; the
//                        call is over
//   2310 invitation      of a meeting not known: from anyone, who hosts it
//                        from then on; of a meeting known: only from its
//                        host, whose new members join it
//   2312 in the room     only from a member the host invited
//   2314 refused or left only from such a member, for himself (or once from
//                        one the host cancelled: his answer to it); he is out
//   2313 cancel a member only from the host, of a member still in; he is out
//   2315 end             only from the host; the meeting is over
//   2318 meeting chat    only from the host or a member still in
//   2511-2516 speaking and sound control: only from the host
//
// Meetings are known by their key (the first field of their packets). A
// Person is whatever the keeper tells people apart by (the server: its
// user ids; a client: the account "?" id its headers carry), ordered.
//
// Bounds: at most Limits::meetings meetings and Limits::calls calls are
// kept (a new one beyond makes the oldest forgotten), and a meeting has at
// most Limits::members members, those cancelled included (an invitation
// naming more adds the first of them).
//
// Thread safety: every operation takes the book's own lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

template <class Person>
class MediaStanding {
 public:
  struct Limits {
    size_t meetings = 64;
    size_t members = 256;
    size_t calls = 64;
  };

  MediaStanding() : MediaStanding(Limits{}) {}
  explicit MediaStanding(const Limits& limits) : limits_(limits) {}
  MediaStanding(const MediaStanding&) = delete;
  MediaStanding& operator=(const MediaStanding&) = delete;

  // ---- meetings ----

  // An invitation (2310) from sender naming members (the sender among them
  // or not): false, and nothing changes, when the meeting is known and he
  // does not host it.
  bool TakeInvitation(const std::string& key, const Person& sender, const std::vector<Person>& members) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = meetings_.find(key);
    if (found == meetings_.end()) {
      if (key.empty()) return false;
      Forget(meetingOrder_, meetings_, limits_.meetings);
      found = meetings_.emplace(key, Meeting{sender, {}, {}}).first;
      meetingOrder_.push_back(key);
    } else if (found->second.host != sender) {
      return false;
    }
    Meeting& meeting = found->second;
    for (const Person& member : members) {
      if (member == sender) continue;
      meeting.cancelled.erase(member);
      if (meeting.members.size() + meeting.cancelled.size() >= limits_.members) break;
      meeting.members.insert(member);
    }
    return true;
  }

  // A member's answer: in the room (2312) or refused or left (2314, which
  // takes him out). False for anyone who is not a member still in; a
  // member the host cancelled may still refuse, once.
  bool TakeAnswer(const std::string& key, const Person& sender, bool in) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting* meeting = Find(key);
    if (meeting == nullptr) return false;
    if (!in && meeting->cancelled.erase(sender) != 0) return true;
    if (meeting->members.count(sender) == 0) return false;
    if (!in) meeting->members.erase(sender);
    return true;
  }

  // The host cancels a member (2313): he is out. False from anyone else,
  // or for one who is not in.
  bool TakeCancel(const std::string& key, const Person& sender, const Person& member) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting* meeting = Find(key);
    if (meeting == nullptr || meeting->host != sender || meeting->members.erase(member) == 0) return false;
    meeting->cancelled.insert(member);
    return true;
  }

  // The host ends the meeting (2315): it is forgotten. False from anyone
  // else.
  bool TakeClose(const std::string& key, const Person& sender) {
    std::lock_guard<std::mutex> hold(lock_);
    const Meeting* meeting = Find(key);
    if (meeting == nullptr || meeting->host != sender) return false;
    meetings_.erase(key);
    std::erase(meetingOrder_, key);
    return true;
  }

  bool IsHost(const std::string& key, const Person& person) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Meeting* meeting = Find(key);
    return meeting != nullptr && meeting->host == person;
  }
  // The host, or a member still in.
  bool TakesPart(const std::string& key, const Person& person) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Meeting* meeting = Find(key);
    return meeting != nullptr && (meeting->host == person || meeting->members.count(person) != 0);
  }
  // Everyone but person who takes part in the meeting.
  std::set<Person> Others(const std::string& key, const Person& person) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<Person> others;
    if (const Meeting* meeting = Find(key)) Add(*meeting, person, others);
    return others;
  }
  // Everyone but person who takes part in a meeting person takes part in
  // (hosted: only those he hosts).
  std::set<Person> OthersOf(const Person& person, bool hosted) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<Person> others;
    for (const auto& [key, meeting] : meetings_) {
      const bool hosts = meeting.host == person;
      if (hosts || (!hosted && meeting.members.count(person) != 0)) Add(meeting, person, others);
    }
    return others;
  }

  // ---- two-party calls ----

  // An invitation (2304) from caller to callee.
  void TakeCall(const Person& caller, const Person& callee) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::pair<Person, Person> call{caller, callee};
    if (std::find(calls_.begin(), calls_.end(), call) != calls_.end()) return;
    if (calls_.size() >= limits_.calls && !calls_.empty()) calls_.pop_front();
    calls_.push_back(call);
  }
  // An agreement (2305) from sender to receiver: only when the receiver
  // called the sender.
  bool TakeAgreement(const Person& sender, const Person& receiver) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(calls_.begin(), calls_.end(), std::pair<Person, Person>{receiver, sender}) != calls_.end();
  }
  // A refusal or hang-up (2306) between the two of a call, either way: the
  // call is over. False when they have none.
  bool TakeRefusal(const Person& sender, const Person& receiver) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t before = calls_.size();
    std::erase(calls_, std::pair<Person, Person>{sender, receiver});
    std::erase(calls_, std::pair<Person, Person>{receiver, sender});
    return calls_.size() != before;
  }

 private:
  struct Meeting {
    Person host;
    std::set<Person> members;    // invited and not out, the host not among them
    std::set<Person> cancelled;  // out by the host, their refusal still to come
  };

  const Meeting* Find(const std::string& key) const {
    const auto found = meetings_.find(key);
    return found == meetings_.end() ? nullptr : &found->second;
  }
  Meeting* Find(const std::string& key) {
    const auto found = meetings_.find(key);
    return found == meetings_.end() ? nullptr : &found->second;
  }
  static void Add(const Meeting& meeting, const Person& person, std::set<Person>& others) {
    if (meeting.host != person) others.insert(meeting.host);
    for (const Person& member : meeting.members)
      if (member != person) others.insert(member);
  }
  // Makes room for one more meeting.
  static void Forget(std::deque<std::string>& order, std::map<std::string, Meeting>& meetings, size_t limit) {
    while (!order.empty() && meetings.size() >= limit) {
      meetings.erase(order.front());
      order.pop_front();
    }
  }

  const Limits limits_;
  mutable std::mutex lock_;
  std::map<std::string, Meeting> meetings_;         // GUARDED_BY(lock_)
  std::deque<std::string> meetingOrder_;            // GUARDED_BY(lock_): oldest first
  std::deque<std::pair<Person, Person>> calls_;     // GUARDED_BY(lock_): caller, callee; oldest first
};
