// EarlyMessages: the main window as the receive-dispatch thread reaches it,
// the presence notices and chat messages handed to it, and the queues that
// keep chat messages while the main window cannot take them yet.
//
// Queues (heap PendingChatMsg records, guarded by m_EarlyLock):
//   m_PendingChats       person messages that came before the main window
//                        existed
//   m_PendingGroupChats  group messages that came before the main window
//                        had replayed the messages stored while the user
//                        was offline (IsOfflineMsgLoaded)
//   m_HeldForReload      person, trade and group messages and topics
//                        started or ended by others that came while a
//                        re-login filled the login-time lists again (from
//                        HoldForReload until EndReloadHold), in arrival
//                        order: each is checked against those lists, which
//                        are not whole until the re-login's data are in
// Each queue keeps at most WaitingChats::kMaxMessages messages and about
// WaitingChats::kMaxBytes of them, and of one sender a share of these,
// whatever peers send while the main window is not there (a sign-in that
// hangs, a replay that never comes): past his share a sender's own oldest
// waiting message goes, past the bounds of all the oldest of whoever keeps
// the most, one line on standard error naming it, so the newest (the
// conversation as it stands) is shown and one sender's flood never pushes
// out the others' messages.
// Nothing is in the chat log yet at that point: the main window logs a
// message as it shows it.
// The main window takes each queue during its offline replay (the login
// dialog answers WM_GET_PENDING_CHATS and WM_GET_PENDING_ITEMS with
// TakeEarlyChats and TakeEarlyGroupChats, which move the entries under the
// lock into the lists handed to it; it empties them). The main window is
// published for chat messages (m_pChatWnd) under the same lock once its
// window exists, and the dispatch thread decides between queueing and
// delivering under it, so a message is either queued before the queue is
// taken or delivered by the dispatch thread: nothing is left behind. What is
// left is freed with this object.
//
// A delivered message goes one way: to the main window's window, which
// shows it, then its row to the chat log (ChatRows, published with the
// window), which keeps the rows until the dispatch thread's run of packets
// ends (CommitChatRows) and writes them together; forgetting the main window
// writes what is kept first.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "client/session/section_lock.h"
#include "protocol/login_records.h"
#include "platform/afx.h"
#include "platform/kernel/kernel.h"

class ChatRows;
class MainWndSession;

// Chat messages waiting for the main window, oldest first, and what they
// hold (define_by_wmk::HeldBytes and the key). Each sender (the person the
// header named) has a share of kMaxMessagesPerSender messages and
// kMaxBytesPerSender bytes: past it his own oldest go, so that one sender's
// flood never pushes out another's messages. Past the bounds of all
// (kMaxMessages, kMaxBytes), the oldest of whoever keeps the most goes. The
// newest always stays. It owns its messages until they are moved out.
class WaitingChats {
 public:
  static constexpr size_t kMaxMessages = 4096;
  static constexpr size_t kMaxBytes = 32u << 20;
  static constexpr size_t kMaxMessagesPerSender = kMaxMessages / 4;
  static constexpr size_t kMaxBytesPerSender = kMaxBytes / 4;

  // A message that went to make room, and whether its sender was past his
  // own share (else the queue was past its bounds of all).
  struct Dropped {
    std::unique_ptr<PendingChatMsg> item;
    bool overShare = false;
  };

  WaitingChats() = default;
  ~WaitingChats();
  WaitingChats(const WaitingChats&) = delete;
  WaitingChats& operator=(const WaitingChats&) = delete;

  // Appends `item`; what goes to keep the shares and bounds is returned to
  // the caller.
  std::list<Dropped> Add(std::unique_ptr<PendingChatMsg> item);
  // Moves every waiting message, in order, to the end of `out`.
  void MoveTo(std::list<PendingChatMsg*>& out);

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const PendingChatMsg* front() const { return items_.front().item; }
  const PendingChatMsg* back() const { return items_.back().item; }
  size_t Bytes() const { return bytes_; }

