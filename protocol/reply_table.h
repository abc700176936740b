// Reply tables and the field separators of packet bodies.
//
// Packet bodies are GBK text. Values of a multi-value body are each followed
// by the field separator; server replies carry tables of such records:
//
//   nCount=<count>|Ret1=<field>SEP<field>SEP...END Ret2=...END ...
//
// (no space before "Ret2"), where
//   SEP  field separator  A6 CC A1 EA   ("μ￡" in GBK)
//   END  record end       A6 CC 3F      (lead byte pair of "μ", then '?')
//   ROW  row separator    A6 CC A1 E8   ("μ¤"), between rows of the replies
//                         that carry rows without numbered records
//
// Every search below steps over GBK double-byte characters as a whole, so
// bytes that look like a separator but straddle two characters are not one.
// No operation reads past the end of its text, whatever the count or the
// positions it is given say.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/text/cstring.h"

constexpr char kFieldSeparator[] = "\xA6\xCC\xA1\xEA";
constexpr int kFieldSeparatorLength = 4;
constexpr char kRecordEnd[] = "\xA6\xCC\x3F";
constexpr int kRecordEndLength = 3;
constexpr char kRowSeparator[] = "\xA6\xCC\xA1\xE8";
constexpr int kRowSeparatorLength = 4;

// The fields of one record, in text order.
using ReplyRow = std::vector<CString>;

class ReplyTable {
 public:
  ReplyTable() = default;
  ~ReplyTable() = default;
  ReplyTable(const ReplyTable&) = delete;
  ReplyTable& operator=(const ReplyTable&) = delete;

  // Drops every row.
  void Clear();

  // Parses a reply table text and appends its records as rows. The count
  // prefix ("nCount=", the digits and "|") is removed from the caller's text.
  // Parsing stops at the first record that cannot be read.
  ReplyTable& Parse(CString& text);
  ReplyTable& ParseStd(std::string& text);

  int GetSize() const { return static_cast<int>(rows_.size()); }
  // The row at index; an empty row when out of range.
  const ReplyRow& GetRow(int index) const;
  // Field col of row; an empty text when either is out of range.
  const CString& FieldAt(int row, int col) const;
  // Hands the rows over and leaves the table empty.
  std::vector<ReplyRow> TakeRows() { return std::exchange(rows_, {}); }

  // ---- Reading the table text ----

  // -1 for an empty text. When "nCount=" starts the text (or, in the CString
  // form only, is absent), reads the number between the first "=" and the
  // next "|" (its leading digits, 0 when none) and removes the text through
  // that "|". Otherwise 0 and the text is unchanged.
  static int GetCount(CString& text);
  static int GetCountStd(std::string& text);

  // Record i ("Ret<i>=") at or after pos: 1, the value between the key and
  // the next record end, pos past the record end. 0 when
  // the text is empty, the key is missing or the record has no end.
  static int GetRet(const CString& text, CString& value, int i, int& pos);
  static int GetRetStd(const std::string& text, std::string& value, int i, int& pos);

  // 1, the field from pos up to the next field separator, pos past the
  // separator. 0 with field unchanged when the text is empty or no separator
  // follows (the Std form also when pos is at the end).
  static int GetField(const CString& text, CString& field, int& pos);
  static int GetFieldStd(const std::string& text, std::string& field, int& pos);

  // ---- Token operations for any packet body ----

  // Always 1. token := the text from pos up to the separator, pos := its
  // index + sep_length; without a separator the rest of the text, pos := the
  // text's length. Loop while pos < length.
  static int GetToken(const CString& text, CString& token, const char* sep, int sep_length,
                      int& pos);
  static int GetTokenStd(const std::string& text, std::string& token, const char* sep,
                         int sep_length, int& pos);

  // The text after / before the first separator when that is at an index
  // above 0; "" otherwise.
  static CString GetAfter(const CString& text, const char* sep);
  static CString GetBefore(const CString& text, const char* sep);

  // Appends exactly n - 1 entries: the fields of the text in order; once the
  // separators run out, the last field read (or "") repeats.
  static void SplitFields(std::vector<CString>& out, const CString& text, int n);

 private:
  std::vector<ReplyRow> rows_;
};
