// Chat messages and presence notices that the receive-dispatch thread
// hands to the main window through the login dialog, and the queues that
// keep chat messages while the main window cannot take them yet.
//
// Queues (all entries heap PendingChatMsg records):
//   m_PendingChats        person messages that came before the main window
//                         existed; the main window takes them while its
//                         window is created (WM_GET_PENDING_CHATS moves them
//                         to m_HandedChats under m_EarlyLock, the lock the
//                         dispatch thread appends under)
//   m_PendingGroupChats   group messages that came before the main window
//                         existed
//   m_NotReadyGroupChats  group messages kept until the main window has
//                         replayed the messages stored while the user was
//                         offline (dispatch thread only)
// The dialog publishes the main window only after its window exists, so
// whatever the early queues still hold when the dispatch thread first sees
// the main window came after the main window took its queues: the person
// messages are delivered then, the group messages join the not-ready queue
// ahead of later ones. Nothing is dropped; the dialog frees what is left
// when it is destroyed.
#include <memory>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_services.h"
#include "client/session/reply_table.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/user_id.h"

namespace {

// A chat message from its raw text, with the sender and kind filled in.
void FillChatMsg(define_by_wmk::ChatMsg& msg, const CString& text, const CString& account, __int64 id,
                 const CString& kind) {
  CYarrickManage helper;
  helper.ResolveChatMsg(text, msg);
  msg.senderAccount = account;
  msg.senderId.Format("%I64d", id);
  msg.kind = kind;
}

}  // namespace

void CTarnexClientDlg::OnUserOffline(CString& account, __int64& id) {
  CMainWnd* wnd = m_pMainWnd;
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return;
  ::SendMessage(wnd->GetSafeHwnd(), WM_CONTACT_OFFLINE, reinterpret_cast<WPARAM>(&account),
                reinterpret_cast<LPARAM>(&id));
}

void CTarnexClientDlg::OnContactStatusNotice(CString& body, CString& account, __int64& id) {
  CMainWnd* wnd = m_pMainWnd;
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return;
  CString key = user_id::PeerKey(account, id);
  ::SendMessage(wnd->GetSafeHwnd(), WM_CONTACT_STATE, reinterpret_cast<WPARAM>(&body),
                reinterpret_cast<LPARAM>(&key));
}

void CTarnexClientDlg::OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length,
                                       const CString& kind) {
  auto item = std::make_unique<PendingChatMsg>();
  FillChatMsg(item->msg, raw != nullptr && length > 0 ? CString(raw, length) : CString(), account, id, kind);
  item->peerKey = user_id::PeerKey(account, id);
  CMainWnd* wnd = m_pMainWnd;
  if (wnd == nullptr) {
    platform::kernel::ScopedLock hold(m_EarlyLock);
    m_PendingChats.push_back(item.release());
    return;
  }
  DeliverPersonMsg(wnd, *item);
}

void CTarnexClientDlg::OnGroupChatMsg(CString& account, __int64& id, const char* raw, int length) {
  // unused field, SEP, group number, SEP, group kind, SEP, message record
  const CString text = raw != nullptr && length > 0 ? CString(raw, length) : CString();
  CString unused;
  CString number;
  CString kind;
  int pos = 0;
  ReplyTable::GetToken(text, unused, kFieldSeparator, kFieldSeparatorLength, pos);
  ReplyTable::GetToken(text, number, kFieldSeparator, kFieldSeparatorLength, pos);
  ReplyTable::GetToken(text, kind, kFieldSeparator, kFieldSeparatorLength, pos);
  auto item = std::make_unique<PendingChatMsg>();
  FillChatMsg(item->msg, text.Mid(pos), account, id, "52");
  item->peerKey = number + "?" + kind;
  CMainWnd* wnd = m_pMainWnd;
  if (wnd == nullptr) {
    m_PendingGroupChats.push_back(item.release());
    return;
  }
  m_NotReadyGroupChats.push_back(std::move(item));
  FlushNotReadyGroupChats(wnd);
}

void CTarnexClientDlg::FlushNotReadyGroupChats(CMainWnd* wnd) {
  if (m_NotReadyGroupChats.empty() || !wnd->IsOfflineMsgLoaded()) return;
  std::list<std::unique_ptr<PendingChatMsg>> ready;
  ready.swap(m_NotReadyGroupChats);
  for (auto& queued : ready) DeliverGroupMsg(wnd, *queued);
}

void CTarnexClientDlg::DeliverPersonMsg(CMainWnd* wnd, PendingChatMsg& item) {
  if (wnd->GetSafeHwnd() != nullptr) {
    ::SendMessage(wnd->GetSafeHwnd(), WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&item.peerKey),
                  reinterpret_cast<LPARAM>(&item.msg));
  }
  wnd->StorePersonMessage(item.msg, 1, 1);
}

void CTarnexClientDlg::DeliverGroupMsg(CMainWnd* wnd, PendingChatMsg& item) {
  // The group number and kind are the key's parts before and after "?".
  const int mark = item.peerKey.Find('?');
  CString number = mark >= 0 ? item.peerKey.Left(mark) : item.peerKey;
  CString kind = mark >= 0 ? item.peerKey.Mid(mark + 1) : CString();
  wnd->NotifyChatMsg(item.msg, number, kind);
  wnd->StoreGroupMessage(item.msg, number, kind, 1);
}

void CTarnexClientDlg::DeliverEarlyMessages(CMainWnd* wnd) {
  std::list<PendingChatMsg*> persons;
  {
    platform::kernel::ScopedLock hold(m_EarlyLock);
    persons.swap(m_PendingChats);
  }
  for (PendingChatMsg* item : persons) {
    std::unique_ptr<PendingChatMsg> owned(item);
    if (owned) DeliverPersonMsg(wnd, *owned);
  }
  std::list<std::unique_ptr<PendingChatMsg>> groups;
  for (PendingChatMsg* item : m_PendingGroupChats) {
    if (item != nullptr) groups.emplace_back(item);
  }
  m_PendingGroupChats.clear();
  groups.splice(groups.end(), m_NotReadyGroupChats);
  m_NotReadyGroupChats = std::move(groups);
}
