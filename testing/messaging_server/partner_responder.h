// ServePartners: the test messaging server's handling of business partners
// beyond the login-time sets: the company friends and their groups, the
// unit-friend requests between two companies, and the partner events a test
// pushes. Changes are kept in the company data (CompanyState::ChangeData),
// so that the next sign-in's login-time sets list them.
//
// Standing. The asking user is the signed-in user of the packet's link
// whose header names him (CompanyState::CheckedSender). The company's
// partners are managed by its people who have the partner features: an
// account whose business level is 1 or 2 (at level 0 the client has no
// partner panel). The company friends and their groups in the data are the
// own company's, so only its managers change them. A request without that
// standing changes nothing and is logged; a request with an answer gets
// "-1" (one record), one without gets nothing.
//
//   2391 add group ("2", name)                -> 2394: the new group's id
//   2392 delete group (group id, "2")         -> 2393: "0"; "-1" for a group
//                                                that is no company-friend
//                                                group, a system group or
//                                                one that holds companies
//   2395 rename group (group id, "2", name,   -> 2396: "0"; "-1" for no such
//        each "'" doubled)                       group, a system group, an
//                                                empty or a system name
//   2415 move (target group id, company id)   -> 2416: "0"; "-1" when the
//                                                company is no company
//                                                friend or the group no
//                                                company-friend group
//   2417 primary contact (own company id,     -> 2418: "0"; "-1" unless the
//        own id, company id, person id)          ids are his, the company a
//                                                company friend and the
//                                                person one of its people.
//                                                The person is the company's
//                                                primary contact from then
//                                                on (its trade texts, the
//                                                next sign-ins' bindings)
//   2419 remark (group id, company id,        -> 2420: "0"; "-1" when the
//        remark, each "'" doubled)               company is no company friend
//   2412 delete a company friend (own company's name, own name, the
//        partner's enterprise number, kind, group id, company id, then the
//        partner's bound person ids, each followed by the separator)
//                     -> when the company is a company friend of that
//                        enterprise number: it leaves the company data, and
//                        each listed person of that company gets 2412 (the
//                        company's name and the user's name, as the data
//                        has them; the user as sender) on his main link, or
//                        when his main window next reports (DeliverOrKeep).
//                        No answer to the user.
//   2413 acknowledgement (company id, person id) -> nothing (accepted)
//
// Unit friends (two companies become each other's company friends):
//   2408 request (own company's name, own name, the asked company's
//        enterprise number, its company id; no receiver)
//                     -> 2409 to the asker: "0" when the request is kept
//                        (or was kept already), "-1" for the asker's own
//                        company, an unknown one, or one that is a company
//                        friend already. A new request is passed on as 2408
//                        (the asker as sender; body: his company's name,
//                        his name, his company's id) to every person of the
//                        asked company who manages its partners
//                        (DeliverOrKeep); it stays pending until one of
//                        them answers.
//   2404 agreement (to the asker; the agreeing user's company name and
//        name, the partner-group window's fields, the last the group he
//        chose)   -> for a pending request of the asker's company to the
//                        agreeing user's: 2406 to him (the new relation's
//                        id and the separator), the agreement to the asker,
//                        and 2403 to both: to the asker from the agreeing
//                        user (the added side), and back to the agreeing
//                        user from himself with the asker as the added
//                        company's contact person (the adding side). The
//                        relation is kept where the own company is one of
//                        the two (the asker's side under "常用客户分组"
//                        when it has that group, as the client files it).
//                        Without a pending request: 2406 "-1" and nothing
//                        else.
//   2407 refusal (to the asker) -> for a pending request: to the asker, and
//                        the request ends; otherwise nothing.
//   2403 from a client -> nothing: the agreement makes the relation and
//                        tells both sides.
//   2404 and 2407 answer only from a person of the asked company who
//   manages its partners.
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

#include "protocol/command_codes.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

// The unit-friend request travels as the contact request 2408, answered by
// 2409.
inline constexpr WORD kUnitFriendRequest = protocol::MSG_USER_CONTACTREQ2408;
inline constexpr WORD kUnitFriendRequestAnswer = protocol::MSG_USER_CONTACTANSWER2409;

void ServePartners(MessagingScript& script, std::shared_ptr<CompanyState> state);

// `code` is MSG_USER_CUSTOMERADDED or MSG_USER_SUPPLIERADDED. Unknown
// companies give nothing.
std::vector<Reply> PartnerRelationAdded(CompanyState& state, WORD code, int64_t companyA, int64_t companyB,
                                        int64_t groupId, int64_t recordId);
// `code` is MSG_USER_CUSTOMERDELETED or MSG_USER_SUPPLIERDELETED.
std::vector<Reply> PartnerRelationDeleted(CompanyState& state, WORD code, int64_t companyA, int64_t companyB);

}  // namespace msgserver
