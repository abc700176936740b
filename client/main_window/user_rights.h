// UserRights: what the rights requests (2498 asks for a person's rights,
// 2495 sets them) keep between the window's request and its answer: the
// answer's text, and the rights dialog, made on first use and then kept.
//
// Threads: the answer handlers (receive-dispatch thread) keep the answer;
// everything else runs on the user-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "client/dialogs/set_user_limit.h"
#include "client/main_window/answer_text.h"

class UserRights {
 public:
  // The answer of 2495 or 2498: its first field, when it has a row.
  void KeepAnswer(const CString& body);
  AnswerText& Answer() { return answer_; }

  // The rights dialog, made hidden under `parent` on first use with `onOk`
  // run by its OK; null when its window cannot be made.
  SetUserLimit* EnsureDialog(CWnd* parent, std::function<void()> onOk);
  SetUserLimit* Dialog() const { return dialog_.get(); }

 private:
  AnswerText answer_;
  std::unique_ptr<UserLimitOwner> owner_;
  std::unique_ptr<SetUserLimit> dialog_;
};
