// ServePartners: the test messaging server's handling of business partners
// beyond the login-time sets: the deletion of a company friend and its
// acknowledgement, and the partner events a test pushes. Changes are kept
// in the company data (CompanyState::ChangeData), so that the next
// sign-in's login-time sets list them. The asking user is the signed-in
// user of the packet's link (CompanyState::CheckedSender); a request from
// anyone else goes nowhere.
//
//   2412 delete a company friend (own company's short name, own name,
//        the partner's enterprise number, kind, group id, company id, then
//        the partner's bound person ids, each followed by the separator)
//                     -> the company friend leaves the company data; each
//                        listed person gets 2412 (short name, name; the
//                        user as sender) on his main link, or when his main
//                        window next reports (DeliverOrKeep). No answer to
//                        the user.
//   2413 acknowledgement (company id, person id) -> nothing (accepted)
//
// Pushed events (for a test to send with MessagingServer::Push; each
// returns the packets for the signed-in people of both companies, each
// with its link set):
//   PartnerRelationAdded   10062 (A's customer is B) or 10058 (A's
//                          supplier is B): the 27-field relation record;
//                          when A is the own company, B joins the partners
//   PartnerRelationDeleted 10064 or 10060: company A, then B, then an
//                          empty field; when A is the own company, B
//                          leaves the partners
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

void ServePartners(MessagingScript& script, std::shared_ptr<CompanyState> state);

// `code` is MSG_USER_CUSTOMERADDED or MSG_USER_SUPPLIERADDED. Unknown
// companies give nothing.
std::vector<Reply> PartnerRelationAdded(CompanyState& state, WORD code, int64_t companyA, int64_t companyB,
                                        int64_t groupId, int64_t recordId);
// `code` is MSG_USER_CUSTOMERDELETED or MSG_USER_SUPPLIERDELETED.
std::vector<Reply> PartnerRelationDeleted(CompanyState& state, WORD code, int64_t companyA, int64_t companyB);

}  // namespace msgserver
