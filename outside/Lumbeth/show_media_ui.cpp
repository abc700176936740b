/*
 * Keeps the client's two-party calls and its one meeting, and connects them with the windows that
 * show them and the callbacks that carry them out. An operation typically changes the state and
 * notes itself in a record under m_Lock, then lets the lock go and refreshes windows or raises
 * callbacks. That order matters: windows and callbacks call back into the component, and the lock
 * cannot be taken twice by one thread. Windows receive no data; they are posted a refresh and
 * fetch a copy. A new call or meeting is refused while another session is live.
 */
#include "outside/Lumbeth/show_media_ui.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "protocol/media_surface.h"
#include "local_store/dorvane.h"
#include "outside/Lumbeth/call_window.h"
#include "outside/Estrivel/row_data.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/gdi/objects.h"
#include "platform/text/gbk.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"

namespace {

using lumbeth::MemberState;
using lumbeth::SessionState;

// The field separator of the client's packet bodies (GBK "μ￡").
constexpr char kSep[] = "\xA6\xCC\xA1\xEA";
// The length counts bytes without the terminating zero, so sizeof(kSep) would be one too many.
constexpr size_t kSepLength = 4;

// Lets a unique_ptr own a GDI bitmap; the pointer does not call its deleter for null.
struct BitmapDeleter {
  void operator()(std::remove_pointer_t<HBITMAP>* bitmap) const { ::DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// Field n (from 1) of a text whose fields each end at the field separator;
// the last field may lack its separator. Steps over GBK double-byte
// characters as a whole, so a separator is never found across two of them.
CString FieldOf(const CString& text, int n) {
  // With "12", separator, "34", separator, field 1 is "12", field 2 is "34", and field 3 and
  // beyond are empty. A caller cannot tell a missing field from an empty one.
  const std::string& s = text.str();
  size_t start = 0;
  int field = 1;
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, kSepLength, kSep) == 0) {
      if (field == n) return CString(s.substr(start, i - start));
      i += kSepLength;
      start = i;
      ++field;
      continue;
    }
    const auto byte = static_cast<unsigned char>(s[i]);
    // A byte from 0x81 to 0xFE starts a double-byte character when another byte follows; a lone
    // one at the end is stepped over singly, so the index never passes the end.
    i += (byte >= 0x81 && byte <= 0xFE && i + 1 < s.size()) ? 2 : 1;
  }
  // Reached when no separator ended the wanted field: it is the rest of the text if the count got
  // that far, else empty.
  return field == n ? CString(s.substr(start)) : CString();
}

// A person key: account "?" id.
void SplitKey(const CString& key, CString& account, CString& id) {
  // "acct?17" gives account "acct" and id "17". Without a mark the whole key is the account and
  // the id is empty, which MemberLocked takes as no member.
  const int mark = key.Find('?');
  if (mark < 0) {
    account = key;
    id.Empty();
    return;
  }
  account = key.Left(mark);
  id = key.Mid(mark + 1);
}

// Index counts from 0, and an item that is not there reads as empty, so a short list from the
// caller gives empty fields instead of a failure. The size test must come first, as stepping past
// the end is undefined.
CString At(const MediaTexts& list, size_t index) {
  if (index >= list.size()) return CString();
  return *std::next(list.begin(), static_cast<std::ptrdiff_t>(index));
}

CString At(const MediaRow& row, size_t index) { return index < row.size() ? row[index] : CString(); }

CString Decimal(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string RectText(const CRect& r) {
  return Number(r.left) + "," + Number(r.top) + "," + Number(r.right) + "," + Number(r.bottom);
}

std::string ListText(const MediaTexts& list) {
  std::string out = "[";
  for (const CString& text : list) {
    if (out.size() > 1) out += ",";
    out += text.str();
  }
  return out + "]";
}

// Rows are nested lists: two rows of two items read "[[1,a],[2,b]]" in the record.
std::string RowsText(const MediaRows& rows) {
  std::string out = "[";
  for (const MediaRow& row : rows) {
    if (out.size() > 1) out += ",";
    out += ListText(MediaTexts(row.begin(), row.end()));
  }
  return out + "]";
}

std::string Ptr(const void* pointer) { return lumbeth::PointerText(pointer); }

// The members of a join's rows (id, account, name, value). A member's value
// is "-1" until his answer in the room replaces it in the invitation the
// client keeps: one with another value is in the room already.
std::vector<lumbeth::MeetingMember> MembersOf(const MediaRows& rows) {
  // Rows beyond kMaxMembers are dropped, and missing columns read as empty.
  std::vector<lumbeth::MeetingMember> members;
  for (const MediaRow& row : rows) {
    if (members.size() >= lumbeth::kMaxMembers) break;
    lumbeth::MeetingMember member;
    member.id = At(row, 0);
    member.account = At(row, 1);
    member.name = At(row, 2);
    member.value = At(row, 3);
    // An empty value says nothing about an answer, so such a member keeps the state a new entry
    // starts with, as does one with "-1".
    if (!member.value.IsEmpty() && member.value != "-1") member.state = MemberState::kInRoom;
    members.push_back(member);
  }
  return members;
}

// Whether two person keys (account "?" id) name one person: the ids may
// come whole or as a header carries them.
bool SamePerson(const CString& a, const CString& b) {
  // Both keys are normalised before they are compared, so either form of an id matches the other.
  // An empty first key matches nobody, not even another empty one.
  return !a.IsEmpty() && user_id::NormalizeKey(a) == user_id::NormalizeKey(b);
}

// A person's name as the local store knows him; empty when it does not.
CString StoredName(Dorvane* db, const CString& account, std::int64_t id) {
  // Reads through the database and therefore runs without m_Lock. No database, a failed query and
  // an empty result all give an empty name, and the caller chooses a substitute.
  if (db == nullptr) return CString();
  ManageDb store(*db);
  std::vector<CString> args = {Decimal(id), account};
  if (!store.ExeOrders(SO_GetUserNAL, &args)) return CString();
  const auto* rows = static_cast<const RecordSet*>(store.GetRecordSet());
  return rows != nullptr && !rows->empty() && !rows->front().empty() ? rows->front()[0] : CString();
}

// Keeps the newest `limit` of a list.
template <class T>
void KeepNewest(std::vector<T>& list, size_t limit) {
  // The front is the oldest end: five entries with a limit of 3 lose the first two. Callers append
  // first and trim afterwards.
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

// The own key of an own list (own id first, the account fifth).
CString OwnKeyOf(const MediaTexts& ownList) { return At(ownList, 4) + "?" + At(ownList, 0); }

// The voice flag of a meeting's codes: "1" for a chat window's multi-party
// voice call (it has the window's key), "0" for a video meeting.
CString VoiceFlag(const CString& chatKey) { return chatKey.IsEmpty() ? "0" : "1"; }

// A window of the calling thread.
bool OnThisThread(HWND hwnd) {
  // DestroyWindow works only on the thread that created the window, and a child should be created
  // on its parent's thread, so both uses ask this first.
  return hwnd != nullptr && ::IsWindow(hwnd) && ::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId();
}

// Reads four bytes with the lowest first, whatever the machine's order: 01 02 00 00 gives 513. The
// cast to unsigned char stops a byte above 0x7F from spreading its sign. The caller must have
// checked that four bytes are there.
std::int32_t Int32At(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
  return static_cast<std::int32_t>(value);
}

}  // namespace

namespace lumbeth {

// The address is written as a decimal number; null reads "0".
std::string PointerText(const void* pointer) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(pointer));
}

// The record is a number (4 bytes), a format block (60), a text length (4), the text with its
// zero, the sender (4) and a name with its zero. The bytes come from another client, so each size
// is checked before it is used and a mismatch gives nothing at all.
std::optional<MeetingChatRecord> DecodeMeetingChat(const std::string& bytes) {
  constexpr size_t kFixed = 4 + 60 + 4;
  if (bytes.size() < kFixed) return std::nullopt;
  MeetingChatRecord record;
  record.number = Int32At(bytes, 0);
  std::memcpy(record.format.data(), bytes.data() + 4, record.format.size());
  const std::int32_t length = Int32At(bytes, 64);
  // The length includes the text's zero, so it is at least 1. The sign is tested before the cast,
  // and the comparison subtracts from the size, which is known to be no smaller than kFixed, so
  // nothing can overflow.
  if (length < 1 || static_cast<size_t>(length) > bytes.size() - kFixed) return std::nullopt;
  const size_t after = kFixed + static_cast<size_t>(length);
  // After the text there must be room for the sender and at least the name's zero. A text
  // "10:05<T>hi" has length 11, so after is 79 and the record needs 84 bytes or more.
  if (bytes[after - 1] != '\0' || bytes.size() < after + 4 + 1 || bytes.back() != '\0') return std::nullopt;
  const std::string joined(bytes.data() + kFixed, static_cast<size_t>(length) - 1);
  // The text joins time and words: "10:05<T>hi" gives time "10:05" and text "hi". Without the mark
  // the whole is text and the time stays empty. A later mark stays in the text, since the first
  // one splits.
  const size_t mark = joined.find("<T>");
  record.time = CString(mark == std::string::npos ? std::string() : joined.substr(0, mark));
  record.text = CString(mark == std::string::npos ? joined : joined.substr(mark + 3));
  record.sender = Int32At(bytes, after);
  // Going through c_str ends the name at its first zero, even when more bytes follow before the
  // last one.
  record.name = CString(std::string(bytes.data() + after + 4, bytes.size() - after - 4 - 1).c_str());
  return record;
}

}  // namespace lumbeth