 private:
  struct Waiting {
    PendingChatMsg* item;
    std::string sender;  // account "?" id
    size_t bytes;
  };
  struct Share {
    size_t messages = 0;
    size_t bytes = 0;
  };
  bool OverShare(const std::string& sender) const;
  void Drop(std::list<Waiting>::iterator at, bool overShare, std::list<Dropped>& dropped);

  std::list<Waiting> items_;
  std::map<std::string, Share> shares_;  // by sender, of items_
  size_t bytes_ = 0;
};

class EarlyMessages {
 public:
  EarlyMessages() = default;
  ~EarlyMessages();
  EarlyMessages(const EarlyMessages&) = delete;
  EarlyMessages& operator=(const EarlyMessages&) = delete;

  // Presence forwarders and chat messages (the receive-dispatch thread).
  void OnUserOffline(CString& account, __int64& id);                             // 11
  void OnContactStatusNotice(CString& body, CString& account, __int64& id);      // 13
  void OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length,
                       const CString& kind);                                    // 14, 2414
  void OnGroupChatMsg(CString& account, __int64& id, const char* raw, int length);  // 2348

  // The main window object, published before its window is made: the
  // dispatch routes find it; chat messages are still queued.
  void SetMainWndObject(MainWndSession* wnd) { m_pMainWnd = wnd; }
  // Publishes the main window once its window exists: for the dispatch
  // routes and, under the lock the queues use, for chat messages.
  void SetMainWnd(MainWndSession* wnd);
  MainWndSession* MainWnd() const { return m_pMainWnd; }
  // Forgets the main window (the end of the run) and gives it back.
  MainWndSession* TakeMainWnd();
  // Writes the chat-log rows of the messages delivered so far (the end of
  // the dispatch thread's run of packets).
  void CommitChatRows();

  std::list<PendingChatMsg*>& TakeEarlyChats();
  std::list<PendingChatMsg*>& TakeEarlyGroupChats();

  // ---- a re-login in the same run ----
  // The main link is lost or a re-login starts: until EndReloadHold, the
  // messages whose check reads the login-time lists are held (any thread).
  void HoldForReload();
  // The re-login's wait for its data ended: what was held is taken in
  // arrival order, as if it came now (the receive-dispatch thread).
  void EndReloadHold();
  // Whether a re-login holds (from HoldForReload until EndReloadHold).
  bool IsHoldingForReload();
  // A topic another member started or ended (2451, 2453): true when it is
  // held for the end of a re-login, else the caller hands it on now.
  bool HoldTopic(WORD code, const CString& body, const CString& account, __int64 id);

  WaitingChats m_PendingChats;       // GUARDED_BY(m_EarlyLock)
  WaitingChats m_PendingGroupChats;  // GUARDED_BY(m_EarlyLock)
  WaitingChats m_HeldForReload;      // GUARDED_BY(m_EarlyLock)
  std::list<CString*> m_PendingTexts;

 private:
  // Says each message that went from a full queue or share; `waitedFor`
  // names what its queue waits for.
  static void ReportDropped(const std::list<WaitingChats::Dropped>& dropped, const char* waitedFor);
  // A parsed message: held, queued or delivered, as things stand.
  void TakePersonMsg(std::unique_ptr<PendingChatMsg> item);
  void TakeGroupMsg(std::unique_ptr<PendingChatMsg> item);
  static void DeliverPersonMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item);
  static void DeliverGroupMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item);

  // Published by the user-interface thread; read by the dispatch thread.
  std::atomic<MainWndSession*> m_pMainWnd{nullptr};
  SectionLock m_EarlyLock;
  // The main window once its window exists: chat messages are queued until
  // then.
  MainWndSession* m_pChatWnd = nullptr;  // GUARDED_BY(m_EarlyLock)
  ChatRows* m_pRows = nullptr;           // GUARDED_BY(m_EarlyLock); the window's chat log
  bool m_bReloading = false;             // GUARDED_BY(m_EarlyLock)
  std::list<PendingChatMsg*> m_HandedChats;
  std::list<PendingChatMsg*> m_HandedGroupChats;
};
