// Notice items: opening an unread notice takes it out of the queue
// (MsgBoxManage) and runs the action of its kind: a chat window with the
// queued messages, an answer of the friend, group, meeting, file or deal
// handlers, or a message box with the notice's text. A notice is opened by
// a click in the new-message pop-up (WM_OPEN_MSG_BY_KEY), by a panel for a
// contact or group with waiting notices (the same message), by the first
// hot key and the tray (OpenNextUnread), and by WM_OPEN_MSG_ITEM.
// Everything here runs on the user-interface thread.
//
// Kinds (the queued message's kind text read as a number; a server notice
// has its command code, 4096 and above, as kind) and their actions:
//   2          person chat: the person's window shows the queued messages
//   52         group chat: the group's window shows the queued messages
//   65         offline files: each offer goes to its sender's window
//   68         trade chat: the trade window shows the messages, then learns
//              its peer
//   61, 63     personal voice / video invitation: the caller's window gets
//              the newest invitation, or hears that it has ended
//   62         multi-party voice invitation: the same for the group's window
//   5 6 8 9 30 47 49 50 53 54 56 57 69
//              the text of the item's first message in a message box
//   1 7 46 55 64 67, 4096 and above
//              answered by the handlers of their events (client/events)
//   any other  removed, nothing else
//
// A notice that opens a person's window (61, 63, 65, 67) or a group's (62)
// first opens the contact's waiting chat lines (the kind-2 or kind-52 item
// of the symbol's first two parts), so that the window shows every line
// that waited, in the order they came, before what the notice itself tells
// it. Opened by key, an item's lines are opened before its other items.
//
// Attachments. ChatMsg::extra of a queued message holds a key into the main
// window's NoticeAttachments, never an address. What each kind attaches:
//   61, 63     CString  the personal call's invitation text
//   62         CString  the voice meeting's invitation text
//   64         CString  the video meeting's invitation
//   68         CString  the trade number character (OnChatMsgArrived; a
//                       replayed message carries none and counts as "0")
//   67         what the file offer's handler attaches; its opener takes it
//   others     nothing
// An action takes what it uses. Once it has run, the CString attachments
// still held by the item's messages (older invitations, the trade number of
// later messages, the data of an item whose window could not be opened) are
// dropped: the item has left the queue, so nothing can reach them any more.
//
// Ownership: the queue hands out copies (GetAMsg, GetMsgBySymbol), so an
// opened item is always the caller's copy and stays the caller's; removing
// it from the queue (DelFromMsgQueue) removes exactly the messages the copy
// holds, and a message queued meanwhile stays unread.
#include <algorithm>
#include <iterator>
#include <memory>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "protocol/user_id.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Yarrick/yarrick_manage.h"

