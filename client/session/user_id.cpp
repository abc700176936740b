/*
 * Cuts 64-bit user ids to the 32 bits of a packet header, so that full and header ids compare
 * equal and give the same key text.
 */
#include "client/session/user_id.h"

#include <cstdint>

namespace user_id {

LONG ToHeader(LONGLONG id) {
  return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

// Sign-extends: 3000000000 reduces to -1294967296, and 4294967297 to 1.
LONGLONG FromHeader(LONG header_id) { return static_cast<LONGLONG>(header_id); }

LONGLONG Reduce(LONGLONG id) { return FromHeader(ToHeader(id)); }

bool Same(LONGLONG a, LONGLONG b) { return Reduce(a) == Reduce(b); }

CString UserIdKeyText(LONGLONG id) { return UserIdText(Reduce(id)); }

CString PeerKey(const CString& account, LONGLONG id) {
  return account + "?" + UserIdKeyText(id);
}

CString UserIdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

}  // namespace user_id
