// Reading the small structured texts some commands receive (internal to the
// library): ids handed one per argument, entries of fields joined by a
// separator. A command refuses the whole call when an item does not read,
// so nothing of it runs on a half-understood argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace local_store {

// A whole decimal number: optional blanks around, an optional sign, one or
// more digits, nothing else. On success `canonical` gets the number's text
// without the blanks, which a statement then binds as a Number (so a value
// beyond 64 bits saturates as everywhere else).
inline bool ReadWholeNumber(std::string_view text, std::string* canonical) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const size_t last = text.find_last_not_of(" \t");
  const std::string_view number = text.substr(first, last - first + 1);
  const size_t sign = (number[0] == '-' || number[0] == '+') ? 1 : 0;
  if (sign == number.size()) return false;
  for (size_t i = sign; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
  }
  canonical->assign(number);
  return true;
}

// Splits `text` at every `separator`; true when it holds exactly `count`
// fields.
inline bool SplitFields(std::string_view text, char separator, size_t count,
                        std::vector<std::string>* fields) {
  fields->clear();
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    fields->emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields->size() == count;
}

}  // namespace local_store
