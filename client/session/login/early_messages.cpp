// Presence notices and chat messages that the receive-dispatch thread
// hands to the main window, and the queues that keep chat messages while
// the main window cannot take them yet (early_messages.h).
#include <cstdio>
#include <memory>
#include <string>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/room_by_sender.h"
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

// What a waiting message counts against WaitingChats::kMaxBytes.
size_t WaitingBytes(const PendingChatMsg& item) {
  return define_by_wmk::HeldBytes(item.msg) + static_cast<size_t>(item.peerKey.GetLength());
}

// A topic held for the end of a re-login keeps its code as its kind and its
// body as its text.
const CString kTopicStarted = "2451";
const CString kTopicEnded = "2453";

// The code a waiting message came under, told by its kind.
uint16_t CodeOf(const PendingChatMsg& item) {
  if (item.msg.kind == "52") return protocol::MSG_USER_GROUPCHATMSG;
  if (item.msg.kind == kTopicStarted) return protocol::MSG_USER_TOPICSTART;
  if (item.msg.kind == kTopicEnded) return protocol::MSG_USER_TOPICEND;
  return item.msg.kind == "68" ? protocol::MSG_USER_TRADECHATMSG : protocol::MSG_USER_CHATMSG;
}

}  // namespace

WaitingChats::~WaitingChats() {
  for (const Waiting& waiting : items_) delete waiting.item;
}

bool WaitingChats::OverShare(const std::string& sender) const {
  const auto found = shares_.find(sender);
  return found != shares_.end() && found->second.messages > 1 &&
         (found->second.messages > kMaxMessagesPerSender || found->second.bytes > kMaxBytesPerSender);
}

void WaitingChats::Drop(std::list<Waiting>::iterator at, bool overShare, std::list<Dropped>& dropped) {
  auto share = shares_.find(at->sender);
  share->second.messages -= 1;
  share->second.bytes -= at->bytes;
  if (share->second.messages == 0) shares_.erase(share);
  bytes_ -= at->bytes;
  dropped.push_back(Dropped{std::unique_ptr<PendingChatMsg>(at->item), overShare});
  items_.erase(at);
}

std::list<WaitingChats::Dropped> WaitingChats::Add(std::unique_ptr<PendingChatMsg> item) {
  const size_t bytes = WaitingBytes(*item);
  std::string sender = user_id::PeerKey(item->msg.senderAccount, user_id::FromText(item->msg.senderId)).str();
  Share& share = shares_[sender];
  share.messages += 1;
  share.bytes += bytes;
  bytes_ += bytes;
  items_.push_back(Waiting{item.release(), std::move(sender), bytes});
  const Waiting& newest = items_.back();
  const auto any = [](const Waiting&) { return true; };
  const auto notNewest = [&newest](const Waiting& waiting) { return &waiting != &newest; };
  const auto senderOf = [](const Waiting& waiting) -> const std::string& { return waiting.sender; };
  std::list<Dropped> dropped;
  // Past his share, the sender's own oldest go (his newest stays: a
  // sender past it has an older one).
  while (OverShare(newest.sender)) {
    Drop(room_by_sender::OldestOf(items_, newest.sender, senderOf, any), true, dropped);
  }
  // Past the bounds of all, the oldest of whoever keeps the most, in what
  // is past.
  while (items_.size() > 1 && (items_.size() > kMaxMessages || bytes_ > kMaxBytes)) {
    const bool overBytes = bytes_ > kMaxBytes;
    const auto keeps = [this, overBytes](const Waiting& waiting) {
      const Share& of = shares_.at(waiting.sender);
      return overBytes ? of.bytes : of.messages;
    };
    Drop(room_by_sender::OldestOfTheMost(items_, keeps, notNewest), false, dropped);
  }
  return dropped;
}

void WaitingChats::MoveTo(std::list<PendingChatMsg*>& out) {
  for (const Waiting& waiting : items_) out.push_back(waiting.item);
  items_.clear();
  shares_.clear();
  bytes_ = 0;
}

