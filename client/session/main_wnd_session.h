// MainWndSession: the main window as the login dialog, the login session
// and the receive-dispatch thread see it. The window itself is CMainWnd
// (client/main_window), which the program makes through the login
// session's factory (SetMainWndFactory); the session's code and its tests
// run against any implementation of this interface.
//
// Threads: the setters run on the user-interface thread before and after
// the window is created; the event handlers (MainWndEvents), the chat
// calls and the event setters on the receive-dispatch thread; the
// reconnect delay and reasons on the reconnect threads.
#pragma once

#include <functional>
#include <set>

#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "client/session/chat_rows.h"
#include "client/session/main_wnd_events.h"
#include "outside/Corbelin/zq_base_dlg.h"

class IServerLink;       // a link to the messaging server
class CTarnexClientDlg;  // the login dialog

class MainWndSession : public ZqBaseDlg, public MainWndEvents {
 public:
  // The main window's dialog template.
  static constexpr UINT kTemplateId = 131;
  // Reconnect reason bits.
  static constexpr int kReconnectByLoginDlg = 1;
  static constexpr int kReconnectByMainWnd = 2;

  explicit MainWndSession(CWnd* parent = nullptr) : ZqBaseDlg(kTemplateId, parent) {}

  // ---- set by the login dialog before and after Create ----
  // The function-module list text (login code 2423), sent as 2421.
  virtual void SetModuleListText(CString text) = 0;
  virtual void SetLoginDlg(CTarnexClientDlg* dlg) = 0;
  // The second link's address.
  virtual void SetSecondaryServer(const CString& host, WORD port) = 0;
  // The login dialog's main link (may be null); requests go out on it.
  virtual void SetMainClient(IServerLink* client) = 0;
  virtual void SetBusinessLevel(int level) = 0;  // 0, 1 or 2
  virtual void SetVoiceInfo(define_by_wmk::VoiceInfo* voice) = 0;
  // The main window's own second link.
  virtual IServerLink* GetSecondaryClient() = 0;

  // ---- any thread ----
  // The window's handle for the threads that did not make it: null until
  // the window is made and once it is gone. (GetSafeHwnd reads the field
  // the user-interface thread writes as it makes and destroys the window.)
  virtual HWND HandOverWindow() const = 0;

  // ---- called on the receive-dispatch thread ----
  // Runs `work` on the user-interface thread and returns once it has run:
  // how this thread changes what the window's thread reads (the user's own
  // record and the server's limits at a re-login). Before the window is
  // made and once it is gone, it runs on the calling thread.
  virtual void RunOnUiThreadAndWait(const std::function<void()>& work) = 0;
  // The record stays owned by g_Groups.
  virtual void AddGroupListItem(GroupItemInfo* group) = 0;
  // Writes a person chat message's log row (incoming: the peer sent it;
  // unread: the read flag "0").
  virtual void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) = 0;
  virtual void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                                 int incoming) = 0;
  // Where the receive-dispatch thread keeps the rows of the chat messages
  // it delivers (the chat log, apart from the window); the same object for
  // the window's life.
  virtual ChatRows& ChatLogRows() = 0;
  // Hands a group chat message to its window or queues its notice; false
  // for a copy of a line received before (logged), which is not filed.
  virtual bool NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind) = 0;
  // Whether a group chat message belongs in group (number, kind): a group
  // the user is in, from one of its members. A message that does not is
  // neither shown nor stored (logged).
  virtual bool TakesGroupMessage(const define_by_wmk::ChatMsg& msg, const CString& groupNumber,
                                 const CString& groupKind) = 0;
  // True once the messages stored while the user was offline have been
  // replayed; until then group messages are queued by the login dialog.
  virtual bool IsOfflineMsgLoaded() = 0;

  // ---- a re-login in the same run ----
  // The main link is lost or a re-login starts: the login-time lists are
  // about to be taken away and filled again (any thread).
  virtual void BeginReLogin() = 0;
  // A re-login's login-time data are in (every set, or those its server
  // sent): what the lists hold now replaces what the window shows, and
  // what waited for the user is asked for (the receive-dispatch thread;
  // never at a first sign-in).
  virtual void OnLoginDataReloaded() = 0;
  // Login-time sets of these codes came after that (late): the lists hold
  // them now, and what shows them is filled again as OnLoginDataReloaded
  // fills it (the receive-dispatch thread).
  virtual void OnLateLoginSets(const std::set<WORD>& codes) = 0;
  // Answers that only wake their waiting request; each takes the answer's
  // code and is true when a waiting request took it.
  virtual bool SetAddressBookEvent(WORD code) = 0;   // 2504
  virtual bool SetDealEvent(WORD code) = 0;          // 2476
  virtual bool SetRightsEvent(WORD code) = 0;        // 2495, 2498 (the permission event)

  // ---- the end of the run and reconnecting ----
  // Stops the main window's worker threads, giving each a bounded wait to
  // end; true when every one ended.
  virtual bool StopWorkerThreads() = 0;
  // The outage's reconnect delay in milliseconds: the one already chosen,
  // or, when none is, a new one of 20000, 30000, ... 100000.
  virtual int GetReconnectDelay() = 0;
  // Sets or clears a reason bit; when no bit is left the outage's delay is
  // forgotten and the result is false, otherwise true.
  virtual bool SetReconnectReason(int reason, bool set) = 0;

  // Holds a reconnect reason bit for a scope: set when made, cleared when
  // it ends, so a reconnect thread's bit goes with the thread whatever way
  // it leaves.
  class ReconnectReason {
   public:
    ReconnectReason(MainWndSession& wnd, int reason) : wnd_(wnd), reason_(reason) {
      wnd_.SetReconnectReason(reason_, true);
    }
    ~ReconnectReason() { wnd_.SetReconnectReason(reason_, false); }
    ReconnectReason(const ReconnectReason&) = delete;
    ReconnectReason& operator=(const ReconnectReason&) = delete;

   private:
    MainWndSession& wnd_;
    int reason_;
  };
};
