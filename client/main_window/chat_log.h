// ChatLog: the chat log apart from any window. It keeps the user's own chat
// font and writes the rows that person and group messages leave in the
// message log of the user's store (SO_WriteChatMsg), one at a time or a
// batch of them in one transaction. The main window's chat entry points
// (StorePersonMessage, StoreGroupMessage, LoadChatFont, GetOwnChatFont)
// delegate here; every call is safe from any thread.
//
// Rows are written in batches, each in one transaction, in the order they
// were handed over:
//   - a single row (the entry points, on the user-interface thread as the
//     user sends) goes to the log's writer thread, which writes it with
//     whatever waits before it, so a run of texts costs one commit per
//     batch and the sending thread does not wait for the file; rows kept
//     after it stay kept;
//   - as the incoming chat path's ChatRows (client/session/chat_rows.h) the
//     rows the receive-dispatch thread hands over are kept until
//     CommitStoredRows (the end of its run of packets) or until
//     kMaxKeptRows wait;
//   - a list of rows is written at once, after whatever waits.
// CommitStoredRows writes everything waiting before it returns (what a
// reader that must see the rows calls first); the log's end writes the rest.
//
// Chat-log row (the command's argument texts, in order):
//   1 sender account       2 sender id (decimal)
//   3 receiver account     4 receiver id   (group rows: group number, kind)
//   5 chat font descriptor (empty for notices)
//   6 time                 7 message text
//   8 kind                 9 read flag     10 (kind "3" only) store-always
// A person's id (2, or 4 of a person row) is his whole id where the client
// knows him, though a received header carries only its low 32 bits: the
// store's person records, and so the history viewer and the listings that
// name senders, know him by it. Every value goes to the store as a bound
// parameter.
//
// A chat text (7) is kept as it travelled: what the person typed in its
// carried form (protocol/wire_text.h), the sender's picture markup as it is.
// Whatever shows it or turns it into words (the chat view's SplitChatText,
// the notice rows, the history, the meeting chat, the demo's report) reads
// the carried form back; a row of an older client holds no carry space and
// reads unchanged.
#pragma once

#include <condition_variable>
#include <thread>
#include <vector>

#include "client/session/chat_rows.h"
#include "client/session/section_lock.h"
#include "protocol/shared_records.h"
#include "platform/text/cstring.h"

class Dorvane;

class ChatLog : public ChatRows {
 public:
  using Row = std::vector<CString>;
  // Rows kept (after the last row handed to the writer thread) before they
  // are written without waiting for a commit.
  static constexpr size_t kMaxKeptRows = 64;

  explicit ChatLog(Dorvane& store) : store_(store) {}
  ~ChatLog();  // writes the rows still kept
  ChatLog(const ChatLog&) = delete;
  ChatLog& operator=(const ChatLog&) = delete;

  // "%Y-%m-%d %H:%M:%S" of now, the time a row written now carries.
  static CString Now();

  // The row of a person message between the user (account, id) and the
  // peer the message names: incoming, the peer sent it; unread, its read
  // flag is "0".
  static Row PersonRow(const define_by_wmk::ChatMsg& msg, bool incoming, bool unread, const CString& selfAccount,
                       const CString& selfId);
  // The row of a group message; a message without a font (effects all
  // ones) is logged in the user's own font.
  Row GroupRow(const define_by_wmk::ChatMsg& msg, const CString& groupNumber, const CString& groupKind,
               bool unread);

  // Hands one row to the writer thread.
  void Write(Row row);
  // Writes the rows, after whatever waits, in one transaction: they reach
  // the file together before this returns.
  void Write(std::vector<Row> rows);

  // Takes a sent text's row back: the newest row with the same sender,
  // receiver, time, kind and text goes, from the rows still waiting when
  // it waits, else from the file (SO_TakeBackSentText).
  void TakeBack(const Row& row);

  // ChatRows: the rows of incoming messages, kept until the next commit.
  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override;
  void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                         int incoming) override;
  void CommitStoredRows() override;

  // The own chat font: read from the store (the default font when none is
  // stored), and as last read.
  void LoadOwnFont();
  CHARFORMATA OwnFont();

 private:
  void Keep(Row row);
  // Writes the waiting rows, then `more`, in one transaction.
  void WriteWaiting(std::vector<Row> more = {});
  // Writes the rows handed to the writer thread and those before them.
  void WriteHanded();
  // Writes `rows` in one transaction; the caller holds writeLock_.
  void WriteRows(std::vector<Row>& rows);
  void WriterLoop();

  Dorvane& store_;
  // Held while a batch is taken and written, so batches reach the file in
  // the order their rows were handed over.
  SectionLock writeLock_;
  SectionLock rowLock_;
  std::condition_variable_any rowsWaiting_;
  std::vector<Row> waiting_;  // GUARDED_BY(rowLock_)
  // How many of the first waiting rows the writer thread is to write: up to
  // and with the last row handed to it; the kept rows after it wait on.
  size_t handed_ = 0;         // GUARDED_BY(rowLock_)
  bool stopping_ = false;     // GUARDED_BY(rowLock_)
  std::thread writer_;        // GUARDED_BY(rowLock_): started with the first row handed to it
  SectionLock fontLock_;
  CHARFORMATA ownFont_{};  // GUARDED_BY(fontLock_)
};
