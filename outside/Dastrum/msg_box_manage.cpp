#include "outside/Dastrum/msg_box_manage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/new_message_box.h"
#include "platform/ui/tray.h"
#include "protocol/room_by_sender.h"
#include "protocol/user_id.h"

using define_by_wmk::ChatMsg;
using define_by_wmk::MsgItemInfo;

namespace {

// A symbol as symbols are compared: its first two parts as the client
// compares keys (a person's id by the low 32 bits a header carries), the
// rest as it stands.
CString SymbolKey(const CString& symbol) {
  const int first = symbol.Find('?');
  if (first < 0) return symbol;
  const int second = symbol.Find('?', first + 1);
  if (second < 0) return user_id::NormalizeKey(symbol);
  return user_id::NormalizeKey(symbol.Left(second)) + symbol.Mid(second);
}

// Kinds whose notice comes from one person, its symbol starting with his
// account "?" his id: a chat text, a call, offline files, a file offer.
bool FromOnePerson(int kind) {
  return kind == 2 || kind == 61 || kind == 63 || kind == 65 || kind == 67;
}

// The sender an item is counted against when none is given.
CString DefaultSender(const CString& key, int kind) {
  if (!FromOnePerson(kind)) return key;
  const int first = key.Find('?');
  const int second = first < 0 ? -1 : key.Find('?', first + 1);
  return second < 0 ? key : key.Left(second);
}

}  // namespace

// ---- LockedMsgItem ----------------------------------------------------------

LockedMsgItem::LockedMsgItem(MsgBoxManage* queue, std::unique_lock<std::recursive_mutex> lock,
                             MsgItemInfo* item)
    : m_pQueue(queue), m_Lock(std::move(lock)), m_pItem(item) {}

LockedMsgItem::LockedMsgItem(LockedMsgItem&& other) noexcept
    : m_pQueue(std::exchange(other.m_pQueue, nullptr)),
      m_Lock(std::move(other.m_Lock)),
      m_pItem(std::exchange(other.m_pItem, nullptr)) {}

LockedMsgItem& LockedMsgItem::operator=(LockedMsgItem&& other) noexcept {
  if (this != &other) {
    Release();
    m_pQueue = std::exchange(other.m_pQueue, nullptr);
    m_Lock = std::move(other.m_Lock);
    m_pItem = std::exchange(other.m_pItem, nullptr);
  }
  return *this;
}

LockedMsgItem::~LockedMsgItem() { Release(); }

void LockedMsgItem::Release() {
  if (m_pItem == nullptr) return;
  m_pQueue->Unlocked(std::exchange(m_pItem, nullptr));
  m_Lock.unlock();
  // The holder may have changed what the pop-up shows.
  std::exchange(m_pQueue, nullptr)->NoteChanged();
}

// ---- MsgBoxManage -------------------------------------------------------------

MsgBoxManage::MsgBoxManage(CWnd* owner) : m_pOwner(owner) {}

MsgBoxManage::~MsgBoxManage() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_hPopup = nullptr;
  }
  if (m_pPopup) m_pPopup->DestroyWindow();
}

void MsgBoxManage::SetDb(Dorvane* db) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pDb = db;
}

void MsgBoxManage::CreateMsgBox(const CString& symbol, const ChatMsg& msg, bool popup) {
  Enqueue(symbol, msg, nullptr, popup, nullptr);
}

void MsgBoxManage::CreateMsgBox(const CString& symbol, const ChatMsg& msg, const CString& title,
                                bool popup) {
  Enqueue(symbol, msg, &title, popup, nullptr);
}

void MsgBoxManage::CreateMsgBox(const CString& symbol, const ChatMsg& msg, bool popup, const NoticeFrom& from) {
  Enqueue(symbol, msg, nullptr, popup, &from);
}

void MsgBoxManage::CreateMsgBox(const CString& symbol, const ChatMsg& msg, const CString& title, bool popup,
                                const NoticeFrom& from) {
  Enqueue(symbol, msg, &title, popup, &from);
}

