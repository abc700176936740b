// The remembered password's stored form.
//
// A password is sealed with the platform's user-bound data protection and
// kept as the text "{dp1}" + Base64(sealed bytes). A stored value without
// that prefix is an old row that still holds the password in clear; it is
// read as it stands (the next save writes it protected).
#pragma once

#include <string>

namespace local_store {

// The stored form of `plain`; an empty password is stored as an empty text.
// False when the protection is not available (nothing may then be stored).
bool ProtectPassword(const std::string& plain, std::string* stored);

// The clear password of a stored value: the clear text of an old row as it
// stands, an empty text for a value that cannot be unsealed (another user or
// machine).
std::string UnprotectPassword(const std::string& stored);

std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace local_store
