// Personal voice and video calls. The media component runs a call inside
// the peer's chat window; the main window passes between them: the chat
// window's requests (598 to 604) open the component's call surfaces, and
// the peer's invitation (2304) and answer (2305, 2306) go to the peer's
// chat window, or, while none is open, become or end a notice.
//
// Texts the chat window passes ([F] the field separator):
//   start text   peer account [F] peer id [F] top [F] bottom [F] left [F]
//                right [F]
//   accept text  the six invitation fields, each [F], then top, bottom,
//                left, right (fields 7 to 10), then peer account "?" peer
//                id [F] (field 11)
// Invitation (2304): three numbers, the media kind ("1" video, read as a
// number), two texts, each followed by [F].
//
// An invitation while a call or meeting runs is refused at once: the
// refusal as a chat window gives it, with a seventh field "1" (busy).
//
// Notices of missed invitations: kind 63 "发起个人视频" or 61 "发起个人语音",
// symbol peer account "?" peer id "?" kind, the invitation text attached.
// An answer while no chat window is open marks the notice ended, and so
// does the caller's going (he signed out or lost his link) and the loss of
// the user's own link: a call that cannot be answered any more.
//
// Standing (MediaSignals::Book): an invitation puts the two in a call; an
// agreement is taken only from the person the user called, a refusal or
// hang-up only from the other one of a call. Anything else is ignored and
// logged, whatever server carried it; so is an invitation too long to be
// one.
//
// Threads: the two code handlers run on the receive-dispatch thread and
// reach chat windows with SendMessage (so the texts they pass stay valid);
// the window-message handlers run on the user-interface thread.
#include <cstdio>
#include <memory>

#include "client/main_window/main_wnd.h"
#include "client/events/media_fields.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using media_fields::Fields;
using media_fields::LookUpPerson;
using media_fields::RectOf;

namespace {

CString PeerKeyOf(const CString& account, __int64 id) {
  CString key;
  key.Format("%s?%I64d", account.GetString(), id);
  return key;
}

// A logo text loaded as a bitmap handle the media component then owns.
HBITMAP LoadLogo(const CString& logo) {
  CBitmap bitmap;
  g_YarrickMgr.LoadLogoBmpFromStr(bitmap, logo, true);
  return static_cast<HBITMAP>(bitmap.Detach());
}

CString OwnLogo() { return g_SelfInfo.logo; }

}  // namespace

// ---- the peer's invitation and answer (receive-dispatch thread) ----------------

void CMainWnd::OnPersonalMediaInvite(CString& account, __int64& id, CString& body) {
  if (m_pMsgBoxManage == nullptr) return;
  const CString key = PeerKeyOf(account, id);
  if (body.GetLength() > MediaSignals::kMaxInvitationBytes) {
    std::fprintf(stderr, "call invitation from %s: %d bytes, too long; ignored\n", key.GetString(), body.GetLength());
    return;
  }
  m_Media.Book().TakeCall(media_fields::PersonKey(account, id), media_fields::OwnPersonKey());
  const bool video = Fields(body).Int(4) == 1;
  // Already in a call or a meeting: the caller hears at once that the user
  // is busy (the refusal's seventh field "1"); nothing rings here.
  if (g_MediaUI.ExistVideoMeeting() != 0 || ShowEstrivel().InMediaCall()) {
    const Fields in(body);
    const CString sep = kFieldSeparator;
    const CString kind = video ? "1" : "0";
    MediaSignals::UserRefuseTwo(
        in[1] + sep + in[2] + sep + in[3] + sep + key + sep + kind + sep + kind + sep + "1" + sep, &m_Media);
    return;
  }
  if (HWND window = g_ChatWindowMap.Find(key)) {
    ::SendMessage(window, video ? WM_TWO_VIDEO_START : WM_TWO_VOICE_START,
                  reinterpret_cast<WPARAM>(body.GetString()), 0);
  } else {
    define_by_wmk::ChatMsg msg;
    msg.time = ChatLog::Now();
    CString idText;
    idText.Format("%I64d", id);
    const media_fields::PersonNameLogo person = LookUpPerson(idText, account);
    msg.senderAccount = person.found ? person.name : account;
    // His whole id, under which the notice pop-up finds his name.
    msg.senderId = user_id::UserIdText(ResolveUserId(account, id));
    msg.message = video ? GBK("发起个人视频") : GBK("发起个人语音");
    msg.kind = video ? "63" : "61";
    msg.extra = m_Attachments.Put(std::make_unique<CString>(body), user_id::PeerKey(account, id));
    m_pMsgBoxManage->CreateMsgBox(key + "?" + msg.kind, msg, true);
    TrayIcon::StartFlash(*this);
  }
  m_Sounds.Play(UserSounds::kAudio);
}

