// The server-event handlers of a recording main window: each records its
// call (see CallRecorder). Mixed into RecordingMainWnd over CMainWnd.
#pragma once

#include "client/session/tests/call_recorder.h"

template <class Base>
class RecordingMainWndEvents : public Base, public CallRecorder {
 public:
  RecordingMainWndEvents() = default;
};