// A two-party call with the logos it owns until it ends.
struct CShowMediaUI::CallSlot {
  lumbeth::TwoPartyCall info;
  OwnedBitmap ownLogo;
  OwnedBitmap peerLogo;

  // Both may name one bitmap; it is deleted once.
  void TakeLogos(HBITMAP own, HBITMAP peer) {
    // Whatever the slot owned before is deleted by the reset. The handles in info are plain copies
    // for the surface to draw with and must change together with the owners.
    ownLogo.reset(own);
    peerLogo.reset(peer != own ? peer : nullptr);
    info.ownLogo = own;
    info.peerLogo = peer;
  }
  // The slot itself stays, so the surface can still read that the call is over. Clearing the logos
  // also clears the handles in info, and a later copy names no deleted bitmap.
  void End() {
    info.state = SessionState::kEnded;
    TakeLogos(nullptr, nullptr);
  }
  // An incoming invitation not yet answered is not live. Accepting it goes through the same test
  // as starting a call, and would be refused if the invitation counted.
  bool Live() const {
    return info.state == SessionState::kRunning || (info.state == SessionState::kOffered && info.outgoing);
  }
};

// The meeting with the logo it owns until it ends.
struct CShowMediaUI::MeetingSlot {
  lumbeth::Meeting info;
  OwnedBitmap ownLogo;

  // Deletes the logo held before; null just lets it go. As with a call, the handle in info follows
  // the owner.
  void TakeLogo(HBITMAP own) {
    ownLogo.reset(own);
    info.ownLogo = own;
  }
};

CShowMediaUI::CShowMediaUI() = default;

CShowMediaUI::~CShowMediaUI() {
  // The windows still showing go first: they call back into the component.
  std::vector<HWND> windows;
  {
    // The list is copied and the lock released before any window is destroyed: each one reports
    // itself gone, which takes the lock and erases from m_Windows. Destroying them from a loop
    // over m_Windows itself would deadlock and upset the iteration.
    std::lock_guard<std::mutex> lock(m_Lock);
    windows = m_Windows;
  }
  for (HWND window : windows)
    if (OnThisThread(window)) ::DestroyWindow(window);
}

void CShowMediaUI::SetSoftVersion(int version) { m_nSoftVersion.store(version); }

int CShowMediaUI::GetSoftVersion() const { return m_nSoftVersion.load(); }

// ---- Registration -----------------------------------------------------------

template <class Fn>
void CShowMediaUI::Register(Slot<Fn>& slot, lumbeth::CallBack which, const char* operation, Fn callback,
                            void* user) {
  // Callback and user pointer change together under the lock, so a raise never sees one of them
  // new and the other old. A null callback unregisters, and the order list notes each
  // registration, repeated ones too.
  std::lock_guard<std::mutex> lock(m_Lock);
  slot.callback = callback;
  slot.user = user;
  m_RegistrationOrder.push_back(which);
  RecordLocked(operation, {callback != nullptr ? "callback" : "null", Ptr(user)});
}

template <class Fn>
CShowMediaUI::Slot<Fn> CShowMediaUI::Registered(const Slot<Fn>& slot) const {
  // Hands out a copy, so the callback can be called after the lock is released.
  std::lock_guard<std::mutex> lock(m_Lock);
  return slot;
}

// The setters of this group differ in the slot they fill, the value noted in the registration
// order and the name recorded. The arguments a callback receives are seen in its Raise method near
// the end.
void CShowMediaUI::Lumbeth_SetMediaGetFreeRoomCallBack(MediaGetFreeRoomCallBack callback, void* user) {
  Register(m_GetFreeRoom, lumbeth::CallBack::kMediaGetFreeRoom, "Lumbeth_SetMediaGetFreeRoomCallBack", callback,
           user);
}

void CShowMediaUI::Lumbeth_SetSendOtherLoginMediaCallBack(SendOtherLoginMediaCallBack callback, void* user) {
  Register(m_SendOtherLoginMedia, lumbeth::CallBack::kSendOtherLoginMedia, "Lumbeth_SetSendOtherLoginMediaCallBack",
           callback, user);
}

void CShowMediaUI::Lumbeth_SetUpdateMeetingStatusCallBack(UpdateMeetingStatusCallBack callback, void* user) {
  Register(m_UpdateMeetingStatus, lumbeth::CallBack::kUpdateMeetingStatus, "Lumbeth_SetUpdateMeetingStatusCallBack",
           callback, user);
}

