// MainWndEvents: the server-event handlers of the main window that the
// receive-dispatch thread calls, and the answer handlers the request
// senders rely on to fill their pending result and wake them.
//
// The handlers belong to the main window's server-event code; the session
// only calls them. CMainWnd inherits this interface, so the dispatcher and
// the request senders run against any implementation of it (tests use the
// recording one, tests/recording_main_wnd_events.h).
#pragma once

#include "platform/afx.h"

class MainWndEvents {
 public:
  virtual ~MainWndEvents() = default;
};