void MsgBoxManage::Enqueue(const CString& symbol, const ChatMsg& msg, const CString* title,
                           bool popup, const NoticeFrom* from) {
  const int kind = define_by_wmk::AtoiText(msg.kind);
  auto copy = std::make_unique<ChatMsg>(msg);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto it = Find(symbol, kind);
    const bool started = it == m_Items.end();
    if (started) {
      it = m_Items.emplace(m_Items.end());
      it->item.symbol = symbol;
      it->item.kind = kind;
      it->key = SymbolKey(symbol);
      it->from = from != nullptr && !from->sender.IsEmpty() ? SymbolKey(from->sender) : DefaultSender(it->key, kind);
      if (from != nullptr) it->ask = from->ask;
      m_Shares[it->from].items += 1;
    }
    if (title != nullptr) it->item.text1 = *title;
    it->item.messages.push_back(std::move(copy));
    KeepWithinBounds(*it);
    Recount(*it);
    if (started && !it->ask.IsEmpty()) ReplaceAsked(*it);
    KeepQueueWithinBounds(&*it);
  }
  // Without a tray the person would learn of a live notice only from the
  // urgency hint, which many desktops never show.
  if (popup && !platform::ui::TrayAvailable()) m_bShowWanted.store(true);
  NoteChanged();
}

bool MsgBoxManage::HasNoReadData() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return !m_Items.empty();
}

size_t MsgBoxManage::ItemCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_Items.size();
}

size_t MsgBoxManage::HeldBytes() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_Bytes;
}

std::unique_ptr<MsgItemInfo> MsgBoxManage::GetAMsg() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_Items.empty()) return nullptr;
  return HandOut(m_Items.front());
}

void MsgBoxManage::GetMsgBySymbol(const CString& symbol, ItemCopies* items) {
  const CString key = SymbolKey(symbol);
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (QueuedItem& queued : m_Items) {
    if (queued.key == key) items->push_back(HandOut(queued));
  }
}

std::unique_ptr<MsgItemInfo> MsgBoxManage::GetMsg(const CString& symbol, int kind) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = Find(symbol, kind);
  return it == m_Items.end() ? nullptr : HandOut(*it);
}

LockedMsgItem MsgBoxManage::GetOneMsgBySymbol(const CString& symbol, int kind) {
  std::unique_lock<std::recursive_mutex> lock(m_Lock);
  auto it = Find(symbol, kind);
  if (it == m_Items.end()) return LockedMsgItem();
  m_Locked.push_back(&it->item);
  return LockedMsgItem(this, std::move(lock), &it->item);
}

void MsgBoxManage::DelFromMsgQueue(const CString& symbol, int kind) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto it = Find(symbol, kind);
    if (it == m_Items.end()) return;
    auto& messages = it->item.messages;
    if (it->handedOut >= messages.size()) {
      Erase(it);
    } else {
      // Messages queued after the reader's copy was taken stay unread.
      messages.erase(messages.begin(),
                     std::next(messages.begin(), static_cast<std::ptrdiff_t>(it->handedOut)));
      it->handedOut = kNeverHandedOut;
      Recount(*it);
    }
  }
  NoteChanged();
}

void MsgBoxManage::DelFromMsgQueue(const CString& symbol, int kind, int index) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto it = Find(symbol, kind);
    if (it == m_Items.end()) return;
    auto& messages = it->item.messages;
    if (index < 0 || static_cast<size_t>(index) >= messages.size()) return;
    messages.erase(std::next(messages.begin(), index));
    if (it->handedOut != kNeverHandedOut && static_cast<size_t>(index) < it->handedOut) {
      --it->handedOut;
    }
    if (messages.empty()) {
      Erase(it);
    } else {
      Recount(*it);
    }
  }
  NoteChanged();
}

