// OrgForm: the organisation-management form while it is open, as the
// organisation handlers reach it, and the answer of the account-state
// request (2506) the form's stop and re-enable commands wait for.
//
// The form exists only while it runs; it is set and cleared on the
// user-interface thread, and the handlers on the receive-dispatch thread
// use it only inside WithForm, so the form cannot go while a handler fills
// it: clearing it waits until no handler uses it any more.
#pragma once

#include <functional>

#include "client/main_window/answer_text.h"
#include "client/session/section_lock.h"

class ManageMainForm;

class OrgForm {
 public:
  void Set(ManageMainForm* form) {
    SectionGuard hold(lock_);
    form_ = form;
  }
  // User-interface thread: the form while it is open (null otherwise).
  ManageMainForm* Get() const { return form_; }
  // Any thread: runs use(form) with the form held, when one is open.
  void WithForm(const std::function<void(ManageMainForm&)>& use) {
    SectionGuard hold(lock_);
    if (form_ != nullptr) use(*form_);
  }
  AnswerText& AccountStateAnswer() { return accountState_; }

 private:
  SectionLock lock_;
  // GUARDED_BY(lock_) for writes and for the readers of other threads.
  ManageMainForm* form_ = nullptr;
  AnswerText accountState_;
};