namespace {

using define_by_wmk::ChatMsg;
using define_by_wmk::MsgItemInfo;

constexpr int kFirstServerNotice = 4096;
// Kinds whose messages may carry a CString attachment.
constexpr int kTextAttachmentKinds[] = {61, 62, 63, 64, 68};

// One kind and its action.
struct NoticeAction {
  int kind;
  void (CMainWnd::*open)(const MsgItemInfo& item);
};

const NoticeAction kNoticeActions[] = {
    {1, &CMainWnd::AnswerUnitFriendRequest},
    {2, &CMainWnd::OpenChatNotice},
    {5, &CMainWnd::OpenUnitFriendAgreedNotice},
    {6, &CMainWnd::OpenUnitFriendRefusedNotice},
    {7, &CMainWnd::AnswerFriendRequest},
    {8, &CMainWnd::OpenFriendAgreedNotice},
    {9, &CMainWnd::OpenFriendRefusedNotice},
    {30, &CMainWnd::OpenPartnerRemovedNotice},
    {46, &CMainWnd::AnswerGroupInvitation},
    {47, &CMainWnd::OpenRemovedFromGroupNotice},
    {49, &CMainWnd::OpenInvitationAcceptedNotice},
    {50, &CMainWnd::OpenInvitationRefusedNotice},
    {52, &CMainWnd::OpenGroupChatNotice},
    {53, &CMainWnd::OpenMemberQuitNotice},
    {54, &CMainWnd::OpenGroupDissolvedNotice},
    {55, &CMainWnd::AnswerJoinGroupRequest},
    {56, &CMainWnd::OpenJoinAcceptedNotice},
    {57, &CMainWnd::OpenJoinRefusedNotice},
    {61, &CMainWnd::OpenPersonalVoiceNotice},
    {62, &CMainWnd::OpenVoiceMeetingNotice},
    {63, &CMainWnd::OpenPersonalVideoNotice},
    {64, &CMainWnd::AnswerMeetingInvite},
    {65, &CMainWnd::OpenOfflineFileNotice},
    {67, &CMainWnd::OpenFileTransferNotice},
    {68, &CMainWnd::OpenDealChatNotice},
    {69, &CMainWnd::OpenDeptGroupCreatedNotice},
};

// Kinds whose notice opens a contact's window, and the kind of that
// contact's chat lines.
struct WindowNotice {
  int kind;
  int lines;
};
constexpr WindowNotice kWindowNotices[] = {{61, 2}, {63, 2}, {65, 2}, {67, 2}, {62, 52}};
constexpr int kChatLineKinds[] = {2, 52};

bool IsChatLines(int kind) {
  return std::find(std::begin(kChatLineKinds), std::end(kChatLineKinds), kind) != std::end(kChatLineKinds);
}

// The action of a kind; null for a kind without one.
void (CMainWnd::*ActionOf(int kind))(const MsgItemInfo&) {
  if (kind >= kFirstServerNotice) return &CMainWnd::OpenDealNotice;
  for (const NoticeAction& action : kNoticeActions) {
    if (action.kind == kind) return action.open;
  }
  return nullptr;
}

// The user's group of that number and kind text, or null.
const GroupItemInfo* FindGroup(const CString& number, const CString& kind) {
  SectionGuard hold(g_ContactListsLock);
  for (const GroupItemInfo* group : g_Groups) {
    if (group == nullptr || group->groupNumber != number) continue;
    CString groupKind;
    groupKind.Format("%d", group->kind);
    if (groupKind == kind) return group;
  }
  return nullptr;
}

// The account and id of a person notice's symbol ("account?id[?kind]"),
// the id as the client keeps it: a header carries only its low 32 bits, so
// the sender's whole id is taken from the friends, colleagues and group
// members (a stranger who wrote is among the friends by now); otherwise
// the id stays as received.
void SplitPersonKey(const CString& key, CString* account, CString* id) {
  user_id::SplitKey(key, account, id);
  *id = user_id::UserIdText(CMainWnd::ResolveUserId(*account, user_id::FromText(*id)));
}

const ChatMsg* Newest(const MsgItemInfo& item) {
  return item.messages.empty() ? nullptr : item.messages.back().get();
}

// The chat window shows the item's queued messages.
void ShowQueuedMessages(CWnd* window, const MsgItemInfo& item) {
  ::SendMessage(window->GetSafeHwnd(), WM_CHAT_WINDOW_SHOW_MSGS, reinterpret_cast<WPARAM>(&item.messages), 1);
}

void ShowFirstMessage(const MsgItemInfo& item, CWnd* owner) {
  if (item.messages.empty() || item.messages.front() == nullptr) return;
  CYarrickManage helper;
  helper.ShowMessageBox(item.messages.front()->message, 0, owner, true);
}

// A personal voice (voice true) or video invitation: the symbol is the
// caller's account "?" his id "?" the kind.
void OpenPersonalInvitation(CMainWnd& wnd, const MsgItemInfo& item, bool voice) {
  CString account;
  CString id;
  SplitPersonKey(item.symbol, &account, &id);
  CWnd* window = OpenChatByKey(account, id, &wnd, 1);
  const ChatMsg* newest = Newest(item);
  if (window == nullptr || newest == nullptr) return;
  const std::shared_ptr<CString> invitation = wnd.Attachments().Take<CString>(newest->extra);
  if (newest->ended) {
    // Withdrawn: its data goes unused.
    ::SendMessage(window->GetSafeHwnd(), WM_MEDIA_MODE, voice ? 1 : 0, 0);
    return;
  }
  // Without its text there is nothing the window could answer.
  if (invitation == nullptr) return;
  ::SendMessage(window->GetSafeHwnd(), voice ? WM_TWO_VOICE_START : WM_TWO_VIDEO_START,
                reinterpret_cast<WPARAM>(invitation->GetString()), 0);
}

// Before a notice that opens a contact's window: the contact's waiting chat
// lines, opened as their own item.
void OpenWaitingLines(CMainWnd& wnd, const MsgItemInfo& item) {
  MsgBoxManage* queue = wnd.GetMsgBoxManage();
  if (queue == nullptr) return;
  for (const WindowNotice& notice : kWindowNotices) {
    if (notice.kind != item.kind) continue;
    // The contact: the symbol's first two parts (account "?" id, or group
    // number "?" group kind).
    const int first = item.symbol.Find('?');
    const int second = first < 0 ? -1 : item.symbol.Find('?', first + 1);
    const CString contact = second < 0 ? item.symbol : item.symbol.Left(second);
    if (const std::unique_ptr<MsgItemInfo> lines = queue->GetMsg(contact, notice.lines)) wnd.OpenMsgItem(lines.get());
    return;
  }
}

// Drops the CString attachments an opened item's messages still hold.
void DropTextAttachments(NoticeAttachments& attachments, const MsgItemInfo& item) {
  if (std::find(std::begin(kTextAttachmentKinds), std::end(kTextAttachmentKinds), item.kind) ==
      std::end(kTextAttachmentKinds)) {
    return;
  }
  for (const auto& msg : item.messages) {
    if (msg != nullptr) attachments.Take<CString>(msg->extra);
  }
}

}  // namespace

