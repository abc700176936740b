/*
 * Answers the client's requests for system messages, address-book groups and module icons, and
 * builds the notices the server raises itself. ServeNotices registers a handler per command with
 * the script; what a handler returns passes through CompanyState::Timed before the script gets it.
 * The handlers share one CompanyState, which says who sent a request, which persons have a main
 * link and where offline notices are queued. Text is handled as UTF-8 and turned into GBK when it
 * is put into a packet body. Group names and icons travel as Base64, because their enciphered or
 * binary bytes could otherwise clash with the separators of a table.
 */
#include "testing/messaging_server/notice_responder.h"

#include <openssl/des.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_sets.h"

namespace msgserver {

namespace {

using companydata::TableText;
using namespace protocol;

// Must stand as an entry of its own in the sender's rights, or SystemMessage sends nothing.
constexpr char kSystemRight[] = "901";

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Compares whole comma-separated entries, so "901" is found in "12,901" but not in "9010". Spaces
// are not trimmed, and an empty list holds no right.
bool HasRight(const std::string& rights, const std::string& right) {
  std::stringstream in(rights);
  std::string one;
  while (std::getline(in, one, ',')) {
    if (one == right) return true;
  }
  return false;
}

// The account of a signed-in user.
const companydata::Account* AccountOfUser(const CompanyState& state, const companydata::Person& person) {
  for (const companydata::Account& a : state.Data().accounts) {
    // An account without a person is skipped; if several belong to one person, the first in the
    // data wins.
    const companydata::Person* p = companydata::AccountPerson(state.Data(), a);
    if (p != nullptr && p->id == person.id) return &a;
  }
  return nullptr;
}

// The four texts of a system message (UTF-8) from the body of an 87.
std::vector<std::string> SystemMessageFields(const ReceivedPacket& request, const companydata::Person& sender) {
  std::vector<std::string> values = BodyValues(request.body);
  // A body without a separator is the bare message text in GBK: it gets a default title and the
  // sender's name.
  if (request.body.find(kFieldSeparator) == std::string::npos) {
    values = {"系统消息", platform::text::GbkToUtf8(request.body), "", sender.name};
  }
  // Short bodies are padded with empty texts, so callers may index 0 to 3. The third is then
  // overwritten with the server's own time, whatever the client sent.
  values.resize(4);
  values[2] = Now();
  return values;
}

std::vector<Reply> SystemMessage(CompanyState& state, const ReceivedPacket& request) {
  const int64_t senderId = state.CheckedSender(request);
  const companydata::Person* sender = senderId != 0 ? state.Data().FindPerson(senderId) : nullptr;
  const companydata::Account* account = sender != nullptr ? AccountOfUser(state, *sender) : nullptr;
  if (account == nullptr || !HasRight(account->rights, kSystemRight)) return {};
  const std::vector<std::string> f = SystemMessageFields(request, *sender);
  std::string body;
  for (const std::string& field : f) body += platform::text::Utf8ToGbk(field) + kFieldSeparator;
  std::vector<Reply> replies;
  for (const companydata::Person& p : state.Data().persons) {
    // Receivers are the other employees of the sender's company; the sender gets no copy.
    if (!p.employee || p.id == senderId || p.companyId != sender->companyId) continue;
    if (state.MainLinkOf(p.id) != 0) {
      Reply packet(MSG_USER_SYSMSG, body);
      packet.fromAccount = request.fromAccount;
      packet.fromUserId = request.fromUserId;
      for (Reply& r : state.DeliverToMainLink(p.id, packet, nullptr)) replies.push_back(std::move(r));
      continue;
    }
    companydata::OfflineNotice notice;
    // Each offline receiver gets a notice with an id of its own. Its fields stay in UTF-8, unlike
    // the GBK body sent to a main link.
    notice.noticeId = std::to_string(state.NextId());
    notice.senderAccount = request.fromAccount;
    notice.f1 = f[0];
    notice.f2 = f[1];
    notice.time = f[2];
    notice.f4 = f[3];
    notice.senderId = senderId;
    notice.scope = "0";
    state.QueueOfflineNotice(p.id, notice);
  }
  return replies;
}

// Appends the low byte first: value 40 in 4 bytes gives 28 00 00 00 in hex. bytes must not exceed
// 4, as a 32-bit value cannot be shifted by 32.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string Base64(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes
  // but does not count: 10 bytes need 16 + 1.
  std::vector<unsigned char> text((bytes.size() + 2) / 3 * 4 + 1);
  const int written = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(written));
}

