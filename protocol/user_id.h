// User ids: the one place where ids are narrowed, widened, compared and
// written as text.
//
// The client keeps user ids as 64-bit integers in its records. A packet header
// carries only the low 32 bits (signed), and the receiver widens them with
// their sign. An id at or above 2^31 therefore comes back from the wire as a
// different 64-bit number than the one in the records; every comparison and
// every key must go through the functions below, which reduce both forms to the
// value the wire can carry, so that a peer's chat history and windows are
// never split between two keys.
//
// Ids are read from text with FromText, never with atoi.
//
// Two ways of writing an id as text:
// - UserIdKeyText / PeerKey: keys (maps, window registries, the notice
//   queue's symbols). They use the reduced value, so a key built from a
//   record and one built from a received header always agree.
// - UserIdText: the full 64-bit value in decimal, for request bodies that
//   tell the server an id (the server knows the whole id), and for what is
//   looked up in or written to the local store, whose person records are
//   kept under whole ids (a received id is widened to the whole id of the
//   person the client knows first).
#pragma once

#include "platform/text/cstring.h"
#include "platform/types.h"

namespace user_id {

// The sender/receiver id field of a packet header: the low 32 bits.
LONG ToHeader(LONGLONG id);

// A header id widened to 64 bits with its sign (as received).
LONGLONG FromHeader(LONG header_id);

// The value both forms agree on: FromHeader(ToHeader(id)). Ids below 2^31
// (and down to -2^31) are unchanged.
LONGLONG Reduce(LONGLONG id);

// True when a and b name the same user (equal once reduced).
bool Same(LONGLONG a, LONGLONG b);

// Decimal text of the reduced id, for keys.
CString UserIdKeyText(LONGLONG id);

// A person's key: account + "?" + UserIdKeyText(id).
CString PeerKey(const CString& account, LONGLONG id);

// A key of two parts joined by "?" whose second part is a decimal number
// (a person key account "?" id, or a group key number "?" kind): the same
// key with that number reduced as a header carries it, so keys built from a
// stored id and from a received one agree. Other texts come back as they
// are.
CString NormalizeKey(const CString& key);

// The parts of a key "first?second[?more]" before and after its first "?"
// and up to the next one; the second is empty where there is no "?".
void SplitKey(const CString& key, CString* first, CString* second);

// Full 64-bit decimal text, for request bodies.
CString UserIdText(LONGLONG id);

// An id read from text as the client reads every id: leading blanks, one
// sign, the digits up to the first other character; 0 when there are none.
// The whole 64-bit value survives (no narrowing to 32 bits); a number beyond
// the 64-bit range is held at the range's end (the largest id for a positive
// one, the smallest for a negative one), as the platform's 64-bit text
// conversion does, so no id wraps round to another.
LONGLONG FromText(const CString& text);

// True when the text is an id as a push must write one to be kept: digits
// only, a positive number within the 64-bit range ("0", "-0", "abc", "" and
// a number past 2^63 - 1 are none). Holds for the ids of persons,
// departments and the like, whose rows are keyed by them.
bool IsIdText(const CString& text);

}  // namespace user_id
