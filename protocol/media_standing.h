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
//                        call is over (as every call of one whose link is
//                        lost: EndCallsOf)
//   2310 invitation      of a meeting not known: from anyone, who hosts it
//                        from then on; of a meeting known: only from its
//                        host, for the chat window it belongs to (OfChat),
//                        whose new members join it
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
// user ids; a client: the account "?" id its headers carry), ordered. A
// meeting belongs to the chat window its first invitation names (a
// multi-party call of a group's window; empty: none), and a packet of it
// that names a chat window is of it only when it names that one.
//
// Bounds. A meeting has at most Limits::members members, those cancelled
// included (an invitation naming more adds the first of them). At most
// Limits::perSender meetings of one host and calls of one caller are kept,
// and at most Limits::meetings meetings and Limits::calls calls in all.
// Room for a new one is made from those of its own sender first: past his
// bound his oldest goes, so that nobody's invitations push out another's;
// past the bound of all, the oldest of whoever keeps the most goes. A
// meeting that is held never goes to make room: one the keeper holds for
// himself (Hold: on a client, the meeting the user hosts or is in, until
// Release), and, where Limits::anyoneInRoomHolds (the server, which relays
// for every meeting), one with a member in the room (2312 taken, no 2314 or
// 2313 since). A client keeps that off: a meeting of others someone is in
// gives way like any other of its host's, so that others' meetings never
// crowd out an invitation the user has still to answer. An invitation for
// which no room can be made is dropped (TakeInvitation false; Knows tells
// it from one of a meeting known). Only its end forgets a held meeting.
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

#include "protocol/room_by_sender.h"

template <class Person>
class MediaStanding {
 public:
  struct Limits {
    size_t meetings = 64;
    size_t members = 256;
    size_t calls = 64;
    size_t perSender = 8;
    // Whether a member in the room holds a meeting (see the top).
    bool anyoneInRoomHolds = true;
  };

  MediaStanding() : MediaStanding(Limits{}) {}
  explicit MediaStanding(const Limits& limits) : limits_(limits) {}
  MediaStanding(const MediaStanding&) = delete;
  MediaStanding& operator=(const MediaStanding&) = delete;

  // ---- meetings ----

