// The offline replay: the messages and events the server kept while the
// user was away (the 2430 answer on the second link), then the chat
// messages the login dialog queued before the main window could take them.
// Runs on the second-link receive thread.
//
// Offline record (one record of the 2430 reply table): nine fields, each
// followed by the field separator, then the message text and a final
// separator:
//   1 sender account   2 (unused)   3 kind   4 sender user id   5 (unused)
//   6 time             7 chat font descriptor
//   8, 9 the two parts of the receiver or group key
// (How records are told from what their texts hold: offline_records.h.)
// Each record becomes a ChatMsg (time 6, peer name 1, peer id 4, text,
// kind 3, font 7) and, by its kind, goes through the handler of the same
// text or event live, told that it waited: a person or trade text through
// the window's WM_CHAT_MSG_ARRIVED handler, a group line through
// NotifyChatMsg's, so it shows in its open chat window or becomes its
// notice. At the first sign-in (the window's first replay) no chat window
// is open yet and the notices wait quietly, without pop-up or sound; at a
// re-sign-in they come as live ones do. A copy of a text received before
// (by any path) is dropped. Every record taken is written once to the
// message log, in one batch and in the answer's order: a record is taken
// when its handler takes it, which some decide on the user-interface
// thread, so the batch waits until that thread has run the replay's
// handlers; a record its handler refuses is logged and not filed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/main_window/chat_files.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/offline_records.h"
#include "client/events/stored_people.h"
#include "protocol/user_id.h"
#include "client/session/bulk_rows.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_dlg.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

namespace {

// Offline record fields (0-based in the parsed row).
constexpr size_t kAccount = 0;
constexpr size_t kKind = 2;
constexpr size_t kUserId = 3;
constexpr size_t kTime = 5;
constexpr size_t kFont = 6;
constexpr size_t kKeyFirst = 7;
constexpr size_t kKeySecond = 8;
constexpr size_t kText = 9;
constexpr size_t kFields = 10;

// Kinds of offline records.
constexpr int kPersonChat = 2;
constexpr int kSystemMessage = 3;
constexpr int kUnitFriendAgreed = 5;
constexpr int kUnitFriendRefused = 6;
constexpr int kFriendRequest = 7;
constexpr int kFriendAgreed = 8;
constexpr int kFriendRefused = 9;
constexpr int kPartnerRemovedMe = 30;
constexpr int kGroupInvitation = 46;
constexpr int kRemovedFromGroup = 47;
constexpr int kMemberJoined = 49;
constexpr int kInvitationRefused = 50;
constexpr int kGroupChat = 52;
constexpr int kMemberQuit = 53;
constexpr int kGroupDissolved = 54;
constexpr int kJoinRequest = 55;
constexpr int kJoinAccepted = 56;
constexpr int kJoinRefused = 57;
constexpr int kOfflineFile = 65;
constexpr int kTradeChat = 68;
constexpr int kDeptGroupCreated = 69;
constexpr int kFirstServerNotice = 4096;

const CString& Field(const ReplyRow& row, size_t index) {
  static const CString kNone;
  return index < row.size() ? row[index] : kNone;
}

// The chat messages the login dialog queued before the main window could
// take them: each is handed to the window and its chat-log row written.
class EarlyMessageReplay {
 public:
  EarlyMessageReplay(CMainWnd& wnd, LoginHandover& login, ChatLog& chatLog, LoadProgress& progress)
      : wnd_(wnd), login_(login), chatLog_(chatLog), progress_(progress) {}
  // The person messages, each sent to the window as WM_CHAT_MSG_ARRIVED;
  // then the person messages count as replayed.
  void ReplayPersonMessages();
  // The group messages, each shown by the window's NotifyChatMsg; then all
  // messages count as replayed.
  void ReplayGroupMessages();

