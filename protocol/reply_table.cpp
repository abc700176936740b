#include "protocol/reply_table.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kCountKey = "nCount=";

// Index of needle in text at or after from, stepping over GBK characters;
// -1 when absent, when from is out of range or when needle is empty.
int FindGbk(std::string_view text, std::string_view needle, int from) {
  if (from < 0 || needle.empty()) return -1;
  size_t i = static_cast<size_t>(from);
  while (i < text.size()) {
    if (text.size() - i >= needle.size() && text.compare(i, needle.size(), needle) == 0) {
      return static_cast<int>(i);
    }
    i += platform::text::GbkCharLength(text, i);
  }
  return -1;
}

// The leading decimal number of a text as atoi reads it, limited to int.
int LeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// Reads the count of a text known to be non-empty; *consumed receives the
// number of leading bytes to remove (0: leave the text as it is).
int ReadCount(std::string_view text, bool accept_missing_key, size_t* consumed) {
  *consumed = 0;
  const int key = FindGbk(text, kCountKey, 0);
  if (key != 0 && !(key < 0 && accept_missing_key)) return 0;
  const int eq = FindGbk(text, "=", 0);
  if (eq < 0) return 0;
  const int bar = FindGbk(text, "|", eq + 1);
  if (bar < 0) return 0;
  *consumed = static_cast<size_t>(bar) + 1;
  return LeadingNumber(text.substr(eq + 1, bar - eq - 1));
}

// Record i at or after *pos: [begin, end) of its value.
bool FindRecord(std::string_view text, int i, int* pos, int* begin, int* end) {
  if (text.empty() || *pos < 0 || *pos > static_cast<int>(text.size())) return false;
  char key[32];
  std::snprintf(key, sizeof(key), "Ret%d=", i);
  const int at = FindGbk(text, key, *pos);
  if (at < 0) return false;
  // The value starts right after the key (in a well-formed table the key's
  // "=" is the first one after pos). Anchoring on the key keeps every scan
  // moving forward, so no text, however malformed, is scanned twice.
  const int value = at + static_cast<int>(std::strlen(key));
  const int stop = FindGbk(text, kRecordEnd, value);
  if (stop < 0) return false;
  *begin = value;
  *end = stop;
  *pos = stop + kRecordEndLength;
  return true;
}

// The field at *pos: [*pos, end), *pos moved past its separator.
bool FindField(std::string_view text, int* pos, int* begin, int* end) {
  if (text.empty() || *pos < 0 || *pos > static_cast<int>(text.size())) return false;
  const int sep = FindGbk(text, kFieldSeparator, *pos);
  if (sep < 0) return false;
  *begin = *pos;
  *end = sep;
  *pos = sep + kFieldSeparatorLength;
  return true;
}

// GetToken over a view: [begin, end) of the token.
void FindToken(std::string_view text, const char* sep, int sep_length, int* pos, int* begin,
               int* end) {
  const int length = static_cast<int>(text.size());
  if (*pos < 0) *pos = 0;
  if (*pos > length) *pos = length;
  const std::string_view needle = sep ? std::string_view(sep) : std::string_view();
  // A separator length below 1 would never move the position on.
  if (sep_length < 1) sep_length = needle.empty() ? 1 : static_cast<int>(needle.size());
  const int at = FindGbk(text, needle, *pos);
  *begin = *pos;
  if (at >= 0) {
    *end = at;
    *pos = at + sep_length;
  } else {
    *end = length;
    *pos = length;
  }
}

template <typename Text>
void AppendRecords(std::vector<ReplyRow>& rows, const Text& text, int count) {
  const std::string_view view(text.data(), text.size());
  int pos = 0;
  size_t width = 0;  // the fields of the record before: the records of a table are alike
  for (int i = 1; i <= count; ++i) {
    int begin = 0, end = 0;
    if (!FindRecord(view, i, &pos, &begin, &end)) break;
    const std::string_view value = view.substr(begin, end - begin);
    ReplyRow row;
    row.reserve(width);
    int q = 0, field_begin = 0, field_end = 0;
    while (FindField(value, &q, &field_begin, &field_end)) {
      row.emplace_back(value.substr(field_begin, field_end - field_begin));
    }
    width = row.size();
    rows.push_back(std::move(row));
  }
}

}  // namespace

