#include "outside/Lumbeth/show_media_ui.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <utility>

#include "platform/gdi/objects.h"

namespace {

// The field separator of the client's packet bodies (GBK "μ￡").
constexpr char kFieldSeparator[] = "\xA6\xCC\xA1\xEA";
constexpr size_t kFieldSeparatorLength = 4;

struct BitmapDeleter {
  void operator()(std::remove_pointer_t<HBITMAP>* bitmap) const { ::DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// Field n (from 1) of a text whose fields each end at the field separator;
// the last field may lack its separator. Steps over GBK double-byte
// characters as a whole, so a separator is never found across two of them.
CString FieldOf(const CString& text, int n) {
  const std::string& s = text.str();
  size_t start = 0;
  int field = 1;
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, kFieldSeparatorLength, kFieldSeparator) == 0) {
      if (field == n) return CString(s.substr(start, i - start));
      i += kFieldSeparatorLength;
      start = i;
      ++field;
      continue;
    }
    const auto byte = static_cast<unsigned char>(s[i]);
    i += (byte >= 0x81 && byte <= 0xFE && i + 1 < s.size()) ? 2 : 1;
  }
  return field == n ? CString(s.substr(start)) : CString();
}

// A person key: account "?" id.
void SplitKey(const CString& key, CString& account, CString& id) {
  const int mark = key.Find('?');
  if (mark < 0) {
    account = key;
    id.Empty();
    return;
  }
  account = key.Left(mark);
  id = key.Mid(mark + 1);
}

CString At(const MediaTexts& list, size_t index) {
  if (index >= list.size()) return CString();
  return *std::next(list.begin(), static_cast<std::ptrdiff_t>(index));
}

CString At(const MediaRow& row, size_t index) {
  return index < row.size() ? row[index] : CString();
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

std::string RowsText(const MediaRows& rows) {
  std::string out = "[";
  for (const MediaRow& row : rows) {
    if (out.size() > 1) out += ",";
    out += ListText(MediaTexts(row.begin(), row.end()));
  }
  return out + "]";
}

std::string Ptr(const void* pointer) { return lumbeth::PointerText(pointer); }

std::vector<lumbeth::MeetingMember> MembersOf(const MediaRows& rows) {
  std::vector<lumbeth::MeetingMember> members;
  for (const MediaRow& row : rows)
    members.push_back({At(row, 0), At(row, 1), At(row, 2), At(row, 3)});
  return members;
}

std::vector<lumbeth::MeetingMember> MembersOf(const MediaTexts& ids) {
  std::vector<lumbeth::MeetingMember> members;
  for (const CString& id : ids) members.push_back({id, CString(), CString(), CString()});
  return members;
}

}  // namespace

namespace lumbeth {

std::string PointerText(const void* pointer) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace lumbeth

// A two-party call with the logos it owns until it ends.
struct CShowMediaUI::CallSlot {
  lumbeth::TwoPartyCall info;
  OwnedBitmap ownLogo;
  OwnedBitmap peerLogo;

  // Both may name one bitmap; it is deleted once.
  void TakeLogos(HBITMAP own, HBITMAP peer) {
    ownLogo.reset(own);
    peerLogo.reset(peer != own ? peer : nullptr);
    info.ownLogo = own;
    info.peerLogo = peer;
  }
  void End() {
    info.state = lumbeth::SessionState::kEnded;
    TakeLogos(nullptr, nullptr);
  }
  bool Live() const {
    return info.state == lumbeth::SessionState::kRunning ||
           (info.state == lumbeth::SessionState::kOffered && info.outgoing);
  }
};

// The meeting with the logo it owns until it ends.
struct CShowMediaUI::MeetingSlot {
  lumbeth::Meeting info;
  OwnedBitmap ownLogo;