 private:
  CMainWnd& wnd_;
  LoginHandover& login_;
  ChatLog& chatLog_;
  LoadProgress& progress_;
};

// A trade text from someone who is no partner, which the window would
// refuse. An offline record does not carry the trade number, so it is taken
// from whom the window takes one under some number: a person bound to a
// company friend ("0"), or a person of a company the store knows (every
// other number takes the same people). A refused record is neither queued
// nor filed; the refusal is logged.
bool RefusedTradeText(CMainWnd& wnd, const ReplyRow& row) {
  if (row.size() < kFields || define_by_wmk::AtoiText(row[kKind]) != kTradeChat) return false;
  const CString& account = row[kAccount];
  const CString id = user_id::UserIdText(CMainWnd::ResolveUserId(account, user_id::FromText(row[kUserId])));
  if (!wnd.IsNotBusinessFriend(account, id, "0") || !wnd.IsNotBusinessFriend(account, id, "1")) return false;
  CMainWnd::ReportRefusedTradeText(account, row[kUserId], CString());
  return true;
}

// Whether a record is taken: a group line only for a group the user is in
// from one of its members; an event when its handler takes it, which
// checks its sender's standing. A record cut short is left to the writer,
// which reports it.
bool Taken(CMainWnd& wnd, const ReplyRow& row) {
  if (row.size() < kFields || define_by_wmk::AtoiText(row[kKind]) != kGroupChat) return true;
  define_by_wmk::ChatMsg msg;
  msg.senderAccount = row[kAccount];
  msg.senderId = row[kUserId];
  return wnd.TakesGroupMessage(msg, row[kKeyFirst], row[kKeySecond]);
}

// The text an event's handler reads: a stored event whose body has fields
// of its own (separated, or a table's first record) carries field
// separators, so its text is every field of the record from the text on.
CString EventText(const ReplyRow& row) {
  CString text = Field(row, kText);
  for (size_t i = kText + 1; i < row.size(); ++i) text += kFieldSeparator + row[i];
  return text;
}

// Whether a taken record of `kind` starts the tray flash (a chat text
// starts it in its handler, as a live one, when it queues its notice).
bool Flashes(int kind) {
  switch (kind) {
    case kOfflineFile: case kGroupInvitation:
    case kMemberJoined: case kInvitationRefused: case kRemovedFromGroup: case kJoinRequest:
    case kJoinAccepted: case kJoinRefused: case kMemberQuit:
      return true;
    default:
      return false;
  }
}

// What the handlers of one replay decided of its records, and the text a
// chat text's handler left (the text as it is filed). A record is taken
// unless it waits for its handler's verdict; the handlers' tasks share this
// with the replay, which may stop waiting for them when the window quits (a
// record still waiting then is not filed).
class ReplayVerdicts {
 public:
  explicit ReplayVerdicts(size_t count) : verdicts_(count), texts_(count) {}
  void Await(size_t record) { verdicts_[record].store(kWaiting); }
  void Tell(size_t record, bool taken) { verdicts_[record].store(taken ? kTaken : kRefused); }
  // The text is the handler's until its verdict is told.
  void Tell(size_t record, bool taken, const CString& text) {
    texts_[record] = text;
    Tell(record, taken);
  }
  bool Taken(size_t record) const { return verdicts_[record].load() == kTaken; }
  bool Waiting(size_t record) const { return verdicts_[record].load() == kWaiting; }
  // The text the handler left, once its verdict is told; null when none.
  const CString* Text(size_t record) const { return texts_[record] ? &*texts_[record] : nullptr; }