void CShowMediaUI::Lumbeth_SetSendOtherLoginMediaSucessCallBack(SendOtherLoginMediaSucessCallBack callback,
                                                                void* user) {
  Register(m_SendOtherLoginMediaSucess, lumbeth::CallBack::kSendOtherLoginMediaSucess,
           "Lumbeth_SetSendOtherLoginMediaSucessCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetCloseMutipleMediaMeetingCallBack(CloseMutipleMediaMeetingCallBack callback,
                                                               void* user) {
  Register(m_CloseMutipleMediaMeeting, lumbeth::CallBack::kCloseMutipleMediaMeeting,
           "Lumbeth_SetCloseMutipleMediaMeetingCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetRejectMutipleMediaMeetingCallBack(RejectMutipleMediaMeetingCallBack callback,
                                                                void* user) {
  Register(m_RejectMutipleMediaMeeting, lumbeth::CallBack::kRejectMutipleMediaMeeting,
           "Lumbeth_SetRejectMutipleMediaMeetingCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetSendChatLoginMediaCallBack(SendChatLoginMediaCallBack callback, void* user) {
  Register(m_SendChatLoginMedia, lumbeth::CallBack::kSendChatLoginMedia, "Lumbeth_SetSendChatLoginMediaCallBack",
           callback, user);
}

void CShowMediaUI::Lumbeth_SetUserRefuseForTowMediaCallBack(UserRefuseForTowMediaCallBack callback, void* user) {
  Register(m_UserRefuseForTowMedia, lumbeth::CallBack::kUserRefuseForTowMedia,
           "Lumbeth_SetUserRefuseForTowMediaCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetUserAgreeForTowMediaCallBack(UserAgreeForTowMediaCallBack callback, void* user) {
  Register(m_UserAgreeForTowMedia, lumbeth::CallBack::kUserAgreeForTowMedia, "Lumbeth_SetUserAgreeForTowMediaCallBack",
           callback, user);
}

// ---- Session bookkeeping (caller holds m_Lock) ------------------------------

bool CShowMediaUI::MeetingRunningLocked() const {
  // An invitation to a meeting that is still unanswered counts as running here, unlike an
  // unanswered incoming call in CallSlot::Live. It therefore keeps new calls and meetings out
  // until it is answered.
  return m_Meeting != nullptr && m_Meeting->info.state != SessionState::kEnded;
}

// This is the rule of one session at a time. Callers test it and create the new session under the
// same hold of the lock, so two starts cannot both pass.
bool CShowMediaUI::LiveSessionLocked() const {
  if (MeetingRunningLocked()) return true;
  return std::any_of(m_Calls.begin(), m_Calls.end(), [](const std::unique_ptr<CallSlot>& call) { return call->Live(); });
}

// There is at most one slot for a chat window. The pointer holds only while the lock is kept and
// no new call is made, since NewCallLocked may replace or erase slots.
CShowMediaUI::CallSlot* CShowMediaUI::CallLocked(const CWnd* chatWnd) const {
  for (const auto& call : m_Calls)
    if (call->info.chatWnd == chatWnd) return call.get();
  return nullptr;
}

// Gives a fresh slot for the chat window and deletes the logos of the one it replaces. The old
// slot's surface handle is lost with it, so a caller who wants to go on using that surface must
// read it before.
CShowMediaUI::CallSlot& CShowMediaUI::NewCallLocked(CWnd* chatWnd) {
  auto slot = std::make_unique<CallSlot>();
  slot->info.chatWnd = chatWnd;
  for (auto& call : m_Calls) {
    if (call->info.chatWnd == chatWnd) {
      // A surface of the call replaced still shows: it goes on its refresh.
      call = std::move(slot);
      return *call;
    }
  }
  // Calls of windows long gone are forgotten once over and out of sight.
  for (auto it = m_Calls.begin(); m_Calls.size() >= lumbeth::kMaxCalls && it != m_Calls.end();) {
    const lumbeth::TwoPartyCall& old = (*it)->info;
    // An ended call whose surface still shows is kept, because the surface has yet to read that it
    // ended. The size is tested again at each step, so erasing stops as soon as there is room; if
    // nothing can go, the list grows past the limit.
    it = old.state == SessionState::kEnded && old.surface == nullptr ? m_Calls.erase(it) : std::next(it);
  }
  m_Calls.push_back(std::move(slot));
  return *m_Calls.back();
}

// Creates the entry on first use, so an answer for an unknown chat window also leaves one. When
// the list is full the entry made first gives way. The reference is good until the next entry is
// added.
lumbeth::MultiVoice& CShowMediaUI::MultiVoiceLocked(CWnd* chatWnd) {
  for (auto& voice : m_MultiVoices)
    if (voice.chatWnd == chatWnd) return voice;
  if (m_MultiVoices.size() >= lumbeth::kMaxMultiVoices) m_MultiVoices.erase(m_MultiVoices.begin());
  m_MultiVoices.push_back({});
  m_MultiVoices.back().chatWnd = chatWnd;
  return m_MultiVoices.back();
}

// The caller must have a meeting. The slot and its panel handle stay, because RefreshPanel still
// has to reach the panel, which finds the ended state and closes.
void CShowMediaUI::EndMeetingLocked() {
  m_Meeting->info.state = SessionState::kEnded;
  m_Meeting->info.recording = false;
  m_Meeting->TakeLogo(nullptr);
  // What was said goes with the meeting.
  m_Meeting->info.chat.clear();
  m_Relays.chats.clear();
}

// Null when no meeting runs, the key has no id, or nobody matches; callers use it as the test for
// membership. The pointer is good under the lock until the member list changes.
lumbeth::MeetingMember* CShowMediaUI::MemberLocked(const CString& personKey) {
  if (!MeetingRunningLocked()) return nullptr;
  CString account;
  CString id;
  SplitKey(personKey, account, id);
  if (id.IsEmpty()) return nullptr;
  // A member known by his id only matches on it; an id may come whole or
  // as a header carries it.
  for (lumbeth::MeetingMember& m : m_Meeting->info.members) {
    // An entry without an account matches any account with that id. With an account both must fit,
    // as persons of different accounts may carry the same id.
    if (user_id::Same(user_id::FromText(m.id), user_id::FromText(id)) && (m.account.IsEmpty() || m.account == account))
      return &m;
  }
  return nullptr;
}

bool CShowMediaUI::IsHostLocked(const CString& person) const {
  // Needs a meeting to exist, which callers have tested before.
  const lumbeth::Meeting& meeting = m_Meeting->info;
  // The user hosts his own: nobody else does.
  return meeting.role == lumbeth::MeetingRole::kMember && SamePerson(meeting.hostKey, person);
}

bool CShowMediaUI::InRoomLocked(const CString& person) {
  // An invited member who has not joined, or one who has left, is not in the room, and his chat
  // lines are not taken.
  const lumbeth::MeetingMember* member = MemberLocked(person);
  return member != nullptr && member->state == MemberState::kInRoom;
}

// Applies a meeting's control code: 0 takes a member out, 1 brings him in, 3 and 4 end the
// meeting. False means the sender may not send it and nothing was changed; any other code is
// accepted without effect.
bool CShowMediaUI::ApplyAnswerLocked(int type, const CString& payload, const CString& sender) {
  // The sender from the packet decides who is meant. The payload's sixth field stands in when the
  // caller has none, as on the multi-party voice path.
  const CString member = sender.IsEmpty() ? FieldOf(payload, 6) : sender;
  if (type == 3 || type == 4) {
    // A sender who is given must be the host; a member's 3 or 4 leaves the meeting running.
    if (!sender.IsEmpty() && !IsHostLocked(sender)) return false;
    EndMeetingLocked();
  } else if (type == 0) {
    if (MemberLocked(member) == nullptr) return false;
    RemoveMemberLocked(member);
  } else if (type == 1) {
    lumbeth::MeetingMember* in = MemberLocked(member);
    if (in == nullptr) return false;
    in->state = MemberState::kInRoom;
  }
  return true;
}

bool CShowMediaUI::RelayTakenLocked(const char* operation, const CString& text) const {
  // A relay counts when its first field is this meeting's key. The test against 0 is needed
  // because atoi gives 0 for a text without a number, which would otherwise fit a meeting that has
  // no room yet.
  if (static_cast<size_t>(text.GetLength()) <= lumbeth::kMaxRelayText && MeetingRunningLocked() &&
      m_Meeting->info.key != 0 && std::atoi(FieldOf(text, 1)) == m_Meeting->info.key) {
    return true;
  }
  std::fprintf(stderr, "%s: %d bytes, for no meeting that runs here; ignored\n", operation, text.GetLength());
  return false;
}

void CShowMediaUI::RemoveMemberLocked(const CString& personKey) {
  lumbeth::MeetingMember* member = MemberLocked(personKey);
  // A person who is not a member is passed over silently.
  if (member == nullptr) return;
  // One code for both: a member who was in the room left, any other refused.
  member->state = member->state == MemberState::kInRoom ? MemberState::kLeft : MemberState::kRefused;
}

// Both the number of entries and the length of an argument are bounded, so a long session or a
// large text cannot make the record grow without end; the oldest entry goes first.
void CShowMediaUI::RecordLocked(std::string operation, std::vector<std::string> args, int result) {
  for (std::string& arg : args)
    if (arg.size() > lumbeth::kMaxRecordArg) arg.resize(lumbeth::kMaxRecordArg);
  if (m_Record.size() >= lumbeth::kMaxRecord) m_Record.erase(m_Record.begin());
  m_Record.push_back({std::move(operation), std::move(args), result});
}

// ---- The windows ------------------------------------------------------------

void CShowMediaUI::ShowSurface(CWnd* chatWnd) {
  // What is needed is copied out under the lock, because creating the surface calls AttachSurface,
  // which takes the lock itself.
  HWND surface = nullptr;
  CRect rect;
  bool show = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    CallSlot* call = CallLocked(chatWnd);
    if (call == nullptr) return;
    surface = call->info.surface;
    show = call->info.state != SessionState::kEnded;
    rect = call->info.rect;
  }
  // An existing surface is told to read again, also when the call has ended: that is how it learns
  // to go.
  if (surface != nullptr && ::IsWindow(surface)) {
    ::PostMessage(surface, CMediaCallWnd::kRefreshMessage, 0, 0);
    return;
  }
  // No surface is made for an ended call, nor for a chat window that is gone or belongs to another
  // thread.
  if (!show || chatWnd == nullptr || !OnThisThread(chatWnd->GetSafeHwnd())) return;
  // An empty rectangle means the caller named no place, so the default place in the chat window is
  // used.
  if (rect.IsRectEmpty()) {
    CRect client;
    chatWnd->GetClientRect(&client);
    rect = media_surface::PlaceIn(client);
  }
  auto* window = new CMediaCallWnd(this, chatWnd);
  // A surface that was created deletes itself once destroyed; one that could not be created has no
  // window to do so and is deleted here.
  if (!window->CreateSurface(rect)) delete window;
}

void CShowMediaUI::AttachSurface(const CWnd* chatWnd, HWND surface) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // The handle is noted even when the call has ended in the meantime, so the destructor still
  // finds the window.
  m_Windows.push_back(surface);
  CallSlot* call = CallLocked(chatWnd);
  if (call != nullptr && call->info.state != SessionState::kEnded) call->info.surface = surface;
}

void CShowMediaUI::SurfaceGone(HWND surface) {
  std::lock_guard<std::mutex> lock(m_Lock);
  std::erase(m_Windows, surface);
  for (auto& call : m_Calls) {
    // A call that has replaced the surface's own does not hold this handle and is left alone, so a
    // late surface cannot end the new call.
    if (call->info.surface != surface) continue;
    call->info.surface = nullptr;
    // The call cannot go on where nobody sees it.
    if (call->info.state != SessionState::kEnded) call->End();
  }
}

// Gives null when there is no call, no surface, or the handle has no CWnd of this class. The
// handle is read under the lock and looked up afterwards.
CMediaCallWnd* CShowMediaUI::SurfaceOf(const CWnd* chatWnd) const {
  HWND surface = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    const CallSlot* call = CallLocked(chatWnd);
    if (call != nullptr) surface = call->info.surface;
  }
  return dynamic_cast<CMediaCallWnd*>(CWnd::FromHandlePermanent(surface));
}

CMeetingPanel* CShowMediaUI::Panel() const {
  HWND panel = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Meeting != nullptr) panel = m_Meeting->info.panel;
  }
  return dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(panel));
}

// Must be called without the lock, as it takes it. The message is posted and not sent, so the
// caller never waits for the panel, and the panel fetches its copy when its turn comes.
void CShowMediaUI::RefreshPanel() {
  HWND panel = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Meeting != nullptr) panel = m_Meeting->info.panel;
  }
  if (panel != nullptr && ::IsWindow(panel)) ::PostMessage(panel, CMeetingPanel::kRefreshMessage, 0, 0);
}

void CShowMediaUI::PanelGone(HWND panel) {
  bool live = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::erase(m_Windows, panel);
    // A panel that was never attached to the meeting, such as a second one, must not end it.
    if (m_Meeting == nullptr || m_Meeting->info.panel != panel) return;
    // The handle is cleared before EndMeeting runs, so the refresh at its end finds no panel and
    // posts nothing to a window being destroyed.
    m_Meeting->info.panel = nullptr;
    live = MeetingRunningLocked();
  }
  // The meeting cannot go on where nobody sees it.
  if (live) EndMeeting();
}

// ---- Two-party calls --------------------------------------------------------