  void TakeLogo(HBITMAP own) {
    ownLogo.reset(own);
    info.ownLogo = own;
  }
};

CShowMediaUI::CShowMediaUI() = default;

CShowMediaUI::~CShowMediaUI() = default;

void CShowMediaUI::SetSoftVersion(int version) { m_nSoftVersion.store(version); }

int CShowMediaUI::GetSoftVersion() const { return m_nSoftVersion.load(); }

// ---- Registration -----------------------------------------------------------

template <class Fn>
void CShowMediaUI::Register(Slot<Fn>& slot, lumbeth::CallBack which, const char* operation,
                            Fn callback, void* user) {
  std::lock_guard<std::mutex> lock(m_Lock);
  slot.callback = callback;
  slot.user = user;
  m_RegistrationOrder.push_back(which);
  RecordLocked(operation, {callback != nullptr ? "callback" : "null", Ptr(user)});
}

template <class Fn>
CShowMediaUI::Slot<Fn> CShowMediaUI::Registered(const Slot<Fn>& slot) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return slot;
}

void CShowMediaUI::Lumbeth_SetMediaGetFreeRoomCallBack(MediaGetFreeRoomCallBack callback,
                                                       void* user) {
  Register(m_GetFreeRoom, lumbeth::CallBack::kMediaGetFreeRoom,
           "Lumbeth_SetMediaGetFreeRoomCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetSendOtherLoginMediaCallBack(SendOtherLoginMediaCallBack callback,
                                                          void* user) {
  Register(m_SendOtherLoginMedia, lumbeth::CallBack::kSendOtherLoginMedia,
           "Lumbeth_SetSendOtherLoginMediaCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetUpdateMeetingStatusCallBack(UpdateMeetingStatusCallBack callback,
                                                          void* user) {
  Register(m_UpdateMeetingStatus, lumbeth::CallBack::kUpdateMeetingStatus,
           "Lumbeth_SetUpdateMeetingStatusCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetSendOtherLoginMediaSucessCallBack(
    SendOtherLoginMediaSucessCallBack callback, void* user) {
  Register(m_SendOtherLoginMediaSucess, lumbeth::CallBack::kSendOtherLoginMediaSucess,
           "Lumbeth_SetSendOtherLoginMediaSucessCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetCloseMutipleMediaMeetingCallBack(
    CloseMutipleMediaMeetingCallBack callback, void* user) {
  Register(m_CloseMutipleMediaMeeting, lumbeth::CallBack::kCloseMutipleMediaMeeting,
           "Lumbeth_SetCloseMutipleMediaMeetingCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetRejectMutipleMediaMeetingCallBack(
    RejectMutipleMediaMeetingCallBack callback, void* user) {
  Register(m_RejectMutipleMediaMeeting, lumbeth::CallBack::kRejectMutipleMediaMeeting,
           "Lumbeth_SetRejectMutipleMediaMeetingCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetSendChatLoginMediaCallBack(SendChatLoginMediaCallBack callback,
                                                         void* user) {
  Register(m_SendChatLoginMedia, lumbeth::CallBack::kSendChatLoginMedia,
           "Lumbeth_SetSendChatLoginMediaCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetUserRefuseForTowMediaCallBack(
    UserRefuseForTowMediaCallBack callback, void* user) {
  Register(m_UserRefuseForTowMedia, lumbeth::CallBack::kUserRefuseForTowMedia,
           "Lumbeth_SetUserRefuseForTowMediaCallBack", callback, user);
}

void CShowMediaUI::Lumbeth_SetUserAgreeForTowMediaCallBack(UserAgreeForTowMediaCallBack callback,
                                                           void* user) {
  Register(m_UserAgreeForTowMedia, lumbeth::CallBack::kUserAgreeForTowMedia,
           "Lumbeth_SetUserAgreeForTowMediaCallBack", callback, user);
}

// ---- Session bookkeeping (caller holds m_Lock) ------------------------------

bool CShowMediaUI::MeetingRunningLocked() const {
  return m_Meeting != nullptr && m_Meeting->info.state == lumbeth::SessionState::kRunning;
}

bool CShowMediaUI::LiveSessionLocked() const {
  if (MeetingRunningLocked()) return true;
  return std::any_of(m_Calls.begin(), m_Calls.end(),
                     [](const std::unique_ptr<CallSlot>& call) { return call->Live(); });
}

CShowMediaUI::CallSlot* CShowMediaUI::CallLocked(const CWnd* chatWnd) const {
  for (const auto& call : m_Calls)
    if (call->info.chatWnd == chatWnd) return call.get();
  return nullptr;
}

CShowMediaUI::CallSlot& CShowMediaUI::NewCallLocked(CWnd* chatWnd) {
  auto slot = std::make_unique<CallSlot>();
  slot->info.chatWnd = chatWnd;
  for (auto& call : m_Calls) {
    if (call->info.chatWnd == chatWnd) {
      call = std::move(slot);
      return *call;
    }
  }
  m_Calls.push_back(std::move(slot));
  return *m_Calls.back();
}

lumbeth::MultiVoice& CShowMediaUI::MultiVoiceLocked(CWnd* chatWnd) {
  for (auto& voice : m_MultiVoices)
    if (voice.chatWnd == chatWnd) return voice;
  m_MultiVoices.push_back({});
  m_MultiVoices.back().chatWnd = chatWnd;
  return m_MultiVoices.back();
}

void CShowMediaUI::EndMeetingLocked() {
  m_Meeting->info.state = lumbeth::SessionState::kEnded;
  m_Meeting->TakeLogo(nullptr);
}

void CShowMediaUI::RemoveMemberLocked(const CString& personKey) {
  if (!MeetingRunningLocked()) return;
  CString account;
  CString id;
  SplitKey(personKey, account, id);
  auto& members = m_Meeting->info.members;
  // A member known by his id only (a hosted meeting's id list) matches on it.
  std::erase_if(members, [&](const lumbeth::MeetingMember& m) {
    return m.id == id && (m.account.IsEmpty() || m.account == account);
  });
}

void CShowMediaUI::RecordLocked(std::string operation, std::vector<std::string> args,
                                int result) {
  m_Record.push_back({std::move(operation), std::move(args), result});
}

// ---- Two-party calls --------------------------------------------------------

int CShowMediaUI::Media_TowSoundInterface(CWnd* chatWnd, const MediaTexts& list,
                                          const CRect& rect, HBITMAP ownLogo, HBITMAP peerLogo,
                                          CWnd* mainWnd, Dorvane* db) {
  // Refused: the logos are deleted on return, outside the lock.
  OwnedBitmap own(ownLogo);
  OwnedBitmap peer(peerLogo != ownLogo ? peerLogo : nullptr);
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  if (chatWnd != nullptr && !LiveSessionLocked()) {
    CallSlot& call = NewCallLocked(chatWnd);
    call.info.kind = lumbeth::MediaKind::kVoice;
    call.info.outgoing = true;
    call.info.state = lumbeth::SessionState::kOffered;
    call.info.peerAccount = At(list, 5);
    call.info.peerId = At(list, 4);
    call.info.rect = rect;
    own.release();
    peer.release();
    call.TakeLogos(ownLogo, peerLogo);
    result = 1;
  }
  RecordLocked("Media_TowSoundInterface",
               {Ptr(chatWnd), ListText(list), RectText(rect), Ptr(ownLogo), Ptr(peerLogo),
                Ptr(mainWnd), Ptr(db)},
               result);
  return result;
}

int CShowMediaUI::Media_TowVideoInterface(CWnd* chatWnd, const MediaTexts& list,
                                          const CRect& rect, const CString& peerAccount,
                                          CWnd* mainWnd, const CString& peerId) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  if (chatWnd != nullptr && !LiveSessionLocked()) {
    CallSlot& call = NewCallLocked(chatWnd);
    call.info.kind = lumbeth::MediaKind::kVideo;
    call.info.outgoing = true;
    call.info.state = lumbeth::SessionState::kOffered;
    call.info.peerAccount = peerAccount;
    call.info.peerId = peerId;
    call.info.rect = rect;
    result = 1;
  }
  RecordLocked("Media_TowVideoInterface",
               {Ptr(chatWnd), ListText(list), RectText(rect), peerAccount.str(), Ptr(mainWnd),
                peerId.str()},
               result);
  return result;
}

int CShowMediaUI::Media_ReceiveTowSoundInterFace(const CRect& rect, CWnd* chatWnd,
                                                 const MediaTexts& list, HBITMAP ownLogo,
                                                 HBITMAP peerLogo, CWnd* mainWnd, Dorvane* db) {
  // Refused: the logos are deleted on return, outside the lock.
  OwnedBitmap own(ownLogo);
  OwnedBitmap peer(peerLogo != ownLogo ? peerLogo : nullptr);
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  if (chatWnd != nullptr && !LiveSessionLocked()) {
    CallSlot& call = NewCallLocked(chatWnd);
    call.info.kind = lumbeth::MediaKind::kVoice;
    call.info.outgoing = false;
    call.info.state = lumbeth::SessionState::kRunning;
    call.info.peerAccount = At(list, 5);
    call.info.peerId = At(list, 4);
    call.info.rect = rect;
    own.release();
    peer.release();
    call.TakeLogos(ownLogo, peerLogo);
    result = 1;
  }
  RecordLocked("Media_ReceiveTowSoundInterFace",
               {RectText(rect), Ptr(chatWnd), ListText(list), Ptr(ownLogo), Ptr(peerLogo),
                Ptr(mainWnd), Ptr(db)},
               result);
  return result;
}

int CShowMediaUI::Media_ReceiveTowVideoInterFace(const CRect& rect, CWnd* chatWnd,
                                                 const MediaTexts& list, CWnd* mainWnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  if (chatWnd != nullptr && !LiveSessionLocked()) {
    CallSlot& call = NewCallLocked(chatWnd);
    call.info.kind = lumbeth::MediaKind::kVideo;
    call.info.outgoing = false;
    call.info.state = lumbeth::SessionState::kRunning;
    call.info.peerAccount = At(list, 5);
    call.info.peerId = At(list, 6);
    call.info.rect = rect;
    result = 1;
  }
  RecordLocked("Media_ReceiveTowVideoInterFace",
               {RectText(rect), Ptr(chatWnd), ListText(list), Ptr(mainWnd)}, result);
  return result;
}

int CShowMediaUI::Media_ClearPtpResource(const CString& text, CWnd* mainWnd, CWnd* chatWnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  CallSlot* call = CallLocked(chatWnd);
  if (call != nullptr && call->info.state != lumbeth::SessionState::kEnded) {
    call->End();
    result = 1;
  }
  RecordLocked("Media_ClearPtpResource", {text.str(), Ptr(mainWnd), Ptr(chatWnd)}, result);
  return result;
}

void CShowMediaUI::Media_ReceiveAgreeOrRejectMediaInterFace(const CString& kindText,
                                                            const CString& text, int value,
                                                            int answer, const CString& key,
                                                            CWnd* chatWnd, CWnd* mainWnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  CallSlot* call = CallLocked(chatWnd);
  if (chatWnd != nullptr && answer == 0) {
    if (call == nullptr || !call->Live()) {
      CallSlot& offered = NewCallLocked(chatWnd);
      offered.info.kind =
          std::atoi(kindText) == 1 ? lumbeth::MediaKind::kVideo : lumbeth::MediaKind::kVoice;
      offered.info.outgoing = false;
      offered.info.state = lumbeth::SessionState::kOffered;
      offered.info.inviteKind = kindText;
      offered.info.key = key;
    }
  } else if (call != nullptr && answer == 1 && call->info.outgoing &&
             call->info.state == lumbeth::SessionState::kOffered) {
    call->info.state = lumbeth::SessionState::kRunning;
    call->info.key = key;
  }
  RecordLocked("Media_ReceiveAgreeOrRejectMediaInterFace",
               {kindText.str(), text.str(), Number(value), Number(answer), key.str(),
                Ptr(chatWnd), Ptr(mainWnd)});
}

// ---- Meetings ---------------------------------------------------------------

int CShowMediaUI::ExistVideoMeeting() {
  std::lock_guard<std::mutex> lock(m_Lock);
  const int result = MeetingRunningLocked() ? 1 : 0;
  RecordLocked("ExistVideoMeeting", {}, result);
  return result;
}

void CShowMediaUI::Media_MeetingInterface(const MediaTexts& ownList, CWnd* mainWnd, Dorvane* db,
                                          MediaTexts* memberIds, const MediaTexts& companyIds) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!LiveSessionLocked()) {
    m_Meeting = std::make_unique<MeetingSlot>();
    m_Meeting->info.role = lumbeth::MeetingRole::kHost;
    m_Meeting->info.ownList = ownList;
    if (memberIds != nullptr) m_Meeting->info.members = MembersOf(*memberIds);
  }
  RecordLocked("Media_MeetingInterface",
               {ListText(ownList), Ptr(mainWnd), Ptr(db),
                memberIds != nullptr ? ListText(*memberIds) : "null", ListText(companyIds)});
}

int CShowMediaUI::Media_ReceiveMediaMeetingInterFace(
    CWnd* mainWnd, int itemCount, const CString& field7, int field8, int field2, int meetingKey,
    const MediaTexts& ownList, const MediaRows& members, const CString& hostKey,
    const CString& field6, Dorvane* db, const CString& tailText) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 2;
  if (!LiveSessionLocked()) {
    m_Meeting = std::make_unique<MeetingSlot>();
    m_Meeting->info.role = lumbeth::MeetingRole::kMember;
    m_Meeting->info.key = meetingKey;
    m_Meeting->info.ownList = ownList;
    m_Meeting->info.members = MembersOf(members);
    m_Meeting->info.hostKey = hostKey;
    m_Meeting->info.tailText = tailText;
    m_Meeting->info.itemCount = itemCount;
    result = 1;
  }
  RecordLocked("Media_ReceiveMediaMeetingInterFace",
               {Ptr(mainWnd), Number(itemCount), field7.str(), Number(field8), Number(field2),
                Number(meetingKey), ListText(ownList), RowsText(members), hostKey.str(),
                field6.str(), Ptr(db), tailText.str()},
               result);
  return result;
}

int CShowMediaUI::Media_ReceiveMulitiVideoInterFace(
    const CRect& rect, CWnd* chatWnd, const MediaTexts& ownList, const MediaRows& members,
    CWnd* mainWnd, const CString& field2, const CString& meetingKey, const CString& field7,
    const CString& field8, const CString& field3, HBITMAP ownLogo, const CString& field5,
    Dorvane* db) {
  OwnedBitmap own(ownLogo);  // refused: deleted on return, outside the lock
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 2;
  if (!LiveSessionLocked()) {
    m_Meeting = std::make_unique<MeetingSlot>();
    m_Meeting->info.role = lumbeth::MeetingRole::kMember;
    m_Meeting->info.chatWnd = chatWnd;
    m_Meeting->info.key = std::atoi(meetingKey);
    m_Meeting->info.ownList = ownList;
    m_Meeting->info.members = MembersOf(members);
    m_Meeting->info.itemCount = static_cast<int>(members.size());
    m_Meeting->info.rect = rect;
    m_Meeting->TakeLogo(own.release());
    result = 1;
  }
  RecordLocked("Media_ReceiveMulitiVideoInterFace",
               {RectText(rect), Ptr(chatWnd), ListText(ownList), RowsText(members),
                Ptr(mainWnd), field2.str(), meetingKey.str(), field7.str(), field8.str(),
                field3.str(), Ptr(ownLogo), field5.str(), Ptr(db)},
               result);
  return result;
}

void CShowMediaUI::Media_MulitiVideoInterFace(const MediaRowDataList& rows, CWnd* mainWnd,
                                              const CRect& rect, CWnd* chatWnd,
                                              const CString& text, Dorvane* db) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!LiveSessionLocked()) {
    m_Meeting = std::make_unique<MeetingSlot>();
    m_Meeting->info.role = lumbeth::MeetingRole::kHost;
    m_Meeting->info.chatWnd = chatWnd;
    m_Meeting->info.itemCount = static_cast<int>(rows.size());
    m_Meeting->info.rect = rect;
  }
  RecordLocked("Media_MulitiVideoInterFace",
               {Number(static_cast<std::int64_t>(rows.size())), Ptr(mainWnd), RectText(rect),
                Ptr(chatWnd), text.str(), Ptr(db)});
}

int CShowMediaUI::Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(int type,
                                                                  const CString& payload) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const int key = std::atoi(FieldOf(payload, 1));
  const bool ours = MeetingRunningLocked() && m_Meeting->info.key == key;
  int result = 0;
  if (ours) {
    if (type == 3 || type == 4) {
      EndMeetingLocked();
    } else if (type == 0) {
      RemoveMemberLocked(FieldOf(payload, 6));
    }
  } else if (type == 3) {
    result = 3;
  }
  RecordLocked("Medai_ReceiveAgreeOrRejcetMediaMeetingInterface", {Number(type), payload.str()},
               result);
  return result;
}

