// ServeCompany: fills a MessagingScript with the answers of a messaging
// server for one company (its data from a company data file, see
// testing/company_data/company_data.h) and keeps the server's state in a
// CompanyState (company_state.h), which it returns. Codes by their names in
// the command-code list (protocol/command_codes.h):
//
//   2075 lookup       -> 2075: login server address and port, the same
//                        again, the second server's address and port
//   6 login (4 fields: account, employee number, password, status)
//                     -> 6: the result (CheckLogin) and, on success, the
//                        user's record, followed by the login-time sets
//                        (LoginTimeSets) on the same link
//   6 (2 fields: account, user id) on the second link -> nothing; the link
//                        becomes the user's second link (CompanyState)
//   2443 re-login     -> 6 and the login-time sets again, for the account
//                        of the packet's sender, then the state batches
//                        2444 and 2447 (CompanyState::StateBatches); 6 with
//                        -9 when unknown; 58 when another main link holds
//                        the account and still does after a short wait
//                        (CompanyState::ReLogin)
//   2450 status report (from the user's main link, once his main window
//                        shows) -> 2444 and 2447, the states of his friends
//                        and colleagues who are visible now; a status other
//                        than his last is applied as by 16
//   16 status (main link, body the status) -> nothing to the sender; the
//                        change goes to the others concerned (below)
//   2492, 2517        -> nothing (accepted)
//   2438 signature (main link, body the text) -> nothing; kept as the
//                        sender's signature in the company data, so that
//                        his next sign-in and what others are sent of him
//                        carry it
//   15, 2129-2135, 2323-2325 -> the same code: one row "0"
//   2378-2383, 2397, 2398, 2400 -> friends and friend requests, kept in the
//                        company data (friend_responder.h)
//   2495, 2498, 2506  -> the same code: rights and account states of the
//                        administrator's colleagues (admin_responder.h)
//   2401, 2410        -> 2402, 2411: one row "0"
//   2451              -> 2451 from the asking user: one row, a new topic id
//   2167              -> 2168 departments, 2169 members, 2170 module rights
//                        of every account, 2434 person id | state (-2
//                        for a stopped account)
//   2509              -> 2509: one row, the asking user's id
//   87, 2503, 2505, 2421 system messages, the address book (names
//                        enciphered) and module icons (notice_responder.h)
//   2475              -> 2476: the deal rows (three fields)
//   48 (second link)  -> 51: "0", the field separator, the kind looked
//                        for, the field separator, then its rows
//                        (companydata::SearchRowsBody; the groups as the
//                        group book holds them now). The body is the
//                        search text, or the text, the field separator,
//                        the kind (0 persons, 1 groups, 2 companies) and
//                        the field separator; groups when no kind follows
//   2122 (second link)-> 2123: one row "0". What the query asks is not
//                        known; a test scripts another answer with
//                        Script().Answer(MSG_USER_SECQUERY, ...) after
//                        ServeCompany.
//   organisation pushes (2136-2142, 18 for a stopped account) go out when a
//                        test runs a push script (org_push.h)
//   2429 (second link)-> 2430: the user's offline messages as one table
//                        (none: no rows); then, when he has any, 2518 with
//                        his offline notices; then every message image
//                        kept for him, each as it would have been relayed
//                        (CompanyState::TakeOffline). Each item goes once.
//   2098 (second link)-> 2113, 2114, 2115, 2117, 2118, 2119: the contact
//                        data asked for (ContactDataSets)
//   2057 (second link, receiver in the header: file name, field separator,
//                        bytes) -> relayed as it came to the receiver's
//                        second link, or kept for him while he has none
//   2061 (second link: group number, record end, group kind, record end,
//                        member list, record end, file name, record end,
//                        bytes) -> 2061 with the body the receiver saves
//                        (file name, field separator, bytes) to every other
//                        member of the group (as the group book holds it
//                        now) on his second link, or kept for him while he
//                        has none
//   2486              -> 2486: one row "0"
//   14, 2414 (main, receiver in the header: font block, time, "<T>", text)
//                     -> relayed as it came to the receiver's main link;
//                        while he is not signed in, kept for his next 2429
//                        as an offline record (kind 2 or 68, the font as
//                        its descriptor, the text without its flag
//                        character). A trade text to a company friend's
//                        enterprise number and id 0 (the company's window
//                        of a client that names no person) is for the
//                        company's primary contact
//                        (companydata::PrimaryContact). A text whose
//                        receiver is nobody the server knows comes back to
//                        its sender as it came (code, header and body: the
//                        sender names himself), with a line on the
//                        standard error; nothing else is kept or relayed
//   2348 (main, no receiver: group number, kind, font block, the timed
//                        text, the sender's member list) -> 2348 to every
//                        other member of the group (as the group book holds
//                        it now; the sender's list is not used) on his main
//                        link:
//                        the group's id, number, kind, each followed by the
//                        field separator, then the font block, time, "<T>",
//                        text; kept as an offline record of kind 52 (key:
//                        group number and kind) for a member who is not
//                        signed in (chat_bodies.h has the layouts)
//   14, 2414, 2348    also make the two persons each other's newest recent
//                        contact, or the group every member's
//                        (recent_contacts.h); the login-time recent contacts
//                        (2432) come from that book
//   2437 (main: the user's removals of recent contacts) -> nothing; applied
//                        to his recent contacts (recent_contacts.h)
//   2391, 2392, 2395, 2415, 2417, 2419, 2412, 2413 the company friends,
//                        their groups and their deletion; 2408, 2403, 2404,
//                        2407 unit-friend requests and answers -> applied
//                        for those with the standing (partner_responder.h)
//   2333, 2334, 2339-2345, 2347 group requests, 2335, 2337, 2338 join
//                        applications -> applied to the group book and
//                        told to the members concerned (company_groups.h);
//                        group messages and images go by the book's
//                        members, the login-time group lists (2349, 2350)
//                        come from the book
//   2481, 2319, 2436  live file offers and offline files through the
//                        server's offline-file store (offline_files.h)
//   2304-2308, 2310, 2312-2315, 2318, 2511-2516 calls and meetings -> free
//                        rooms, and the signalling relayed between the
//                        users concerned (media_responder.h)
//   2500, 2478-2480   -> nothing: requests this server does not serve,
//                        whose answers only the server makes (kAsked)
// Relayed packets keep the sender's account and id in their header. A
// message or image is relayed only from a signed-in user's link whose
// header names that user, and a group message or image only from a member
// of the group; anything else goes nowhere.
//
// A successful login (6, or 2443 while no other link holds the account)
// makes its link the user's main link; when the user had another main link,
// that link gets 58 (signed in elsewhere) first. Other codes: a packet of a code clients send one another (kOut or
// kBoth in protocol/command_codes.h) with a receiver (account and id) from
// a signed-in user's link whose header names that user is relayed as it
// came to the receiver's main link when the receiver is signed in; a code
// only the server sends or answers (kIn, kInNamed, kAsked, kAskedNamed, the
// server notices) or one the protocol does not have is dropped with a line
// on the standard error; anything else gets no answer. Every packet the
// server makes of a kIn code, and every answer of a kAsked code, carries
// its own header (no sender). A link that ends is forgotten.
//
// Presence (CompanyState has the rules): a sign-in, a status change and
// the end of a main link are told to the signed-in colleagues (2374, 18,
// 2376) and contacts (2371, 16, 2373) of the user; an invisible user looks
// offline.
//
// Options: a delay per code (of a request: its whole answer waits; of an
// answer packet: it and every later packet of the same answer wait, so the
// order stays), silent request codes, and login-time set codes left out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

// Serves the company through script; the returned state is the one its
// responders share (a test or a later responder queues and relays with it).
std::shared_ptr<CompanyState> ServeCompany(MessagingScript& script,
                                           std::shared_ptr<const companydata::CompanyData> data,
                                           const CompanyOptions& options);

// Parses "CODE=MS" (a delay) or "CODE" into code and milliseconds; false for
// anything else.
bool ParseCodeOption(const std::string& text, bool withValue, uint16_t* code, DWORD* ms);

}  // namespace msgserver
