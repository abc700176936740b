// The media component's callbacks: each turns a change of a call or meeting
// into one packet on the main link, from the user, param -1. The component
// calls them on any of its threads, with the window's MediaSignals as user
// pointer (null: nothing is sent, and those with a result answer 0). Also the
// answers the media component waits for: the free room (2307) and the
// member ids of a meeting (2509).
//
// Payloads ([F] the field separator, [R] the row separator; numbers in
// decimal, texts as given):
//   2304 invite a peer     i1 [F] i2 [F] i3 [F] t1 [F] t2 [F] t3 [F]
//                          to the peer (account, atoi of his id text);
//                          t1 is the media kind ("1" video)
//   2305 agree             i1 [F] i2 [F] i3 [F] peer account "?" peer id
//                          [F] t1 [F] own account "?" own id [F], to the peer
//   2306 refuse            the invitation as it came, to its field 4
//                          (account "?" id)
//   2307 free room         prefix, own account, ","
//   2308 meeting status    i [F] "1"/"0" [F]
//   2310 invite a meeting  i1 [F] i2 [F] i3 [F] t6 [F] t5 [F] t4 [F] t1 [F]
//                          t2 [F] t3, then [F] and each member, then [F]
//   2312 in the room       room.n5 [F] room.n1 [F] room.n4 [F] t2 [F] t3 [F]
//                          t1 [F] own name [F] company text [F], then per
//                          row r[2] "?" r[1] "?" r[3] [F]
//   2314 refuse a meeting  i2 [F] i1 [F] i3 [F] t2 [F] t3 [F] t1, and
//                          [R] "1" when i3 is -1
//   2315 close a meeting   i2 [F] i1 [F] t3 [F] t2 [F] i3 [F] t1
// The own id in payloads is the low 32 bits of the user id, signed ("%d").
//
// What the user sends goes into the book of standing: the calls he makes
// (2304) and ends (2306), the meetings he hosts (2310, held for him: no
// flood of others' invitations makes the book forget them) and ends
// (2315), and his own answers to a meeting (2312 holds it while he is in
// the room, 2314 lets it go).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/events/media_fields.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/media_signals.h"
#include "client/main_window/own_packets.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "platform/settings.h"

using namespace protocol;

namespace {

constexpr char kFreeRoomWait[] = "media_free_room";  // 20 s
constexpr DWORD kFreeRoomWaitMs = 20000;

const CString kSep = kFieldSeparator;

CString Number(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// The own id as payloads write it.
CString OwnId32() { return Number(user_id::ToHeader(g_SelfInfo.userId)); }

MediaSignals* SignalsOf(void* user) { return static_cast<MediaSignals*>(user); }

// The signals the media component's callbacks name (user-interface thread).
MediaSignals* g_RegisteredSignals = nullptr;

// Field n (1-based) of a text whose fields each end with the separator; an
// empty text when there are fewer.
CString FieldOf(const CString& text, int n) {
  int at = 0;
  CString field;
  for (int i = 1; i <= n; ++i) {
    field.Empty();
    if (ReplyTable::GetField(text, field, at) == 0) return CString();
  }
  return field;
}

}  // namespace

void MediaSignals::Send(WORD code, const CString& body, const CString& receiverAccount, LONG receiverId) {
  own_packets::SendText(link_, code, body, receiverAccount, receiverId);
}

void MediaSignals::Register() {
  g_MediaUI.Lumbeth_SetMediaGetFreeRoomCallBack(&MediaSignals::GetFreeRoom, this);
  g_MediaUI.Lumbeth_SetSendOtherLoginMediaCallBack(&MediaSignals::SendOtherLogin, this);
  g_MediaUI.Lumbeth_SetUpdateMeetingStatusCallBack(&MediaSignals::UpdateMeetingStatus, this);
  g_MediaUI.Lumbeth_SetSendOtherLoginMediaSucessCallBack(&MediaSignals::SendOtherLoginSuccess, this);
  g_MediaUI.Lumbeth_SetCloseMutipleMediaMeetingCallBack(&MediaSignals::CloseMeeting, this);
  g_MediaUI.Lumbeth_SetRejectMutipleMediaMeetingCallBack(&MediaSignals::RejectMeeting, this);
  g_MediaUI.Lumbeth_SetSendChatLoginMediaCallBack(&MediaSignals::SendChatLogin, this);
  g_MediaUI.Lumbeth_SetUserRefuseForTowMediaCallBack(&MediaSignals::UserRefuseTwo, this);
  g_MediaUI.Lumbeth_SetUserAgreeForTowMediaCallBack(&MediaSignals::UserAgreeTwo, this);
  g_RegisteredSignals = this;
}

void MediaSignals::Unregister() {
  if (g_RegisteredSignals != this) return;
  g_MediaUI.Lumbeth_SetMediaGetFreeRoomCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetSendOtherLoginMediaCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetUpdateMeetingStatusCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetSendOtherLoginMediaSucessCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetCloseMutipleMediaMeetingCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetRejectMutipleMediaMeetingCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetSendChatLoginMediaCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetUserRefuseForTowMediaCallBack(nullptr, nullptr);
  g_MediaUI.Lumbeth_SetUserAgreeForTowMediaCallBack(nullptr, nullptr);
  g_RegisteredSignals = nullptr;
}

// ---- the callbacks -----------------------------------------------------------

int MediaSignals::GetFreeRoom(CString& room, int& a, int& b, int& c, void* user, const CString& prefix) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return 0;
  FreeRoomTexts texts;
  // The wait opens before the request goes, and only an answer that comes
  // while it is open counts: a late answer to an earlier request finds no
  // wait and cannot end this one.
  signals->freeRoom_.Begin(&texts, {MSG_USER_MEDIAFREEROOM});
  signals->Send(MSG_USER_MEDIAFREEROOM, prefix + g_SelfInfo.account + ",");
  signals->freeRoom_.Wait(platform::settings::TimeoutMs(kFreeRoomWait, kFreeRoomWaitMs));
  if (!signals->freeRoom_.End() || texts.size() < 4) return 0;
  texts[0].Trim();
  if (texts[0].IsEmpty()) return 0;
  CString address = texts[1];
  address.Trim();
  if (address.IsEmpty()) return 0;
  room = address;
  a = std::atoi(texts[2].GetString());
  b = std::atoi(texts[0].GetString());
  c = std::atoi(texts[3].GetString());
  return 1;
}

