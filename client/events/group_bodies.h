// The three field forms of the group events' bodies, each read in its own
// form only:
//
//   question   fields joined by "?" (2333, 2334, 2341, 2342, 2351 after
//              the dispatcher's replacement, 2353, 2354)
//   separated  fields each followed by the field separator (2336, 2338,
//              2352, 2355)
//   table      a reply table "nCount=...|Ret1=...END" (2331, 2332, 2343,
//              2345, 2451, 2453, 2500, 2502)
//
// A body that is not in its code's form gives no fields, and the handler
// ignores it with nothing stored: a question body holds no separator or
// record end, a separated body ends with the separator and is no table,
// a table starts with its count. Fields missing at the end read as empty.
#pragma once

#include <vector>

#include "protocol/reply_table.h"
#include "platform/afx.h"

namespace group_bodies {

using Fields = std::vector<CString>;

// False when the body is not in that form (nothing is read then).
bool ReadQuestion(const CString& body, Fields* fields);
bool ReadSeparated(const CString& body, Fields* fields);
// The first record of a table; false without one.
bool ReadTable(const CString& body, Fields* fields);

// Field i, or an empty text.
const CString& At(const Fields& fields, size_t i);
// A decimal number (an optional minus sign, then 1 to 19 digits).
bool IsNumber(const CString& text);
// A group's key fields: a number that is not empty and holds no "?", and
// a decimal kind.
bool IsGroupKey(const CString& number, const CString& kind);

}  // namespace group_bodies