int CShowMediaUI::CloseVideoMeetingPanel(CWnd* mainWnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 0;
  if (MeetingRunningLocked()) {
    EndMeetingLocked();
    result = 1;
  }
  RecordLocked("CloseVideoMeetingPanel", {Ptr(mainWnd)}, result);
  return result;
}

void CShowMediaUI::GetMultiMediaUserIdsRet(MediaTexts* memberIds) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (memberIds != nullptr) {
    m_Relays.memberIds = *memberIds;
    if (MeetingRunningLocked() && m_Meeting->info.role == lumbeth::MeetingRole::kHost &&
        m_Meeting->info.chatWnd == nullptr)
      m_Meeting->info.members = MembersOf(*memberIds);
  }
  RecordLocked("GetMultiMediaUserIdsRet",
               {memberIds != nullptr ? ListText(*memberIds) : "null"});
}

void CShowMediaUI::Media_UserNotOnlineExitMulitVedio(const CString& personKey) {
  std::lock_guard<std::mutex> lock(m_Lock);
  RemoveMemberLocked(personKey);
  RecordLocked("Media_UserNotOnlineExitMulitVedio", {personKey.str()});
}

void CShowMediaUI::AddNewAddMediaMeetingManInterface(const CString& text) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (MeetingRunningLocked()) m_Meeting->info.addedMembers.push_back(text);
  RecordLocked("AddNewAddMediaMeetingManInterface", {text.str()});
}

