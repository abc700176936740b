#include "protocol/command_codes.h"

#include <algorithm>
#include <array>

namespace protocol {
namespace {

constexpr CommandInfo kCommands[] = {
#define TARNEX_COMMAND_INFO(name, code, links, direction) \
  CommandInfo{code, #name, static_cast<uint8_t>(links), static_cast<uint8_t>(direction)},
    TARNEX_COMMAND_CODES(TARNEX_COMMAND_INFO)
#undef TARNEX_COMMAND_INFO
};

constexpr uint16_t kServerNotices[] = {
#define TARNEX_NOTICE_CODE(code) code,
    TARNEX_SERVER_NOTICE_CODES(TARNEX_NOTICE_CODE)
#undef TARNEX_NOTICE_CODE
};

// The list sorted by code, for lookups.
struct ByCode {
  std::array<const CommandInfo*, std::size(kCommands)> entries{};
  ByCode() {
    for (size_t i = 0; i < std::size(kCommands); ++i) entries[i] = &kCommands[i];
    std::sort(entries.begin(), entries.end(),
              [](const CommandInfo* a, const CommandInfo* b) { return a->code < b->code; });
  }
};

const ByCode& Sorted() {
  static const ByCode sorted;
  return sorted;
}

}  // namespace

const CommandInfo* FindCommand(uint16_t code) {
  const auto& entries = Sorted().entries;
  auto found = std::lower_bound(entries.begin(), entries.end(), code,
                                [](const CommandInfo* entry, uint16_t wanted) { return entry->code < wanted; });
  return found != entries.end() && (*found)->code == code ? *found : nullptr;
}

bool IsServerNotice(uint16_t code) {
  return std::find(std::begin(kServerNotices), std::end(kServerNotices), code) != std::end(kServerNotices);
}

std::string_view CommandName(uint16_t code) {
  if (const CommandInfo* info = FindCommand(code)) return info->name;
  return IsServerNotice(code) ? std::string_view("MSG_USER_SERVERNOTICE") : std::string_view();
}

const CommandInfo* CommandsBegin() { return std::begin(kCommands); }
const CommandInfo* CommandsEnd() { return std::end(kCommands); }

}  // namespace protocol
