// User-bound data protection: what one user seals here only that user, on
// this machine, can open again.
//
// Sealed layout (binary; callers that store text encode it, e.g. Base64):
//   byte 0        format version, 1
//   bytes 1..12   random nonce
//   bytes 13..    ciphertext, as long as the plain text
//   last 16 bytes authentication tag
// AES-256-GCM with the version byte as associated data. The key is 32 random
// bytes in a per-user key file (mode 0600, owned by the user, created on
// first use): the setting "protect_key_file", by default "protect.key" in
// the user's private folder. A key file that others may read or write, or
// that is not the user's own, is refused.
#pragma once

#include <string>
#include <string_view>

namespace platform::process {

// False when no key is available or encryption fails.
bool ProtectData(std::string_view plain, std::string* sealed);
// False for data sealed under another key, altered data or no key.
bool UnprotectData(std::string_view sealed, std::string* plain);

}  // namespace platform::process
