/*
 * Reduces ids to the signed 32-bit value a packet header carries, and builds and reads the texts
 * made from them. Same and the key functions go through Reduce, while UserIdText and FromText keep
 * the full 64 bits.
 */
#include "protocol/user_id.h"

#include <climits>
#include <cstdint>

namespace user_id {

// Going through unsigned types drops the high half by plain modulo 2^32; the last cast then reads
// bit 31 as the sign.
LONG ToHeader(LONGLONG id) {
  return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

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

CString NormalizeKey(const CString& key) {
  const int mark = key.Find('?');
  if (mark < 0) return key;
  const CString rest = key.Mid(mark + 1);
  if (rest.IsEmpty()) return key;
  // A minus is accepted in first place only. A second "?" fails the test too, so "1?2?3" comes
  // back unchanged.
  for (size_t i = 0; i < rest.str().size(); ++i) {
    const char c = rest.str()[i];
    if (!(c >= '0' && c <= '9') && !(c == '-' && i == 0)) return key;
  }
  return key.Left(mark + 1) + UserIdKeyText(FromText(rest));
}

void SplitKey(const CString& key, CString* first, CString* second) {
  const int mark = key.Find('?');
  if (mark < 0) {
    *first = key;
    second->Empty();
    return;
  }
  *first = key.Left(mark);
  // "a?b?c" gives "a" and "b"; what follows the second mark is dropped.
  const int end = key.Find('?', mark + 1);
  *second = end < 0 ? key.Mid(mark + 1) : key.Mid(mark + 1, end - mark - 1);
}

LONGLONG FromText(const CString& text) {
  const std::string& s = text.str();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The magnitude is gathered as unsigned and held at the limit of its sign:
  // 2^63 - 1 for a positive id, 2^63 for a negative one.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : static_cast<unsigned long long>(LLONG_MAX);
  unsigned long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    // Tested before multiplying, so value * 10 + digit cannot pass the limit. For
    // 9223372036854775808 the last digit is 8: 922337203685477580 > 922337203685477579, so the
    // limit is taken.
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<LONGLONG>(value);
  // 2^63 does not fit in LONGLONG, so the lowest id cannot be made by negation.
  if (value == limit) return LLONG_MIN;
  return -static_cast<LONGLONG>(value);
}

bool IsIdText(const CString& text) {
  const std::string& s = text.str();
  if (s.empty()) return false;
  unsigned long long value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (static_cast<unsigned long long>(LLONG_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Refuses "0" and "000"; leading zeros before a positive number pass.
  return value != 0;
}

}  // namespace user_id
