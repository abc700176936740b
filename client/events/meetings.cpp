// Meetings: the video meeting (announced by a kind-64 notice, joined from
// it) and the multi-party voice call of a chat window (announced in that
// window, or by a kind-62 notice). The host's media component invites with
// 2310 and closes with 2315; a participant's reports 2312 (in the room) or
// 2314 (refused); the host cancels one participant with 2313. This file
// receives these codes, keeps the invitation as a notice, refuses at once
// while a meeting runs, passes every state change to the media component,
// and joins a meeting from its notice or from a chat window.
//
// Invitation (2310; [F] the field separator): nine fields, each ending in
// [F], then the member items, each ending in [F]:
//   1 meeting key (the kind-64 notice's symbol), 3 the first member's
//   value, 4 voice flag (0 video meeting, else multi-party voice), 5 the
//   chat-window key of a voice call; 2, 6 to 9 are the component's.
//   The first member item is account "?" id "?" rest (the host); every
//   later one account "?" id "?" name "?" x "?" value. An item without "?"
//   ends the list (what it leaves is the join's tail text).
// In the stored invitation a member who has not reported reads
// account "?" id "?" name "?" "1" "?" "-1"; his 2312 puts his value in
// place of "-1", his 2314 takes his entry out, in the kind-64 notice of a
// meeting and in the kind-62 notice of a group's voice call alike, so that
// one who joins later starts from who is in.
//
// Control codes, by the type the component is told:
//   2312 type 1: key, number, member value, chat-window key, voice flag
//   2314 type 0: key, number, number, voice flag, chat-window key, member
//   2315 type 3: key, number, voice flag, chat-window key, text
//   2313 type 4: key, number, then the member list (no voice flag)
// The member a 2312 or 2314 is about is its sender, as the header names him
// (the dispatcher hands every one of these codes its sender).
//
// Who is named: the host is the invitation's sender, and its first member
// item has to name him; a voice call's chat-window key has to be a group
// the sender and the user are both members of (by the local store), in the
// invitation and in every control code of the call alike; and a control
// code's has to be the call's own, that of the invitation the user took or
// of the call he started (the book of standing keeps it), so that nobody
// ends or answers a call in another group's window. The names the member
// items write are not shown: a member shows under the name the local store
// gives him.
//
// Standing (MediaSignals::Book): an invitation is taken for a meeting not
// known, or from the host of one known, for its chat window; 2312 and 2314
// only from a member, about himself; 2313 and 2315 only from the host.
// Anything else is ignored and logged, whatever server carried it, as is an
// invitation too long to be one. The book keeps a few meetings of each host:
// a flood of new ones makes it forget the sender's own oldest, never the
// meeting the user is in or hosts, and is logged, and the notice of a
// meeting forgotten goes; one it finds no room for is dropped.
//
// Threads: OnMeetingInvite and OnMeetingControl run on the
// receive-dispatch thread; they change queued notices only through the
// queue's locked item (never with a window call while it is held), reach
// chat windows with SendMessage and hand message boxes to the
// user-interface thread by posting WM_SHOW_TEXT_BOX. Everything else runs
// on the user-interface thread.
#include <cstdio>
#include <memory>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/events/media_fields.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using media_fields::Fields;
using media_fields::LookUpPerson;
using namespace protocol;

