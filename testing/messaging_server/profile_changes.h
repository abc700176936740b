// ServeProfileChanges: what a signed-in user changes of his own profile,
// kept for the next sign-ins and handed on to those who list him:
//
//   2438 signature (main link; the body is the signature as typed)
//   2428 logo (second link; the body is the picture file's bytes, at most
//        kMostLogoBytes; kept as Base64)
//
// A change gives the person a new change time of his basic data (and, for
// a logo, of his logo), which every list that names him gives from then on
// (friends, colleagues, group members, contact persons): the next sign-in
// of anyone who lists him finds the time it keeps out of date and asks for
// his data again (2098). Those who list him and are signed in now get his
// new rows at once on their second link: 2117 (his basic data, with the
// signature and both change times) and, for a logo, 2118. Who lists him:
// everyone whose friend list holds him and, for an employee, his
// colleagues. A change from another link or sender is ignored.
#pragma once

#include <cstddef>
#include <memory>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

constexpr size_t kMostLogoBytes = 512 * 1024;

void ServeProfileChanges(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