void MsgBoxManage::DisplayMsgBox(bool show) {
  if (!show) {
    if (m_pPopup && m_pPopup->GetSafeHwnd() != nullptr) m_pPopup->ShowWindow(SW_HIDE);
    return;
  }
  CNewMessageBox* popup = MsgCreateDastrum();
  if (popup == nullptr) return;
  popup->Refresh();
  popup->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool MsgBoxManage::GetMsgRect(CRect* rect) const {
  if (!m_pPopup || m_pPopup->GetSafeHwnd() == nullptr || !m_pPopup->IsWindowVisible()) {
    return false;
  }
  m_pPopup->GetWindowRect(rect);
  return true;
}

CNewMessageBox* MsgBoxManage::MsgCreateDastrum() {
  if (m_pPopup && m_pPopup->GetSafeHwnd() != nullptr) return m_pPopup.get();
  auto popup = std::make_unique<CNewMessageBox>(this, m_pOwner);
  if (!popup->CreatePopup()) return nullptr;
  m_pPopup = std::move(popup);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_hPopup = m_pPopup->GetSafeHwnd();
    m_bCreationAsked.store(false);
  }
  m_pPopup->Refresh();
  return m_pPopup.get();
}

MsgBoxManage::Queue::iterator MsgBoxManage::Find(const CString& symbol, int kind) {
  const CString key = SymbolKey(symbol);
  for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
    if (it->item.kind == kind && it->key == key) return it;
  }
  return m_Items.end();
}

void MsgBoxManage::KeepWithinBounds(QueuedItem& queued) {
  auto& messages = queued.item.messages;
  size_t bytes = 0;
  for (const auto& msg : messages) bytes += msg != nullptr ? define_by_wmk::HeldBytes(*msg) : 0;
  while (messages.size() > 1 && (messages.size() > kMaxItemMessages || bytes > kMaxItemBytes)) {
    if (messages.front() != nullptr) bytes -= define_by_wmk::HeldBytes(*messages.front());
    messages.pop_front();
    // A copy handed out holds it still: the copy's removal takes one less.
    if (queued.handedOut != kNeverHandedOut && queued.handedOut > 0) --queued.handedOut;
  }
}

void MsgBoxManage::Recount(QueuedItem& queued) {
  const MsgItemInfo& item = queued.item;
  size_t bytes = sizeof queued + static_cast<size_t>(item.symbol.GetLength() + queued.key.GetLength() +
                                                     item.text1.GetLength() + item.text2.GetLength());
  for (const auto& msg : item.messages) bytes += msg != nullptr ? define_by_wmk::HeldBytes(*msg) : 0;
  m_Bytes = m_Bytes - queued.bytes + bytes;
  Share& share = m_Shares[queued.from];
  share.bytes = share.bytes - queued.bytes + bytes;
  queued.bytes = bytes;
}

void MsgBoxManage::Erase(Queue::iterator it) {
  m_Bytes -= it->bytes;
  const auto share = m_Shares.find(it->from);
  if (share != m_Shares.end()) {
    share->second.bytes -= it->bytes;
    if (--share->second.items == 0) m_Shares.erase(share);
  }
  m_Items.erase(it);
}

bool MsgBoxManage::IsLocked(const QueuedItem& queued) const {
  return std::find(m_Locked.begin(), m_Locked.end(), &queued.item) != m_Locked.end();
}

void MsgBoxManage::ReplaceAsked(const QueuedItem& newest) {
  for (auto it = m_Items.begin(); it != m_Items.end();) {
    const auto next = std::next(it);
    if (&*it != &newest && it->item.kind == newest.item.kind && it->from == newest.from && it->ask == newest.ask &&
        !IsLocked(*it)) {
      Erase(it);
    }
    it = next;
  }
}

bool MsgBoxManage::OverShare(const CString& from) const {
  const auto found = m_Shares.find(from);
  return found != m_Shares.end() && found->second.items > 1 &&
         (found->second.items > kMaxItemsPerSender || found->second.bytes > kMaxBytesPerSender);
}