 private:
  enum Verdict : char { kTaken, kRefused, kWaiting };
  std::vector<std::atomic<Verdict>> verdicts_;  // value-initialised: kTaken
  std::vector<std::optional<CString>> texts_;   // each written before its verdict
};

// The fields of a record named as the log names them (WriteOfflineMessages
// writes them so): each person by his whole id, as the live rows and the
// history know him (a record carries a wide id's low 32 bits); a record
// that is no group line was sent to the user, who is its receiver where it
// leaves the receiver out (fields 1 and 4 of such a record).
void NameAsLogged(ReplyRow& row) {
  constexpr size_t kReceiverAccount = 1;
  constexpr size_t kReceiverId = 4;
  const CString selfId = user_id::UserIdText(g_SelfInfo.userId);
  const auto wholeId = [](const CString& account, CString& id) {
    if (!id.IsEmpty()) id = user_id::UserIdText(CMainWnd::ResolveUserId(account, user_id::FromText(id)));
  };
  wholeId(row[kAccount], row[kUserId]);
  if (define_by_wmk::AtoiText(row[kKind]) == kGroupChat) return;
  CString& account = row[kReceiverAccount];
  CString& id = row[kReceiverId];
  if (account.IsEmpty() && id.IsEmpty()) {
    account = g_SelfInfo.account;
    id = selfId;
  } else if (account == g_SelfInfo.account && user_id::Same(user_id::FromText(id), g_SelfInfo.userId)) {
    id = selfId;
  } else {
    wholeId(account, id);
  }
}

// A record's chat-log row (chat_log.h), as it is logged.
std::vector<CString> LoggedRow(ReplyRow row) {
  NameAsLogged(row);
  return {row[kAccount], row[kUserId], row[1], row[4], row[kFont], row[kTime], row[kText], row[kKind], "0"};
}

// Replays offline record `index` when it is a message: a chat text goes
// through the live text's handler (`arrival` tells it from a live one), an
// offline file becomes its notice, a server notice is handed to its
// handler. A copy of a text received before is refused. False for another
// kind (an event, or a kind nobody handles).
bool ReplayMessage(CMainWnd& wnd, MsgBoxManage& notices, const ReplyRow& row, size_t index,
                   CMainWnd::ChatArrival arrival, const std::shared_ptr<ReplayVerdicts>& verdicts,
                   std::map<CString, CString>& groupNames) {
  using define_by_wmk::ChatMsg;
  ChatMsg msg;
  msg.time = Field(row, kTime);
  msg.senderAccount = Field(row, kAccount);
  msg.senderId = Field(row, kUserId);
  msg.message = Field(row, kText);
  msg.kind = Field(row, kKind);
  chat_font::Parse(Field(row, kFont), msg.font);

  CString name = msg.senderAccount;
  __int64 id = user_id::FromText(msg.senderId);
  const CString peerKey = user_id::PeerKey(name, id);
  const int kind = define_by_wmk::AtoiText(msg.kind);
  switch (kind) {
    case kPersonChat:
    case kTradeChat:
      // On the user-interface thread, as WM_CHAT_MSG_ARRIVED.
      verdicts->Await(index);
      wnd.RunOnUiThread([&wnd, msg, peerKey, arrival, verdicts, index]() mutable {
        const bool taken = wnd.TakeChatMsg(peerKey, msg, arrival) != kChatMsgRefused;
        verdicts->Tell(index, taken, msg.message);
      });
      return true;
    case kGroupChat: {
      const CString key = Field(row, kKeyFirst) + "?" + Field(row, kKeySecond);
      auto cached = groupNames.find(key);
      if (cached == groupNames.end()) {
        CString title;
        ManageDb db(g_UserDb);
        std::vector<CString> args = {Field(row, kKeyFirst), Field(row, kKeySecond)};
        if (db.ExeOrders(SO_GetGroupName, &args)) {
          const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
          if (rows != nullptr && !rows->empty() && !rows->front().empty()) title = rows->front()[0];
        }
        cached = groupNames.emplace(key, title).first;
      }
      const bool taken =
          wnd.TakeGroupChatMsg(msg, Field(row, kKeyFirst), Field(row, kKeySecond), arrival, cached->second);
      verdicts->Tell(index, taken, msg.message);
      return true;
    }
    case kOfflineFile:
      if (!wnd.TextsReceived().First(LoggedRow(row), "waited on the server")) {
        verdicts->Tell(index, false);
        return true;
      }
      notices.CreateMsgBox(peerKey + "?65", msg, GBK("离线文件"), arrival != CMainWnd::ChatArrival::kWaitedAtSignIn);
      return true;
    default:
      break;
  }
  if (kind < kFirstServerNotice) return false;
  // A server notice as the notice handler reads it: eight fields, each
  // followed by the separator: key part 1, the text, -, the font field,
  // the time, -, -, key part 2.
  const CString fieldEnd = kFieldSeparator;
  CString notice;
  for (const CString& part : {Field(row, kKeyFirst), msg.message, CString(), Field(row, kFont), msg.time, CString(),
                              CString(), Field(row, kKeySecond)}) {
    notice += part + fieldEnd;
  }
  wnd.OnServerNotice(notice, name, id, kind, 1);
  return true;
}

// Tells the person whose offline messages could not all be read: the
// senders of the records that certainly began where they did by their
// stored names (or keys), and those of records that may be a text's making
// only by a name the store keeps, never by what the record says.
void TellUnread(CMainWnd& wnd, const offline_records::Unread& unread) {
  CString names;
  bool more = unread.more;
  for (const offline_records::Sender& sender : unread.senders) {
    const stored_people::StoredPerson person = stored_people::Look(sender.account, user_id::FromText(sender.id));
    CString name = person.name;
    if (!person.found) {
      if (!sender.certain) {
        more = true;
        continue;
      }
      name = user_id::PeerKey(sender.account, user_id::FromText(sender.id));
    }
    names += (names.IsEmpty() ? CString() : CString(GBK("、"))) + name;
  }
  CString text = names.IsEmpty() ? CString(GBK("部分离线消息未能全部读出。"))
                                 : GBK("来自") + names + (more ? GBK("等人") : "") + GBK("的离线消息未能全部读出。");
  wnd.RunOnUiThread([&wnd, text] { g_YarrickMgr.ShowMessageBox(text, 0, &wnd, true); });
}

void EarlyMessageReplay::ReplayPersonMessages() {
  if (CTarnexClientDlg* dlg = login_.LiveDialog()) {
    auto* queue = reinterpret_cast<std::list<PendingChatMsg*>*>(
        ::SendMessage(dlg->GetSafeHwnd(), WM_GET_PENDING_CHATS, 0, 0));
    if (queue != nullptr) {
      // Their chat-log rows go to the store together.
      std::vector<ChatLog::Row> rows;
      const CString self = g_SelfInfo.account;
      const CString selfId = user_id::UserIdText(g_SelfInfo.userId);
      for (PendingChatMsg*& entry : *queue) {
        std::unique_ptr<PendingChatMsg> item(entry);
        entry = nullptr;
        if (item == nullptr) continue;
        // A message the window refused (it says so) is not filed.
        if (::IsWindow(wnd_.GetSafeHwnd()) &&
            wnd_.SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&item->peerKey),
                             reinterpret_cast<LPARAM>(&item->msg)) == kChatMsgRefused) {
          continue;
        }
        rows.push_back(ChatLog::PersonRow(item->msg, true, true, self, selfId));
      }
      queue->clear();
      if (!rows.empty()) chatLog_.Write(std::move(rows));
    }
  }
  progress_.personMsgsReplayed.store(true);
}