void CShowMediaUI::Media_MoveMutilPanelPos(const CRect& rect, CWnd* wnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.panelRect = rect;
  RecordLocked("Media_MoveMutilPanelPos", {RectText(rect), Ptr(wnd)});
}

// ---- Multi-party voice ------------------------------------------------------

void CShowMediaUI::Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(int type, const CString& text,
                                                                  CWnd* chatWnd, CWnd* mainWnd) {
  std::lock_guard<std::mutex> lock(m_Lock);
  lumbeth::MultiVoice& voice = MultiVoiceLocked(chatWnd);
  voice.lastType = type;
  voice.lastText = text;
  if (type == 3 || type == 4) voice.state = lumbeth::SessionState::kEnded;
  RecordLocked("Medai_ReceiveAgreeOrRejcetMulitiSoundInterface",
               {Number(type), text.str(), Ptr(chatWnd), Ptr(mainWnd)});
}

void CShowMediaUI::Media_UserNotOnlineExitMulitSound(CWnd* chatWnd, CWnd* mainWnd,
                                                     const CString& second,
                                                     const CString& first) {
  std::lock_guard<std::mutex> lock(m_Lock);
  MultiVoiceLocked(chatWnd).goneMembers.push_back(first + "?" + second);
  RecordLocked("Media_UserNotOnlineExitMulitSound",
               {Ptr(chatWnd), Ptr(mainWnd), second.str(), first.str()});
}