int CShowMediaUI::Media_TowSoundInterface(CWnd* chatWnd, const MediaTexts& list, const CRect& rect, HBITMAP ownLogo,
                                          HBITMAP peerLogo, CWnd* mainWnd, Dorvane* db) {
  // Refused: the logos are deleted on return, outside the lock.
  OwnedBitmap own(ownLogo);
  // When both handles are the same bitmap, just one owner holds it; otherwise a refusal would
  // delete it twice.
  OwnedBitmap peer(peerLogo != ownLogo ? peerLogo : nullptr);
  int result = 0;
  int number = 0;
  CString peerAccount;
  CString peerId;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // While another session is live, or without a chat window, the call is refused with 0 and the
    // guards delete the logos.
    if (chatWnd != nullptr && !LiveSessionLocked()) {
      CallSlot& call = NewCallLocked(chatWnd);
      call.info.kind = lumbeth::MediaKind::kVoice;
      call.info.outgoing = true;
      call.info.state = SessionState::kOffered;
      // In this list, counted from 0, item 3 is the peer's name, 4 his id and 5 his account. The
      // latter two are also kept in locals for the callback, which runs after the lock is
      // released.
      call.info.peerName = At(list, 3);
      call.info.peerAccount = peerAccount = At(list, 5);
      call.info.peerId = peerId = At(list, 4);
      call.info.rect = rect;
      number = NextCallNumberLocked();
      call.info.numbers[0] = number;
      // The guards let go before the slot takes the bitmaps; two owners would delete them twice.
      own.release();
      peer.release();
      call.TakeLogos(ownLogo, peerLogo);
      result = 1;
    }
    RecordLocked("Media_TowSoundInterface",
                 {Ptr(chatWnd), ListText(list), RectText(rect), Ptr(ownLogo), Ptr(peerLogo), Ptr(mainWnd), Ptr(db)},
                 result);
  }
  if (result == 1) {
    // The surface is there before the request goes out, so an answer arriving during the callback
    // finds it. Both steps run outside the lock.
    ShowSurface(chatWnd);
    RaiseSendChatLoginMedia(number, 0, 0, peerAccount, peerId, "0", Decimal(number), "0");
  }
  return result;
}

int CShowMediaUI::Media_TowVideoInterface(CWnd* chatWnd, const MediaTexts& list, const CRect& rect,
                                          const CString& peerAccount, CWnd* mainWnd, const CString& peerId) {
  int result = 0;
  int number = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The same steps as for a voice call, but without logos and with no peer name; account and id
    // come as arguments instead of list items.
    if (chatWnd != nullptr && !LiveSessionLocked()) {
      CallSlot& call = NewCallLocked(chatWnd);
      call.info.kind = lumbeth::MediaKind::kVideo;
      call.info.outgoing = true;
      call.info.state = SessionState::kOffered;
      call.info.peerAccount = peerAccount;
      call.info.peerId = peerId;
      call.info.rect = rect;
      number = NextCallNumberLocked();
      call.info.numbers[0] = number;
      // The second number is 1 for video; the callback below gets the same 1 as its second
      // argument, where a voice call passes 0.
      call.info.numbers[1] = 1;
      result = 1;
    }
    RecordLocked("Media_TowVideoInterface",
                 {Ptr(chatWnd), ListText(list), RectText(rect), peerAccount.str(), Ptr(mainWnd), peerId.str()},
                 result);
  }
  if (result == 1) {
    ShowSurface(chatWnd);
    RaiseSendChatLoginMedia(number, 1, 0, peerAccount, peerId, "1", Decimal(number), "0");
  }
  return result;
}

// Runs when the user accepts an invitation: the call starts at once as running, and the peer is
// told through the agree callback.
int CShowMediaUI::Media_ReceiveTowSoundInterFace(const CRect& rect, CWnd* chatWnd, const MediaTexts& list,
                                                 HBITMAP ownLogo, HBITMAP peerLogo, CWnd* mainWnd, Dorvane* db) {
  // Refused: the logos are deleted on return, outside the lock.
  OwnedBitmap own(ownLogo);
  OwnedBitmap peer(peerLogo != ownLogo ? peerLogo : nullptr);
  int result = 0;
  int numbers[3] = {0, 0, 0};
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (chatWnd != nullptr && !LiveSessionLocked()) {
      // Read before NewCallLocked, which throws the invitation's slot away together with its
      // surface handle. Without it the invitation's surface would be orphaned and a second one
      // made.
      const HWND surface = CallLocked(chatWnd) != nullptr ? CallLocked(chatWnd)->info.surface : nullptr;
      CallSlot& call = NewCallLocked(chatWnd);
      call.info.kind = lumbeth::MediaKind::kVoice;
      call.info.outgoing = false;
      call.info.state = SessionState::kRunning;
      call.info.runningSince = ::GetTickCount();
      call.info.peerName = At(list, 3);
      call.info.peerAccount = At(list, 5);
      call.info.peerId = At(list, 4);
      call.info.rect = rect;
      call.info.surface = surface;  // the invitation's surface shows the call now
      // The invitation's numbers: fields 1, 2 and 3 come as list items 8, 7, 11.
      numbers[0] = std::atoi(At(list, 7));
      numbers[1] = std::atoi(At(list, 6));
      numbers[2] = std::atoi(At(list, 10));
      std::copy(std::begin(numbers), std::end(numbers), call.info.numbers);
      own.release();
      peer.release();
      call.TakeLogos(ownLogo, peerLogo);
      result = 1;
    }
    RecordLocked("Media_ReceiveTowSoundInterFace",
                 {RectText(rect), Ptr(chatWnd), ListText(list), Ptr(ownLogo), Ptr(peerLogo), Ptr(mainWnd), Ptr(db)},
                 result);
  }
  if (result == 1) {
    // The surface taken over from the invitation only gets a refresh here and changes from
    // invitation to running call.
    ShowSurface(chatWnd);
    RaiseUserAgreeForTowMedia(numbers[0], numbers[1], numbers[2], At(list, 5), At(list, 4), "0");
  }
  return result;
}

int CShowMediaUI::Media_ReceiveTowVideoInterFace(const CRect& rect, CWnd* chatWnd, const MediaTexts& list,
                                                 CWnd* mainWnd) {
  int result = 0;
  int numbers[3] = {0, 0, 0};
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (chatWnd != nullptr && !LiveSessionLocked()) {
      // As for voice, the surface has to be read before its slot is replaced.
      const HWND surface = CallLocked(chatWnd) != nullptr ? CallLocked(chatWnd)->info.surface : nullptr;
      CallSlot& call = NewCallLocked(chatWnd);
      call.info.kind = lumbeth::MediaKind::kVideo;
      call.info.outgoing = false;
      call.info.state = SessionState::kRunning;
      call.info.runningSince = ::GetTickCount();
      call.info.peerAccount = At(list, 5);
      // The id is at index 6 here, while the voice list has it at index 4; the two lists are laid
      // out differently.
      call.info.peerId = At(list, 6);
      call.info.rect = rect;
      call.info.surface = surface;
      // The invitation's fields 1 and 2 come as list items 5 and 4.
      numbers[0] = std::atoi(At(list, 4));
      numbers[1] = std::atoi(At(list, 3));
      // The third number stays 0, as this invitation supplies two.
      std::copy(std::begin(numbers), std::end(numbers), call.info.numbers);
      result = 1;
    }
    RecordLocked("Media_ReceiveTowVideoInterFace", {RectText(rect), Ptr(chatWnd), ListText(list), Ptr(mainWnd)},
                 result);
  }
  if (result == 1) {
    ShowSurface(chatWnd);
    RaiseUserAgreeForTowMedia(numbers[0], numbers[1], numbers[2], At(list, 5), At(list, 6), "1");
  }
  return result;
}

int CShowMediaUI::Media_ClearPtpResource(const CString& text, CWnd* mainWnd, CWnd* chatWnd) {
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    CallSlot* call = CallLocked(chatWnd);
    // A call already over gives 0 and raises nothing, so clearing it twice tells the peer once.
    if (call != nullptr && call->info.state != SessionState::kEnded) {
      call->End();
      result = 1;
    }
    RecordLocked("Media_ClearPtpResource", {text.str(), Ptr(mainWnd), Ptr(chatWnd)}, result);
  }
  // The person refused, cancelled or hung up: the peer hears it.
  if (result == 1 && !text.IsEmpty()) RaiseUserRefuseForTowMedia(text);
  // The call is over by now, so this creates no surface. It merely posts the refresh that makes an
  // existing one go.
  ShowSurface(chatWnd);
  return result;
}

void CShowMediaUI::Media_ReceiveAgreeOrRejectMediaInterFace(const CString& kindText, const CString& text, int value,
                                                            int answer, const CString& key, CWnd* chatWnd,
                                                            CWnd* mainWnd) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    CallSlot* call = CallLocked(chatWnd);
    // Answer 0 brings an invitation and 1 the peer's consent to an outgoing call. Other answers
    // are recorded and change no call.
    if (chatWnd != nullptr && answer == 0) {
      // A live call in the same chat window is not overwritten. An earlier invitation or an ended
      // call is replaced, so the newest invitation is the one shown.
      if (call == nullptr || !call->Live()) {
        CallSlot& offered = NewCallLocked(chatWnd);
        // The kind is read as a number: "1" is video, and anything else, an empty text included,
        // is voice.
        offered.info.kind = std::atoi(kindText) == 1 ? lumbeth::MediaKind::kVideo : lumbeth::MediaKind::kVoice;
        offered.info.outgoing = false;
        offered.info.state = SessionState::kOffered;
        offered.info.inviteKind = kindText;
        offered.info.key = key;
      }
    } else if (call != nullptr && answer == 1 && call->info.outgoing &&
               call->info.state == SessionState::kOffered) {
      // Just the user's own ringing call can start this way. Consent that arrives after he has
      // cancelled finds the call ended and does not revive it.
      call->info.state = SessionState::kRunning;
      call->info.runningSince = ::GetTickCount();
      call->info.key = key;
    }
    RecordLocked("Media_ReceiveAgreeOrRejectMediaInterFace",
                 {kindText.str(), text.str(), Number(value), Number(answer), key.str(), Ptr(chatWnd),
                  Ptr(mainWnd)});
  }
  ShowSurface(chatWnd);
}