void EarlyMessageReplay::ReplayGroupMessages() {
  // The queue is taken once more after the flag is set: a message the
  // dispatch thread queued meanwhile is in it, and none can be queued after.
  auto take = [this] {
    std::list<std::unique_ptr<PendingChatMsg>> items;
    CTarnexClientDlg* dlg = login_.LiveDialog();
    if (dlg == nullptr) return items;
    auto* queue = reinterpret_cast<std::list<PendingChatMsg*>*>(
        ::SendMessage(dlg->GetSafeHwnd(), WM_GET_PENDING_ITEMS, 0, 0));
    if (queue == nullptr) return items;
    for (PendingChatMsg* entry : *queue) {
      if (entry != nullptr) items.emplace_back(entry);
    }
    queue->clear();
    return items;
  };
  auto deliver = [this](std::list<std::unique_ptr<PendingChatMsg>> items) {
    // Their chat-log rows go to the store together.
    std::vector<ChatLog::Row> rows;
    for (auto& item : items) {
      const int mark = item->peerKey.Find('?');
      CString number = mark >= 0 ? item->peerKey.Left(mark) : item->peerKey;
      CString kind = mark >= 0 ? item->peerKey.Mid(mark + 1) : CString();
      if (!wnd_.TakesGroupMessage(item->msg, number, kind)) continue;
      if (!wnd_.NotifyChatMsg(item->msg, number, kind)) continue;  // a copy
      rows.push_back(chatLog_.GroupRow(item->msg, number, kind, true));
    }
    if (!rows.empty()) chatLog_.Write(std::move(rows));
  };
  deliver(take());
  progress_.allMsgsReplayed.store(true);
  deliver(take());
}

}  // namespace

