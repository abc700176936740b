/*
 * Helpers behind the shared client records: rights text turned into flags, number texts read and
 * compared, captions built, and messages copied and measured. Rights checks all go through
 * RightCodes, so flags and single lookups split the text alike. Presence values stay text in the
 * member records and are turned into numbers by AtoiText when tested or ordered.
 */
#include "protocol/shared_records.h"

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

namespace define_by_wmk {

const char* const kSoundFileNames[kSoundCount] = {
    "personal.wav", "enterprise.wav", "group.wav",
    "logon.wav",    "audio.wav",      "system.wav"};

int RightsFlagsFromText(const CString& rights_text) {
  int flags = 0;
  if (HasRightCode(rights_text, "100")) flags |= kRightManageOrg;
  if (HasRightCode(rights_text, "901")) flags |= kRightSendSystemMessage;
  return flags;
}

std::vector<CString> RightCodes(const CString& rights_text) {
  std::vector<CString> codes;
  const std::string text = rights_text.GetString();
  size_t start = 0;
  // The bound is inclusive so that the piece after the last comma is visited too; start then
  // becomes size + 1 and ends the loop. "100, 901," yields "100" and "901", the empty last piece
  // being dropped.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    CString code(text.substr(start, end - start).c_str());
    code.Trim();
    if (!code.IsEmpty()) codes.push_back(code);
    start = end + 1;
  }
  return codes;
}

// Compares whole codes, so "1001" does not grant "100".
bool HasRightCode(const CString& rights_text, const char* code) {
  for (const CString& held : RightCodes(rights_text))
    if (held == code) return true;
  return false;
}

// Sets text and flags together; writing rightsText directly would leave rightsFlags stale.
void UserSelfInfo::SetRightsText(const CString& text) {
  rightsText = text;
  rightsText.Trim();
  rightsFlags = RightsFlagsFromText(rightsText);
}

void UserSelfInfo::ClearSignInPassword() {
  const int length = signInPassword.GetLength();
  if (length > 0) {
    char* bytes = signInPassword.GetBuffer(length);
    // Writes through a volatile pointer may not be optimised away, as plain writes to a buffer
    // about to be emptied could be.
    volatile char* wipe = bytes;
    for (int i = 0; i < length; ++i) wipe[i] = 0;
    signInPassword.ReleaseBuffer(0);
  }
  signInPassword.Empty();
}

void PrintTo(const UserSelfInfo& info, std::ostream* os) {
  *os << "UserSelfInfo{userId=" << info.userId << ", account=" << info.account.str()
      << ", employeeNumber=" << info.employeeNumber.str() << ", companyId=" << info.companyId
      << ", status=" << info.status << ", signedIn=" << info.signedIn
      << ", rightsFlags=" << info.rightsFlags << ", password="
      << (info.signInPassword.IsEmpty() ? "(empty)" : "(set)") << "}";
}

// Name "Li" with remark "Boss" gives "Boss[Li]"; an empty remark, or one equal to the name, gives
// "Li".
CString ContactCaption(const CString& name, const CString& remark, bool stopped) {
  CString caption = name;
  if (!remark.IsEmpty() && remark != name) caption = remark + "[" + name + "]";
  if (stopped) caption += GBK("-此账号已停用");
  return caption;
}

int AtoiText(const CString& text) {
  const std::string& s = text.str();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Held at INT_MAX + 1, so long digit runs cannot overflow, while a minus sign still reaches
    // INT_MIN exactly. Without the sign, the later check lowers it to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

CString CMemberInfo::PresenceFromRow(const CString& presence) {
  // An empty or non-numeric text also reads as 0 and so becomes "5"; other values pass through
  // unchanged.
  return AtoiText(presence) == 0 ? CString("5") : presence;
}

// Orders by number, so "9" comes before "10", which a text comparison would reverse.
bool MemberPresenceLess(const CMemberInfo& a, const CMemberInfo& b) {
  return AtoiText(a.slot[CMemberInfo::kPresence]) < AtoiText(b.slot[CMemberInfo::kPresence]);
}

bool MemberPresenceLess(const CMemberInfo* a, const CMemberInfo* b) {
  return MemberPresenceLess(*a, *b);
}

ChatMsg::ChatMsg() { std::memset(&font, 0, sizeof(font)); }

// Counts text lengths, not allocated capacity, so the result is an estimate of the memory held.
size_t HeldBytes(const ChatMsg& msg) {
  return sizeof msg + static_cast<size_t>(msg.time.GetLength() + msg.senderAccount.GetLength() +
                                          msg.senderId.GetLength() + msg.message.GetLength() + msg.kind.GetLength());
}

// Each message is cloned, since the list owns its messages; null entries are kept so that
// positions match the source.
MsgItemInfo::MsgItemInfo(const MsgItemInfo& other)
    : text1(other.text1), text2(other.text2), kind(other.kind), symbol(other.symbol) {
  for (const auto& msg : other.messages) {
    messages.push_back(msg ? std::make_unique<ChatMsg>(*msg) : nullptr);
  }
}

MsgItemInfo& MsgItemInfo::operator=(const MsgItemInfo& other) {
  if (this != &other) {
    // The copy is finished before this object changes, so a failed allocation leaves it intact.
    // The next line must resolve to the move assignment, or this operator would call itself
    // endlessly.
    MsgItemInfo copy(other);
    *this = std::move(copy);
  }
  return *this;
}

}  // namespace define_by_wmk