// ---- Meetings ---------------------------------------------------------------

int CShowMediaUI::ExistVideoMeeting() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // An invitation not yet answered gives 1 as well.
  const int result = MeetingRunningLocked() ? 1 : 0;
  RecordLocked("ExistVideoMeeting", {}, result);
  return result;
}

// Called without the lock, since it reads the database. On a missing database or a failed query
// the list is empty and the panel opens without candidates.
std::vector<lumbeth::MeetingMember> CShowMediaUI::OnlineColleagues(Dorvane* db, const CString& ownId) {
  std::vector<lumbeth::MeetingMember> colleagues;
  if (db == nullptr) return colleagues;
  ManageDb store(*db);
  std::vector<CString> args = {"0"};  // persons present (on line, busy, away)
  if (!store.ExeOrders(SO_GetAllOnlinePerson, &args)) return colleagues;
  const auto* rows = static_cast<const RecordSet*>(store.GetRecordSet());
  if (rows == nullptr) return colleagues;
  // ID, YGXM, YGZH, BMMC, DWMC, BOSSID, BOSSH, YGXB
  for (const std::vector<CString>& row : *rows) {
    // The last column read is index 6, so a shorter row is passed over. The user himself is not
    // offered as his own guest.
    if (row.size() < 7 || row[0] == ownId) continue;
    lumbeth::MeetingMember member;
    member.id = row[0];
    member.name = row[1];
    member.account = row[6];  // the company's account: the one his packets carry
    member.value = row[3];
    colleagues.push_back(member);
  }
  return colleagues;
}

void CShowMediaUI::Media_MeetingInterface(const MediaTexts& ownList, CWnd* mainWnd, Dorvane* db,
                                          MediaTexts* memberIds, const MediaTexts& companyIds) {
  // The query runs before the lock is taken, even if the meeting is then refused, so other
  // operations do not wait for the database.
  std::vector<lumbeth::MeetingMember> colleagues = OnlineColleagues(db, At(ownList, 0));
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!LiveSessionLocked()) {
      m_Meeting = std::make_unique<MeetingSlot>();
      lumbeth::Meeting& meeting = m_Meeting->info;
      meeting.role = lumbeth::MeetingRole::kHost;
      meeting.ownList = ownList;
      meeting.ownKey = OwnKeyOf(ownList);
      meeting.ownName = At(ownList, 1);
      meeting.candidates = std::move(colleagues);
      meeting.db = db;
      meeting.mainWnd = mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr;
      if (memberIds != nullptr) m_Relays.memberIds = *memberIds;
      opened = true;
    }
    RecordLocked("Media_MeetingInterface", {ListText(ownList), Ptr(mainWnd), Ptr(db),
                                            memberIds != nullptr ? ListText(*memberIds) : "null",
                                            ListText(companyIds)});
  }
  if (!opened) return;
  // The host's panel runs modally, counted as the client's modal dialogs
  // are: the meeting lasts as long as it shows.
  {
    // The block ends the counter's life together with the modal run. The panel lives on the stack,
    // which is why its PostNcDestroy must not delete a modal one.
    const ManageOstrel counted;
    CMeetingPanel panel(this, mainWnd, true);
    panel.DoModal();
  }
  bool live = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The state is read again because the panel has normally ended the meeting itself by now. The
    // role is tested too, as a meeting the user was invited to may have taken its place.
    live = m_Meeting != nullptr && m_Meeting->info.role == lumbeth::MeetingRole::kHost && MeetingRunningLocked();
  }
  // A panel that could not show leaves no meeting behind.
  if (live) EndMeeting();
}

void CShowMediaUI::AttachPanel(HWND panel) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Windows.push_back(panel);
  // The first panel keeps the meeting. A second one is noted in m_Windows, but its Refresh finds
  // another handle in the meeting and fails, so it goes.
  if (MeetingRunningLocked() && m_Meeting->info.panel == nullptr) m_Meeting->info.panel = panel;
}

void CShowMediaUI::OpenPanel(CWnd* mainWnd) {
  auto* panel = new CMeetingPanel(this, mainWnd, false);
  if (!panel->Create(0, mainWnd)) {
    delete panel;
    return;
  }
  panel->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(panel->GetSafeHwnd());
}

int CShowMediaUI::Media_ReceiveMediaMeetingInterFace(CWnd* mainWnd, int itemCount, const CString& field7, int field8,
                                                     int field2, int meetingKey, const MediaTexts& ownList,
                                                     const MediaRows& members, const CString& hostKey,
                                                     const CString& field6, Dorvane* db, const CString& tailText) {
  // 2 says the user is busy with another session, and 1 that the invitation is shown.
  int result = 2;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!LiveSessionLocked()) {
      m_Meeting = std::make_unique<MeetingSlot>();
      lumbeth::Meeting& meeting = m_Meeting->info;
      meeting.role = lumbeth::MeetingRole::kMember;
      meeting.state = SessionState::kOffered;
      meeting.key = meetingKey;
      meeting.number = field2;
      meeting.ownList = ownList;
      meeting.ownKey = OwnKeyOf(ownList);
      meeting.ownName = At(ownList, 1);
      meeting.members = MembersOf(members);
      // The host gets the room state even when his row says "-1". The key comparison is exact
      // here, without normalising the ids.
      for (lumbeth::MeetingMember& member : meeting.members) {
        if (member.Key() == hostKey) member.state = MemberState::kInRoom;  // the host is in
      }
      meeting.hostKey = hostKey;
      meeting.tailText = tailText;
      meeting.itemCount = itemCount;
      meeting.db = db;
      meeting.mainWnd = mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr;
      result = 1;
    }
    RecordLocked("Media_ReceiveMediaMeetingInterFace",
                 {Ptr(mainWnd), Number(itemCount), field7.str(), Number(field8), Number(field2), Number(meetingKey),
                  ListText(ownList), RowsText(members), hostKey.str(), field6.str(), Ptr(db), tailText.str()},
                 result);
  }
  // Opened after the lock is released: creating the panel calls AttachPanel and CurrentMeeting,
  // which both take it.
  if (result == 1) OpenPanel(mainWnd);
  return result;
}

int CShowMediaUI::Media_ReceiveMulitiVideoInterFace(const CRect& rect, CWnd* chatWnd, const MediaTexts& ownList,
                                                    const MediaRows& members, CWnd* mainWnd, const CString& field2,
                                                    const CString& meetingKey, const CString& field7,
                                                    const CString& field8, const CString& field3, HBITMAP ownLogo,
                                                    const CString& field5, Dorvane* db) {
  OwnedBitmap own(ownLogo);  // refused: deleted on return, outside the lock
  int result = 2;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!LiveSessionLocked()) {
      m_Meeting = std::make_unique<MeetingSlot>();
      lumbeth::Meeting& meeting = m_Meeting->info;
      meeting.role = lumbeth::MeetingRole::kMember;
      // Offered until the person joins or refuses at the panel; the
      // answers carry the chat window's key (invitation field 5).
      meeting.state = SessionState::kOffered;
      meeting.chatWnd = chatWnd;
      // A chat key that is not empty marks the meeting as a chat window's voice call; VoiceFlag
      // derives the flag for the callbacks from it.
      meeting.chatKey = field5;
      meeting.key = std::atoi(meetingKey);
      meeting.number = std::atoi(field2);
      meeting.ownList = ownList;
      meeting.ownKey = OwnKeyOf(ownList);
      meeting.ownName = At(ownList, 1);
      meeting.members = MembersOf(members);
      // The invitation names its host first; he is in.
      if (!meeting.members.empty()) {
        meeting.members.front().state = MemberState::kInRoom;
        meeting.hostKey = meeting.members.front().Key();
      }
      meeting.itemCount = static_cast<int>(members.size());
      meeting.rect = rect;
      meeting.db = db;
      meeting.mainWnd = mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr;
      // Ownership passes from the guard to the slot in one step; if the session was refused, the
      // guard still holds the logo and deletes it.
      m_Meeting->TakeLogo(own.release());
      result = 1;
    }
    RecordLocked("Media_ReceiveMulitiVideoInterFace",
                 {RectText(rect), Ptr(chatWnd), ListText(ownList), RowsText(members), Ptr(mainWnd), field2.str(),
                  meetingKey.str(), field7.str(), field8.str(), field3.str(), Ptr(ownLogo), field5.str(),
                  Ptr(db)},
                 result);
  }
  if (result == 1) OpenPanel(mainWnd);
  return result;
}