void EarlyMessages::ReportDropped(const std::list<WaitingChats::Dropped>& dropped, const char* waitedFor) {
  for (const auto& [item, overShare] : dropped) {
    const std::string packet = protocol::DroppedPacketText(
        CodeOf(*item), item->msg.senderAccount.str(), user_id::ToHeader(user_id::FromText(item->msg.senderId)));
    if (overShare) {
      std::fprintf(stderr,
                   "early chat messages: the oldest waiting, %s, %zu bytes, dropped: its sender had more than %zu "
                   "messages or %zu bytes waiting for %s\n",
                   packet.c_str(), static_cast<size_t>(item->msg.message.GetLength()),
                   WaitingChats::kMaxMessagesPerSender, WaitingChats::kMaxBytesPerSender, waitedFor);
    } else {
      std::fprintf(stderr,
                   "early chat messages: the oldest waiting, %s, %zu bytes, dropped: more than %zu messages or "
                   "%zu bytes waited for %s, its sender keeping the most\n",
                   packet.c_str(), static_cast<size_t>(item->msg.message.GetLength()), WaitingChats::kMaxMessages,
                   WaitingChats::kMaxBytes, waitedFor);
    }
  }
}

void EarlyMessages::OnUserOffline(CString& account, __int64& id) {
  MainWndSession* wnd = m_pMainWnd;
  const HWND window = wnd != nullptr ? wnd->HandOverWindow() : nullptr;
  if (window == nullptr) return;
  ::SendMessage(window, WM_CONTACT_OFFLINE, reinterpret_cast<WPARAM>(&account), reinterpret_cast<LPARAM>(&id));
}

void EarlyMessages::OnContactStatusNotice(CString& body, CString& account, __int64& id) {
  MainWndSession* wnd = m_pMainWnd;
  const HWND window = wnd != nullptr ? wnd->HandOverWindow() : nullptr;
  if (window == nullptr) return;
  CString key = user_id::PeerKey(account, id);
  ::SendMessage(window, WM_CONTACT_STATE, reinterpret_cast<WPARAM>(&body), reinterpret_cast<LPARAM>(&key));
}

void EarlyMessages::OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length,
                                       const CString& kind) {
  const CString text = raw != nullptr && length > 0 ? CString(raw, length) : CString();
  if (!WellFormedChatText(text)) return;
  auto item = std::make_unique<PendingChatMsg>();
  FillChatMsg(item->msg, text, account, id, kind);
  item->peerKey = user_id::PeerKey(account, id);
  TakePersonMsg(std::move(item));
}

