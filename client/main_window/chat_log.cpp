// The chat log: the own chat font, and the rows every person and group
// message leaves in the message log (SO_WriteChatMsg).
//
// Chat-log row (the command's argument texts, in order):
//   1 sender account       2 sender id (decimal)
//   3 receiver account     4 receiver id   (group rows: group number, kind)
//   5 chat font descriptor (empty for notices)
//   6 time                 7 message text
//   8 kind                 9 read flag     10 (kind "3" only) store-always
// Every value goes to the store as a bound parameter.
#include <vector>

#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

namespace {

// The read flag of a message row: "0" while it is unread.
CString ReadFlag(int unread) { return unread != 0 ? "0" : "1"; }

void WriteRow(std::vector<CString> row) {
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_WriteChatMsg, &row);
}

}  // namespace

void CMainWnd::LoadChatFont() {
  CHARFORMATA font = chat_font::DefaultFont();
  ManageDb db(g_UserDb);
  std::vector<CString> none;
  if (db.ExeOrders(SO_GetChatFont, &none)) {
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    if (rows != nullptr && !rows->empty() && !rows->front().empty()) chat_font::Parse(rows->front()[0], font);
  }
  SectionGuard hold(m_OwnProfileLock);
  m_OwnChatFont = font;
}

CHARFORMATA CMainWnd::GetOwnChatFont() {
  SectionGuard hold(m_OwnProfileLock);
  return m_OwnChatFont;
}

void CMainWnd::StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) {
  const CString self = g_SelfInfo.account;
  const CString selfId = user_id::UserIdText(g_SelfInfo.userId);
  std::vector<CString> row;
  if (incoming != 0) {
    row = {msg.senderAccount, msg.senderId, self, selfId};
  } else {
    row = {self, selfId, msg.senderAccount, msg.senderId};
  }
  row.insert(row.end(), {chat_font::Format(msg.font), msg.time, msg.message, msg.kind, ReadFlag(unread)});
  WriteRow(std::move(row));
}

void CMainWnd::StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                                 int incoming) {
  // A message without a font (effects all ones) is logged in the own font.
  const CHARFORMATA font = msg.font.dwEffects == 0xFFFFFFFF ? GetOwnChatFont() : msg.font;
  WriteRow({msg.senderAccount, msg.senderId, groupNumber, groupKind, chat_font::Format(font), msg.time,
            msg.message, msg.kind, ReadFlag(incoming)});
}