void CShowMediaUI::Media_MulitiVideoInterFace(const MediaRowDataList& rows, CWnd* mainWnd, const CRect& rect,
                                              CWnd* chatWnd, const CString& text, Dorvane* db) {
  // The user, then the people he calls (rows the chat window left empty
  // count but call nobody).
  const define_by_wmk::ROW_DATA* own = rows.empty() ? nullptr : rows.front();
  std::vector<lumbeth::MeetingMember> called;
  // The empty list is tested first because stepping past its end is undefined.
  for (auto it = rows.empty() ? rows.end() : std::next(rows.begin()); it != rows.end(); ++it) {
    if (*it == nullptr) continue;
    if (called.size() >= lumbeth::kMaxMembers) break;
    lumbeth::MeetingMember member;
    member.account = (*it)->account;
    member.id = (*it)->id;
    member.name = (*it)->name;
    called.push_back(member);
  }
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!LiveSessionLocked()) {
      m_Meeting = std::make_unique<MeetingSlot>();
      lumbeth::Meeting& meeting = m_Meeting->info;
      meeting.role = lumbeth::MeetingRole::kHost;
      meeting.chatWnd = chatWnd;
      meeting.chatKey = text;
      // Counts each row, the user's own and null ones included, so it can be larger than the
      // number of people called plus one.
      meeting.itemCount = static_cast<int>(rows.size());
      meeting.rect = rect;
      if (own != nullptr) {
        meeting.ownKey = own->account + "?" + own->id;
        meeting.ownName = own->name;
      }
      // Nobody to call: nothing to choose either.
      meeting.invited = called.empty();
      meeting.db = db;
      meeting.mainWnd = mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr;
      opened = true;
    }
    RecordLocked("Media_MulitiVideoInterFace", {Number(static_cast<std::int64_t>(rows.size())), Ptr(mainWnd),
                                                RectText(rect), Ptr(chatWnd), text.str(), Ptr(db)});
  }
  if (!opened) return;
  OpenPanel(mainWnd);
  // The invitation follows the panel, so its notice, or the failure to get a room, has a place to
  // appear. InviteChosen takes the lock itself and must be called outside it.
  if (!called.empty()) InviteChosen(called);
}

int CShowMediaUI::Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(int type, const CString& payload,
                                                                   const CString& sender) {
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    const int key = std::atoi(FieldOf(payload, 1));
    // An answer belongs to the meeting here only if its first field is this meeting's key; one for
    // an earlier meeting leaves the present one alone.
    const bool ours = MeetingRunningLocked() && m_Meeting->info.key == key;
    if (ours) {
      if (!ApplyAnswerLocked(type, payload, sender)) {
        std::fprintf(stderr, "meeting control %d of %d from %s, who may not send it; ignored\n", type, key,
                     sender.GetString());
      }
    } else if (type == 3) {
      // 3 tells the caller that a close came for a meeting that is not running here; in the other
      // cases the result is 0.
      result = 3;
    }
    RecordLocked("Medai_ReceiveAgreeOrRejcetMediaMeetingInterface", {Number(type), payload.str(), sender.str()},
                 result);
  }
  RefreshPanel();
  return result;
}

int CShowMediaUI::EndMeeting() {
  enum class Raise { kNothing, kClose, kLeave };
  Raise raise = Raise::kNothing;
  int key = 0;
  int number = 0;
  CString ownKey;
  CString ownName;
  CString chatKey;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Ending happens once. The state changes under the same hold of the lock as this test, so when
    // the close button and the vanishing panel both get here, the second finds the meeting over
    // and raises no callback.
    if (!MeetingRunningLocked()) return 0;
    const lumbeth::Meeting& meeting = m_Meeting->info;
    chatKey = meeting.chatKey;
    if (meeting.role == lumbeth::MeetingRole::kHost) {
      // A host who has invited nobody, or never got a room, has no one to tell.
      if (meeting.invited && meeting.key != 0) raise = Raise::kClose;
    } else {
      raise = Raise::kLeave;  // leaving, or refusing what was not joined
    }
    // The values are copied before the meeting ends, because the callbacks run after the lock is
    // released and another meeting may stand in m_Meeting by then.
    key = meeting.key;
    number = meeting.number;
    ownKey = meeting.ownKey;
    ownName = meeting.ownName;
    EndMeetingLocked();
  }
  // A chat window's voice call names the window and sets the voice flag, so
  // the others' chat windows are told.
  if (raise == Raise::kClose) RaiseCloseMutipleMediaMeeting(number, key, ownName, chatKey, VoiceFlag(chatKey), 0);
  if (raise == Raise::kLeave) RaiseRejectMutipleMediaMeeting(number, key, 0, ownKey, VoiceFlag(chatKey), chatKey);
  RefreshPanel();
  return 1;
}

int CShowMediaUI::CloseVideoMeetingPanel(CWnd* mainWnd) {
  // EndMeeting takes the lock itself, so it has to finish before the lock is taken for the record.
  const int result = EndMeeting();
  std::lock_guard<std::mutex> lock(m_Lock);
  RecordLocked("CloseVideoMeetingPanel", {Ptr(mainWnd)}, result);
  return result;
}

bool CShowMediaUI::InviteChosen(const std::vector<lumbeth::MeetingMember>& chosen) {
  int key = 0;
  CString ownKey;
  CString ownName;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Only the host of a running meeting invites. What is read here is copied, since the lock is
    // given up during the wait for a room.
    if (!MeetingRunningLocked() || m_Meeting->info.role != lumbeth::MeetingRole::kHost) return false;
    key = m_Meeting->info.key;
    ownKey = m_Meeting->info.ownKey;
    ownName = m_Meeting->info.ownName;
  }
  // Key 0 means no room yet. A later invitation in the same meeting uses the room it already has.
  if (key == 0) {
    // A room first; the wait may be long, and the panel stays usable.
    CString room;
    int a = 0;
    int b = 0;
    int c = 0;
    // Raised without the lock. On success it returns 1, with the meeting's key in b and its number
    // in a; if no callback is registered it returns 0 and b stays 0, which counts as no room.
    const int found = RaiseMediaGetFreeRoom(room, a, b, c, "meeting:");
    std::lock_guard<std::mutex> lock(m_Lock);
    // The user may have closed the meeting during the wait; then nothing is stored and nobody is
    // invited.
    if (!MeetingRunningLocked()) return false;
    if (found != 1 || b == 0) {
      m_Meeting->info.notice = GBK("获取会议室失败，请稍后再试");
    } else {
      key = m_Meeting->info.key = b;
      m_Meeting->info.number = a;
      m_Meeting->info.room = room;
      m_Meeting->info.itemCount = c;
    }
  }
  // The notice set above is shown by this refresh. The ticks are untouched, so the host can try
  // again.
  if (key == 0) {
    RefreshPanel();
    return false;
  }
  RaiseUpdateMeetingStatus(key, 1);
  MediaTexts members = {ownKey + "?" + ownName};
  CString chatKey;  // a chat window's multi-party voice call: its key
  int number = 0;
  CString room;
  int secondPort = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The status callback ran without the lock, so the meeting has to be checked once more before
    // its members change.
    if (!MeetingRunningLocked()) return false;
    lumbeth::Meeting& meeting = m_Meeting->info;
    for (const lumbeth::MeetingMember& member : chosen) {
      // An entry is the member's key, his name and two fixed parts, as in "acct?17?name?1?-1". The
      // host's own entry at the front has just key and name.
      members.push_back(member.Key() + "?" + member.name + "?1?-1");
      // A person invited a second time is set back to invited instead of being listed twice.
      if (MemberLocked(member.Key()) == nullptr) {
        lumbeth::MeetingMember invited = member;
        invited.state = MemberState::kInvited;
        invited.value = "-1";
        meeting.members.push_back(invited);
      } else {
        MemberLocked(member.Key())->state = MemberState::kInvited;
      }
    }
    meeting.invited = true;
    meeting.notice = GBK("已发出邀请");
    chatKey = meeting.chatKey;
    number = meeting.number;
    room = meeting.room;
    secondPort = meeting.itemCount;
  }
  // The invitation goes out last, from copies, when the list and the invited flag are already set;
  // an answer that arrives at once finds its member.
  RaiseSendOtherLoginMedia(key, number, 1, members, room, Decimal(secondPort), "0", ownName, chatKey,
                           chatKey.IsEmpty() ? "0" : "1");
  RefreshPanel();
  return true;
}

void CShowMediaUI::JoinOffered() {
  MEDIA_ROOM room;
  MediaRows rows;
  CString ownKey;
  CString chatKey;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The state turns to running under this hold of the lock, so a second click on the join button
    // finds no open offer and sends nothing.
    if (!MeetingRunningLocked() || m_Meeting->info.state != SessionState::kOffered) return;
    lumbeth::Meeting& meeting = m_Meeting->info;
    chatKey = meeting.chatKey;
    meeting.state = SessionState::kRunning;
    meeting.notice = GBK("您已进入会议室");
    room.n1 = meeting.number;
    room.n4 = 1;
    room.n5 = meeting.key;
    ownKey = meeting.ownKey;
    // The rows are copied with id first, then account and name, the order MembersOf reads them in.
    for (const lumbeth::MeetingMember& member : meeting.members) rows.push_back({member.id, member.account, member.name});
  }
  // The callback carries the own key, so the others learn who joined.
  RaiseSendOtherLoginMediaSucess(room, ownKey, rows, chatKey, VoiceFlag(chatKey));
  RefreshPanel();
}

