// The chat log (chat_log.h) and the main window's entry points that
// delegate to it.
#include "client/main_window/chat_log.h"

#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>

#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

namespace {

// The read flag of a message row: "0" while it is unread.
CString ReadFlag(bool unread) { return unread ? "0" : "1"; }

// A person's id as a row keeps it: his whole id, as the store's person
// records and the history viewer name him, where the client knows him (a
// received header carries only the low 32 bits); otherwise as given.
CString StoredId(const CString& account, const CString& id) {
  if (id.IsEmpty()) return id;
  return user_id::UserIdText(CMainWnd::ResolveUserId(account, user_id::FromText(id)));
}

}  // namespace

ChatLog::Row ChatLog::PersonRow(const define_by_wmk::ChatMsg& msg, bool incoming, bool unread,
                                const CString& selfAccount, const CString& selfId) {
  Row row;
  const CString peerId = StoredId(msg.senderAccount, msg.senderId);
  if (incoming) {
    row = {msg.senderAccount, peerId, selfAccount, selfId};
  } else {
    row = {selfAccount, selfId, msg.senderAccount, peerId};
  }
  row.insert(row.end(), {chat_font::Format(msg.font), msg.time, msg.message, msg.kind, ReadFlag(unread)});
  return row;
}

ChatLog::Row ChatLog::GroupRow(const define_by_wmk::ChatMsg& msg, const CString& groupNumber,
                               const CString& groupKind, bool unread) {
  const CHARFORMATA font = msg.font.dwEffects == 0xFFFFFFFF ? OwnFont() : msg.font;
  return {msg.senderAccount, StoredId(msg.senderAccount, msg.senderId),
          groupNumber,       groupKind,
          chat_font::Format(font), msg.time,
          msg.message,       msg.kind,
          ReadFlag(unread)};
}

ChatLog::~ChatLog() {
  std::thread writer;
  {
    SectionGuard hold(rowLock_);
    stopping_ = true;
    writer.swap(writer_);
  }
  rowsWaiting_.notify_all();
  if (writer.joinable()) writer.join();
  WriteWaiting();
}

void ChatLog::WriteWaiting(std::vector<Row> more) {
  SectionGuard writing(writeLock_);
  std::vector<Row> rows;
  {
    SectionGuard hold(rowLock_);
    rows.swap(waiting_);
    handed_ = 0;
  }
  rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  WriteRows(rows);
}

void ChatLog::WriteHanded() {
  SectionGuard writing(writeLock_);
  std::vector<Row> rows;
  {
    SectionGuard hold(rowLock_);
    const auto end = waiting_.begin() + static_cast<std::ptrdiff_t>(handed_);
    rows.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(end));
    waiting_.erase(waiting_.begin(), end);
    handed_ = 0;
  }
  WriteRows(rows);
}

void ChatLog::WriteRows(std::vector<Row>& rows) {
  if (rows.empty()) return;
  if (rows.size() == 1) {
    ManageDb db(store_);
    db.ExeOrders(SO_WriteChatMsg, &rows.front());
  } else {
    store_.ExeOrderBatch(SO_WriteChatMsg, rows, nullptr);
  }
}

void ChatLog::WriterLoop() {
  for (;;) {
    {
      std::unique_lock<SectionLock> hold(rowLock_);
      rowsWaiting_.wait(hold, [this] { return stopping_ || handed_ > 0; });
      if (handed_ == 0) return;  // stopping; the log's end writes the rest
    }
    WriteHanded();
  }
}

void ChatLog::Write(Row row) {
  {
    SectionGuard hold(rowLock_);
    waiting_.push_back(std::move(row));
    handed_ = waiting_.size();
    if (!writer_.joinable() && !stopping_) writer_ = std::thread([this] { WriterLoop(); });
  }
  rowsWaiting_.notify_one();
}

void ChatLog::Write(std::vector<Row> rows) { WriteWaiting(std::move(rows)); }

void ChatLog::TakeBack(const Row& row) {
  constexpr size_t kTime = 5, kText = 6, kKind = 7;
  if (row.size() <= kKind) return;
  auto same = [&row](const Row& other) {
    if (other.size() <= kKind) return false;
    for (size_t field : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, kTime, kText, kKind})
      if (other[field] != row[field]) return false;
    return true;
  };
  // While this is held no batch is on its way: a row waits, or it is in
  // the file.
  SectionGuard writing(writeLock_);
  {
    SectionGuard hold(rowLock_);
    for (size_t i = waiting_.size(); i-- > 0;) {
      if (!same(waiting_[i])) continue;
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < handed_) --handed_;
      return;
    }
  }
  ManageDb db(store_);
  std::vector<CString> args = row;
  db.ExeOrders(SO_TakeBackSentText, &args);
}

void ChatLog::Keep(Row row) {
  bool full = false;
  {
    SectionGuard hold(rowLock_);
    waiting_.push_back(std::move(row));
    full = waiting_.size() - handed_ >= kMaxKeptRows;  // the rows kept since the last handed one
  }
  if (full) WriteWaiting();
}

void ChatLog::StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) {
  Keep(PersonRow(msg, incoming != 0, unread != 0, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)));
}

void ChatLog::StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                                int incoming) {
  // The group row's read flag follows `incoming` ("0" for a received one).
  Keep(GroupRow(msg, groupNumber, groupKind, incoming != 0));
}

void ChatLog::CommitStoredRows() { WriteWaiting(); }

void ChatLog::LoadOwnFont() {
  CHARFORMATA font = chat_font::DefaultFont();
  ManageDb db(store_);
  std::vector<CString> none;
  if (db.ExeOrders(SO_GetChatFont, &none)) {
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    if (rows != nullptr && !rows->empty() && !rows->front().empty()) chat_font::Parse(rows->front()[0], font);
  }
  SectionGuard hold(fontLock_);
  ownFont_ = font;
}

CHARFORMATA ChatLog::OwnFont() {
  SectionGuard hold(fontLock_);
  return ownFont_;
}

// ---- the main window's entry points ------------------------------------------

void CMainWnd::LoadChatFont() { m_ChatLog.LoadOwnFont(); }

CHARFORMATA CMainWnd::GetOwnChatFont() { return m_ChatLog.OwnFont(); }

void CMainWnd::StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) {
  m_ChatLog.Write(
      ChatLog::PersonRow(msg, incoming != 0, unread != 0, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)));
}

void CMainWnd::StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                                 int incoming) {
  // The group row's read flag follows `incoming` ("0" for a received one).
  m_ChatLog.Write(m_ChatLog.GroupRow(msg, groupNumber, groupKind, incoming != 0));
}

ChatRows& CMainWnd::ChatLogRows() { return m_ChatLog; }

CString ChatLog::Now() {
  char now[32] = {};
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
  return CString(now);
}