void CMainWnd::OnPersonalMediaAnswer(CString& account, __int64& id, CString& body, int code) {
  const CString key = PeerKeyOf(account, id);
  const std::string sender = media_fields::PersonKey(account, id);
  const std::string own = media_fields::OwnPersonKey();
  const bool taken = code == protocol::MSG_USER_MEDIAAGREE ? m_Media.Book().TakeAgreement(sender, own)
                                                           : m_Media.Book().TakeRefusal(sender, own);
  if (!taken) {
    std::fprintf(stderr, "call answer %d from %s, who is in no call with the user; ignored\n", code, key.GetString());
    return;
  }
  const Fields in(body);
  MediaTexts lastTwo = {in[5], in[6]};
  if (HWND window = g_ChatWindowMap.Find(key)) {
    // The code itself is the message (2305 is WM_TWO_MEDIA_AGREED, 2306
    // WM_TWO_MEDIA_REFUSED).
    ::SendMessage(window, static_cast<UINT>(code), reinterpret_cast<WPARAM>(&body),
                  reinterpret_cast<LPARAM>(&lastTwo));
    return;
  }
  // The invitation was missed: its notice, while still queued, is over.
  if (m_pMsgBoxManage == nullptr) return;
  int kind = 0;
  if (in.Int(6) == 1 && in.Int(5) == 1) kind = 63;
  else if (in.Int(6) == 0) kind = 61;
  if (kind == 0) return;
  CString symbol;
  symbol.Format("%s?%d", key.GetString(), kind);
  if (LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(symbol, kind)) {
    if (!item->messages.empty() && item->messages.back() != nullptr) item->messages.back()->ended = true;
  }
}

// ---- calls whose caller is gone ----------------------------------------------------

void CMainWnd::EndMissedCallsOf(const CString& peerKey) {
  if (m_pMsgBoxManage == nullptr) return;
  for (int kind : {61, 63}) {
    CString symbol;
    symbol.Format("%s?%d", peerKey.GetString(), kind);
    if (LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(symbol, kind)) {
      if (!item->messages.empty() && item->messages.back() != nullptr) item->messages.back()->ended = true;
    }
  }
}

void CMainWnd::EndAllMissedCalls() {
  for (const std::string& peer : m_Media.Book().EndCallsOf(media_fields::OwnPersonKey()))
    EndMissedCallsOf(CString(peer.c_str()));
}

// ---- the chat window's requests (user-interface thread) ------------------------

LRESULT CMainWnd::OnTwoMediaRequest(WPARAM wParam, LPARAM lParam) {
  const std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return 0;
  const Fields in(*text);
  g_MediaUI.Media_ReceiveAgreeOrRejectMediaInterFace(in[4], in[3], in.Int(6), 0, media_fields::OwnKey(),
                                                     reinterpret_cast<CWnd*>(lParam), this);
  return in.Int(5);
}

LRESULT CMainWnd::OnTwoMediaAnswer(WPARAM wParam, LPARAM lParam) {
  const std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return 0;
  const Fields in(*text);
  g_MediaUI.Media_ReceiveAgreeOrRejectMediaInterFace(in[6], in[3], in.Int(5), 1, in[4],
                                                     reinterpret_cast<CWnd*>(lParam), this);
  return 0;
}

LRESULT CMainWnd::OnTwoVoiceStart(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(lParam);
  if (chars == nullptr) return 0;
  const Fields in{CString(chars)};
  const CString peerAccount = in[1];
  const CString peerId = in[2];
  const media_fields::PersonNameLogo peer = LookUpPerson(peerId, peerAccount);
  const MediaTexts list = {g_SelfInfo.name, media_fields::OwnId32(), g_SelfInfo.account,
                           peer.name,       peerId,                   peerAccount};
  HBITMAP peerLogo = LoadLogo(peer.logo);
  HBITMAP ownLogo = LoadLogo(OwnLogo());
  return g_MediaUI.Media_TowSoundInterface(reinterpret_cast<CWnd*>(wParam), list, RectOf(in[3], in[4], in[5], in[6]),
                                           ownLogo, peerLogo, this, &g_UserDb);
}

LRESULT CMainWnd::OnTwoVideoStart(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(lParam);
  if (chars == nullptr) return 0;
  const Fields in{CString(chars)};
  const MediaTexts list = {g_SelfInfo.name};
  return g_MediaUI.Media_TowVideoInterface(reinterpret_cast<CWnd*>(wParam), list, RectOf(in[3], in[4], in[5], in[6]),
                                           in[1], this, in[2]);
}

LRESULT CMainWnd::OnTwoVoiceAccept(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(lParam);
  if (chars == nullptr) return 0;
  const Fields in{CString(chars)};
  const media_fields::KeyParts key = media_fields::SplitKey(in[11]);
  const media_fields::PersonNameLogo peer = LookUpPerson(key.id, key.account);
  const MediaTexts list = {g_SelfInfo.name, media_fields::OwnId32(), g_SelfInfo.account, peer.name, key.id,
                           key.account,     in[2],                   in[1],               in[5],     in[6],
                           in[3]};
  HBITMAP peerLogo = LoadLogo(peer.logo);
  HBITMAP ownLogo = LoadLogo(OwnLogo());
  return g_MediaUI.Media_ReceiveTowSoundInterFace(RectOf(in[7], in[8], in[9], in[10]),
                                                  reinterpret_cast<CWnd*>(wParam), list, ownLogo, peerLogo, this,
                                                  &g_UserDb);
}

LRESULT CMainWnd::OnTwoVideoAccept(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(lParam);
  if (chars == nullptr) return 0;
  const Fields in{CString(chars)};
  const media_fields::KeyParts key = media_fields::SplitKey(in[11]);
  const MediaTexts list = {g_SelfInfo.name, in[5], in[6], in[2], in[1], key.account, key.id};
  return g_MediaUI.Media_ReceiveTowVideoInterFace(RectOf(in[7], in[8], in[9], in[10]),
                                                  reinterpret_cast<CWnd*>(wParam), list, this);
}

LRESULT CMainWnd::OnPtpClear(WPARAM wParam, LPARAM lParam) {
  const CString* text = reinterpret_cast<const CString*>(wParam);
  return g_MediaUI.Media_ClearPtpResource(text != nullptr ? *text : CString(), this,
                                          reinterpret_cast<CWnd*>(lParam));
}
