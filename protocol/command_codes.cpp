/*
 * Expands the header's lists into constant tables and answers questions about a code from them.
 * Lookups use an index sorted by code and built on first use, while the table itself keeps its
 * written order for callers that walk it. Server notices have no table entry, so HeaderFitsCode
 * and CommandName test for them separately.
 */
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
  // Pointers, not copies, so a found entry lies inside kCommands itself.
  std::array<const CommandInfo*, std::size(kCommands)> entries{};
  ByCode() {
    for (size_t i = 0; i < std::size(kCommands); ++i) entries[i] = &kCommands[i];
    std::sort(entries.begin(), entries.end(),
              [](const CommandInfo* a, const CommandInfo* b) { return a->code < b->code; });
  }
};

const ByCode& Sorted() {
  // Built once, on the first call, and constant afterwards; C++ guards the initialisation, so
  // threads can share it without a lock.
  static const ByCode sorted;
  return sorted;
}

}  // namespace

const CommandInfo* FindCommand(uint16_t code) {
  const auto& entries = Sorted().entries;
  auto found = std::lower_bound(entries.begin(), entries.end(), code,
                                [](const CommandInfo* entry, uint16_t wanted) { return entry->code < wanted; });
  // lower_bound stops at the first code not below the wanted one, hence the equality test: 12
  // lands on 13 and gives null.
  return found != entries.end() && (*found)->code == code ? *found : nullptr;
}

bool IsServerNotice(uint16_t code) {
  return std::find(std::begin(kServerNotices), std::end(kServerNotices), code) != std::end(kServerNotices);
}

bool CarriedBetweenClients(uint16_t code) {
  const CommandInfo* info = FindCommand(code);
  // Compares whole values, as a bit test for kOut (2) would also match kAsked (6).
  return info != nullptr && (info->direction == kOut || info->direction == kBoth);
}

bool HeaderFitsCode(uint16_t code, HeaderSender from, HeaderSender own) {
  if (from.account.empty()) return true;
  // Must come before the lookup: FindCommand gives null for a notice, which would then pass as an
  // unknown code.
  if (IsServerNotice(code)) return false;
  const CommandInfo* info = FindCommand(code);
  if (info == nullptr) return true;
  if (info->direction == kIn) return false;
  if (info->direction == kAsked) return !own.account.empty() && from.account == own.account && from.id == own.id;
  return true;
}

std::string DroppedPacketText(uint16_t code, std::string_view fromAccount, long fromUserId) {
  std::string text = "code " + std::to_string(code);
  const std::string_view name = CommandName(code);
  if (!name.empty()) text += " (" + std::string(name) + ")";
  text += " from \"";
  for (const char c : fromAccount) {
    // Unsigned, because a signed char from 0x80 up would be negative and count as a control byte.
    // A line feed becomes \x0A.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    } else {
      text += c;
    }
  }
  text += "\" id " + std::to_string(fromUserId);
  return text;
}

std::string_view CommandName(uint16_t code) {
  if (const CommandInfo* info = FindCommand(code)) return info->name;
  return IsServerNotice(code) ? std::string_view("MSG_USER_SERVERNOTICE") : std::string_view();
}

const CommandInfo* CommandsBegin() { return std::begin(kCommands); }
// The walk includes MSG_USER_LINKLOST, which is above kMaxCommandCode and never on the wire.
const CommandInfo* CommandsEnd() { return std::end(kCommands); }

}  // namespace protocol
