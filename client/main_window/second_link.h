// SecondLink: the main window's second link to the server, where it is,
// how many packets it has delivered, and the state of its reconnection:
// whether a loss is being recovered and the delay the current outage waits
// between tries.
//
// Reconnect delay: -1 until the first outage after the window was made
// (which waits the first-delay setting), 0 once an outage is over, and
// otherwise the delay drawn for the current outage (20 to 100 seconds in
// steps of 10). The outage lasts while any reconnect reason is set.
//
// The reconnect thread and those who start it meet here: a starter that
// finds a thread running asks it to try at once (a forced sign-out), and a
// thread about to end looks for such an ask first. Both decide under one
// lock, so an ask is never lost between the thread's last look and its end;
// a thread that has decided to end is waited for and a new one started.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "client/session/section_lock.h"
#include "client/session/server_link.h"
#include "platform/afx.h"

class SecondLink {
 public:
  static constexpr int kFirstDelayMs = 30000;
  // The retry period after a forced sign-out.
  static constexpr int kReconnectIntervalMs = 30000;
  // The receive loop's stop code.
  static constexpr UINT kLoopStop = 1048576;

  // Makes the link (none without a link factory).
  SecondLink();
  ~SecondLink();
  SecondLink(const SecondLink&) = delete;
  SecondLink& operator=(const SecondLink&) = delete;

  // The link (null when there is none). Made once; it lives with this.
  IServerLink* Link() const { return link_.get(); }
  // Set once by the login dialog before the window is created.
  void SetServer(const CString& host, WORD port) {
    host_ = host;
    port_ = port;
  }
  // Whether a link and its address exist.
  bool HasServer() const { return link_ != nullptr && !host_.IsEmpty() && port_ != 0; }
  // Connects the link to its address; false without one or on failure.
  bool Connect();

  // The packets the link's receive thread took.
  void CountPacket() { packets_.fetch_add(1); }
  int PacketsReceived() const { return packets_.load(); }

  // Set when the link was lost, cleared by a forced sign-out (which
  // reconnects at the fixed interval).
  void SetRecovering(bool recovering) { recovering_.store(recovering); }
  bool IsRecovering() const { return recovering_.load(); }

  // The delay of the current outage, drawn when it has none.
  int ReconnectDelay();
  // Sets or clears one reconnect reason; true while any is set. Clearing
  // the last one ends the outage.
  bool SetReconnectReason(int reason, bool set);

  // ---- the reconnect thread and its starters ----
  // A starter: `start` starts a thread (false while one still runs),
  // `restart` waits for a thread that is only returning and starts anew.
  // While a thread runs and is not ending, tryNow asks it to try at once.
  void StartReconnect(bool tryNow, const std::function<bool()>& start, const std::function<bool()>& restart);
  // The thread, when it begins.
  void BeginReconnect();
  // The thread, before each try: takes the ask to try at once; false when
  // there is none.
  bool TakeTryNow();
  // The thread, after a successful try: true when a try was asked for
  // meanwhile (the thread goes on); otherwise the thread is marked ending
  // and must return.
  bool KeepReconnecting();
  // The thread, when it ends on the quit event.
  void EndReconnect();
  // Set while a try is asked for; the thread's waits wake on it.
  HANDLE TryNowEvent() const { return tryNowEvent_; }

 private:
  void AskTryNow(bool ask);  // with threadLock_ held

  // Set once before the window's threads start.
  std::unique_ptr<IServerLink> link_;
  CString host_;
  WORD port_ = 0;
  std::atomic<int> packets_{0};
  std::atomic<bool> recovering_{true};
  // Lock order: reasonsLock_, then delayLock_.
  SectionLock reasonsLock_;
  SectionLock delayLock_;
  int reasons_ = 0;  // GUARDED_BY(reasonsLock_)
  int delay_ = -1;   // GUARDED_BY(delayLock_)
  SectionLock threadLock_;
  bool tryNow_ = false;  // GUARDED_BY(threadLock_)
  bool ending_ = false;  // GUARDED_BY(threadLock_)
  HANDLE tryNowEvent_;   // manual reset; set while tryNow_
};