  // An invitation (2310) from sender naming members (the sender among them
  // or not), of the chat window `chat` (empty: none): false, and nothing
  // changes, when the meeting is known and he does not host it or it
  // belongs to another chat window, or when it is new and no room can be
  // made for it. `forgotten`, when given, gets the key of a meeting
  // forgotten to make room (empty when none was).
  bool TakeInvitation(const std::string& key, const Person& sender, const std::vector<Person>& members,
                      std::string* forgotten = nullptr, const std::string& chat = std::string()) {
    std::lock_guard<std::mutex> hold(lock_);
    if (forgotten != nullptr) forgotten->clear();
    auto found = meetings_.find(key);
    if (found == meetings_.end()) {
      if (key.empty() || !MakeRoomForMeeting(sender, forgotten)) return false;
      found = meetings_.emplace(key, Meeting{sender, chat, {}, {}, {}, false}).first;
      meetingOrder_.push_back(key);
    } else if (found->second.host != sender || found->second.chat != chat) {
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
    if (in) {
      meeting->inRoom.insert(sender);
    } else {
      meeting->members.erase(sender);
      meeting->inRoom.erase(sender);
    }
    return true;
  }

  // The keeper holds a meeting for himself (one he hosts): it is never
  // forgotten to make room. False when it is not known.
  bool Hold(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting* meeting = Find(key);
    if (meeting == nullptr) return false;
    meeting->kept = true;
    return true;
  }
  // The keeper lets go of a meeting he held (he left it): it gives way
  // again as others do. False when it is not known.
  bool Release(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting* meeting = Find(key);
    if (meeting == nullptr) return false;
    meeting->kept = false;
    return true;
  }
  bool Knows(const std::string& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    return Find(key) != nullptr;
  }

  // The host cancels a member (2313): he is out. False from anyone else,
  // or for one who is not in.
  bool TakeCancel(const std::string& key, const Person& sender, const Person& member) {
    std::lock_guard<std::mutex> hold(lock_);
    Meeting* meeting = Find(key);
    if (meeting == nullptr || meeting->host != sender || meeting->members.erase(member) == 0) return false;
    meeting->inRoom.erase(member);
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

  // True when the meeting is known and belongs to the chat window `chat`
  // (empty: to none).
  bool OfChat(const std::string& key, const std::string& chat) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Meeting* meeting = Find(key);
    return meeting != nullptr && meeting->chat == chat;
  }
  bool IsHost(const std::string& key, const Person& person) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Meeting* meeting = Find(key);
    return meeting != nullptr && meeting->host == person;
  }
  // The meetings person hosts: the key and the chat window of each.
  std::vector<std::pair<std::string, std::string>> HostedBy(const Person& person) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::pair<std::string, std::string>> hosted;
    for (const std::string& key : meetingOrder_) {
      const Meeting& meeting = meetings_.at(key);
      if (meeting.host == person) hosted.emplace_back(key, meeting.chat);
    }
    return hosted;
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
    const auto callerOf = [](const std::pair<Person, Person>& c) { return c.first; };
    const auto any = [](const std::pair<Person, Person>&) { return true; };
    if (!MakeRoom(calls_, caller, limits_.calls, callerOf, any, [this](auto at) { calls_.erase(at); })) return;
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
  // Every call of person is over (his link is lost): the others of those
  // calls, each once, oldest call first.
  std::vector<Person> EndCallsOf(const Person& person) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Person> others;
    for (const auto& [caller, callee] : calls_) {
      const Person* other = caller == person ? &callee : callee == person ? &caller : nullptr;
      if (other != nullptr && std::find(others.begin(), others.end(), *other) == others.end())
        others.push_back(*other);
    }
    std::erase_if(calls_, [&person](const auto& call) { return call.first == person || call.second == person; });
    return others;
  }

 private:
  struct Meeting {
    Person host;
    std::string chat;            // the chat window it belongs to; empty: none
    std::set<Person> members;    // invited and not out, the host not among them
    std::set<Person> cancelled;  // out by the host, their refusal still to come
    std::set<Person> inRoom;     // members whose 2312 came, not out since
    bool kept = false;           // held by the keeper (Hold)
  };
  bool Held(const Meeting& meeting) const {
    return meeting.kept || (limits_.anyoneInRoomHolds && !meeting.inRoom.empty());
  }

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
  // Makes room in `kept` (oldest first) for one more entry of `sender`:
  // past his bound his own oldest that may go goes, else past the bound of
  // all the oldest that may go of whoever keeps the most. False when
  // nothing may go.
  template <class Entries, class SenderOf, class MayGo, class Erase>
  bool MakeRoom(Entries& kept, const Person& sender, size_t limit, SenderOf senderOf, MayGo mayGo, Erase erase) {
    std::map<Person, size_t> counts;
    for (const auto& entry : kept) ++counts[senderOf(entry)];
    if (counts[sender] >= limits_.perSender) {
      const auto at = room_by_sender::OldestOf(kept, sender, senderOf, mayGo);
      if (at == kept.end()) return false;
      erase(at);
      return true;
    }
    if (kept.size() < limit) return true;
    const auto at = room_by_sender::OldestOfTheMost(
        kept, [&](const auto& entry) { return counts[senderOf(entry)]; }, mayGo);
    if (at == kept.end()) return false;
    erase(at);
    return true;
  }
  bool MakeRoomForMeeting(const Person& sender, std::string* forgotten) {
    const auto hostOf = [this](const std::string& key) { return meetings_.at(key).host; };
    const auto mayGo = [this](const std::string& key) { return !Held(meetings_.at(key)); };
    return MakeRoom(meetingOrder_, sender, limits_.meetings, hostOf, mayGo, [&](auto at) {
      if (forgotten != nullptr) *forgotten = *at;
      meetings_.erase(*at);
      meetingOrder_.erase(at);
    });
  }

  const Limits limits_;
  mutable std::mutex lock_;
  std::map<std::string, Meeting> meetings_;         // GUARDED_BY(lock_)
  std::deque<std::string> meetingOrder_;            // GUARDED_BY(lock_): oldest first
  std::deque<std::pair<Person, Person>> calls_;     // GUARDED_BY(lock_): caller, callee; oldest first
};