void EarlyMessages::TakePersonMsg(std::unique_ptr<PendingChatMsg> item) {
  MainWndSession* wnd = nullptr;
  ChatRows* rows = nullptr;
  std::list<WaitingChats::Dropped> dropped;
  const char* waitedFor = "the main window";
  {
    SectionGuard hold(m_EarlyLock);
    wnd = m_pChatWnd;
    rows = m_pRows;
    if (m_bReloading) {
      dropped = m_HeldForReload.Add(std::move(item));
      waitedFor = "the re-login's lists";
    } else if (wnd == nullptr) {
      dropped = m_PendingChats.Add(std::move(item));
    }
  }
  if (item == nullptr) {
    ReportDropped(dropped, waitedFor);
    return;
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
  TakeGroupMsg(std::move(item));
}

void EarlyMessages::TakeGroupMsg(std::unique_ptr<PendingChatMsg> item) {
  MainWndSession* wnd = nullptr;
  ChatRows* rows = nullptr;
  std::list<WaitingChats::Dropped> dropped;
  const char* waitedFor = "the main window";
  std::list<PendingChatMsg*> queued;
  {
    SectionGuard hold(m_EarlyLock);
    wnd = m_pChatWnd;
    rows = m_pRows;
    if (m_bReloading) {
      dropped = m_HeldForReload.Add(std::move(item));
      waitedFor = "the re-login's lists";
    } else if (wnd == nullptr || !wnd->IsOfflineMsgLoaded()) {
      dropped = m_PendingGroupChats.Add(std::move(item));
    } else {
      m_PendingGroupChats.MoveTo(queued);
    }
  }
  if (item == nullptr) {
    ReportDropped(dropped, waitedFor);
    return;
  }
  for (PendingChatMsg* raw : queued) {
    std::unique_ptr<PendingChatMsg> early(raw);
    DeliverGroupMsg(wnd, *rows, *early);
  }
  DeliverGroupMsg(wnd, *rows, *item);
}

bool EarlyMessages::HoldTopic(WORD code, const CString& body, const CString& account, __int64 id) {
  SectionGuard hold(m_EarlyLock);
  if (!m_bReloading) return false;
  auto item = std::make_unique<PendingChatMsg>();
  item->msg.kind = code == protocol::MSG_USER_TOPICSTART ? kTopicStarted : kTopicEnded;
  item->msg.message = body;
  item->msg.senderAccount = account;
  item->msg.senderId.Format("%I64d", id);
  ReportDropped(m_HeldForReload.Add(std::move(item)), "the re-login's lists");
  return true;
}

void EarlyMessages::HoldForReload() {
  SectionGuard hold(m_EarlyLock);
  m_bReloading = true;
}

bool EarlyMessages::IsHoldingForReload() {
  SectionGuard hold(m_EarlyLock);
  return m_bReloading;
}

void EarlyMessages::EndReloadHold() {
  std::list<PendingChatMsg*> held;
  {
    SectionGuard hold(m_EarlyLock);
    m_bReloading = false;
    m_HeldForReload.MoveTo(held);
  }
  // Each as if it came now: a second re-login that started meanwhile holds
  // it again, in the same order.
  for (PendingChatMsg* raw : held) {
    std::unique_ptr<PendingChatMsg> item(raw);
    const uint16_t code = CodeOf(*item);
    if (code == protocol::MSG_USER_GROUPCHATMSG) {
      TakeGroupMsg(std::move(item));
    } else if (code == protocol::MSG_USER_TOPICSTART || code == protocol::MSG_USER_TOPICEND) {
      if (HoldTopic(code, item->msg.message, item->msg.senderAccount, user_id::FromText(item->msg.senderId))) continue;
      MainWndSession* wnd = m_pMainWnd;
      if (wnd == nullptr) continue;
      CString account = item->msg.senderAccount;
      __int64 id = user_id::FromText(item->msg.senderId);
      if (code == protocol::MSG_USER_TOPICSTART) {
        wnd->OnTopicStarted(item->msg.message, account, id);
      } else {
        wnd->OnTopicEnded(item->msg.message, account, id);
      }
    } else {
      TakePersonMsg(std::move(item));
    }
  }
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
  m_PendingChats.MoveTo(m_HandedChats);
  return m_HandedChats;
}

std::list<PendingChatMsg*>& EarlyMessages::TakeEarlyGroupChats() {
  SectionGuard hold(m_EarlyLock);
  m_PendingGroupChats.MoveTo(m_HandedGroupChats);
  return m_HandedGroupChats;
}

// The window shows the message (and leaves its text as it is logged), then
// its row goes to the chat log; a message the window refused (a trade text
// from someone who is no partner, a copy of a text received before; the
// window says so) is not filed.
void EarlyMessages::DeliverPersonMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item) {
  const HWND window = wnd->HandOverWindow();
  if (window != nullptr && ::SendMessage(window, WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&item.peerKey),
                                         reinterpret_cast<LPARAM>(&item.msg)) == kChatMsgRefused) {
    return;
  }
  rows.StorePersonMessage(item.msg, 1, 1);
}

void EarlyMessages::DeliverGroupMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item) {
  // The group number and kind are the key's parts before and after "?".
  const int mark = item.peerKey.Find('?');
  CString number = mark >= 0 ? item.peerKey.Left(mark) : item.peerKey;
  CString kind = mark >= 0 ? item.peerKey.Mid(mark + 1) : CString();
  if (!wnd->TakesGroupMessage(item.msg, number, kind)) return;
  if (!wnd->NotifyChatMsg(item.msg, number, kind)) return;  // a copy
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
  for (PendingChatMsg* item : m_HandedChats) delete item;
  for (CString* item : m_PendingTexts) delete item;
  for (PendingChatMsg* item : m_HandedGroupChats) delete item;
}