namespace {

const CString kSep = kFieldSeparator;
constexpr int kMeetingKind = 64;
constexpr int kVoiceMeetingKind = 62;

// The text from the start of field n (1-based) to the end: what follows
// the first n - 1 fields.
CString TextFromField(const CString& text, int n) {
  int at = 0;
  CString field;
  for (int i = 1; i < n && at < text.GetLength(); ++i)
    ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
  return at < text.GetLength() ? text.Mid(at) : CString();
}

// Splits a text at "?" into its parts; with maxParts the last part keeps
// the rest, "?" included.
std::vector<CString> SplitQuestion(const CString& text, int maxParts) {
  std::vector<CString> parts;
  int from = 0;
  while (static_cast<int>(parts.size()) + 1 < maxParts) {
    const int mark = text.Find('?', from);
    if (mark < 0) break;
    parts.push_back(text.Mid(from, mark - from));
    from = mark + 1;
  }
  parts.push_back(text.Mid(from));
  return parts;
}

// The member rows of an invitation's member items (the text from the first
// item on): id, account, name, value; the name is the one the local store
// gives the person, whatever the item writes. Members whose key is the own
// key get no row. Returns the number of items taken; the host key
// is the first item's account "?" id unless it is the user's; with
// keepTail an item without "?" after the first leaves the remaining text,
// every field separator removed, as the tail.
struct MemberList {
  MediaRows rows;
  CString hostKey;
  CString tail;
  int count = 0;
};
MemberList ReadMembers(const CString& items, const CString& firstValue, bool keepTail) {
  MemberList list;
  const CString ownKey = media_fields::OwnKey();
  int at = 0;
  CString item;
  while (at < items.GetLength()) {
    const int start = at;
    ReplyTable::GetToken(items, item, kFieldSeparator, kFieldSeparatorLength, at);
    if (list.count == 0) {
      ++list.count;
      const std::vector<CString> parts = SplitQuestion(item, 3);
      const CString account = parts[0];
      const CString id = parts.size() > 1 ? parts[1] : CString();
      if (account + "?" + id != ownKey) {
        list.rows.push_back({id, account, media_fields::StoredName(account, id), firstValue});
        list.hostKey = account + "?" + id;
      }
      continue;
    }
    if (item.Find('?') < 0) {
      ++list.count;
      if (keepTail) {
        list.tail = items.Mid(start);
        list.tail.Replace(kFieldSeparator, "");
      }
      break;
    }
    ++list.count;
    const std::vector<CString> parts = SplitQuestion(item, 5);
    auto part = [&parts](size_t i) { return i < parts.size() ? parts[i] : CString(); };
    if (part(0) + "?" + part(1) != ownKey)
      list.rows.push_back({part(1), part(0), media_fields::StoredName(part(0), part(1)), part(4)});
  }
  return list;
}

// The own list of a join: own id, name, company id (low 32 bits), the
// company text of the organisation tree's root, account.
MediaTexts OwnList() {
  return {media_fields::OwnId32(), g_SelfInfo.name, media_fields::Number(user_id::ToHeader(g_SelfInfo.companyId)),
          g_SelfInfo.orgRootName, g_SelfInfo.account};
}

void ShowBox(CWnd* owner, const CString& text) { g_YarrickMgr.ShowMessageBox(text, 0, owner, true); }

// Hands a message box to the user-interface thread; the text is freed
// unshown when the window goes first.
void PostTextBox(CMainWnd& wnd, const CString& text) {
  wnd.PostToWindow(WM_SHOW_TEXT_BOX, std::make_unique<CString>(text));
}

define_by_wmk::ChatMsg* LastMessage(define_by_wmk::MsgItemInfo& item) {
  return item.messages.empty() ? nullptr : item.messages.back().get();
}

// A stored invitation with the member item of `person` (after the first,
// the host's) changed: its value, what follows its fourth "?", becomes
// `value`; or, without a value, the item is taken out. Everything else
// stays as it is.
CString WithMember(const CString& invitation, const std::string& person, const CString* value) {
  const CString items = TextFromField(invitation, 10);
  CString out = invitation.Left(invitation.GetLength() - items.GetLength());
  const int sepLength = kFieldSeparatorLength;
  bool first = true;
  for (int at = 0; at < items.GetLength();) {
    const int sep = items.Find(kFieldSeparator, at);
    const int end = sep < 0 ? items.GetLength() : sep;
    const int next = sep < 0 ? end : sep + sepLength;
    const CString item = items.Mid(at, end - at);
    const bool member = !first && item.Find('?') >= 0 && media_fields::ItemPerson(item) == person;
    first = false;
    if (!member) {
      out += items.Mid(at, next - at);
    } else if (value != nullptr) {
      std::vector<CString> parts = SplitQuestion(item, 5);
      if (parts.size() == 5) parts[4] = *value;
      CString changed = parts[0];
      for (size_t i = 1; i < parts.size(); ++i) changed += "?" + parts[i];
      out += changed + items.Mid(end, next - end);
    }
    at = next;
  }
  return out;
}

// The notice of a meeting the book forgot goes with its invitation: the
// meeting's packets would no longer be taken, and a flood of one host's
// new meetings keeps no more notices than the book keeps of his meetings.
void DropMeetingNotice(MsgBoxManage& queue, NoticeAttachments& attachments, const CString& meetingKey) {
  const std::unique_ptr<define_by_wmk::MsgItemInfo> item = queue.GetMsg(meetingKey, kMeetingKind);
  if (item == nullptr) return;
  queue.DelFromMsgQueue(meetingKey, kMeetingKind);
  for (const auto& msg : item->messages)
    if (msg != nullptr) attachments.Take<CString>(msg->extra);
}

// Who may send a control code of type (1 in the room, 0 refused or left,
// 3 ended, 4 cancelled) as the book says; applies it to the book.
bool TakeControl(MediaSignals::Standing& book, int type, const std::string& key, const std::string& sender,
                 const media_fields::Fields& in, int voice) {
  switch (type) {
    case 0:
    case 1:
      // A chat window's call hands the payload on, whose member is field
      // 6: it has to be the sender.
      if (voice != 0 && media_fields::ItemPerson(in[6]) != sender) return false;
      return book.TakeAnswer(key, sender, type == 1);
    case 3: return book.TakeClose(key, sender);
    case 4: return book.TakeCancel(key, sender, media_fields::OwnPersonKey());
    default: return false;
  }
}

}  // namespace

