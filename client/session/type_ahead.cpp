/*
 * Completes the employee number in steps: a change only records the tick, Poll posts the text once
 * the pause is over, and OnTypeAhead searches the accounts when the message arrives. The text
 * handled last is shared by all instances in the process.
 */
#include "client/session/type_ahead.h"

#include <memory>
#include <utility>

#include "platform/settings.h"

namespace {

// The employee number handled last by the type-ahead (process-wide).
CString& LastTypeAheadText() {
  static CString text;
  return text;
}

}  // namespace

EmployeeTypeAhead::EmployeeTypeAhead(CWnd& dialog, ZqEdt& employee, ZqEdt& password, LogInfoList& accounts,
                                     std::function<void(const SavedAccount&)> fillPassword)
    : dialog_(dialog),
      employee_(employee),
      password_(password),
      accounts_(accounts),
      fill_password_(std::move(fillPassword)) {}

void EmployeeTypeAhead::OnEmployeeChange() {
  // Emptying the edit can raise its own change notification, which sets password_typed_, so the
  // flag is cleared after this call.
  password_.SetWindowText("");
  password_typed_ = false;
  if (!busy_) {
    typing_ = true;
    last_key_ = GetTickCount();
  }
}

void EmployeeTypeAhead::Poll() {
  // Unsigned subtraction stays right when the tick count wraps.
  if (!typing_ || GetTickCount() - last_key_ <= platform::settings::TimeoutMs("type_ahead_pause", 600)) return;
  busy_ = true;
  CString text;
  employee_.GetWindowText(text);
  if (text == LastTypeAheadText()) {
    busy_ = false;
    return;
  }
  if (!text.IsEmpty()) {
    // A password typed after the employee number stays (the field shows
    // what it holds either way).
    if (!password_typed_) password_.SetWindowText("");
    platform::ui::PostOwnedMessage(dialog_.GetSafeHwnd(), WM_TYPEAHEAD, std::make_unique<CString>(text));
  }
  busy_ = false;
  typing_ = false;
  LastTypeAheadText() = text;
}

LRESULT EmployeeTypeAhead::OnTypeAhead(WPARAM text) {
  std::unique_ptr<CString> typed(reinterpret_cast<CString*>(text));
  if (typed == nullptr) return 0;
  // The length is taken now, not when the text was posted. If "12" was posted and the edit already
  // holds "123", account "1234" gives "123" and is not completed.
  const int n = employee_.GetWindowTextLength();
  for (int i = 0; i < accounts_.GetCount(); ++i) {
    const auto* account = reinterpret_cast<const SavedAccount*>(accounts_.GetItemData(i));
    if (account == nullptr || account->employeeNumber.Left(n) != *typed) continue;
    employee_.SetWindowText(account->employeeNumber);
    employee_.SetSel(n, -1);
    if (!password_typed_) fill_password_(*account);
    break;
  }
  return 0;
}
