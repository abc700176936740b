// ServeAdmin: the test messaging server's answers to the organisation
// administrator's requests, kept in the company data (CompanyState::
// ChangeData) so that the next sign-in's login-time sets show them. The
// asking user is the signed-in user of the packet's link
// (CompanyState::CheckedSender) and must hold the right "100" (a whole code
// of his account's rights text); the person asked about is the packet's
// receiver (account and id in the header, CompanyState::PersonOf), an
// employee of the administrator's own company with an account.
//
//   2506 account state (body "-2" stop, "0" enable)  -> 2506: "0"; "-1" when
//                                                        refused, for an
//                                                        unknown person or
//                                                        another value
//   2498 get rights (body "1")                       -> 2498: one row, the
//                                                        person's rights text
//                                                        (may be empty); no
//                                                        row when refused
//   2495 set rights (body: the new rights text)      -> 2495: "0"; "-1" when
//                                                        refused
// Each answer is a reply table.
#pragma once

#include <memory>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

void ServeAdmin(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