// The low-level DES functions are deprecated in OpenSSL 3 but kept in
// libcrypto; unlike EVP's DES they need no legacy provider.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string EncipherName(const std::string& plain, const std::string& key) {
  // DES takes a key of exactly 8 bytes; with another length the caller gets an empty name.
  if (key.size() != 8) return std::string();
  DES_cblock block;
  std::memcpy(block, key.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&block, &schedule);
  // The padding is 1 to 8 bytes, each holding the pad length. A 10-byte name gets 6 and becomes 16
  // bytes; an 8-byte name gets a full block of 8, so the padding can always be told from the text.
  const size_t pad = 8 - plain.size() % 8;
  std::string bytes = plain + std::string(pad, static_cast<char>(pad));
  for (size_t i = 0; i < bytes.size(); i += 8) {
    // Each block is enciphered in place and independently (ECB), so equal names under one key give
    // equal text.
    auto* at = reinterpret_cast<DES_cblock*>(&bytes[i]);
    DES_ecb_encrypt(at, at, &schedule, DES_ENCRYPT);
  }
  return Base64(bytes);
}
#pragma GCC diagnostic pop

std::string ModuleIcon(const std::string& code) {
  constexpr int kSide = 32;
  // A 32-bit FNV-1a hash that wraps on overflow: the same code yields the same colour in each run.
  uint32_t hash = 2166136261u;
  for (unsigned char c : code) hash = (hash ^ c) * 16777619u;
  // Different bits drive each channel, giving r 60 to 199, g 90 to 209 and b 120 to 239.
  const int r = 60 + static_cast<int>(hash % 140), g = 90 + static_cast<int>((hash >> 8) % 120),
            b = 120 + static_cast<int>((hash >> 16) % 120);
  // The picture: a rounded tile shaded from top to bottom with a white ring.
  std::string pixels;
  for (int row = kSide - 1; row >= 0; --row) {  // bottom-up
    for (int x = 0; x < kSide; ++x) {
      // Distance into the 2-pixel corner zone, 0 elsewhere. At (0,1) it is 2 and 1, and 4 + 1 > 4
      // cuts the pixel; at (1,1) 1 + 1 keeps it. Three pixels go at each corner.
      const int dx = std::max({2 - x, x - (kSide - 3), 0});
      const int dy = std::max({2 - row, row - (kSide - 3), 0});
      const bool outside = dx * dx + dy * dy > 4;
      const int cx = x - kSide / 2, cy = row - kSide / 2;
      const int d2 = cx * cx + cy * cy;
      const bool ring = d2 >= 64 && d2 <= 100;
      // Runs from 0 in the top row to 38 in the bottom one, so the tile is lightened by 40 down to
      // 2. Blue can reach 279, hence the clamp to 255.
      const int shade = row * 40 / kSide;
      const int pr = ring ? 255 : std::min(255, r + 40 - shade), pg = ring ? 255 : std::min(255, g + 40 - shade),
                pb = ring ? 255 : std::min(255, b + 40 - shade);
      // A 32-bit DIB stores blue, green, red, then alpha.
      pixels += static_cast<char>(pb);
      pixels += static_cast<char>(pg);
      pixels += static_cast<char>(pr);
      pixels += static_cast<char>(outside ? 0 : 255);
    }
  }
  const std::string mask(kSide * kSide / 8, '\0');  // 4 bytes a row: no padding
  std::string dib;
  PutLe(dib, 40, 4);
  PutLe(dib, kSide, 4);
  // An icon's DIB header counts the colour rows and the mask rows together, hence twice the
  // height.
  PutLe(dib, kSide * 2, 4);
  PutLe(dib, 1, 2);
  PutLe(dib, 32, 2);
  PutLe(dib, 0, 4);
  PutLe(dib, static_cast<uint32_t>(pixels.size() + mask.size()), 4);
  PutLe(dib, 0, 4);
  PutLe(dib, 0, 4);
  PutLe(dib, 0, 4);
  PutLe(dib, 0, 4);
  dib += pixels + mask;
  std::string file;
  PutLe(file, 0, 2);
  PutLe(file, 1, 2);
  PutLe(file, 1, 2);
  file += static_cast<char>(kSide);
  file += static_cast<char>(kSide);
  PutLe(file, 0, 2);
  PutLe(file, 1, 2);
  PutLe(file, 32, 2);
  PutLe(file, static_cast<uint32_t>(dib.size()), 4);
  // The image starts after the 6-byte file header and the single 16-byte directory entry, at
  // offset 22.
  PutLe(file, 6 + 16, 4);
  return file + dib;
}