// ---- Relays, meeting chat, recording ----------------------------------------

void CShowMediaUI::Media_VideoMeetingSayCtrl(const CString& text, int value) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.sayCtrl = value;
  m_Relays.sayCtrlText = text;
  RecordLocked("Media_VideoMeetingSayCtrl", {text.str(), Number(value)});
}

void CShowMediaUI::Media_ChangeSayMode(const CString& text, int mode) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.sayMode = mode;
  m_Relays.sayModeText = text;
  RecordLocked("Media_ChangeSayMode", {text.str(), Number(mode)});
}

void CShowMediaUI::Media_OpenStopSoudnCtrl(const CString& text, int mode) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.soundCtrl = mode;
  m_Relays.soundCtrlText = text;
  RecordLocked("Media_OpenStopSoudnCtrl", {text.str(), Number(mode)});
}

void CShowMediaUI::Media_ReceiveMediaMeetingChatMsg(const CString& account, std::int64_t id,
                                                    const char* bytes, int length) {
  std::lock_guard<std::mutex> lock(m_Lock);
  lumbeth::MeetingChat chat{account, id, {}};
  if (bytes != nullptr && length > 0) chat.bytes.assign(bytes, static_cast<size_t>(length));
  m_Relays.chats.push_back(std::move(chat));
  RecordLocked("Media_ReceiveMediaMeetingChatMsg", {account.str(), Number(id), Number(length)});
}

