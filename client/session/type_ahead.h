// EmployeeTypeAhead: the login dialog's completion of the employee number.
// A key in the employee edit empties the password edit and starts the
// pause; once the typing has paused (600 ms) the edit's text, when new and
// not empty, is posted to the dialog (WM_TYPEAHEAD, a heap copy) and
// completed there from the employee drop-down's remembered accounts: the
// first whose employee number starts with it fills the edit, the completed
// part selected, and its remembered password. A password typed since the
// last key in the employee edit is kept (never emptied nor filled over).
#pragma once

#include <functional>

#include "protocol/saved_accounts.h"
#include "outside/Ebbrin/log_info_list.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/afx.h"

constexpr UINT WM_TYPEAHEAD = WM_USER + 776;  // wParam: the typed text (heap CString)

class EmployeeTypeAhead {
 public:
  // fillPassword fills the remembered password of the completed account.
  EmployeeTypeAhead(CWnd& dialog, ZqEdt& employee, ZqEdt& password, LogInfoList& accounts,
                    std::function<void(const SavedAccount&)> fillPassword);
  EmployeeTypeAhead(const EmployeeTypeAhead&) = delete;
  EmployeeTypeAhead& operator=(const EmployeeTypeAhead&) = delete;

  void OnEmployeeChange();         // EN_CHANGE of the employee edit
  void OnPasswordChange() { password_typed_ = true; }  // EN_CHANGE of the password edit
  void Poll();                     // the dialog's type-ahead timer
  LRESULT OnTypeAhead(WPARAM text);  // WM_TYPEAHEAD

 private:
  CWnd& dialog_;
  ZqEdt& employee_;
  ZqEdt& password_;
  LogInfoList& accounts_;
  std::function<void(const SavedAccount&)> fill_password_;
  bool typing_ = false;
  bool password_typed_ = false;
  bool busy_ = false;
  DWORD last_key_ = 0;
};
