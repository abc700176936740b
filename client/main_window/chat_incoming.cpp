// Incoming chat messages: a person or trade message goes to its open chat
// window or becomes a notice with the tray flashing; while the user is
// busy or away a person message is answered automatically; group messages
// likewise; received pictures are saved; sounds mark each. A text that
// waited on the server (the offline replay) takes the same path, told by
// its ChatArrival; a copy of a text received before, whichever way either
// came, is dropped (ReceivedTexts).
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "client/events/group_standing.h"
#include "client/main_window/chat_files.h"
#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "protocol/wire_text.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/text/gbk.h"

namespace {

// The key of a message's sender, as the packets of his pictures name him.
CString SenderOf(const define_by_wmk::ChatMsg& msg) {
  return user_id::PeerKey(msg.senderAccount, user_id::FromText(msg.senderId));
}

}  // namespace

void CMainWnd::ReportRefusedTradeText(const CString& account, const CString& id, const CString& tradeNumber) {
  const std::string packet = protocol::DroppedPacketText(protocol::MSG_USER_TRADECHATMSG, account.str(),
                                                         user_id::ToHeader(user_id::FromText(id)));
  // The trade number is one character of the peer's: a byte outside the
  // printable ones is written as \xNN.
  char shown[8] = "none";
  if (!tradeNumber.IsEmpty()) {
    const unsigned char number = static_cast<unsigned char>(tradeNumber[0]);
    std::snprintf(shown, sizeof shown, number >= 0x20 && number < 0x7F ? "\"%c\"" : "\\x%02X", number);
  }
  std::fprintf(stderr,
               "trade text: %s, trade number %s, refused: the store knows the sender as no partner; not filed\n",
               packet.c_str(), shown);
  std::fflush(stderr);
}

LRESULT CMainWnd::OnChatMsgArrived(WPARAM wParam, LPARAM lParam) {
  auto* senderKey = reinterpret_cast<CString*>(wParam);
  auto* msg = reinterpret_cast<define_by_wmk::ChatMsg*>(lParam);
  if (senderKey == nullptr || msg == nullptr) return 0;
  return TakeChatMsg(*senderKey, *msg, ChatArrival::kLive);
}

LRESULT CMainWnd::TakeChatMsg(const CString& senderKey, define_by_wmk::ChatMsg& msg, ChatArrival arrival) {
  const bool live = arrival == ChatArrival::kLive;
  CString key = senderKey;
  const bool person = msg.kind == "2";
  // The user's own text, sent back by the server: nobody could receive it.
  // It is no one's message to show or file.
  if (msg.senderAccount == g_SelfInfo.account && user_id::Same(user_id::FromText(msg.senderId), g_SelfInfo.userId)) {
    std::fprintf(stderr, "%s text: the user's own, returned by the server: it reached nobody; not shown\n",
                 person ? "person" : "trade");
    std::fflush(stderr);
    return kChatMsgRefused;
  }
  msg.message = chat_files::ShowReceivedPictures(SenderOf(msg), msg.message);
  std::unique_ptr<CString> tradeNumber;
  if (person) {
    // The flag character: "1" marks an automatic reply. A text that waited
    // on the server is kept without it.
    if (live) {
      msg.autoReply = std::atoi(msg.message.Left(1).GetString()) == 1;
      msg.message = msg.message.Mid(1);
    }
  } else if (live) {
    // The trade chat's number travels as the text's first character.
    tradeNumber = std::make_unique<CString>(msg.message.Left(1));
    msg.message = msg.message.Mid(1);
    key = msg.senderAccount + "?" + *tradeNumber;
    // The store knows the partner's contact person by his whole id.
    const CString senderId =
        user_id::UserIdText(ResolveUserId(msg.senderAccount, user_id::FromText(msg.senderId)));
    if (IsNotBusinessFriend(msg.senderAccount, senderId, *tradeNumber)) {
      ReportRefusedTradeText(msg.senderAccount, msg.senderId, *tradeNumber);
      return kChatMsgRefused;
    }
  } else {
    // A trade text that waited has lost its number (the replay refused it
    // already when no number takes its sender): its notice is the sender
    // account's.
    key = msg.senderAccount;
  }
  // A copy of a text received before is neither shown nor filed again.
  if (!m_ReceivedTexts.First(ChatLog::PersonRow(msg, true, true, g_SelfInfo.account,
                                                user_id::UserIdText(g_SelfInfo.userId)),
                             live ? "live" : "waited on the server")) {
    return kChatMsgRefused;
  }
  if (person) {
    if (g_BusinessLevel.load() != 0) AddSenderToStrangers(msg);
    AddRecentPerson(key);
  }
  if (HWND window = g_ChatWindowMap.Find(key)) {
    CString shownKey = senderKey;
    ::SendMessage(window, WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&shownKey), reinterpret_cast<LPARAM>(&msg));
  } else {
    TrayIcon::StartFlash(*this);
    if (m_pMsgBoxManage != nullptr) {
      define_by_wmk::ChatMsg queued = msg;
      const CString sender = SenderOf(msg);
      queued.extra = tradeNumber != nullptr ? m_Attachments.Put(std::move(tradeNumber), sender) : nullptr;
      // The notice's sender by his whole id, under which the store names him
      // (the key keeps the header's).
      if (person) queued.senderId = user_id::UserIdText(ResolveUserId(msg.senderAccount, user_id::FromText(msg.senderId)));
      m_pMsgBoxManage->CreateMsgBox(key, queued, arrival != ChatArrival::kWaitedAtSignIn, NoticeFrom{sender, CString()});
    }
    // A text that waited says nothing of whether its sender is on line now.
    if (live && !g_ContactTimers.Has(key)) RevealInvisibleSender(key);
  }
  if (person && live && !msg.autoReply) {
    const int status = g_SelfInfo.status;
    const CString& reply = status == define_by_wmk::kStatusBusy   ? g_SysSetInfo.busyReply
                           : status == define_by_wmk::kStatusAway ? g_SysSetInfo.awayReply
                                                                  : CString();
    if (!reply.IsEmpty()) {
      define_by_wmk::ChatMsg answer;
      answer.font = GetOwnChatFont();
      answer.message = (status == define_by_wmk::kStatusBusy ? GBK("1[忙碌自动回复]") : GBK("1[离开自动回复]")) +
                       wire_text::Carry(reply);  // typed in the settings: carried as any typed text
      answer.time = ChatLog::Now();
      answer.kind = "2";
      SendChatText(answer, key);
    }
  } else if (person && live && g_SelfInfo.status == define_by_wmk::kStatusAway && !g_SysSetInfo.awayReply.IsEmpty()) {
    return 0;  // an automatic reply met by one: no sound either
  }
  // What waited for the first sign-in comes quietly.
  if (person && arrival != ChatArrival::kWaitedAtSignIn) m_Sounds.Play(UserSounds::kPersonal);
  return 0;
}

