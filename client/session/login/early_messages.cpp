// Presence notices and chat messages that the receive-dispatch thread
// hands to the main window, and the queues that keep chat messages while
// the main window cannot take them yet (early_messages.h).
#include <memory>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/reply_table.h"
#include "client/session/login/early_messages.h"
#include "protocol/user_id.h"
#include "outside/Yarrick/chat_text.h"

namespace {

// Whether a chat text has its font block and, after it, the time's end
// mark "<T>"; a text without them is malformed and dropped unseen.
bool WellFormedChatText(const CString& text) {
  return text.GetLength() >= yarrick::kFontBlockSize &&
         text.str().find("<T>", static_cast<size_t>(yarrick::kFontBlockSize)) != std::string::npos;
}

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

void EarlyMessages::OnUserOffline(CString& account, __int64& id) {
  MainWndSession* wnd = m_pMainWnd;
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return;
  ::SendMessage(wnd->GetSafeHwnd(), WM_CONTACT_OFFLINE, reinterpret_cast<WPARAM>(&account),
                reinterpret_cast<LPARAM>(&id));
}

void EarlyMessages::OnContactStatusNotice(CString& body, CString& account, __int64& id) {
  MainWndSession* wnd = m_pMainWnd;
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return;
  CString key = user_id::PeerKey(account, id);
  ::SendMessage(wnd->GetSafeHwnd(), WM_CONTACT_STATE, reinterpret_cast<WPARAM>(&body),
                reinterpret_cast<LPARAM>(&key));
}

void EarlyMessages::OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length,
                                       const CString& kind) {
  const CString text = raw != nullptr && length > 0 ? CString(raw, length) : CString();
  if (!WellFormedChatText(text)) return;
  auto item = std::make_unique<PendingChatMsg>();
  FillChatMsg(item->msg, text, account, id, kind);
  item->peerKey = user_id::PeerKey(account, id);
  MainWndSession* wnd = nullptr;
  ChatRows* rows = nullptr;
  {
    SectionGuard hold(m_EarlyLock);
    wnd = m_pChatWnd;
    rows = m_pRows;
    if (wnd == nullptr) {
      m_PendingChats.push_back(item.release());
      return;
    }
  }
  DeliverPersonMsg(wnd, *rows, *item);
}

void EarlyMessages::OnGroupChatMsg(CString& account, __int64& id, const char* raw, int length) {
  // unused field, SEP, group number, SEP, group kind, SEP, message record
  const CString text = raw != nullptr && length > 0 ? CString(raw, length) : CString();
  CString unused;
  CString number;
  CString kind;
  int pos = 0;
  ReplyTable::GetToken(text, unused, kFieldSeparator, kFieldSeparatorLength, pos);
  ReplyTable::GetToken(text, number, kFieldSeparator, kFieldSeparatorLength, pos);
  ReplyTable::GetToken(text, kind, kFieldSeparator, kFieldSeparatorLength, pos);
  if (!WellFormedChatText(text.Mid(pos))) return;
  auto item = std::make_unique<PendingChatMsg>();
  FillChatMsg(item->msg, text.Mid(pos), account, id, "52");
  item->peerKey = number + "?" + kind;
  MainWndSession* wnd = nullptr;
  ChatRows* rows = nullptr;
  std::list<std::unique_ptr<PendingChatMsg>> queued;
  {
    SectionGuard hold(m_EarlyLock);
    wnd = m_pChatWnd;
    rows = m_pRows;
    if (wnd == nullptr || !wnd->IsOfflineMsgLoaded()) {
      m_PendingGroupChats.push_back(item.release());
      return;
    }
    for (PendingChatMsg* early : m_PendingGroupChats) queued.emplace_back(early);
    m_PendingGroupChats.clear();
  }
  for (auto& early : queued) DeliverGroupMsg(wnd, *rows, *early);
  DeliverGroupMsg(wnd, *rows, *item);
}

void EarlyMessages::SetMainWnd(MainWndSession* wnd) {
  SectionGuard hold(m_EarlyLock);
  m_pMainWnd = wnd;
  m_pChatWnd = wnd;
  m_pRows = wnd != nullptr ? &wnd->ChatLogRows() : nullptr;
}

void EarlyMessages::CommitChatRows() {
  SectionGuard hold(m_EarlyLock);
  if (m_pRows != nullptr) m_pRows->CommitStoredRows();
}

std::list<PendingChatMsg*>& EarlyMessages::TakeEarlyChats() {
  SectionGuard hold(m_EarlyLock);
  m_HandedChats.splice(m_HandedChats.end(), m_PendingChats);
  return m_HandedChats;
}

std::list<PendingChatMsg*>& EarlyMessages::TakeEarlyGroupChats() {
  SectionGuard hold(m_EarlyLock);
  m_HandedGroupChats.splice(m_HandedGroupChats.end(), m_PendingGroupChats);
  return m_HandedGroupChats;
}

// The window shows the message (and leaves its text as it is logged), then
// its row goes to the chat log.
void EarlyMessages::DeliverPersonMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item) {
  if (wnd->GetSafeHwnd() != nullptr) {
    ::SendMessage(wnd->GetSafeHwnd(), WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&item.peerKey),
                  reinterpret_cast<LPARAM>(&item.msg));
  }
  rows.StorePersonMessage(item.msg, 1, 1);
}

void EarlyMessages::DeliverGroupMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item) {
  // The group number and kind are the key's parts before and after "?".
  const int mark = item.peerKey.Find('?');
  CString number = mark >= 0 ? item.peerKey.Left(mark) : item.peerKey;
  CString kind = mark >= 0 ? item.peerKey.Mid(mark + 1) : CString();
  wnd->NotifyChatMsg(item.msg, number, kind);
  rows.StoreGroupMessage(item.msg, number, kind, 1);
}

MainWndSession* EarlyMessages::TakeMainWnd() {
  {
    SectionGuard hold(m_EarlyLock);
    if (m_pRows != nullptr) m_pRows->CommitStoredRows();
    m_pChatWnd = nullptr;
    m_pRows = nullptr;
  }
  return m_pMainWnd.exchange(nullptr);
}

EarlyMessages::~EarlyMessages() {
  for (PendingChatMsg* item : m_PendingChats) delete item;
  for (PendingChatMsg* item : m_HandedChats) delete item;
  for (PendingChatMsg* item : m_PendingGroupChats) delete item;
  for (CString* item : m_PendingTexts) delete item;
  for (PendingChatMsg* item : m_HandedGroupChats) delete item;
}