void CMainWnd::OnOfflineMessages(CString& body) {
  // What waited for the user's answer when his last run ended comes again
  // (the same replayed below is not shown twice).
  if (!m_bWaitingRequestsShown.exchange(true)) RunOnUiThread([this] { ShowWaitingRequests(); });
  if (m_pMsgBoxManage != nullptr) {
    // The first replay is the first sign-in's: no chat window is open yet,
    // and what waited comes quietly. A later one is a re-sign-in's.
    const ChatArrival arrival =
        m_Progress.allMsgsReplayed.load() ? ChatArrival::kWaitedAtReSignIn : ChatArrival::kWaitedAtSignIn;
    offline_records::Unread unread;
    std::vector<ReplyRow> records = offline_records::Read(body, &unread);
    std::erase_if(records, [this](const ReplyRow& record) { return RefusedTradeText(*this, record); });
    if (records.empty()) {
      m_Progress.personMsgsReplayed.store(true);
      m_Progress.allMsgsReplayed.store(true);
    }
    // What is not taken is neither shown, handled nor filed.
    std::erase_if(records, [this](const ReplyRow& row) { return !Taken(*this, row); });
    // A record cut short is left to the writer, which reports it.
    auto verdicts = std::make_shared<ReplayVerdicts>(records.size());
    bool handedOver = false;
    std::map<CString, CString> groupNames;  // this replay's cache of titles
    for (size_t i = 0; i < records.size(); ++i) {
      const ReplyRow& row = records[i];
      if (row.size() < kFields) continue;
      if (ReplayMessage(*this, *m_pMsgBoxManage, row, i, arrival, verdicts, groupNames)) {
        handedOver |= verdicts->Waiting(i);
        continue;
      }
      verdicts->Await(i);
      const auto decided = [verdicts, i](bool taken) { verdicts->Tell(i, taken); };
      if (ReplayEvent(define_by_wmk::AtoiText(row[kKind]), EventText(row), row[kAccount],
                      user_id::FromText(row[kUserId]), decided)) {
        handedOver = true;
      } else {
        verdicts->Tell(i, true);  // a kind nobody handles is filed only
      }
    }
    // The handlers that decide on the user-interface thread have decided
    // once it has run the work handed to it before.
    if (handedOver) AwaitUiThread();
    std::vector<ReplyRow> taken;
    bool flash = false;
    for (size_t i = 0; i < records.size(); ++i) {
      ReplyRow& row = records[i];
      if (!verdicts->Taken(i)) {
        const char* why = verdicts->Waiting(i) ? "the window closed before its handler ran"
                                               : "its handler refused it, or it is a copy of one received before";
        std::fprintf(stderr, "offline messages: a record of kind %s from %s?%s not filed: %s\n",
                     row[kKind].GetString(), row[kAccount].GetString(), row[kUserId].GetString(), why);
        std::fflush(stderr);
        continue;
      }
      // A chat text is filed as its handler left it.
      if (const CString* text = verdicts->Text(i)) row[kText] = *text;
      if (row.size() >= kFields) flash |= Flashes(define_by_wmk::AtoiText(row[kKind]));
      taken.push_back(std::move(row));
    }
    if (flash) TrayIcon::StartFlash(*this);
    WriteOfflineMessages(std::move(taken));
    if (unread.Any()) TellUnread(*this, unread);
  }
  EarlyMessageReplay early(*this, m_Login, m_ChatLog, m_Progress);
  early.ReplayPersonMessages();
  early.ReplayGroupMessages();
}