void MsgBoxManage::KeepQueueWithinBounds(const QueuedItem* newest) {
  const auto mayGo = [this, newest](const QueuedItem& queued) { return &queued != newest && !IsLocked(queued); };
  const auto fromOf = [](const QueuedItem& queued) -> const CString& { return queued.from; };
  const auto report = [](const QueuedItem& queued, const char* why) {
    std::fprintf(stderr, "notices: the unread notice of kind %d from %s, %zu messages, went: %s\n", queued.item.kind,
                 queued.from.GetString(), queued.item.messages.size(), why);
    std::fflush(stderr);
  };
  // Past his share, the sender's own oldest go.
  while (OverShare(newest->from)) {
    const auto at = room_by_sender::OldestOf(m_Items, newest->from, fromOf, mayGo);
    if (at == m_Items.end()) break;
    report(*at, "its sender had more notices waiting than his share");
    Erase(at);
  }
  // Past the bounds of all, the oldest of whoever keeps the most.
  while (m_Items.size() > kMaxItems || m_Bytes > kMaxBytes) {
    const bool overBytes = m_Bytes > kMaxBytes;
    const auto keeps = [this, overBytes](const QueuedItem& queued) {
      const Share& share = m_Shares.at(queued.from);
      return overBytes ? share.bytes : share.items;
    };
    const auto at = room_by_sender::OldestOfTheMost(m_Items, keeps, mayGo);
    if (at == m_Items.end()) break;
    report(*at, "more notices waited than the queue keeps, its sender keeping the most");
    Erase(at);
  }
}

void MsgBoxManage::Unlocked(MsgItemInfo* item) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const auto held = std::find(m_Locked.begin(), m_Locked.end(), item);
  if (held != m_Locked.end()) m_Locked.erase(held);
  // The holder may have changed its messages.
  for (QueuedItem& queued : m_Items) {
    if (&queued.item != item) continue;
    Recount(queued);
    break;
  }
}

std::unique_ptr<MsgItemInfo> MsgBoxManage::HandOut(QueuedItem& queued) {
  queued.handedOut = queued.item.messages.size();
  return std::make_unique<MsgItemInfo>(queued.item);
}