void CShowMediaUI::Media_StartRecord(int value) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Relays.recording = true;
  m_Relays.recordValue = value;
  RecordLocked("Media_StartRecord", {Number(value)});
}

int CShowMediaUI::Media_StopRecord(const CString& name, int value) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int result = 1;
  if (m_Relays.recording) {
    m_Relays.recording = false;
    m_Relays.stoppedRecordName = name;
    m_Relays.stoppedRecordValue = value;
    result = 0;
  }
  RecordLocked("Media_StopRecord", {name.str(), Number(value)}, result);
  return result;
}

// ---- Raising callbacks (tests) -- never under m_Lock ------------------------

int CShowMediaUI::RaiseMediaGetFreeRoom(CString& room, int& a, int& b, int& c,
                                        const CString& prefix) {
  const auto slot = Registered(m_GetFreeRoom);
  return slot.callback != nullptr ? slot.callback(room, a, b, c, slot.user, prefix) : 0;
}

void CShowMediaUI::RaiseSendOtherLoginMedia(int i1, int i2, int i3, const MediaTexts& members,
                                            const CString& t1, const CString& t2,
                                            const CString& t3, const CString& t4,
                                            const CString& t5, const CString& t6) {
  const auto slot = Registered(m_SendOtherLoginMedia);
  if (slot.callback != nullptr)
    slot.callback(i1, i2, i3, members, slot.user, t1, t2, t3, t4, t5, t6);
}