// ---- invitations (receive-dispatch thread) ---------------------------------------

void CMainWnd::OnMeetingInvite(CString& body, __int64& id, CString& account) {
  if (m_pMsgBoxManage == nullptr) return;
  const std::string sender = media_fields::PersonKey(account, id);
  if (body.GetLength() > MediaSignals::kMaxInvitationBytes) {
    std::fprintf(stderr, "meeting invitation from %s: %d bytes, too long; ignored\n", sender.c_str(),
                 body.GetLength());
    return;
  }
  const Fields in(body);
  // The invitation names its host first, and he is its sender; a voice
  // call's is the chat window of a group both are in.
  CString host;
  int at = 0;
  ReplyTable::GetToken(TextFromField(body, 10), host, kFieldSeparator, kFieldSeparatorLength, at);
  if (media_fields::ItemPerson(host) != sender) {
    std::fprintf(stderr, "meeting invitation of %s from %s naming another host; ignored\n", in[1].GetString(),
                 sender.c_str());
    return;
  }
  if (in.Int(4) != 0 && !media_fields::SharedGroupKey(in[5], account, id)) {
    std::fprintf(stderr, "voice call invitation of %s from %s for chat \"%s\", no group of both; ignored\n",
                 in[1].GetString(), sender.c_str(), in[5].GetString());
    return;
  }
  const std::vector<std::string> invited =
      media_fields::InvitedPersons(TextFromField(body, 10), MediaSignals::kMaxMembers);
  std::string forgotten;
  const std::string chat = media_fields::CallChat(in.Int(4), in[5]);
  if (!m_Media.Book().TakeInvitation(in[1].str(), sender, invited, &forgotten, chat)) {
    if (m_Media.Book().IsHost(in[1].str(), sender)) {
      std::fprintf(stderr, "meeting invitation of %s from %s for chat \"%s\", not its call's; ignored\n",
                   in[1].GetString(), sender.c_str(), chat.c_str());
    } else if (m_Media.Book().Knows(in[1].str())) {
      std::fprintf(stderr, "meeting invitation of %s from %s, who does not host it; ignored\n", in[1].GetString(),
                   sender.c_str());
    } else {
      std::fprintf(stderr, "meeting invitation of %s from %s: no room left for his meetings; dropped\n",
                   in[1].GetString(), sender.c_str());
    }
    return;
  }
  if (!forgotten.empty()) {
    std::fprintf(stderr, "meeting invitation of %s from %s: meeting %s forgotten to make room\n", in[1].GetString(),
                 sender.c_str(), forgotten.c_str());
    DropMeetingNotice(*m_pMsgBoxManage, m_Attachments, CString(forgotten.c_str()));
  }
  if (g_MediaUI.ExistVideoMeeting() != 0) {
    // In a meeting already: every member but the user learns the refusal.
    CString refusal;
    int at = 0;
    CString item;
    const CString items = TextFromField(body, 10);
    while (at < items.GetLength()) {
      ReplyTable::GetToken(items, item, kFieldSeparator, kFieldSeparatorLength, at);
      // An item without "?" ends the member list.
      if (item.Find('?') < 0) break;
      const std::vector<CString> parts = SplitQuestion(item, 3);
      const CString memberId = parts.size() > 1 ? parts[1] : CString();
      if (!user_id::Same(user_id::FromText(memberId), g_SelfInfo.userId))
        refusal += parts[0] + "?" + memberId + kSep;
    }
    MediaSignals::RejectMeeting(in.Int(2), in.Int(1), -1, refusal, &m_Media, "0", "-1");
    return;
  }
  if (in.Int(4) != 0) {
    const CString chatKey = in[5];
    if (HWND window = g_ChatWindowMap.Find(chatKey)) {
      ::SendMessage(window, WM_MULTI_VIDEO_START, reinterpret_cast<WPARAM>(&body), 0);
    } else {
      define_by_wmk::ChatMsg msg;
      msg.time = ChatLog::Now();
      msg.message = GBK("多人语音");
      msg.kind = "62";
      const CString inviter = sender.c_str();
      msg.extra = m_Attachments.Put(std::make_unique<CString>(body), inviter);
      m_pMsgBoxManage->CreateMsgBox(chatKey + "?62", msg, msg.message, true, NoticeFrom{inviter, CString()});
      TrayIcon::StartFlash(*this);
    }
  } else {
    CString idText;
    idText.Format("%I64d", id);
    QueueMeetingNotice(in[1], body, LookUpPerson(idText, account).name, sender.c_str());
  }
  m_Sounds.Play(UserSounds::kAudio);
}