bool CMainWnd::ReplayEvent(int kind, CString text, const CString& account, LONGLONG id,
                           const std::function<void(bool)>& decided) {
  const CString fieldEnd = kFieldSeparator;
  const CString recordEnd = kRecordEnd;
  // Most handlers decide on the user-interface thread, as their live events.
  const auto onUiThread = [this, &decided](std::function<bool()> handle) {
    RunOnUiThread([handle = std::move(handle), decided] { decided(handle()); });
  };
  switch (kind) {
    case kGroupInvitation:
      onUiThread([=, this] { return DoGroupInvitation(text, account, id, false, false); });
      return true;
    case kMemberJoined:
      onUiThread([=, this] { return DoGroupMemberJoined(text, account, id, 3) != MemberJoined::kRefused; });
      return true;
    case kInvitationRefused:
      onUiThread([=, this] { return DoInvitationRefused(text, account, id, false, false); });
      return true;
    case kRemovedFromGroup:
      onUiThread([=, this] { return DoRemovedFromGroup(text, account, id, false, false); });
      return true;
    case kJoinRequest:
      onUiThread([=, this] { return DoJoinGroupRequest(text, account, id, 1); });
      return true;
    case kJoinAccepted:
      text += recordEnd + kRowSeparator;
      onUiThread([=, this] { return DoJoinRequestAccepted(text, account, id, 1); });
      return true;
    case kJoinRefused:
      onUiThread([=, this] { return DoJoinRequestRefused(text, account, id, 1); });
      return true;
    case kMemberQuit:
      text += fieldEnd + recordEnd;
      onUiThread([=, this] { return DoGroupMemberQuit(text, account, id, false); });
      return true;
    case kGroupDissolved:
      text += fieldEnd + recordEnd;
      onUiThread([=, this] { return DoGroupDissolved(text, account, id); });
      return true;
    case kDeptGroupCreated:
      text += fieldEnd + recordEnd;
      onUiThread([=, this] {
        DoDeptGroupCreated(text, 0, false);
        return true;
      });
      return true;
    case kUnitFriendAgreed:
      onUiThread([=, this] { return TakeUnitFriendAgreement(text, account, id, false); });
      return true;
    case kUnitFriendRefused:
      onUiThread([=, this] { return TakeUnitFriendRefusal(text, account, id, false); });
      return true;
    case kPartnerRemovedMe:
      onUiThread([=, this] { return DoPartnerRemovedMe(text, account, id, false); });
      return true;
    // These decide on this thread.
    case kFriendRequest: decided(TakeFriendRequest(text, account, id, false)); return true;
    case kFriendRefused: decided(TakeFriendRefusal(text, account, id, false)); return true;
    case kFriendAgreed: decided(TakeFriendAgreement(text, account, id, false)); return true;
    case kSystemMessage: {
      CString sender = account;
      __int64 senderId = id;
      OnSystemMessage(text, sender, senderId, 0);
      decided(true);
      return true;
    }
    default:
      return false;
  }
}

void CMainWnd::WriteOfflineMessages(std::vector<ReplyRow> rows) {
  // The store writes the rows in one batch, which a row without a field it
  // reads rolls back whole. A record cut short before its text (and so
  // perhaps its time) is no message: it is logged to standard error and left
  // out, so that it costs the answer's other records nothing (the server has
  // dropped them once it answered). A record with no field at all is
  // nothing.
  const size_t before = rows.size();
  std::erase_if(rows, [](const ReplyRow& row) { return row.empty(); });
  const size_t blank = before - rows.size();
  const size_t whole = rows.size();
  std::erase_if(rows, [](const ReplyRow& row) { return row.size() < kFields; });
  if (rows.size() < whole) {
    std::fprintf(stderr, "offline messages: %zu of %zu records cut short before their text; not written\n",
                 whole - rows.size(), before - blank);
    std::fflush(stderr);
  }
  if (rows.empty()) return;
  for (ReplyRow& row : rows) NameAsLogged(row);
  login_loaders::BulkRows(std::move(rows)).Write(g_UserDb, SO_WriteLiveMsg);
}
