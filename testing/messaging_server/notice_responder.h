// ServeNotices: the test messaging server's system messages, server
// notices, address book and module icons. A system message comes from the
// signed-in user of the packet's link (CompanyState::CheckedSender), or goes
// nowhere; the queries (2503, 2421) answer for the account the header names.
//
//   87   system message (main link). The body is F1 | F2 | F3 | F4, each
//        followed by the field separator, or a plain text (what the
//        send-system-message window sends): then F1 is "系统消息", F2 the
//        text and F4 the sender's name. F3 becomes the server's time. Only
//        from an account whose rights hold "901"; it goes to every other
//        employee of the sender's company: as 87 from the sender (his account
//        and id in the header) to a signed-in one, kept as an offline notice
//        (2518, scope "0") for the others. Nothing goes back to the sender.
//   2503 -> 2504: the user's address-book groups, one record each: the
//        group id, its name enciphered with the text cipher (DES-ECB with
//        PKCS#5 padding under the 8-byte key of the "text_cipher_key"
//        setting, default "VantreMv", as Base64). The groups are the user's
//        friend groups.
//   2505 the address-book choice: accepted, no answer.
//   2421 (second link) -> 2422: one record per module the account may use:
//        its code and its icon (an .ico file as Base64).
//
// Server notices are raised by the server itself (RaiseServerNotice, for a
// test or a tool): eight fields, each followed by the field separator, to
// the user's main link when he is signed in, else kept as an offline
// message of the notice's code as kind (key part 1 F1, text F2, font field
// F4, time F5, key part 2 F8), the layout the offline replay reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

void ServeNotices(MessagingScript& script, std::shared_ptr<CompanyState> state);

// The packet of a server notice of `code` for `user` (fields UTF-8, eight
// at most; "&" goes as "[#]"), with its link set, when he is signed in;
// nothing, and the notice kept for his next 2429, otherwise.
std::vector<Reply> RaiseServerNotice(CompanyState& state, int64_t user, WORD code,
                                     const std::vector<std::string>& fields);

// Base64 text of bytes (standard alphabet, "=" padding, one line).
std::string Base64(const std::string& bytes);

// The text cipher of the address book: the Base64 of the DES cipher text of
// `plain` (bytes) under the 8-byte key; empty for a key of another length.
std::string EncipherName(const std::string& plain, const std::string& key);

// The icon sent for a module: a 32 x 32 .ico file, its colour from the code.
std::string ModuleIcon(const std::string& code);

}  // namespace msgserver
