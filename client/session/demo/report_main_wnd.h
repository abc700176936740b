// ReportMainWnd: the client program's stand-in for its main window, until
// the real main window is built. It takes what the login session hands a
// main window (recording it, as the session's tests do), and once it is
// shown it reports what the sign-in loaded (per data set: the records in
// memory and the rows stored in tnkPerson.db, and the database's path) on
// standard output, saves PNG snapshots of the windows the sign-in showed
// into the program folder, and closes the login dialog, which ends the run.
// It draws the same report in its window.
#pragma once

#include <string>
#include <vector>

#include "client/session/tests/recording_main_wnd.h"

class ReportMainWnd : public RecordingMainWnd {
 public:
  ReportMainWnd();

  void SetLoginDlg(CTarnexClientDlg* dlg) override;
  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  // The report's lines (UTF-8).
  static std::vector<std::string> ReportLines();

 private:
  LRESULT OnReport(WPARAM, LPARAM);
  void Snapshot(HWND hwnd, const char* name);

  CTarnexClientDlg* m_pLoginDlg = nullptr;
  std::vector<std::string> m_Snapshots;
};
