/*
 * Turns the body of a group event into a list of fields, one reader for each wire form, and checks
 * single fields. Each reader empties the caller's list before it tests the form, so a refused body
 * leaves no fields of an earlier one. At then reads such a list, or a short one, without a bounds
 * check by the caller.
 */
#include "client/events/group_bodies.h"

namespace group_bodies {

namespace {

// Static, so the reference At returns stays valid after the call.
const CString& Empty() {
  static const CString empty;
  return empty;
}

bool HasMarker(const CString& body) {
  // The lead bytes every separator and the record end start with.
  return body.Find("\xA6\xCC") >= 0;
}

bool IsTable(const CString& body) { return body.Left(7) == "nCount="; }

}  // namespace

bool ReadQuestion(const CString& body, Fields* fields) {
  fields->clear();
  if (body.IsEmpty() || HasMarker(body) || IsTable(body)) return false;
  int start = 0;
  for (;;) {
    const int mark = body.Find('?', start);
    if (mark < 0) {
      fields->push_back(body.Mid(start));
      break;
    }
    fields->push_back(body.Mid(start, mark - start));
    start = mark + 1;
  }
  return true;
}

bool ReadSeparated(const CString& body, Fields* fields) {
  fields->clear();
  if (body.IsEmpty() || IsTable(body) || body.Right(kFieldSeparatorLength) != kFieldSeparator) return false;
  int pos = 0;
  CString field;
  while (pos < body.GetLength() && ReplyTable::GetField(body, field, pos) == 1) fields->push_back(field);
  // Fields read before GetField stops are kept and count as success.
  return !fields->empty();
}

bool ReadTable(const CString& body, Fields* fields) {
  fields->clear();
  if (!IsTable(body)) return false;
  CString text = body;
  ReplyTable table;
  table.Parse(text);
  if (table.GetSize() == 0) return false;
  *fields = table.GetRow(0);
  return true;
}

const CString& At(const Fields& fields, size_t i) { return i < fields.size() ? fields[i] : Empty(); }

bool IsNumber(const CString& text) {
  int i = text.GetLength() > 0 && text[0] == '-' ? 1 : 0;
  // "-5" leaves one digit and passes; "-" leaves none and is refused.
  const int digits = text.GetLength() - i;
  if (digits < 1 || digits > 19) return false;
  for (; i < text.GetLength(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsGroupKey(const CString& number, const CString& kind) {
  return !number.IsEmpty() && number.Find('?') < 0 && IsNumber(kind);
}

}  // namespace group_bodies