void CShowMediaUI::RefuseOffered() {
  int key = 0;
  int number = 0;
  CString ownKey;
  CString chatKey;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Applies to an open offer alone; once the user has joined, leaving goes through EndMeeting.
    if (!MeetingRunningLocked() || m_Meeting->info.state != SessionState::kOffered) return;
    key = m_Meeting->info.key;
    number = m_Meeting->info.number;
    ownKey = m_Meeting->info.ownKey;
    chatKey = m_Meeting->info.chatKey;
    // The copies above must come first: after the lock is released the slot may already hold
    // another meeting.
    EndMeetingLocked();
  }
  RaiseRejectMutipleMediaMeeting(number, key, 0, ownKey, VoiceFlag(chatKey), chatKey);
  RefreshPanel();
}

void CShowMediaUI::SetMemberMuted(const CString& memberKey, bool muted) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Changes what this client shows and sends nothing; the panel has sent the control message
    // itself. An unknown member is passed over.
    if (lumbeth::MeetingMember* member = MemberLocked(memberKey)) member->muted = muted;
  }
  RefreshPanel();
}

void CShowMediaUI::SetOwnSayMode(int mode) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Without a running meeting the mode is dropped; a new meeting starts with its own.
    if (MeetingRunningLocked()) m_Meeting->info.sayMode = mode;
  }
  RefreshPanel();
}

void CShowMediaUI::AddOwnChat(const CString& time, const CString& text) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (MeetingRunningLocked()) {
      m_Meeting->info.chat.push_back({m_Meeting->info.ownName, time, text, true});
      // The total rises with each line and never falls when old ones are dropped. The panel relies
      // on it to know which lines it has shown; trimming must therefore not touch it.
      ++m_Meeting->info.chatTotal;
      KeepNewest(m_Meeting->info.chat, lumbeth::kMaxChatLines);
    }
  }
  RefreshPanel();
}

void CShowMediaUI::GetMultiMediaUserIdsRet(MediaTexts* memberIds) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Null leaves the list from before in place.
  if (memberIds != nullptr) m_Relays.memberIds = *memberIds;
  RecordLocked("GetMultiMediaUserIdsRet", {memberIds != nullptr ? ListText(*memberIds) : "null"});
}

void CShowMediaUI::Media_UserNotOnlineExitMulitVedio(const CString& personKey) {
  HWND tell = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The running test comes first because IsHostLocked needs a meeting. Any other person is
    // marked as left or refused, and the meeting goes on.
    if (MeetingRunningLocked() && IsHostLocked(personKey)) {
      // Its host is gone: nobody holds the meeting any more, so it ends
      // here as his close ends it, and the person is told why.
      tell = m_Meeting->info.mainWnd;
      EndMeetingLocked();
    } else {
      RemoveMemberLocked(personKey);
    }
    RecordLocked("Media_UserNotOnlineExitMulitVedio", {personKey.str()});
  }
  if (tell != nullptr) {
    // The text travels by pointer with a posted message, so it must outlive this method. It is
    // released to the receiver only when the message was accepted; otherwise it is deleted here.
    auto text = std::make_unique<CString>(GBK("主持人已离线，会议已结束"));
    if (::PostMessage(tell, WM_SHOW_TEXT_BOX, reinterpret_cast<WPARAM>(text.get()), 0)) text.release();
  }
  RefreshPanel();
}

void CShowMediaUI::AddNewAddMediaMeetingManInterface(const CString& text) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // The added text is kept with the meeting up to the member limit; past it, the call is recorded
  // and the text dropped.
  if (MeetingRunningLocked() && m_Meeting->info.addedMembers.size() < lumbeth::kMaxMembers)
    m_Meeting->info.addedMembers.push_back(text);
  RecordLocked("AddNewAddMediaMeetingManInterface", {text.str()});
}

void CShowMediaUI::Media_MoveMutilPanelPos(const CRect& rect, CWnd* wnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.panelRect = rect;
  RecordLocked("Media_MoveMutilPanelPos", {RectText(rect), Ptr(wnd)});
}

// ---- Multi-party voice ------------------------------------------------------

void CShowMediaUI::Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(int type, const CString& text, CWnd* chatWnd,
                                                                  CWnd* mainWnd) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The entry of the chat window is created if needed, so the last code is kept even where no
    // call is known.
    lumbeth::MultiVoice& voice = MultiVoiceLocked(chatWnd);
    voice.lastType = type;
    voice.lastText = text;
    if (type == 3 || type == 4) voice.state = SessionState::kEnded;
    // The code's payload follows the type; it concerns the call of this
    // chat window when it names its key: a member in (1) or out (0), the
    // call closed (3) or this user cancelled (4).
    const int typeLength = FieldOf(text, 1).GetLength();
    // For "1", separator, "55", the type is one byte long and the payload starts at byte 5. The
    // length of the type field is measured, so a type of two digits works too.
    const int payloadAt = typeLength + static_cast<int>(kSepLength);
    // A text that ends before the payload gives an empty one, whose key reads as 0.
    const CString payload = text.GetLength() >= payloadAt ? text.Mid(payloadAt) : CString();
    // Both the chat window and the key must fit, so a code for an earlier call of the same window
    // does not touch the present one.
    if (chatWnd != nullptr && MeetingRunningLocked() && m_Meeting->info.chatWnd == chatWnd &&
        m_Meeting->info.key == std::atoi(FieldOf(payload, 1))) {
      ApplyAnswerLocked(type, payload, CString());
    }
    RecordLocked("Medai_ReceiveAgreeOrRejcetMulitiSoundInterface",
                 {Number(type), text.str(), Ptr(chatWnd), Ptr(mainWnd)});
  }
  RefreshPanel();
}

void CShowMediaUI::Media_UserNotOnlineExitMulitSound(CWnd* chatWnd, CWnd* mainWnd, const CString& second,
                                                     const CString& first) {
  std::lock_guard<std::mutex> lock(m_Lock);
  std::vector<CString>& gone = MultiVoiceLocked(chatWnd).goneMembers;
  const CString person = first + "?" + second;
  // A person is listed once, however often he is reported gone, and the list stops at the member
  // limit. The key is built from first, then second, the reverse of the parameter order.
  if (std::find(gone.begin(), gone.end(), person) == gone.end() && gone.size() < lumbeth::kMaxMembers)
    gone.push_back(person);
  RecordLocked("Media_UserNotOnlineExitMulitSound", {Ptr(chatWnd), Ptr(mainWnd), second.str(), first.str()});
}

// ---- Relays, meeting chat, recording ----------------------------------------

void CShowMediaUI::Media_VideoMeetingSayCtrl(const CString& text, int value) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Recorded before the test, so a relay that is ignored still shows in the record.
    RecordLocked("Media_VideoMeetingSayCtrl", {text.str(), Number(value)});
    if (!RelayTakenLocked("Media_VideoMeetingSayCtrl", text)) return;
    m_Relays.sayCtrl = value;
    m_Relays.sayCtrlText = text;
    // The second field names the member. The value 1 gives him the floor and any other takes it; a
    // key that fits nobody changes no member.
    if (lumbeth::MeetingMember* member = MemberLocked(FieldOf(text, 2))) member->mayspeak = value == 1;
  }
  RefreshPanel();
}

void CShowMediaUI::Media_ChangeSayMode(const CString& text, int mode) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    RecordLocked("Media_ChangeSayMode", {text.str(), Number(mode)});
    if (!RelayTakenLocked("Media_ChangeSayMode", text)) return;
    m_Relays.sayMode = mode;
    m_Relays.sayModeText = text;
    // The meeting exists here, because RelayTakenLocked has tested that one is running.
    m_Meeting->info.sayMode = mode;
  }
  RefreshPanel();
}

void CShowMediaUI::Media_OpenStopSoudnCtrl(const CString& text, int mode) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    RecordLocked("Media_OpenStopSoudnCtrl", {text.str(), Number(mode)});
    if (!RelayTakenLocked("Media_OpenStopSoudnCtrl", text)) return;
    m_Relays.soundCtrl = mode;
    m_Relays.soundCtrlText = text;
    const CString memberKey = FieldOf(text, 2);
    if (MeetingRunningLocked() && !memberKey.IsEmpty()) {
      // The own key is compared first, since the user is not among the members of his own copy in
      // general; his mute is kept on the meeting itself and shown in the status line.
      if (memberKey == m_Meeting->info.ownKey) {
        m_Meeting->info.muted = mode == 2;
        // Stopping the sound clears the notice, because the panel's status line already has words
        // for being muted; opening it needs the notice, as nothing else would tell.
        m_Meeting->info.notice = mode == 2 ? CString() : CString(GBK("主持人打开了您的声音"));
      } else if (lumbeth::MeetingMember* member = MemberLocked(memberKey)) {
        member->muted = mode == 2;
      }
    }
  }
  RefreshPanel();
}