// ---- opening items ---------------------------------------------------------

void CMainWnd::OpenMsgItem(const MsgItemInfo* item) {
  if (item == nullptr) return;
  OpenWaitingLines(*this, *item);
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->DelFromMsgQueue(item->symbol, item->kind);
    if (!m_pMsgBoxManage->HasNoReadData()) StopTrayFlash();
  }
  if (auto open = ActionOf(item->kind)) (this->*open)(*item);
  DropTextAttachments(m_Attachments, *item);
}

LRESULT CMainWnd::OnOpenMsgItem(WPARAM wParam, LPARAM) {
  OpenMsgItem(reinterpret_cast<const MsgItemInfo*>(wParam));
  if (m_pMsgBoxManage != nullptr && !m_pMsgBoxManage->HasNoReadData()) StopTrayFlash();
  return 0;
}

LRESULT CMainWnd::OnOpenMsgByKey(WPARAM wParam, LPARAM) {
  const std::unique_ptr<CString> symbol(reinterpret_cast<CString*>(wParam));
  if (symbol == nullptr || m_pMsgBoxManage == nullptr || !m_pMsgBoxManage->HasNoReadData()) return 0;
  MsgBoxManage::ItemCopies items;
  m_pMsgBoxManage->GetMsgBySymbol(*symbol, &items);
  // The chat lines first: a notice of the same symbol opened before them
  // would open them too, and their copy here would show them again.
  std::stable_partition(items.begin(), items.end(),
                        [](const auto& item) { return item != nullptr && IsChatLines(item->kind); });
  for (const auto& item : items) {
    if (item != nullptr) OpenMsgItem(item.get());
  }
  return 0;
}