void MediaSignals::SendOtherLogin(int i1, int i2, int i3, const MediaTexts& members, void* user, const CString& t1,
                                   const CString& t2, const CString& t3, const CString& t4, const CString& t5,
                                   const CString& t6) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  CString body = Number(i1) + kSep + Number(i2) + kSep + Number(i3) + kSep + t6 + kSep + t5 + kSep + t4 + kSep +
                 t1 + kSep + t2 + kSep + t3;
  std::vector<std::string> invited;
  for (const CString& member : members) {
    body += kSep + member;
    const std::string person = media_fields::ItemPerson(member);
    if (!person.empty() && invited.size() < kMaxMembers) invited.push_back(person);
  }
  body += kSep;
  const std::string key = Number(i1).str();
  const std::string chat = media_fields::CallChat(std::atoi(t6.GetString()), t5);
  if (!signals->standing_.TakeInvitation(key, media_fields::OwnPersonKey(), invited, nullptr, chat)) {
    const char* why = "no room left";
    if (signals->standing_.IsHost(key, media_fields::OwnPersonKey())) {
      why = "it is another chat's";
    } else if (signals->standing_.Knows(key)) {
      why = "another hosts it";
    }
    std::fprintf(stderr, "own meeting %s: not taken into the book of standing (%s)\n", key.c_str(), why);
  }
  signals->standing_.Hold(key);
  signals->Send(MSG_USER_MEETINGINVITE, body);
}

int MediaSignals::UpdateMeetingStatus(int i, int flag, void* user) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return 0;
  signals->Send(MSG_USER_MEETINGSTATUS, Number(i) + kSep + (flag != 0 ? "1" : "0") + kSep);
  return 1;
}

void MediaSignals::SendOtherLoginSuccess(MEDIA_ROOM room, const CString& t1, const MediaRows& rows, void* user,
                                          const CString& t2, const CString& t3) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  CString body = Number(room.n5) + kSep + Number(room.n1) + kSep + Number(room.n4) + kSep + t2 + kSep + t3 + kSep +
                 t1 + kSep + g_SelfInfo.name + kSep + g_SelfInfo.orgRootName + kSep;
  for (const MediaRow& row : rows) {
    auto at = [&row](size_t k) { return k <= row.size() ? row[k - 1] : CString(); };
    body += at(2) + "?" + at(1) + "?" + at(3) + kSep;
  }
  // The meeting the user is in is kept until he leaves it or it ends.
  const std::string key = Number(room.n5).str();
  signals->standing_.TakeAnswer(key, media_fields::OwnPersonKey(), true);
  signals->standing_.Hold(key);
  signals->Send(MSG_USER_MEETINGREADY, body);
}

void MediaSignals::CloseMeeting(int i1, int i2, const CString& t1, void* user, const CString& t2, const CString& t3,
                                 int i3) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  signals->standing_.TakeClose(Number(i2).str(), media_fields::OwnPersonKey());
  signals->Send(MSG_USER_MEETINGCLOSE,
                       Number(i2) + kSep + Number(i1) + kSep + t3 + kSep + t2 + kSep + Number(i3) + kSep + t1);
}

