// The chat window's tools: calls through the media component, files
// through the file-transfer library, and the chat history (see the top of
// base_estrivel.h).
//
// Texts passed to the main window ([F] the field separator):
//   start text    the person's account [F] his id [F] the surface's place:
//                 top [F] bottom [F] left [F] right [F]
//   accept text   the invitation's six fields, each [F], the surface's place
//                 as above, the person's key [F]
//   refusal text  the invitation's first three fields (0 0 0 for the
//                 user's own call) [F] each, the person's key [F], the kind
//                 ("1" video, "0" voice) [F] twice. Its fifth and sixth
//                 fields tell a closed chat window's notice of the call
//                 that the call is over.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "protocol/media_surface.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Corbelin/typed_field.h"
#include "outside/Estrivel/row_data.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"

namespace {

constexpr int kMargin = 8;
constexpr int kToolWidth = 48;
constexpr int kToolGap = 4;
constexpr int kToolHeight = 24;
constexpr int kOfferHeight = 18;
constexpr int kButtonHeight = 24;

const CString kSep = kFieldSeparator;

bool IsOnline(int state) {
  return state >= define_by_wmk::kStatusOnline && state <= define_by_wmk::kStatusAway;
}

// Field n (from 1) of a text whose fields each end with the separator.
CString FieldOf(const CString& text, int n) {
  // The scan starts again at the beginning for each call, and at carries the position from token
  // to token. Asking for more fields than the text has gives an empty string, so OnCallRefused can
  // ask for a seventh field without counting first.
  int at = 0;
  CString field;
  for (int i = 1; i <= n; ++i) {
    if (at >= text.GetLength()) return CString();
    ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
  }
  return field;
}

// Units step at 1024, and whole bytes get no decimal: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 16777216 gives "16.0 MB". Larger sizes stay in MB.
CString SizeText(unsigned long long bytes) {
  CString text;
  if (bytes >= 1024ULL * 1024) {
    text.Format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    text.Format("%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    text.Format("%llu B", bytes);
  }
  return text;
}

// Minutes are not folded into hours: 125000 ms is 125 seconds and gives "02:05", while 3725000 ms
// gives "62:05". Part seconds are dropped.
CString Clock(DWORD ms) {
  const DWORD seconds = ms / 1000;
  CString text;
  text.Format("%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

bool Active(TransFile::State state) {
  return state == TransFile::State::kConnecting || state == TransFile::State::kMoving;
}

// A native path, and the name it ends in, as the person reads them.
CString ShownPathOf(const std::string& nativePath) { return platform::fs::ShownPath(nativePath).c_str(); }
CString ShownFileName(const std::string& nativePath) {
  return ShownPathOf(std::filesystem::path(nativePath).filename().string());
}

}  // namespace

// ---- the tools ------------------------------------------------------------------

void BaseEstrivel::RegisterToolHandlers() {
  OnCommandId(kVoiceId, [this] {
    if (m_nType == ShowEstrivel::kGroupChat) {
      StartGroupCall();
    } else {
      StartCall(false);
    }
  });
  OnCommandId(kVideoId, [this] { StartCall(true); });
  OnCommandId(kFileId, [this] { ChooseAndSendFile(); });
  OnCommandId(kPictureId, [this] { ChooseAndSendPicture(); });
  OnCommandId(kHistoryToolId, [this] { ShowChatHistory(); });
  OnCommandId(kAcceptFileId, [this] { AnswerFileOffer(true); });
  OnCommandId(kRefuseFileId, [this] { AnswerFileOffer(false); });
  for (WORD code : {media_surface::kAccept, media_surface::kRefuse, media_surface::kHangUp}) {
    OnControl(code, media_surface::kSurfaceId, [this, code] { OnSurface(code); });
  }
}

// Each button is created in every type of window and merely lacks WS_VISIBLE where the tool does
// not apply; LayoutTools reads that style to close the gaps. The 10 by 10 rectangle is a
// placeholder until then.
void BaseEstrivel::CreateTools() {
  const CRect none(0, 0, 10, 10);
  const DWORD person = m_nType == ShowEstrivel::kPersonChat ? WS_VISIBLE : 0;
  const DWORD history = m_nType != ShowEstrivel::kGeneralChat ? WS_VISIBLE : 0;
  // A group's window calls its members together (multi-party voice).
  m_VoiceButton.Create(GBK("语音"), history | BS_PUSHBUTTON, none, this, kVoiceId);
  m_VideoButton.Create(GBK("视频"), person | BS_PUSHBUTTON, none, this, kVideoId);
  m_FileButton.Create(GBK("文件"), person | BS_PUSHBUTTON, none, this, kFileId);
  m_PictureButton.Create(GBK("图片"), history | BS_PUSHBUTTON, none, this, kPictureId);
  m_HistoryButton.Create(GBK("记录"), history | BS_PUSHBUTTON, none, this, kHistoryToolId);
  m_AcceptFileButton.Create(GBK("接收"), BS_PUSHBUTTON, none, this, kAcceptFileId);
  m_RefuseFileButton.Create(GBK("拒绝"), BS_PUSHBUTTON, none, this, kRefuseFileId);
}

CButton& BaseEstrivel::GetToolButton(UINT id) {
  switch (id) {
    case kVoiceId: return m_VoiceButton;
    case kVideoId: return m_VideoButton;
    case kFileId: return m_FileButton;
    case kPictureId: return m_PictureButton;
    case kAcceptFileId: return m_AcceptFileButton;
    case kRefuseFileId: return m_RefuseFileButton;
    default: return m_HistoryButton;
  }
}

void BaseEstrivel::LayoutTools(const CRect& client, const CRect& side) {
  if (m_HistoryButton.m_hWnd == nullptr) return;
  // The header band's right end: 语音 视频 文件 图片 记录, those the window
  // has side by side.
  const int top = m_nCaptionHeight + (kHeaderHeight - kToolHeight) / 2;
  // The walk goes from right to left. With client.right at 800 the history button spans 740 to 788
  // and, if it is visible, the next one ends at 736. A hidden button is moved too but leaves right
  // unchanged, so the following one takes its slot.
  int right = client.right - kMargin - 4;
  for (ZqBtn* tool : {&m_HistoryButton, &m_PictureButton, &m_FileButton, &m_VideoButton, &m_VoiceButton}) {
    tool->MoveWindow(right - kToolWidth, top, kToolWidth, kToolHeight);
    if ((tool->GetStyle() & WS_VISIBLE) != 0) right -= kToolWidth + kToolGap;
  }

  // Under the call surface's place: the transfers, and a file offered.
  const bool offers = !m_FileOffers.empty();
  if (m_pTransList != nullptr) {
    const int listTop = side.top + media_surface::kHeight + 4;
    // An offer reserves 48 pixels (18 + 24 + 6) at the bottom for its line and the two buttons. In
    // a short window the list keeps a height of 40 rather than going to zero or below.
    const int listBottom = side.bottom - (offers ? kOfferHeight + kButtonHeight + 6 : 0);
    m_pTransList->MoveWindow(side.left, listTop, side.Width(), std::max(40, listBottom - listTop));
  }
  const int half = (side.Width() - 6) / 2;
  m_AcceptFileButton.MoveWindow(side.left, side.bottom - kButtonHeight, half, kButtonHeight);
  m_RefuseFileButton.MoveWindow(side.left + half + 6, side.bottom - kButtonHeight, half, kButtonHeight);
  m_AcceptFileButton.ShowWindow(offers ? SW_SHOW : SW_HIDE);
  m_RefuseFileButton.ShowWindow(offers ? SW_SHOW : SW_HIDE);
}

// The window's key is the account, a question mark and the id: "bob?42" gives "bob" here and "42"
// in PeerId. A key without the mark is all account. In a group's window the same two parts are the
// group number and the group kind.
CString BaseEstrivel::PeerAccount() const {
  const int mark = m_strKey.Find('?');
  return mark < 0 ? m_strKey : m_strKey.Left(mark);
}

CString BaseEstrivel::PeerId() const {
  const int mark = m_strKey.Find('?');
  return mark < 0 ? CString() : m_strKey.Mid(mark + 1);
}

// ---- calls ----------------------------------------------------------------------

CString BaseEstrivel::SurfacePlaceText() const {
  // The place is worked out afresh from the client area for each text, so it fits the window's
  // size at that moment. The order is top, bottom, left, right, not that of a RECT, and the last
  // number also ends with the separator so that further fields can be appended directly.
  CRect client;
  GetClientRect(&client);
  const CRect place = media_surface::PlaceIn(client);
  CString text;
  text.Format("%d%s%d%s%d%s%d%s", place.top, kFieldSeparator, place.bottom, kFieldSeparator, place.left,
              kFieldSeparator, place.right, kFieldSeparator);
  return text;
}

// Reads m_strInvitation and m_bVideoCall as they stood during the call, so it has to run before
// the invitation is emptied. For the user's own voice call with the key "bob?42" the six fields
// are 0, 0, 0, bob?42, 0, 0.
CString BaseEstrivel::RefusalText() const {
  CString text;
  for (int n = 1; n <= 3; ++n) {
    const CString number = m_strInvitation.IsEmpty() ? CString("0") : FieldOf(m_strInvitation, n);
    text += number + kSep;
  }
  const CString kind = m_bVideoCall ? "1" : "0";
  return text + m_strKey + kSep + kind + kSep + kind + kSep;
}

// The call methods change m_CallState through here, which keeps the media bit of m_nTaskKinds set
// exactly while the state is not kNone. Only that bit is touched; UpdateFileTask looks after the
// transfer bit in the same word.
void BaseEstrivel::SetCallState(CallState state) {
  m_CallState = state;
  if (state == CallState::kNone) {
    m_nTaskKinds.fetch_and(~ShowEstrivel::kTaskMedia);
  } else {
    m_nTaskKinds.fetch_or(ShowEstrivel::kTaskMedia);
  }
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

bool BaseEstrivel::StartCall(bool video) {
  if (m_nType != ShowEstrivel::kPersonChat || m_CallState != CallState::kNone) return false;
  if (m_hMainWnd == nullptr || !::IsWindow(m_hMainWnd)) return false;
  const CString start = PeerAccount() + kSep + PeerId() + kSep + SurfacePlaceText();
  // SendMessage returns only once the main window has handled the message, so the text may live on
  // this stack frame. An answer of 1 means the call was taken on; until then no state of this
  // window has changed, so a refusal needs no undoing.
  const LRESULT started = ::SendMessage(m_hMainWnd, video ? WM_TWO_VIDEO_START : WM_TWO_VOICE_START,
                                        reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(start.GetString()));
  if (started != 1) {
    Note(GBK("正在进行其他语音或视频通话，不能再发起"));
    return false;
  }
  m_bVideoCall = video;
  // An empty invitation marks the call as the user's own; RefusalText then puts zeros in the first
  // three fields.
  m_strInvitation.Empty();
  SetCallState(CallState::kCalling);
  Note(video ? GBK("您发起了视频通话，等待对方接受…") : GBK("您发起了语音通话，等待对方接受…"));
  return true;
}

bool BaseEstrivel::StartGroupCall() {
  if (m_nType != ShowEstrivel::kGroupChat || m_hMainWnd == nullptr || !::IsWindow(m_hMainWnd)) return false;
  std::vector<define_by_wmk::ROW_DATA> people;
  CString ownId;
  ownId.Format("%I64d", m_Init.selfUserId);
  people.push_back({m_Init.selfAccount, ownId, m_Init.selfName});
  // The members on line are invited; those off line could not answer.
  bool others = false;
  for (const ChatGroupMember& member : m_Members) {
    if (member.userId == ownId) continue;
    others = true;
    if (IsOnline(member.state)) people.push_back({member.account, member.userId, member.name});
  }
  // Fewer than two rows means that only the user is in. The flag others tells a group whose other
  // members are all off line from one that has none.
  if (people.size() < 2) {
    Note(others ? GBK("群里没有在线的其他成员") : GBK("群里没有其他成员"));
    return false;
  }
  std::list<define_by_wmk::ROW_DATA*> rows;
  // The rows point into people, so people must not grow from here on: a reallocation would leave
  // the pointers dangling.
  for (define_by_wmk::ROW_DATA& person : people) rows.push_back(&person);
  CRect client;
  GetClientRect(&client);
  CRect place = media_surface::PlaceIn(client);
  CString key = m_strKey;
  // The order is place, window, key, and the pointers to place and key lead to locals, good only
  // until SendMessage returns. Here 0 is the answer that means success, unlike the 1 of StartCall
  // and OnGroupCallInvitation.
  std::list<void*> pointers = {&place, this, &key};
  if (::SendMessage(m_hMainWnd, WM_MULTI_VIDEO_START, reinterpret_cast<WPARAM>(&rows),
                    reinterpret_cast<LPARAM>(&pointers)) != 0) {
    Note(GBK("正在进行其他语音或视频通话，不能再发起"));
    return false;
  }
  Note(GBK("您发起了多人语音，已邀请群成员"));
  return true;
}

void BaseEstrivel::OnGroupCallInvitation(const CString& invitation) {
  if (m_nType != ShowEstrivel::kGroupChat || m_hMainWnd == nullptr || !::IsWindow(m_hMainWnd)) return;
  // Offered at the media component, whose panel has "加入会议" and "拒绝";
  // the join text is the place of its surface and the invitation.
  const CString join = SurfacePlaceText() + invitation;
  if (::SendMessage(m_hMainWnd, WM_MULTI_VIDEO_ACCEPT, reinterpret_cast<WPARAM>(join.GetString()),
                    reinterpret_cast<LPARAM>(this)) != 1) {
    Note(GBK("正在进行其他语音或视频通话，不能加入"));
  }
}

void BaseEstrivel::OnGroupCallControl(const char* control) {
  if (m_nType != ShowEstrivel::kGroupChat) return;
  // Who is in, who refused, the call's end: the media component's panel
  // shows it.
  if (m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
    ::SendMessage(m_hMainWnd, WM_MULTI_VOICE_ANSWER, reinterpret_cast<WPARAM>(control), reinterpret_cast<LPARAM>(this));
  }
  if (std::atoi(control) == 3) Note(GBK("多人语音已结束"));
}

void BaseEstrivel::OnInvitation(const char* invitation, bool video) {
  // A window already in a call leaves a second invitation unanswered.
  if (invitation == nullptr || m_CallState != CallState::kNone) return;
  m_strInvitation = invitation;
  m_bVideoCall = video;
  SetCallState(CallState::kInvited);
  if (m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
    ::SendMessage(m_hMainWnd, WM_TWO_MEDIA_REQUEST, reinterpret_cast<WPARAM>(new CString(m_strInvitation)),
                  reinterpret_cast<LPARAM>(this));
  }
}

// Each button counts only in the state it belongs to: accept and refuse in kInvited, hang up in
// kCalling or kTalking. A notification that comes in another state is dropped without a note.
void BaseEstrivel::OnSurface(WORD code) {
  switch (code) {
    case media_surface::kAccept: {
      if (m_CallState != CallState::kInvited || m_hMainWnd == nullptr) return;
      const CString accept = m_strInvitation + SurfacePlaceText() + m_strKey + kSep;
      const LRESULT taken =
          ::SendMessage(m_hMainWnd, m_bVideoCall ? WM_TWO_VIDEO_ACCEPT : WM_TWO_VOICE_ACCEPT,
                        reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(accept.GetString()));
      if (taken != 1) {
        Note(GBK("正在进行其他语音或视频通话，不能接听"));
        ClearCall(true);
        return;
      }
      m_dwTalkingSince = ::GetTickCount();
      SetCallState(CallState::kTalking);
      Note(GBK("您接受了对方的邀请，通话开始"));
      break;
    }
    case media_surface::kRefuse:
      if (m_CallState != CallState::kInvited) return;
      Note(GBK("您拒绝了对方的邀请"));
      ClearCall(true);
      break;
    case media_surface::kHangUp:
      if (m_CallState == CallState::kCalling) {
        Note(GBK("您取消了通话请求"));
      } else if (m_CallState == CallState::kTalking) {
        // The unsigned subtraction gives the right length even when the tick counter has wrapped
        // to zero during the call.
        Note(GBK("通话结束，时长 ") + Clock(::GetTickCount() - m_dwTalkingSince));
      } else {
        return;
      }
      ClearCall(true);
      break;
    default:
      break;
  }
}

void BaseEstrivel::OnCallAgreed(const CString* answer) {
  if (m_CallState != CallState::kCalling) {
    Note(GBK("对方已接受您的邀请"));
    return;
  }
  if (answer != nullptr && m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
    ::SendMessage(m_hMainWnd, WM_TWO_MEDIA_ANSWER, reinterpret_cast<WPARAM>(new CString(*answer)),
                  reinterpret_cast<LPARAM>(this));
  }
  m_dwTalkingSince = ::GetTickCount();
  SetCallState(CallState::kTalking);
  Note(GBK("对方已接受您的邀请，通话开始"));
}

void BaseEstrivel::OnCallRefused(const CString* refusal) {
  // A seventh field "1": the peer's client refused for him, being in
  // another call or meeting.
  const bool busy = refusal != nullptr && FieldOf(*refusal, 7) == "1";
  // Each state gives the same message another meaning: a refusal of the user's own call, a hang-up
  // while talking, a withdrawn invitation. With kNone there is nothing to clear, so the method
  // returns before ClearCall.
  switch (m_CallState) {
    case CallState::kCalling:
      if (busy) Note(GBK("对方已经在音视频中！"));
      else Note(IsOnline(m_Init.state) ? GBK("对方拒绝了您的邀请") : GBK("对方不在线，无法接通"));
      break;
    case CallState::kTalking:
      Note(GBK("对方已挂断，通话结束，时长 ") + Clock(::GetTickCount() - m_dwTalkingSince));
      break;
    case CallState::kInvited:
      Note(GBK("对方已取消通话请求"));
      break;
    case CallState::kNone:
      Note(GBK("对方拒绝了您的邀请"));
      return;
  }
  // The other side ended the call, so no refusal text is made for it; the main window gets an
  // empty one.
  ClearCall(false);
}

void BaseEstrivel::OnPeerGone() {
  switch (m_CallState) {
    case CallState::kCalling:
      Note(GBK("连接已断开，呼叫已取消"));
      break;
    case CallState::kTalking:
      Note(GBK("连接已断开，通话结束，时长 ") + Clock(::GetTickCount() - m_dwTalkingSince));
      break;
    case CallState::kInvited:
      Note(GBK("连接已断开，来电已取消"));
      break;
    case CallState::kNone:
      return;
  }
  ClearCall(true);
}

void BaseEstrivel::ClearCall(bool tell) {
  // The text is built first, because the next lines wipe the invitation it draws on. The state is
  // kNone before the main window hears of it, so a notification that re-enters during SendMessage
  // finds no call to end a second time. The text is a local, so its address holds only for that
  // call.
  CString text = tell ? RefusalText() : CString();
  SetCallState(CallState::kNone);
  m_strInvitation.Empty();
  if (m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
    ::SendMessage(m_hMainWnd, WM_PTP_CLEAR, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(this));
  }
}

// ---- files ----------------------------------------------------------------------

void BaseEstrivel::ChooseAndSendFile() {
  if (m_nType != ShowEstrivel::kPersonChat) return;
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, nullptr, this);
  INT_PTR chosen = IDCANCEL;
  {
    const ManageOstrel counted;  // as every modal dialog of the client
    chosen = dialog.DoModal();
  }
  if (chosen != IDOK) return;
  SendFile(dialog.GetPathName());
}

void BaseEstrivel::ChooseAndSendPicture() {
  if (m_nType == ShowEstrivel::kGeneralChat) return;
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     GBK("图片文件 (*.png;*.bmp)|*.png;*.bmp||"), this);
  dialog.m_ofn.lpstrTitle = GBK("发送图片");
  INT_PTR chosen = IDCANCEL;
  {
    const ManageOstrel counted;
    chosen = dialog.DoModal();
  }
  if (chosen != IDOK) return;
  SendPictures({dialog.GetPathName()});
}

bool BaseEstrivel::PictureFits(const CString& path, const CString& name) {
  // The main window's limit (a setting of the deployment, as it reads it).
  const unsigned long long limit =
      std::strtoull(platform::settings::Value("chat_picture_max_bytes", "16777216").c_str(), nullptr, 10);
  std::error_code ec;
  const unsigned long long size = std::filesystem::file_size(platform::fs::ToNative(path.str()), ec);
  // A limit of 0 switches the check off, and a setting that does not begin with a number parses as
  // 0 too. The limit itself is allowed: with the default, 16777216 bytes pass and 16777217 do not.
  if (ec || limit == 0 || size <= limit) return true;  // what cannot be read, the main window tells
  Note(GBK("图片超过") + SizeText(limit) + GBK("，不能发送: ") + name + " (" + SizeText(size) + ")");
  return false;
}

bool BaseEstrivel::SendFile(const CString& path) {
  if (m_nType != ShowEstrivel::kPersonChat) return false;
  TransForUser* list = ManageTransFile::Instance()->GetTransForUser(m_strKey);
  const std::string native = platform::fs::ToNative(path.str());
  const CString name = ShownPathOf(grenmo::SafeName(native));
  if (list == nullptr) return false;
  if (name.IsEmpty()) {
    // A name no peer could keep (longer than 200 bytes, control characters).
    Note(GBK("文件名过长或含有控制字符，不能发送: ") + ShownFileName(native));
    return false;
  }
  // The name is a field of the offer: one that holds a mark is refused.
  if (typed_field::Refused(this, nullptr, name, GBK("文件名"))) return false;
  bool sent = false;
  // The peer's state picks one of two ways. An online offer that fails is not retried as an
  // offline one: sent stays false and the failure is noted.
  if (IsOnline(m_Init.state)) {
    if (TransFile* file = list->OfferFile(native)) {
      sent = true;
      Note(GBK("您向对方发送文件: ") + name + " (" + SizeText(file->Snapshot().size) + GBK(")，等待对方接收"));
    }
  } else if (list->OfferOfflineFiles({native})) {
    sent = true;
    Note(GBK("对方不在线，文件作为离线文件发送: ") + name);
  }
  if (!sent) {
    Note(GBK("文件发送失败: ") + name);
    return false;
  }
  ShowTransfers();
  UpdateFileTask();
  return true;
}

void BaseEstrivel::AnswerFileOffer(bool accept) {
  if (m_FileOffers.empty()) return;
  // Offers are answered in the order they were queued. The entry leaves the queue before the
  // library is called, so the buttons cannot answer it twice; the layout at the end then fits what
  // is left in the queue.
  TransFile* file = m_FileOffers.front();
  m_FileOffers.erase(m_FileOffers.begin());
  const CString name = file->Snapshot().name.c_str();
  if (!accept) {
    file->CancelFile();
    Note(GBK("您拒绝接收文件: ") + name);
  } else if (file->AcceptFile()) {
    Note(GBK("开始接收文件: ") + name);
  } else {
    Note(GBK("文件已不能接收: ") + name);
  }
  UpdateFileTask();
  Layout();
  Invalidate(FALSE);
}

void BaseEstrivel::OnFileEvent(const std::string& event, TransFile* file) {
  // The first two characters are the code and the rest the name: "14report.pdf" gives 14 and
  // "report.pdf". A text of two characters or fewer leaves the name empty, and one that does not
  // start with a number gives 0, which no case handles.
  const int code = std::atoi(event.substr(0, 2).c_str());
  CString name = event.size() > 2 ? CString(event.substr(2).c_str()) : CString();
  // A file that came is named as it was kept.
  const std::string kept = file != nullptr ? file->ReceivedPath() : std::string();
  if (!kept.empty()) name = ShownFileName(kept);
  // Drops the file from the open offers; for one that is not among them it changes nothing, so
  // events of files being sent can use it too.
  auto forget = [this, file] {
    m_FileOffers.erase(std::remove(m_FileOffers.begin(), m_FileOffers.end(), file), m_FileOffers.end());
  };
  ShowTransfers();
  if (file != nullptr) {
    const TransFile::View view = file->Snapshot();
    const CString where = ShownPathOf(file->ReceivedPath());
    switch (code) {
      case 14:
        // A repeated event must not queue the same file twice, or the buttons would stay up for an
        // offer already answered.
        if (std::find(m_FileOffers.begin(), m_FileOffers.end(), file) == m_FileOffers.end()) {
          m_FileOffers.push_back(file);
        }
        Note(GBK("对方向您发送文件: ") + name + " (" + SizeText(view.size) + ")");
        break;
      case 13:
        m_ToldFiles.insert(file);
        Note(view.sending ? GBK("文件发送完成: ") + name : GBK("文件接收完成: ") + name + GBK("，保存在 ") + where);
        break;
      case 15:
        forget();
        Note(GBK("文件传送失败: ") + name);
        break;
      case 16:
        Note(GBK("对方拒绝接收文件: ") + name);
        break;
      case 17:
        forget();
        Note(view.stoppedByPeer ? GBK("对方停止了文件传送: ") + name : GBK("您停止了文件传送: ") + name);
        break;
      case 21:
        forget();
        Note(GBK("对方取消了发送文件: ") + name);
        break;
      case 22:
        m_ToldFiles.insert(file);
        Note(view.sending ? GBK("离线文件已发送到服务器，对方上线后即可接收: ") + name
                          : GBK("已接收离线文件: ") + name + GBK("，保存在 ") + where);
        break;
      default:
        break;
    }
  } else if (code == 14) {
    Note(GBK("对方向您发送文件"));
  }
  // Done for every code, since an event may have ended the last active transfer or changed whether
  // an offer is open.
  UpdateFileTask();
  Layout();
  Invalidate(FALSE);
}

void BaseEstrivel::OnOfflineOffer(const CString& offer) {
  Note(GBK("对方给您发送了离线文件: ") + offer);
  // The files of an offer are fetched at the sign-in, often before the
  // window opens: the offline files that came under a name the offer
  // names are told here.
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(m_strKey)) {
    for (TransFile* file : list->Files()) {
      const std::string kept = file->ReceivedPath();
      if (kept.empty() || file->GetRole() != TransFile::Role::kReceiveOffline) continue;
      const CString name = ShownFileName(kept);
      // The insert is both the test and the mark, and it comes last so that a file whose name the
      // offer lacks is not marked. A file already told by OnFileEvent is in the set and is
      // skipped.
      if (offer.str().find(name.str()) == std::string::npos || !m_ToldFiles.insert(file).second) continue;
      Note(GBK("已接收离线文件: ") + name + GBK("，保存在 ") + ShownPathOf(kept));
    }
  }
  ShowTransfers();
}

void BaseEstrivel::ShowTransfers() {
  // Callers may repeat this freely: once the list window exists the method returns at once. A
  // failed creation resets the pointer, so a later call tries again.
  if (m_pTransList != nullptr || m_hWnd == nullptr) return;
  ManageTransFile* manager = ManageTransFile::Instance();
  TransForUser* list = manager->FindTransForUser(m_strKey);
  if (list == nullptr || list->Files().empty()) return;
  m_pTransList = std::make_unique<CTransListWnd>(manager, m_strKey);
  if (!m_pTransList->CreateList(this, CRect(0, 0, 10, 10), kTransListId)) {
    m_pTransList.reset();
    return;
  }
  Layout();
  Invalidate(FALSE);
}

void BaseEstrivel::StopTransfers() {
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(m_strKey)) {
    for (TransFile* file : list->Files()) {
      if (Active(file->Snapshot().state)) file->CancelFile();
    }
  }
  UpdateFileTask();
}