void CMainWnd::OpenNextUnread() {
  if (m_pMsgBoxManage != nullptr && m_pMsgBoxManage->HasNoReadData()) {
    if (const std::unique_ptr<MsgItemInfo> item = m_pMsgBoxManage->GetAMsg()) OpenMsgItem(item.get());
    return;
  }
  // A dialog in its way hides the main window until it is done: the key
  // shows nothing then, and the window comes back with the dialog's end.
  if (Ostrel::Instance()->GetModalNum() > 0) return;
  if (IsIconic()) ShowWindow(SW_RESTORE);  // minimised for want of a tray
  ::SetForegroundWindow(GetSafeHwnd());     // the keys come here too
  SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

// ---- the tray's flash ------------------------------------------------------

void CMainWnd::StopTrayFlash() {
  if (::IsWindow(GetSafeHwnd())) {
    KillTimer(TrayIcon::kFlashTimer);
    ::FlashWindow(GetSafeHwnd(), FALSE);
  }
  m_TrayIcon.ResetFlash();
  m_TrayIcon.ShowStatus();
}

LRESULT CMainWnd::OnStopTrayFlash(WPARAM, LPARAM) {
  StopTrayFlash();
  return 0;
}

// ---- chat kinds ------------------------------------------------------------

void CMainWnd::OpenChatNotice(const MsgItemInfo& item) {
  CString account;
  CString id;
  SplitPersonKey(item.symbol, &account, &id);
  if (CWnd* window = OpenChatByKey(account, id, this, 0)) ShowQueuedMessages(window, item);
}

// A live group message is queued without a title; its window then takes
// the group's own name.
void CMainWnd::OpenGroupChatNotice(const MsgItemInfo& item) {
  CString number;
  CString kind;
  user_id::SplitKey(item.symbol, &number, &kind);
  const GroupItemInfo* group = FindGroup(number, kind);
  if (group == nullptr) return;
  const CString& name = item.text1.IsEmpty() ? group->name : item.text1;
  if (CWnd* window = OpenGroupChat(number, kind, name, this)) ShowQueuedMessages(window, item);
}

void CMainWnd::OpenOfflineFileNotice(const MsgItemInfo& item) {
  for (const auto& msg : item.messages) {
    if (msg == nullptr) continue;
    const CString id = user_id::UserIdText(ResolveUserId(msg->senderAccount, user_id::FromText(msg->senderId)));
    if (CWnd* window = OpenChatByKey(msg->senderAccount, id, this, 1)) {
      ::SendMessage(window->GetSafeHwnd(), WM_OFFLINE_FILE, reinterpret_cast<WPARAM>(&msg->message), 0);
    }
  }
}

void CMainWnd::OpenDealChatNotice(const MsgItemInfo& item) {
  if (item.messages.empty() || item.messages.front() == nullptr) return;
  const ChatMsg& first = *item.messages.front();
  const std::shared_ptr<CString> number = m_Attachments.Take<CString>(first.extra);
  const int tradeNumber = number != nullptr ? define_by_wmk::AtoiText(*number) : 0;
  CWnd* window = OpenPersonChat(first.senderAccount, this, tradeNumber);
  if (window == nullptr) return;
  ShowQueuedMessages(window, item);
  CString peer = first.senderAccount + "?" + first.senderId;
  ::SendMessage(window->GetSafeHwnd(), WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&peer), 0);
}

// ---- invitation kinds ------------------------------------------------------

void CMainWnd::OpenPersonalVoiceNotice(const MsgItemInfo& item) { OpenPersonalInvitation(*this, item, true); }
void CMainWnd::OpenPersonalVideoNotice(const MsgItemInfo& item) { OpenPersonalInvitation(*this, item, false); }

// The symbol is the group number "?" the group kind (one character) "?" "62".
void CMainWnd::OpenVoiceMeetingNotice(const MsgItemInfo& item) {
  const int mark = item.symbol.Find('?');
  if (mark < 0) return;
  const CString number = item.symbol.Left(mark);
  const CString kind = item.symbol.Mid(mark + 1, 1);
  const GroupItemInfo* group = FindGroup(number, kind);
  if (group == nullptr) return;
  CWnd* window = OpenGroupChat(number, kind, group->name, this);
  const ChatMsg* newest = Newest(item);
  if (window == nullptr || newest == nullptr) return;
  const std::shared_ptr<CString> invitation = m_Attachments.Take<CString>(newest->extra);
  if (newest->ended) {
    ::SendMessage(window->GetSafeHwnd(), WM_MEDIA_MODE, 0, 0);
    return;
  }
  if (invitation == nullptr) return;
  ::SendMessage(window->GetSafeHwnd(), WM_MULTI_VIDEO_START, reinterpret_cast<WPARAM>(invitation.get()), 0);
}

// ---- message-box kinds: one action ------------------------------------------

void CMainWnd::OpenUnitFriendAgreedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenUnitFriendRefusedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenFriendAgreedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenFriendRefusedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenPartnerRemovedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenRemovedFromGroupNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenInvitationAcceptedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenInvitationRefusedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenMemberQuitNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenGroupDissolvedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenJoinAcceptedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenJoinRefusedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
void CMainWnd::OpenDeptGroupCreatedNotice(const MsgItemInfo& item) { ShowFirstMessage(item, this); }
