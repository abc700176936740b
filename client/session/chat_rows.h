// ChatRows: where the incoming chat path leaves the chat-log rows of the
// messages it has shown. The receive-dispatch thread hands a person or group
// message to its window, then its row here; the rows it hands over while it
// works through a run of packets are kept and reach the store together, in
// one transaction, when CommitStoredRows is called (at the end of the run)
// or when enough of them wait. The names and arguments are those of the
// main window's chat-log entry points (MainWndSession).
#pragma once

#include "protocol/shared_records.h"

class ChatRows {
 public:
  // The row of a person message (incoming: the peer sent it; unread: the
  // read flag "0"), kept until the next commit.
  virtual void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) = 0;
  // The row of a group message (read flag "0" when incoming), kept likewise.
  virtual void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                                 int incoming) = 0;
  // Writes every kept row, in the order handed over, in one transaction.
  virtual void CommitStoredRows() = 0;

 protected:
  ~ChatRows() = default;
};