bool CMainWnd::TakesGroupMessage(const define_by_wmk::ChatMsg& msg, const CString& groupNumber,
                                 const CString& groupKind) {
  return group_standing::FromMemberOfOwnGroup("group message", groupNumber, groupKind, msg.senderAccount,
                                              user_id::FromText(msg.senderId));
}

bool CMainWnd::NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind) {
  return TakeGroupChatMsg(msg, groupNumber, groupKind, ChatArrival::kLive);
}

bool CMainWnd::TakeGroupChatMsg(define_by_wmk::ChatMsg& msg, const CString& groupNumber, const CString& groupKind,
                                ChatArrival arrival, const CString& title) {
  const CString key = groupNumber + "?" + groupKind;
  msg.message = chat_files::ShowReceivedPictures(SenderOf(msg), msg.message);
  // A copy of a line received before is neither shown nor filed again.
  if (!m_ReceivedTexts.First(m_ChatLog.GroupRow(msg, groupNumber, groupKind, true),
                             arrival == ChatArrival::kLive ? "live" : "waited on the server")) {
    return false;
  }
  if (HWND window = g_ChatWindowMap.Find(key)) {
    ::SendMessage(window, WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  } else {
    if (m_pMsgBoxManage != nullptr) {
      const bool popup = arrival != ChatArrival::kWaitedAtSignIn;
      if (title.IsEmpty()) {
        m_pMsgBoxManage->CreateMsgBox(key, msg, popup);
      } else {
        m_pMsgBoxManage->CreateMsgBox(key, msg, title, popup);
      }
    }
    TrayIcon::StartFlash(*this);
  }
  AddRecentGroup(key);
  if (arrival != ChatArrival::kWaitedAtSignIn) m_Sounds.Play(UserSounds::kGroup);
  return true;
}

void CMainWnd::SaveMessageImage(const char* raw, int length, CString& account, __int64& id) {
  if (raw == nullptr || length <= 0) return;
  const std::string_view payload(raw, static_cast<size_t>(length));
  const size_t mark = payload.find(kFieldSeparator);
  if (mark == std::string_view::npos) return;
  const CString name(std::string(payload.substr(0, mark)).c_str());
  chat_files::ReceivePicture(user_id::PeerKey(account, id), name, payload.substr(mark + kFieldSeparatorLength));
}
