// AnswerText: the text an answer handler (a receive thread) keeps for the
// request that waits for it (the user-interface thread), and whether the
// answer had a row to take it from. The request clears it before it sends
// and reads it after its wait.
#pragma once


#include "client/session/section_lock.h"
#include "platform/afx.h"

class AnswerText {
 public:
  void Clear() {
    SectionGuard hold(lock_);
    text_.Empty();
    hadRow_ = false;
  }
  // An answer with a row: its text.
  void Keep(const CString& text) {
    SectionGuard hold(lock_);
    text_ = text;
    hadRow_ = true;
  }
  // An answer without a row; the text stays as it was.
  void KeepNoRow() {
    SectionGuard hold(lock_);
    hadRow_ = false;
  }
  // The text kept (empty when none) into `text`; whether the last answer
  // had a row.
  bool Get(CString& text) const {
    SectionGuard hold(lock_);
    text = text_;
    return hadRow_;
  }

 private:
  mutable SectionLock lock_;
  CString text_;        // GUARDED_BY(lock_)
  bool hadRow_ = false;  // GUARDED_BY(lock_)
};
