// DemoMainWnd: the real main window with what the demo run adds: once the
// sign-in's data has loaded (the offline replay done, the held-back lists
// written, the contact data asked for and the second link quiet), it
// prints what was loaded (per data set: the records in memory and the rows
// stored, the database's path), saves PNG snapshots of the windows into
// the program folder, and closes the login dialog, which ends the run.
// In a chat run (DemoChat's settings) it first chats with the peer and
// reports the chat log and the chat windows too.
#pragma once

#include <string>
#include <vector>

#include "client/demo/demo_chat.h"
#include "client/main_window/main_wnd.h"

class DemoMainWnd : public CMainWnd {
 public:
  DemoMainWnd();

  BOOL OnInitDialog() override;

  // The report's lines (UTF-8).
  static std::vector<std::string> ReportLines();

 protected:
  void OnTimer(UINT_PTR id) override;

 private:
  bool Loaded();
  void Report();
  void Snapshot(HWND hwnd, const char* name);

  DemoChat m_Chat;
  bool m_bChatting = false;
  std::vector<std::string> m_Snapshots;
  int m_nLastPackets = -1;
  int m_nQuietTicks = 0;
};