int CShowMediaUI::RaiseUpdateMeetingStatus(int i, int flag) {
  const auto slot = Registered(m_UpdateMeetingStatus);
  return slot.callback != nullptr ? slot.callback(i, flag, slot.user) : 0;
}

void CShowMediaUI::RaiseSendOtherLoginMediaSucess(const MEDIA_ROOM& room, const CString& t1,
                                                  const MediaRows& rows, const CString& t2,
                                                  const CString& t3) {
  const auto slot = Registered(m_SendOtherLoginMediaSucess);
  if (slot.callback != nullptr) slot.callback(room, t1, rows, slot.user, t2, t3);
}

void CShowMediaUI::RaiseCloseMutipleMediaMeeting(int i1, int i2, const CString& t1,
                                                 const CString& t2, const CString& t3, int i3) {
  const auto slot = Registered(m_CloseMutipleMediaMeeting);
  if (slot.callback != nullptr) slot.callback(i1, i2, t1, slot.user, t2, t3, i3);
}

void CShowMediaUI::RaiseRejectMutipleMediaMeeting(int i1, int i2, int i3, const CString& t1,
                                                  const CString& t2, const CString& t3) {
  const auto slot = Registered(m_RejectMutipleMediaMeeting);
  if (slot.callback != nullptr) slot.callback(i1, i2, i3, t1, slot.user, t2, t3);
}

int CShowMediaUI::RaiseSendChatLoginMedia(int i1, int i2, int i3, const CString& peerAccount,
                                          const CString& peerId, const CString& t1,
                                          const CString& t2, const CString& t3) {
  const auto slot = Registered(m_SendChatLoginMedia);
  return slot.callback != nullptr
             ? slot.callback(i1, i2, i3, slot.user, peerAccount, peerId, t1, t2, t3)
             : 0;
}

void CShowMediaUI::RaiseUserRefuseForTowMedia(const CString& invitation) {
  const auto slot = Registered(m_UserRefuseForTowMedia);
  if (slot.callback != nullptr) slot.callback(invitation, slot.user);
}

void CShowMediaUI::RaiseUserAgreeForTowMedia(int i1, int i2, int i3, const CString& peerAccount,
                                             const CString& peerId, const CString& t1) {
  const auto slot = Registered(m_UserAgreeForTowMedia);
  if (slot.callback != nullptr) slot.callback(i1, i2, i3, peerAccount, peerId, slot.user, t1);
}

// ---- State for tests --------------------------------------------------------

std::vector<lumbeth::CallBack> CShowMediaUI::Registrations() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_RegistrationOrder;
}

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

std::optional<lumbeth::Meeting> CShowMediaUI::CurrentMeeting() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Meeting == nullptr) return std::nullopt;
  return m_Meeting->info;
}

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
  return std::exchange(m_Record, {});
}
