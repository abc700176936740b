// What the login dialog hands the main window before the window is made:
// the dialog itself (the main window asks it for the messages it queued,
// takes its title, and closes it or has it reconnect) and the module-list
// text the window sends once the second link is up. Set before the window
// is created; read on the user-interface and second-link threads.
#pragma once

#include "platform/afx.h"

class CTarnexClientDlg;

class LoginHandover {
 public:
  void SetDialog(CTarnexClientDlg* dlg) { dialog_ = dlg; }
  void SetModuleList(CString text) { moduleList_ = text; }

  CTarnexClientDlg* Dialog() const { return dialog_; }
  // The dialog while its window still exists, else null.
  CTarnexClientDlg* LiveDialog() const;
  const CString& ModuleList() const { return moduleList_; }

 private:
  CTarnexClientDlg* dialog_ = nullptr;
  CString moduleList_;
};