void MediaSignals::RejectMeeting(int i1, int i2, int i3, const CString& t1, void* user, const CString& t2,
                                  const CString& t3) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  CString body = Number(i2) + kSep + Number(i1) + kSep + Number(i3) + kSep + t2 + kSep + t3 + kSep + t1;
  if (i3 == -1) body += CString(kRowSeparator) + "1";
  const std::string key = Number(i2).str();
  if (signals->standing_.TakeAnswer(key, media_fields::OwnPersonKey(), false) &&
      !signals->standing_.IsHost(key, media_fields::OwnPersonKey())) {
    signals->standing_.Release(key);
  }
  signals->Send(MSG_USER_MEETINGREJECT, body);
}

int MediaSignals::SendChatLogin(int i1, int i2, int i3, void* user, const CString& peerAccount,
                                 const CString& peerId, const CString& t1, const CString& t2, const CString& t3) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return 0;
  signals->standing_.TakeCall(media_fields::OwnPersonKey(),
                              media_fields::PersonKey(peerAccount, user_id::FromText(peerId)));
  signals->Send(MSG_USER_MEDIAINVITE,
                       Number(i1) + kSep + Number(i2) + kSep + Number(i3) + kSep + t1 + kSep + t2 + kSep + t3 + kSep,
                       peerAccount, std::atoi(peerId.GetString()));
  return 1;
}

void MediaSignals::UserRefuseTwo(const CString& invitation, void* user) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  // The caller is the fourth field: account "?" id.
  const CString caller = FieldOf(invitation, 4);
  const int mark = caller.Find('?');
  const CString account = mark >= 0 ? caller.Left(mark) : caller;
  const LONG id = mark >= 0 ? std::atoi(caller.Mid(mark + 1).GetString()) : 0;
  signals->standing_.TakeRefusal(media_fields::OwnPersonKey(), media_fields::PersonKey(account, id));
  signals->Send(MSG_USER_MEDIAREFUSE, invitation, account, id);
}

void MediaSignals::UserAgreeTwo(int i1, int i2, int i3, const CString& peerAccount, const CString& peerId,
                                 void* user, const CString& t1) {
  MediaSignals* signals = SignalsOf(user);
  if (signals == nullptr) return;
  signals->Send(MSG_USER_MEDIAAGREE,
                       Number(i1) + kSep + Number(i2) + kSep + Number(i3) + kSep + peerAccount + "?" + peerId + kSep +
                           t1 + kSep + g_SelfInfo.account + "?" + OwnId32() + kSep,
                       peerAccount, std::atoi(peerId.GetString()));
}

// ---- the answers (receive-dispatch thread) -------------------------------------

void CMainWnd::OnFreeRoomAnswer(CString& body) {
  CString text = body;
  ReplyTable table;
  table.Parse(text);
  FreeRoomTexts texts(4);
  if (table.GetSize() > 0 && table.FieldAt(0, 0) != "-1") {
    for (int i = 0; i < 4; ++i) texts[i] = table.FieldAt(0, i);
  }
  // An answer nothing waits for (late, or pushed) changes nothing.
  m_Answers.freeRoom.Answer(MSG_USER_MEDIAFREEROOM, [&texts](FreeRoomTexts* result) {
    if (result != nullptr) *result = texts;
  });
}

void CMainWnd::OnMultiMediaUserIdsAnswer(CString& body) {
  CString text = body;
  ReplyTable table;
  table.Parse(text);
  // The member id list belongs to the user-interface thread, which waits
  // for this answer: it is filled, and handed to the media component,
  // before the request wakes, and only while the request still waits (a
  // late answer finds nothing to fill). Every answer wakes the request,
  // one without records too.
  HWND requester = nullptr;
  m_Answers.mediaUserIds.Answer(MSG_USER_MEDIAUSERIDS, [&](MediaUserIdsWait* wait) {
    if (wait == nullptr || table.GetSize() == 0) return;
    if (wait->type == 1) {
      requester = wait->requester;
      return;
    }
    if (wait->memberIds == nullptr) return;
    for (int i = 0; i < table.GetSize(); ++i) wait->memberIds->push_back(table.FieldAt(i, 0));
    if (wait->requester != nullptr) g_MediaUI.GetMultiMediaUserIdsRet(wait->memberIds);
  });
  // The window that asked copies the rows during the sent message; the
  // request's pumping wait lets it through. It may have closed meanwhile.
  if (requester == nullptr || !::IsWindow(requester)) return;
  std::vector<ReplyRow> rows;
  for (int i = 0; i < table.GetSize(); ++i) rows.push_back(table.GetRow(i));
  ::SendMessage(requester, WM_MEETING_USERS, reinterpret_cast<WPARAM>(&rows), 0);
  ::PostMessage(requester, WM_MEETING_USERS, 0, 1);
}
