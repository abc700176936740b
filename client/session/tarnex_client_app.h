// CTarnexClientApp: the client program's application object. InitInstance
// is the program's whole life: it opens the local databases that exist
// before anybody signs in, installs the crash filter, runs the splash window
// with the update check and, when that allows it, the login dialog, whose
// modal loop is the user-interface loop for the rest of the run. It always
// returns FALSE.
#pragma once

#include "client/session/local_files.h"
#include "platform/afx.h"
#include "platform/process/crash.h"

class CTarnexClientApp : public CWinApp {
 public:
  CTarnexClientApp();

  BOOL InitInstance() override;

  // Lets a window message through the process's window-message filter
  // (allow: add, else remove), through the system function looked up at
  // the time of the call; 0 when the system has none.
  static BOOL AllowWindowMessage(UINT message, BOOL allow);
};

// Fills g_DefaultServerIp with the host's first IPv4 address, once per run.
void ResolveDefaultServer(const CString& host);

// The unhandled-exception filter: frees the per-account lock and writes
// the crash report "C:\Test.dmp" (kept in the user's private folder, mode
// 0600); the process then ends with a failure status.
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pointers);

// The message of a start-up without its shipped files.
CString StartupFailedText();