void CMainWnd::QueueMeetingNotice(const CString& meetingKey, const CString& invitation, const CString& inviterName,
                                  const CString& inviter) {
  {
    LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(meetingKey, kMeetingKind);
    if (item && !item->messages.empty() && item->messages.front() != nullptr) {
      // The same meeting again: its notice takes the new invitation.
      define_by_wmk::ChatMsg& first = *item->messages.front();
      m_Attachments.Take<CString>(first.extra);
      first.extra = m_Attachments.Put(std::make_unique<CString>(invitation), inviter);
      first.ended = false;
      first.removed = false;
      return;
    }
  }
  define_by_wmk::ChatMsg msg;
  msg.time = ChatLog::Now();
  msg.message = inviterName + GBK("发起视频会议");
  msg.kind = "64";
  msg.extra = m_Attachments.Put(std::make_unique<CString>(invitation), inviter);
  m_pMsgBoxManage->CreateMsgBox(meetingKey, msg, msg.message, true, NoticeFrom{inviter, CString()});
  TrayIcon::StartFlash(*this);
}

// ---- control codes (receive-dispatch thread) --------------------------------------

void CMainWnd::OnMeetingControl(int type, CString& body, __int64& id, CString& account) {
  const Fields in(body);
  const CString meetingKey = in[1];
  CString voiceField;
  CString chatKey;
  switch (type) {
    case 1: voiceField = in[5]; chatKey = in[4]; break;
    case 0: voiceField = in[4]; chatKey = in[5]; break;
    case 3: voiceField = in[3]; chatKey = in[4]; break;
    default: break;  // 4: no voice flag
  }
  const int voice = type == 4 ? 0 : std::atoi(voiceField.GetString());
  const std::string sender = media_fields::PersonKey(account, id);
  if (voice != 0 && !media_fields::SharedGroupKey(chatKey, account, id)) {
    std::fprintf(stderr, "voice call control %d of %s from %s for chat \"%s\", no group of both; ignored\n", type,
                 meetingKey.GetString(), sender.c_str(), chatKey.GetString());
    return;
  }
  if (voice != 0 && !m_Media.Book().OfChat(meetingKey.str(), chatKey.str())) {
    std::fprintf(stderr, "voice call control %d of %s from %s for chat \"%s\", not its call's; ignored\n", type,
                 meetingKey.GetString(), sender.c_str(), chatKey.GetString());
    return;
  }
  if (!TakeControl(m_Media.Book(), type, meetingKey.str(), sender, in, voice)) {
    std::fprintf(stderr, "meeting control %d of %s from %s, who has no standing in it; ignored\n", type,
                 meetingKey.GetString(), sender.c_str());
    return;
  }

  if ((type == 0 || type == 1) && m_pMsgBoxManage != nullptr) {
    // The member's answer in the stored invitation: his value once he is
    // in the room, his entry gone once he refused or left.
    const CString value = in[3];
    const auto apply = [&](const CString& symbol, int kind) {
      LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(symbol, kind);
      define_by_wmk::ChatMsg* last = item ? LastMessage(*item) : nullptr;
      if (last == nullptr) return;
      CString owner;
      if (std::shared_ptr<CString> stored = m_Attachments.Take<CString>(last->extra, &owner)) {
        last->extra = m_Attachments.Put(
            std::make_unique<CString>(WithMember(*stored, sender, type == 1 ? &value : nullptr)), owner);
      }
    };
    if (voice != 0) {
      apply(chatKey + "?62", kVoiceMeetingKind);
    } else {
      apply(meetingKey, kMeetingKind);
    }
  }
  if (type == 4) {
    bool queued = false;
    if (m_pMsgBoxManage != nullptr) {
      LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(meetingKey, kMeetingKind);
      if (item) {
        queued = true;
        if (define_by_wmk::ChatMsg* last = LastMessage(*item)) last->removed = true;
      }
    }
    if (queued) {
      // Not joined yet: the refusal goes at once.
      MediaSignals::RejectMeeting(in.Int(2), in.Int(1), -1, TextFromField(body, 3), &m_Media, "0", "-1");
    } else {
      PostTextBox(*this, GBK("主持人取消了你参与这次会议!"));
    }
  }

  if (voice != 0) {
    if (HWND window = g_ChatWindowMap.Find(chatKey)) {
      CString text;
      text.Format("%d", type);
      text += kSep + body;
      ::SendMessage(window, WM_MULTI_VOICE_ANSWER, reinterpret_cast<WPARAM>(text.GetString()), 0);
    } else if (type == 3 && m_pMsgBoxManage != nullptr) {
      LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(chatKey + "?62", kVoiceMeetingKind);
      if (define_by_wmk::ChatMsg* last = item ? LastMessage(*item) : nullptr) last->ended = true;
    }
    return;
  }

  const int result = g_MediaUI.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(type, body, CString(sender.c_str()));
  if (result == 3 && m_pMsgBoxManage != nullptr) {
    LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(meetingKey, kMeetingKind);
    if (define_by_wmk::ChatMsg* last = item ? LastMessage(*item) : nullptr) last->ended = true;
  }
  if (result != 3 && type == 3) PostTextBox(*this, GBK("主持人退出视频会议!"));
}