namespace {

constexpr int kGroupLine = 52;
constexpr int kOfflineFiles = 65;

RecordSet Query(Dorvane& db, SqlOrder order, std::vector<CString> args) {
  ManageDb front(db);
  if (!front.ExeOrders(order, &args)) return RecordSet();
  const auto* rows = static_cast<const RecordSet*>(front.GetRecordSet());
  return rows != nullptr ? *rows : RecordSet();
}

CString FirstField(const RecordSet& rows, size_t column) {
  return !rows.empty() && rows.front().size() > column ? rows.front()[column] : CString();
}

// What naming a row takes from its item, read under the queue's lock.
struct RowSource {
  bool titled = false;
  // The symbol's first two parts: a person's account and id, or a group's
  // number and kind.
  CString first;
  CString second;
  // The newest message's sender.
  CString senderAccount;
  CString senderId;
  // The ids the symbol's person may be stored under: the symbol's (a
  // header's id, perhaps only its low 32 bits) and those of the item's
  // messages that name the same person (the whole id, where the client
  // knew it), each once.
  std::vector<CString> personIds;
};

RowSource SourceOf(const MsgItemInfo& item) {
  RowSource source;
  source.titled = !item.text1.IsEmpty();
  user_id::SplitKey(item.symbol, &source.first, &source.second);
  const ChatMsg* newest = item.messages.empty() ? nullptr : item.messages.back().get();
  if (newest != nullptr) {
    source.senderAccount = newest->senderAccount;
    source.senderId = newest->senderId;
  }
  if (!FromOnePerson(item.kind) || source.second.IsEmpty()) return source;
  const LONGLONG id = user_id::FromText(source.second);
  source.personIds.push_back(source.second);
  for (auto it = item.messages.rbegin(); it != item.messages.rend(); ++it) {
    if (*it == nullptr) continue;
    const CString& other = (*it)->senderId;
    if (other.IsEmpty() || !user_id::Same(user_id::FromText(other), id)) continue;
    if (std::find(source.personIds.begin(), source.personIds.end(), other) == source.personIds.end()) {
      source.personIds.push_back(other);
    }
  }
  return source;
}

// A person's name as his chat window's caption gives it (empty when the
// store knows him under none of the ids).
CString PersonName(Dorvane& db, const CString& account, const std::vector<CString>& ids) {
  for (const CString& id : ids) {
    const CString name = FirstField(Query(db, SO_GetUserNATMEL, {account, id}), 0);
    if (!name.IsEmpty()) return name;
  }
  return CString();
}

// The company part of an account ("80001#1000" -> "80001").
CString BossNumber(const CString& account) {
  const int suffix = account.Find('#');
  return suffix < 0 ? account : account.Left(suffix);
}

// A group member's name as the group's chat window names his lines: from
// the group's members in the store, whose company may be written by its
// BOSS number alone; a person the member list lacks by his own name.
CString MemberName(Dorvane& db, const CString& number, const CString& kind, const CString& account,
                   const CString& id) {
  if (account.IsEmpty() || id.IsEmpty()) return CString();
  const LONGLONG wanted = user_id::FromText(id);
  // CYLX, YGXM, YGXB, YGZH, label, YGID, BOSSH, ...
  for (const std::vector<CString>& row : Query(db, SO_GetSureGroupPersonInfo, {number, kind})) {
    if (row.size() < 7 || row[1].IsEmpty() || !user_id::Same(user_id::FromText(row[5]), wanted)) continue;
    if (row[6] == account || (row[6].Find('#') < 0 && row[6] == BossNumber(account))) return row[1];
  }
  return PersonName(db, account, {id});
}

// Names the row from the store. A person's row takes his name; offline
// files keep their title and name their sender; a group line's row takes
// the group's name and its sender's. A name the store lacks leaves the
// row as it is (the account shows).
void NameRow(Dorvane& db, const RowSource& source, NoticeRow& row) {
  if (FromOnePerson(row.kind)) {
    if (source.titled && row.kind != kOfflineFiles) return;
    const CString name = PersonName(db, source.first, source.personIds);
    if (name.IsEmpty()) return;
    if (source.titled) {
      if (!row.sender.IsEmpty()) row.sender = name;
    } else {
      row.name = name;
      row.sender.Empty();
    }
    return;
  }
  if (row.kind != kGroupLine) return;
  if (!source.titled) {
    const CString group = FirstField(Query(db, SO_GetGroupName, {source.first, source.second}), 0);
    if (!group.IsEmpty()) row.name = group;
  }
  const CString sender = MemberName(db, source.first, source.second, source.senderAccount, source.senderId);
  if (!sender.IsEmpty()) row.sender = sender;
}

}  // namespace

std::vector<NoticeRow> MsgBoxManage::GetNoticeRows() const {
  std::vector<NoticeRow> rows;
  std::vector<RowSource> sources;
  Dorvane* db = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    rows.reserve(m_Items.size());
    sources.reserve(m_Items.size());
    for (const QueuedItem& queued : m_Items) {
      rows.push_back(NoticeRowOf(queued.item));
      sources.push_back(SourceOf(queued.item));
    }
    db = m_pDb;
  }
  // Rows name persons and groups as their chat windows do, the account only
  // where the store has no name. Read outside the queue's lock.
  if (db == nullptr) return rows;
  for (size_t i = 0; i < rows.size(); ++i) NameRow(*db, sources[i], rows[i]);
  return rows;
}

void MsgBoxManage::NoteChanged() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_hPopup == nullptr) {
    // The pop-up is made on the owner's thread; a live notice asks for it.
    HWND owner = m_pOwner != nullptr ? m_pOwner->GetSafeHwnd() : nullptr;
    if (owner == nullptr || !m_bShowWanted.load() || m_bCreationAsked.exchange(true)) return;
    if (!::PostMessage(owner, WM_CREATE_NOTICE_POPUP, 0, 0)) m_bCreationAsked.store(false);
    return;
  }
  if (m_bRefreshPosted.exchange(true)) return;
  if (!::PostMessage(m_hPopup, CNewMessageBox::kRefreshMessage, 0, 0)) {
    m_bRefreshPosted.store(false);
  }
}
