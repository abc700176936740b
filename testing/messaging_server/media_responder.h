// ServeMedia: the test messaging server's part in calls and meetings. It
// hands out free meeting rooms and carries the signalling of two-party
// calls and meetings between the signed-in users. Every packet is taken
// only from a signed-in user's link whose header names that user
// (CompanyState::CheckedSender), and relayed only when that user may send
// it (protocol/media_standing.h: the invited agree, only the host ends,
// cancels and controls, a member answers for himself); relayed packets go
// as they came (code, header, body) to the main links of the users
// concerned who are signed in, and nowhere for a user who is not. [F] is
// the field separator.
//
//   2304 two-party invitation (receiver in the header) -> to the receiver;
//                    the two are in a call. An invitation to a user who is
//                    not signed in is refused at once: a 2306 to the caller
//                    from that user, body the invitation's fields 1 to 3,
//                    the caller's key (account "?" id), and the
//                    invitation's media kind twice, each followed by [F].
//   2305 agreement   from the one called -> to his caller
//   2306 refusal, hang-up, from one of the two of a call -> to the other;
//                    the call is over
//   2307 free room   (prefix, account, ",") -> 2307 to the asker: one
//                    record: a new room number, "127.0.0.1", the media
//                    ports 9000 and 9001
//   2308 meeting status -> nothing (accepted)
//   2310 invitation  (nine fields, then member items account "?" id ...,
//                    each ending in [F]; field 1 the meeting key) -> a new
//                    key makes a meeting the sender hosts, every member
//                    item naming a participant; another 2310 of that key
//                    from its host adds the members it names. To every
//                    participant but the sender.
//   2312 in the room, 2314 refused (field 1 the meeting key), from one of
//                    its members -> to every other participant; a 2314
//                    takes its sender out of it
//   2313 cancel one participant (receiver in the header, field 1 the
//                    meeting key), from its host -> to the receiver, who
//                    leaves the meeting (his refusal still goes to the
//                    others)
//   2315 close       (field 1 the meeting key), from its host -> to every
//                    other participant; the meeting ends
//   2318 meeting chat -> to every other participant of each meeting the
//                    sender takes part in
//   2511-2516 speaking and sound control (the media component's own
//                    bytes) -> to every other participant of each meeting
//                    the sender hosts
//
// Thread safety: the responders share one book of calls and meetings,
// guarded by its lock.
#pragma once

#include <memory>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

// Serves the media codes through script, with the users of state.
void ServeMedia(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