std::vector<Reply> RaiseServerNotice(CompanyState& state, int64_t user, WORD code,
                                     const std::vector<std::string>& fields) {
  std::vector<std::string> f = fields;
  // Guarantees indexes 0 to 7: missing fields become empty and those past the eighth are dropped.
  f.resize(8);
  std::string body;
  for (std::string field : f) {
    std::string escaped;
    // Only the packet body is escaped, "a&b" becoming "a[#]b"; the offline message below takes the
    // fields unescaped. Matching bytes works because no byte of a multibyte UTF-8 character equals
    // '&'.
    for (char c : field) escaped += c == '&' ? std::string("[#]") : std::string(1, c);
    body += platform::text::Utf8ToGbk(escaped) + kFieldSeparator;
  }
  companydata::OfflineMessage offline;
  offline.kind = code;
  offline.time = f[4];
  offline.font = f[3];
  offline.keyFirst = f[0];
  offline.keySecond = f[7];
  offline.text = f[1];
  return state.DeliverToMainLink(user, Reply(code, body), &offline);
}

void ServeNotices(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  // script is captured by reference since answer is used only during this call; the registered
  // handlers hold state by shared_ptr and keep it alive.
  auto answer = [&script, state](WORD code, std::function<std::vector<Reply>(const ReceivedPacket&)> make) {
    script.Answer(code,
                  [state, code, make](const ReceivedPacket& request) { return state->Timed(code, make(request)); });
  };
  answer(MSG_USER_SYSMSG, [state](const ReceivedPacket& request) { return SystemMessage(*state, request); });
  answer(MSG_USER_GETADDRESSBOOK, [state](const ReceivedPacket& request) {
    const companydata::Account* account = state->Sender(request);
    const companydata::Person* self =
        account != nullptr ? companydata::AccountPerson(state->Data(), *account) : nullptr;
    // A request without a known account or person is still answered, with user 0.
    const int64_t user = self != nullptr ? self->id : 0;
    // The configured key must be 8 bytes long, or EncipherName leaves the names empty.
    const std::string key = platform::settings::Value("text_cipher_key", "VantreMv");
    std::vector<std::vector<std::string>> rows;
    for (const companydata::FriendGroup& g : state->Data().friendGroups) {
      if (g.ownerId == user)
        rows.push_back({std::to_string(g.id), EncipherName(platform::text::Utf8ToGbk(g.name), key)});
    }
    // The names are Base64 already: the table is built without conversion.
    std::string body = "nCount=" + std::to_string(rows.size()) + "|";
    // Records are numbered from 1 and each field ends with a separator, the last one too. Without
    // groups the body is just "nCount=0|".
    for (size_t i = 0; i < rows.size(); ++i) {
      body += "Ret" + std::to_string(i + 1) + "=";
      for (const std::string& field : rows[i]) body += field + kFieldSeparator;
      body += kRecordEnd;
    }
    return std::vector<Reply>{Reply(MSG_USER_ADDRESSBOOK, body)};
  });
  answer(MSG_USER_ADDRESSBOOKCHOICE, [](const ReceivedPacket&) { return std::vector<Reply>{}; });
  answer(MSG_USER_GETMODULEINFO, [state](const ReceivedPacket& request) {
    const companydata::Account* account = state->Sender(request);
    TableText table;
    if (account != nullptr) {
      // One row per module of the account; an unknown sender gets a table without rows.
      for (const std::string& code : account->modules) table.Row({code, Base64(ModuleIcon(code))});
    }
    return std::vector<Reply>{Reply(MSG_USER_MODULEINFO, table.Text())};
  });
}

}  // namespace msgserver
