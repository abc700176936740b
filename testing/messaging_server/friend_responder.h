// ServeFriends: the test messaging server's answers about personal friends
// and friend groups, kept in the company data (CompanyState::ChangeData) so
// that the next sign-in's login-time sets list them. The asking user is the
// signed-in user of the packet's link (CompanyState::CheckedSender); a
// change from anyone else is refused ("-1"), a request relayed nowhere.
//
//   2383 add group (name)                        -> 2383: the new group id;
//                                                   "-1" for an empty name or
//                                                   one he has already
//   2381 delete group (group id)                 -> 2381: "0"; "-1" when not
//                                                   his or not empty
//   2380 remark (remark, person id, group id)    -> 2380: "0"; "-1" when the
//                                                   person is no friend of his
//   2379 move (person id, target group id)       -> 2379: "0"; "-1" when no
//                                                   friend or not his group
//   2378 rename group (name, group id)           -> 2378: "0"; "-1" when not
//                                                   his or the name is empty
//   2382 delete friend (account, id, group id;   -> 2382: "0"; "-1" when no
//        the friend also in the header)             friend; the header names
//                                                   the friend of the
//                                                   request's header as its
//                                                   sender
//   2397 request (to the asked user)             -> 2399 to the asker; the
//                                                   request, with the asker's
//                                                   gender, department id and
//                                                   name appended, to the asked
//                                                   user's main link, or kept
//                                                   until his main window
//                                                   reports (DeliverOrKeep);
//                                                   kept open with its field 2,
//                                                   the asker's category
//   2398 agreement (to the asker)                -> for an open request of the
//                                                   asker to the agreeing user
//                                                   only: 2399 to the agreeing
//                                                   user; both become friends
//                                                   (the agreeing user's
//                                                   category: field 2; the
//                                                   asker's: the one his
//                                                   request named); the
//                                                   agreement to the asker
//                                                   (DeliverOrKeep). Else
//                                                   nothing is filed, answered
//                                                   or passed on.
//   2400 refusal (to the asker)                  -> for an open request only:
//                                                   to the asker (DeliverOrKeep)
// An agreement or a refusal ends the request it answers.
// Each answer is a one-record table, with the server's own header (no
// sender) but for 2382's.
#pragma once

#include <memory>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

void ServeFriends(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
