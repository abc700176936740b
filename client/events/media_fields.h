// What the call and meeting handlers share: reading the fields of their
// texts, the own identity as their payloads write it, people as the book of
// standing knows them, a person's name and logo from the local store, and
// the rectangles the chat windows pass.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "platform/afx.h"

namespace media_fields {

// The fields of a text in which each field is followed by the field
// separator (text after the last separator counts as a field too); a field
// asked for beyond the last reads as an empty text.
class Fields {
 public:
  explicit Fields(const CString& text) {
    int at = 0;
    CString field;
    while (at < text.GetLength()) {
      ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
      fields_.push_back(field);
    }
  }
  // 1-based, as the layouts count.
  CString operator[](size_t n) const { return n >= 1 && n <= fields_.size() ? fields_[n - 1] : CString(); }
  int Int(size_t n) const { return std::atoi((*this)[n].GetString()); }
  size_t Size() const { return fields_.size(); }

 private:
  std::vector<CString> fields_;
};

inline CString Number(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// The own id as payloads write it: the low 32 bits, signed.
inline CString OwnId32() { return Number(user_id::ToHeader(g_SelfInfo.userId)); }
// The own key of meetings: own account "?" own id (low 32 bits).
inline CString OwnKey() { return g_SelfInfo.account + "?" + OwnId32(); }

// A person as the book of standing knows him (MediaSignals::Standing):
// account "?" id, the id as a header carries it.
inline std::string PersonKey(const CString& account, __int64 id) { return user_id::PeerKey(account, id).str(); }
inline std::string OwnPersonKey() { return PersonKey(g_SelfInfo.account, g_SelfInfo.userId); }

// The person a member item or key "account?id[?...]" names; empty when it
// names none (no account, or an id that is no number).
inline std::string ItemPerson(const CString& item) {
  const int mark = item.Find('?');
  if (mark <= 0) return std::string();
  const int end = item.Find('?', mark + 1);
  const CString id = end < 0 ? item.Mid(mark + 1) : item.Mid(mark + 1, end - mark - 1);
  const std::string digits = id.str();
  const size_t first = !digits.empty() && digits[0] == '-' ? 1 : 0;
  if (digits.size() == first || digits.find_first_not_of("0123456789", first) != std::string::npos) return std::string();
  return PersonKey(item.Left(mark), user_id::FromText(id));
}

// The people the member items of an invitation name (items: the text from
// its tenth field on), up to the first item without "?", at most `limit`.
inline std::vector<std::string> InvitedPersons(const CString& items, size_t limit) {
  std::vector<std::string> persons;
  int at = 0;
  CString item;
  while (at < items.GetLength() && persons.size() < limit) {
    ReplyTable::GetToken(items, item, kFieldSeparator, kFieldSeparatorLength, at);
    if (item.Find('?') < 0) break;
    const std::string person = ItemPerson(item);
    if (!person.empty()) persons.push_back(person);
  }
  return persons;
}

// A person's name and logo text from the local store (empty when he is not
// stored). The store keeps him under his whole id; a payload's or header's
// id may carry only its low 32 bits.
struct PersonNameLogo {
  CString name;
  CString logo;
  bool found = false;
};
inline PersonNameLogo LookUpPerson(const CString& id, const CString& account) {
  PersonNameLogo person;
  ManageDb db(g_UserDb);
  std::vector<CString> args = {user_id::UserIdText(CMainWnd::ResolveUserId(account, user_id::FromText(id))), account};
  if (!db.ExeOrders(SO_GetUserNAL, &args)) return person;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr || rows->empty() || rows->front().empty()) return person;
  person.found = true;
  person.name = rows->front()[0];
  if (rows->front().size() > 1) person.logo = rows->front()[1];
  return person;
}

// The name a member item shows: the person's name as the local store keeps
// him, never the one the item writes; his key (account "?" id) when the
// store does not know him.
inline CString StoredName(const CString& account, const CString& id) {
  const PersonNameLogo person = LookUpPerson(id, account);
  return person.found ? person.name : account + "?" + id;
}

// True when the person (account, id as a header carries it) is a member of
// the group (number, kind) by the local store.
inline bool StoredGroupMember(const CString& number, const CString& kind, const CString& account, __int64 id) {
  ManageDb db(g_UserDb);
  std::vector<CString> args = {account, user_id::UserIdText(CMainWnd::ResolveUserId(account, id)), number, kind};
  if (!db.ExeOrders(SO_GetGroupMemberType, &args)) return false;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  return rows != nullptr && !rows->empty() && !rows->front().empty();
}

// The chat-window key of a multi-party voice call ("number?kind"): a group
// the sender and the user are both members of. A call belongs to a group's
// chat window; a key of any other chat is no call's.
inline bool SharedGroupKey(const CString& chatKey, const CString& account, __int64 id) {
  const int mark = chatKey.Find('?');
  if (mark <= 0 || chatKey.Find('?', mark + 1) >= 0) return false;
  const CString number = chatKey.Left(mark);
  const CString kind = chatKey.Mid(mark + 1);
  if (!user_id::IsIdText(number) || !user_id::IsIdText(kind)) return false;
  return StoredGroupMember(number, kind, account, id) &&
         StoredGroupMember(number, kind, g_SelfInfo.account, g_SelfInfo.userId);
}

// The chat window a meeting belongs to as the book of standing keeps it
// (MediaSignals::Standing): a voice call's chat-window key, none (empty) for
// a video meeting.
inline std::string CallChat(int voice, const CString& chatKey) { return voice != 0 ? chatKey.str() : std::string(); }

// A rectangle from four texts in the order top, bottom, left, right.
inline CRect RectOf(const CString& top, const CString& bottom, const CString& left, const CString& right) {
  return CRect(std::atoi(left.GetString()), std::atoi(top.GetString()), std::atoi(right.GetString()),
               std::atoi(bottom.GetString()));
}

// Account and id of a key "account?id[?more]".
struct KeyParts {
  CString account;
  CString id;
};
inline KeyParts SplitKey(const CString& key) {
  KeyParts parts;
  const int mark = key.Find('?');
  if (mark < 0) {
    parts.account = key;
    return parts;
  }
  parts.account = key.Left(mark);
  const int end = key.Find('?', mark + 1);
  parts.id = end < 0 ? key.Mid(mark + 1) : key.Mid(mark + 1, end - mark - 1);
  return parts;
}

}  // namespace media_fields
