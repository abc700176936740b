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

#include "client/session/section_lock.h"
#include "protocol/login_records.h"
#include "platform/afx.h"
#include "platform/kernel/kernel.h"

class ChatRows;
class MainWndSession;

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

  std::list<PendingChatMsg*> m_PendingChats;       // GUARDED_BY(m_EarlyLock)
  std::list<PendingChatMsg*> m_PendingGroupChats;  // GUARDED_BY(m_EarlyLock)
  std::list<CString*> m_PendingTexts;

 private:
  static void DeliverPersonMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item);
  static void DeliverGroupMsg(MainWndSession* wnd, ChatRows& rows, PendingChatMsg& item);

  // Published by the user-interface thread; read by the dispatch thread.
  std::atomic<MainWndSession*> m_pMainWnd{nullptr};
  SectionLock m_EarlyLock;
  // The main window once its window exists: chat messages are queued until
  // then.
  MainWndSession* m_pChatWnd = nullptr;  // GUARDED_BY(m_EarlyLock)
  ChatRows* m_pRows = nullptr;           // GUARDED_BY(m_EarlyLock); the window's chat log
  std::list<PendingChatMsg*> m_HandedChats;
  std::list<PendingChatMsg*> m_HandedGroupChats;
};
