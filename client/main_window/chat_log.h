// ChatLog: the chat log apart from any window. It keeps the user's own chat
// font and writes the rows that person and group messages leave in the
// message log of the user's store (SO_WriteChatMsg), one at a time or a
// batch of them in one transaction. The main window's chat entry points
// (StorePersonMessage, StoreGroupMessage, LoadChatFont, GetOwnChatFont)
// delegate here; every call is safe from any thread.
//
// Chat-log row (the command's argument texts, in order):
//   1 sender account       2 sender id (decimal)
//   3 receiver account     4 receiver id   (group rows: group number, kind)
//   5 chat font descriptor (empty for notices)
//   6 time                 7 message text
//   8 kind                 9 read flag     10 (kind "3" only) store-always
// Every value goes to the store as a bound parameter.
#pragma once

#include <mutex>
#include <vector>

#include "protocol/shared_records.h"
#include "platform/text/cstring.h"

class Dorvane;

class ChatLog {
 public:
  using Row = std::vector<CString>;

  explicit ChatLog(Dorvane& store) : store_(store) {}
  ChatLog(const ChatLog&) = delete;
  ChatLog& operator=(const ChatLog&) = delete;

  // The row of a person message between the user (account, id) and the
  // peer the message names: incoming, the peer sent it; unread, its read
  // flag is "0".
  static Row PersonRow(const define_by_wmk::ChatMsg& msg, bool incoming, bool unread, const CString& selfAccount,
                       const CString& selfId);
  // The row of a group message; a message without a font (effects all
  // ones) is logged in the user's own font.
  Row GroupRow(const define_by_wmk::ChatMsg& msg, const CString& groupNumber, const CString& groupKind,
               bool unread);

  // Writes one row (its own transaction).
  void Write(Row row);
  // Writes the rows in one transaction: they reach the file together.
  void Write(std::vector<Row> rows);

  // The own chat font: read from the store (the default font when none is
  // stored), and as last read.
  void LoadOwnFont();
  CHARFORMATA OwnFont();

 private:
  Dorvane& store_;
  std::mutex fontLock_;
  CHARFORMATA ownFont_{};  // GUARDED_BY(fontLock_)
};
