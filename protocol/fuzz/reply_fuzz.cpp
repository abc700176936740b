// Feeds arbitrary texts to the reply-table parser and the token operations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/reply_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  CString text(input);
  ReplyTable table;
  table.Parse(text);
  // Touches each parsed field, so one left in a bad state can show.
  for (int r = 0; r < table.GetSize(); ++r) {
    for (const CString& field : table.GetRow(r)) (void)field.GetLength();
  }

  std::string std_text = input;
  ReplyTable std_table;
  std_table.ParseStd(std_text);

  const CString body(input);
  int pos = 0;
  int guard = 0;
  while (pos < body.GetLength()) {
    CString token;
    ReplyTable::GetToken(body, token, kRowSeparator, kRowSeparatorLength, pos);
    // Each call has to move pos forward, so a body of 3 characters allows at most 3 passes; the
    // fifth traps instead of looping forever.
    if (++guard > body.GetLength() + 1) __builtin_trap();  // must always advance
  }
  std::vector<CString> fields;
  ReplyTable::SplitFields(fields, body, 8);
  // A count of 8 must give exactly 7 fields, even when the body is empty.
  if (fields.size() != 7) __builtin_trap();
  (void)ReplyTable::GetAfter(body, kFieldSeparator);
  (void)ReplyTable::GetBefore(body, kFieldSeparator);
  return 0;
}