LRESULT CMainWnd::OnMeetingCancelMember(WPARAM wParam, LPARAM lParam) {
  const CString* payload = reinterpret_cast<const CString*>(wParam);
  const CString* key = reinterpret_cast<const CString*>(lParam);
  if (payload == nullptr || key == nullptr) return 0;
  const int mark = key->Find('?');
  const CString account = mark >= 0 ? key->Left(mark) : *key;
  const LONG id = mark >= 0 ? std::atoi(key->Mid(mark + 1).GetString()) : 0;
  m_Media.Book().TakeCancel(Fields(*payload)[1].str(), media_fields::OwnPersonKey(),
                            media_fields::PersonKey(account, id));
  m_Media.Send(MSG_USER_MEETINGCANCELMEMBER, *payload, account, id);
  return 0;
}

// ---- a host gone, the user's link lost ---------------------------------------------------

void CMainWnd::EndInvitationsOf(const CString& account, LONGLONG headerId) {
  if (m_pMsgBoxManage == nullptr) return;
  for (const auto& [key, chat] : m_Media.Book().HostedBy(media_fields::PersonKey(account, headerId))) {
    // A group's voice call waits under its chat window's key, a meeting
    // under its own.
    const bool voice = !chat.empty();
    const CString symbol = voice ? CString(chat.c_str()) + "?62" : CString(key.c_str());
    LockedMsgItem item = m_pMsgBoxManage->GetOneMsgBySymbol(symbol, voice ? kVoiceMeetingKind : kMeetingKind);
    if (define_by_wmk::ChatMsg* last = item ? LastMessage(*item) : nullptr) last->ended = true;
  }
}