void ReplyTable::Clear() { rows_.clear(); }

ReplyTable& ReplyTable::Parse(CString& text) {
  const int count = GetCount(text);
  AppendRecords(rows_, text.str(), count);
  return *this;
}

ReplyTable& ReplyTable::ParseStd(std::string& text) {
  const int count = GetCountStd(text);
  AppendRecords(rows_, text, count);
  return *this;
}

const ReplyRow& ReplyTable::GetRow(int index) const {
  static const ReplyRow kEmptyRow;
  if (index < 0 || index >= GetSize()) return kEmptyRow;
  return rows_[static_cast<size_t>(index)];
}

const CString& ReplyTable::FieldAt(int row, int col) const {
  static const CString kEmptyField;
  const ReplyRow& r = GetRow(row);
  if (col < 0 || col >= static_cast<int>(r.size())) return kEmptyField;
  return r[static_cast<size_t>(col)];
}

int ReplyTable::GetCount(CString& text) {
  if (text.IsEmpty()) return -1;
  size_t consumed = 0;
  const int count = ReadCount(text.str(), true, &consumed);
  if (consumed > 0) text = text.Mid(static_cast<int>(consumed));
  return count;
}

int ReplyTable::GetCountStd(std::string& text) {
  if (text.empty()) return -1;
  size_t consumed = 0;
  const int count = ReadCount(text, false, &consumed);
  if (consumed > 0) text.erase(0, consumed);
  return count;
}

int ReplyTable::GetRet(const CString& text, CString& value, int i, int& pos) {
  int begin = 0, end = 0;
  if (!FindRecord(text.str(), i, &pos, &begin, &end)) return 0;
  value = text.Mid(begin, end - begin);
  return 1;
}

int ReplyTable::GetRetStd(const std::string& text, std::string& value, int i, int& pos) {
  int begin = 0, end = 0;
  if (!FindRecord(text, i, &pos, &begin, &end)) return 0;
  value = text.substr(begin, end - begin);
  return 1;
}

int ReplyTable::GetField(const CString& text, CString& field, int& pos) {
  int begin = 0, end = 0;
  if (!FindField(text.str(), &pos, &begin, &end)) return 0;
  field = text.Mid(begin, end - begin);
  return 1;
}

int ReplyTable::GetFieldStd(const std::string& text, std::string& field, int& pos) {
  if (pos == static_cast<int>(text.size())) return 0;
  int begin = 0, end = 0;
  if (!FindField(text, &pos, &begin, &end)) return 0;
  field = text.substr(begin, end - begin);
  return 1;
}

int ReplyTable::GetToken(const CString& text, CString& token, const char* sep, int sep_length,
                         int& pos) {
  int begin = 0, end = 0;
  FindToken(text.str(), sep, sep_length, &pos, &begin, &end);
  token = text.Mid(begin, end - begin);
  return 1;
}

int ReplyTable::GetTokenStd(const std::string& text, std::string& token, const char* sep,
                            int sep_length, int& pos) {
  int begin = 0, end = 0;
  FindToken(text, sep, sep_length, &pos, &begin, &end);
  token = text.substr(begin, end - begin);
  return 1;
}

CString ReplyTable::GetAfter(const CString& text, const char* sep) {
  if (!sep) return CString();
  const int at = FindGbk(text.str(), sep, 0);
  if (at <= 0) return CString();
  return text.Mid(at + static_cast<int>(std::strlen(sep)));
}

CString ReplyTable::GetBefore(const CString& text, const char* sep) {
  if (!sep) return CString();
  const int at = FindGbk(text.str(), sep, 0);
  if (at <= 0) return CString();
  return text.Left(at);
}

void ReplyTable::SplitFields(std::vector<CString>& out, const CString& text, int n) {
  CString last;
  int pos = 0;
  for (int k = 1; k < n; ++k) {
    CString field;
    if (GetField(text, field, pos)) last = field;
    out.push_back(last);
  }
}
