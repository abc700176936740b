// Organisation pushes: the test server tells the signed-in employees of the
// own company of changes to its organisation, as an administrator's changes
// would reach them, and keeps its company data in step.
//
// A push script is UTF-8 text, one change a line ("|" between fields,
// blanks around a field dropped, "#" lines and blank lines skipped):
//
//   department_added   | id | parent_id | name | note   -> 2139
//   department_changed | id | name | note               -> 2140
//   department_deleted | id                             -> 2141
//   employee_added     | id | employee_no | name | gender | department_id
//                                                       -> 2136
//   employee_changed   | id | name | gender | employee_no -> 2137
//   employee_moved     | id | department_id             -> 2142
//   employee_deleted   | id                             -> 2138
//   employee_stopped   | id                             -> 18, state 6, from
//                                                          the employee
//
// Each line goes out in order to the main link of every employee of the
// own company who is signed in (bodies in the layouts of the client's
// organisation handlers, each field followed by the field separator). A
// change that fits the company data (a known parent, a new id, a known
// person and department) is applied to it, so later sign-ins get the
// changed organisation; one that does not (a hostile push) goes out all
// the same and leaves the data as it was. Ids are 64-bit.
#pragma once

#include <string>
#include <vector>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"

namespace msgserver {

// The packet of one script line (its link not set); false with an error for
// a line that cannot be read. Applies the change to the state's data.
bool OrgChangePacket(CompanyState& state, const std::string& line, Reply* packet, std::string* error);

// Pushes every change of the script; the number of packets sent, or -1 with
// an error for a line that cannot be read (nothing after it goes).
int PushOrgChanges(MessagingServer& server, CompanyState& state, const std::string& script, std::string* error);

}  // namespace msgserver