void CShowMediaUI::Media_ReceiveMediaMeetingChatMsg(const CString& account, std::int64_t id, const char* bytes,
                                                    int length) {
  // The sender is taken from the arguments and not from the record, and the membership test below
  // rests on it.
  const CString sender = account + "?" + Decimal(id);
  std::optional<lumbeth::MeetingChatRecord> record;
  int key = 0;
  Dorvane* db = nullptr;
  CString memberName;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    RecordLocked("Media_ReceiveMediaMeetingChatMsg", {account.str(), Number(id), Number(length)});
    // A line of the meeting in the room, from its host or one in the room.
    if (bytes != nullptr && length > 0 && static_cast<size_t>(length) <= lumbeth::kMaxChatRecordBytes &&
        MeetingRunningLocked() && m_Meeting->info.state == SessionState::kRunning) {
      // The size is limited before the bytes are copied and decoded. While the invitation is still
      // open no record is decoded, so no line is taken.
      record = lumbeth::DecodeMeetingChat(std::string(bytes, static_cast<size_t>(length)));
    }
    // The meeting is only read when a record was decoded, and that required a running meeting; the
    // order of the tests keeps a null pointer from being used.
    const bool taken = record.has_value() && record->number == m_Meeting->info.key &&
                       (IsHostLocked(sender) || InRoomLocked(sender));
    if (!taken) {
      std::fprintf(stderr, "meeting chat of %d bytes from %s, for no meeting he is in here; ignored\n", length,
                   sender.GetString());
      return;
    }
    key = m_Meeting->info.key;
    // Key and database are copied out because the name is looked up without the lock.
    db = m_Meeting->info.db;
    if (const lumbeth::MeetingMember* member = MemberLocked(sender)) memberName = member->name;
  }
  // The name the local store gives the sender (read without the lock), else
  // the one the meeting knows him by; never the name the record claims.
  CString name = StoredName(db, account, id);
  // If neither the store nor the meeting has a name, the sender's key is shown.
  if (name.IsEmpty()) name = memberName.IsEmpty() ? sender : memberName;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The lock was open during the lookup: the meeting may have ended, or another may have begun,
    // and the line belongs to neither then.
    if (!MeetingRunningLocked() || m_Meeting->info.key != key) return;
    std::vector<lumbeth::MeetingChatLine>& chat = m_Meeting->info.chat;
    // The line carries the time of arrival here, not the time inside the record.
    chat.push_back({name, estrivel::ChatTimeNow(), record->text, false});
    ++m_Meeting->info.chatTotal;
    KeepNewest(chat, lumbeth::kMaxChatLines);
    // The bytes are kept as they came, beside the decoded line, in a list with its own limit.
    m_Relays.chats.push_back({account, id, std::string(bytes, static_cast<size_t>(length))});
    KeepNewest(m_Relays.chats, lumbeth::kMaxKeptChats);
  }
  RefreshPanel();
}

void CShowMediaUI::Media_StartRecord(int value) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The flag is kept apart from the meeting, so a recording started without one can still be
    // stopped with the right result.
    m_Relays.recording = true;
    m_Relays.recordValue = value;
    if (MeetingRunningLocked()) {
      m_Meeting->info.recording = true;
      m_Meeting->info.recordingSince = ::GetTickCount();
    }
    RecordLocked("Media_StartRecord", {Number(value)});
  }
  RefreshPanel();
}

int CShowMediaUI::Media_StopRecord(const CString& name, int value) {
  // 0 means a recording was stopped and 1 that none was running; in the second case the name and
  // value of the last one stay.
  int result = 1;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Relays.recording) {
      m_Relays.recording = false;
      m_Relays.stoppedRecordName = name;
      m_Relays.stoppedRecordValue = value;
      result = 0;
    }
    if (MeetingRunningLocked()) {
      // Cleared in either case, so the panel cannot go on showing a recording that the component
      // no longer counts.
      m_Meeting->info.recording = false;
      if (result == 0) m_Meeting->info.notice = GBK("录像已保存");
    }
    RecordLocked("Media_StopRecord", {name.str(), Number(value)}, result);
  }
  RefreshPanel();
  return result;
}

// ---- Raising callbacks -- never under m_Lock ---------------------------------

int CShowMediaUI::RaiseMediaGetFreeRoom(CString& room, int& a, int& b, int& c, const CString& prefix) {
  // The slot is copied under the lock and called without it, so the callback may call the
  // component again. With none registered the answer is 0, which InviteChosen takes as no room.
  const auto slot = Registered(m_GetFreeRoom);
  return slot.callback != nullptr ? slot.callback(room, a, b, c, slot.user, prefix) : 0;
}

void CShowMediaUI::RaiseSendOtherLoginMedia(int i1, int i2, int i3, const MediaTexts& members, const CString& t1,
                                            const CString& t2, const CString& t3, const CString& t4,
                                            const CString& t5, const CString& t6) {
  const auto slot = Registered(m_SendOtherLoginMedia);
  // The user pointer is not at the same place in each callback: here it follows the members, while
  // the free-room callback has it before the last argument. The order must match the callback's
  // type.
  if (slot.callback != nullptr) slot.callback(i1, i2, i3, members, slot.user, t1, t2, t3, t4, t5, t6);
}

int CShowMediaUI::RaiseUpdateMeetingStatus(int i, int flag) {
  const auto slot = Registered(m_UpdateMeetingStatus);
  return slot.callback != nullptr ? slot.callback(i, flag, slot.user) : 0;
}

void CShowMediaUI::RaiseSendOtherLoginMediaSucess(const MEDIA_ROOM& room, const CString& t1, const MediaRows& rows,
                                                  const CString& t2, const CString& t3) {
  const auto slot = Registered(m_SendOtherLoginMediaSucess);
  if (slot.callback != nullptr) slot.callback(room, t1, rows, slot.user, t2, t3);
}

void CShowMediaUI::RaiseCloseMutipleMediaMeeting(int i1, int i2, const CString& t1, const CString& t2,
                                                 const CString& t3, int i3) {
  const auto slot = Registered(m_CloseMutipleMediaMeeting);
  // Here the user pointer stands between the name and the two texts that follow.
  if (slot.callback != nullptr) slot.callback(i1, i2, t1, slot.user, t2, t3, i3);
}

void CShowMediaUI::RaiseRejectMutipleMediaMeeting(int i1, int i2, int i3, const CString& t1, const CString& t2,
                                                  const CString& t3) {
  const auto slot = Registered(m_RejectMutipleMediaMeeting);
  if (slot.callback != nullptr) slot.callback(i1, i2, i3, t1, slot.user, t2, t3);
}

int CShowMediaUI::RaiseSendChatLoginMedia(int i1, int i2, int i3, const CString& peerAccount, const CString& peerId,
                                          const CString& t1, const CString& t2, const CString& t3) {
  const auto slot = Registered(m_SendChatLoginMedia);
  // The result is 0 without a callback. The methods that start a call do not look at it.
  return slot.callback != nullptr ? slot.callback(i1, i2, i3, slot.user, peerAccount, peerId, t1, t2, t3) : 0;
}

void CShowMediaUI::RaiseUserRefuseForTowMedia(const CString& invitation) {
  const auto slot = Registered(m_UserRefuseForTowMedia);
  if (slot.callback != nullptr) slot.callback(invitation, slot.user);
}

void CShowMediaUI::RaiseUserAgreeForTowMedia(int i1, int i2, int i3, const CString& peerAccount,
                                             const CString& peerId, const CString& t1) {
  const auto slot = Registered(m_UserAgreeForTowMedia);
  // The user pointer comes after the peer's account and id here, but before them when a call is
  // requested.
  if (slot.callback != nullptr) slot.callback(i1, i2, i3, peerAccount, peerId, slot.user, t1);
}

// ---- State for tests --------------------------------------------------------

std::vector<lumbeth::CallBack> CShowMediaUI::Registrations() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_RegistrationOrder;
}

// The copy holds the logos as plain handles that the slot still owns; they are good only until the
// call ends or is replaced, and the receiver must not delete them.
std::optional<lumbeth::TwoPartyCall> CShowMediaUI::CallOf(const CWnd* chatWnd) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  const CallSlot* call = CallLocked(chatWnd);
  if (call == nullptr) return std::nullopt;
  return call->info;
}

std::vector<lumbeth::TwoPartyCall> CShowMediaUI::TwoPartyCalls() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  std::vector<lumbeth::TwoPartyCall> calls;
  for (const auto& call : m_Calls) calls.push_back(call->info);
  return calls;
}

// An ended meeting is still returned, with its state saying so; nothing is returned only before
// the first one. The panel depends on this to tell the end.
std::optional<lumbeth::Meeting> CShowMediaUI::CurrentMeeting() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Meeting == nullptr) return std::nullopt;
  return m_Meeting->info;
}

// A lookup that creates no entry, unlike MultiVoiceLocked.
std::optional<lumbeth::MultiVoice> CShowMediaUI::MultiVoiceOf(const CWnd* chatWnd) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  for (const auto& voice : m_MultiVoices)
    if (voice.chatWnd == chatWnd) return voice;
  return std::nullopt;
}

lumbeth::MediaRelays CShowMediaUI::Relays() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Relays;
}

std::vector<lumbeth::MediaCallRecord> CShowMediaUI::Calls() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Record;
}

std::vector<lumbeth::MediaCallRecord> CShowMediaUI::TakeCalls() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Reading and emptying happen under one hold of the lock, so a call recorded by another thread
  // is neither lost nor returned twice.
  return std::exchange(m_Record, {});
}