void BaseEstrivel::UpdateFileTask() {
  // The bit is worked out from all the peer's files each time, so one transfer ending does not
  // clear it while another is still moving. Having no list counts as not busy.
  bool busy = false;
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(m_strKey)) {
    for (TransFile* file : list->Files()) busy = busy || Active(file->Snapshot().state);
  }
  if (busy) {
    m_nTaskKinds.fetch_or(ShowEstrivel::kTaskFileTransfer);
  } else {
    m_nTaskKinds.fetch_and(~ShowEstrivel::kTaskFileTransfer);
  }
}

// ---- history --------------------------------------------------------------------

void BaseEstrivel::ShowChatHistory() {
  if (m_nType == ShowEstrivel::kGeneralChat) return;
  CHollisk viewer(this);
  viewer.setLocatDb(m_pDb);
  define_by_wmk::UserSelfInfo self;
  self.name = m_Init.selfName;
  self.account = m_Init.selfAccount;
  self.userId = m_Init.selfUserId;
  self.employeeNumber = m_Init.selfEmployeeNumber;
  viewer.setSelfInfo(self, false);
  viewer.setParentDlg(this);
  // The two halves of the key change places: in a group's window the part before the mark goes
  // into m_strId, in a person's window the part after it. With "bob?42" a person's viewer gets the
  // id 42 and the account bob.
  if (m_nType == ShowEstrivel::kGroupChat) {
    viewer.m_nChatKind = 2;
    viewer.m_strId = PeerAccount();  // the group number
    viewer.m_strAccount = PeerId();  // the group kind
  } else {
    viewer.m_nChatKind = 1;
    viewer.m_strId = PeerId();
    viewer.m_strAccount = PeerAccount();
  }
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  viewer.ReClickRightKey();
  const ManageOstrel counted;
  viewer.DoModal();
}