void CMainWnd::LeaveMeetingOnLinkLoss() {
  // Nobody hears him any more: he leaves, or ends the meeting he hosts, as
  // his panel's button does; the others learn it from his sign-out.
  if (g_MediaUI.CloseVideoMeetingPanel(this) != 0)
    PostTextBox(*this, GBK("与服务器的连接已断开，会议已结束"));
}

// ---- joining (user-interface thread) -------------------------------------------------

void CMainWnd::AnswerMeetingInvite(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty() || item.messages.back() == nullptr) return;
  const define_by_wmk::ChatMsg& last = *item.messages.back();
  CString inviter;
  const std::shared_ptr<CString> invitation = m_Attachments.Take<CString>(last.extra, &inviter);
  if (last.ended) {
    ShowBox(this, GBK("主持人已经退出了此次会议,您已经不能加入!"));
    return;
  }
  if (last.removed) {
    ShowBox(this, GBK("您被取消了参与此次视频会议!"));
    return;
  }
  if (invitation == nullptr) return;
  if (!g_OrgDataLoaded.load() && m_pMsgBoxManage != nullptr) {
    // The data is still loading: the invitation stays a notice, to be
    // opened again once it is there.
    ShowBox(this, GBK("正在加载数据, 待数据完成方可进行视频会议！"));
    define_by_wmk::ChatMsg kept = last;
    kept.extra = m_Attachments.Put(std::make_unique<CString>(*invitation), inviter);
    m_pMsgBoxManage->CreateMsgBox(item.symbol, kept, item.text1, false, NoticeFrom{inviter, CString()});
    TrayIcon::StartFlash(*this);
    return;
  }
  JoinVideoMeeting(*invitation);
}

void CMainWnd::JoinVideoMeeting(const CString& invitation) {
  if (!g_OrgDataLoaded.load()) {
    ShowBox(this, GBK("正在加载数据, 待数据完成方可进行视频会议！"));
    return;
  }
  const Fields in(invitation);
  MediaTexts own = OwnList();
  own.push_back(in[3]);
  const MemberList members = ReadMembers(TextFromField(invitation, 10), in[3], true);
  const int result = g_MediaUI.Media_ReceiveMediaMeetingInterFace(this, members.count, in[7], in.Int(8), in.Int(2),
                                                                   in.Int(1), own, members.rows, members.hostKey,
                                                                   in[6], &g_UserDb, members.tail);
  if (result == 2) ShowBox(this, GBK("已经在音视频中！"));
}

LRESULT CMainWnd::OnMultiVideoAccept(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(wParam);
  if (chars == nullptr) return 0;
  const CString text(chars);
  const Fields in(text);
  // Fields 1 to 4 the rectangle, 5 to 13 the invitation's 1 to 9.
  const CRect rect = media_fields::RectOf(in[1], in[2], in[3], in[4]);
  const MemberList members = ReadMembers(TextFromField(text, 14), in[7], false);
  CBitmap logo;
  g_YarrickMgr.LoadLogoBmpFromStr(logo, g_SelfInfo.logo, true);
  HBITMAP ownLogo = static_cast<HBITMAP>(logo.Detach());
  return g_MediaUI.Media_ReceiveMulitiVideoInterFace(rect, reinterpret_cast<CWnd*>(lParam), OwnList(), members.rows,
                                                     this, in[6], in[5], in[11], in[12], in[7], ownLogo, in[9],
                                                     &g_UserDb);
}
