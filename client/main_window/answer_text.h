// AnswerText: the text an answer handler (a receive thread) keeps for the
// request that waits for it (the user-interface thread), and whether the
// answer had a row to take it from. The request clears it before it sends
// and reads it after its wait.
#pragma once

#include <mutex>

#include "platform/afx.h"

class AnswerText {
 public:
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    text_.Empty();
    hadRow_ = false;
  }
  // An answer with a row: its text.
  void Keep(const CString& text) {
    std::lock_guard<std::mutex> hold(lock_);
    text_ = text;
    hadRow_ = true;
  }
  // An answer without a row; the text stays as it was.
  void KeepNoRow() {
    std::lock_guard<std::mutex> hold(lock_);
    hadRow_ = false;
  }
  // The text kept (empty when none) into `text`; whether the last answer
  // had a row.
  bool Get(CString& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    text = text_;
    return hadRow_;
  }

 private:
  mutable std::mutex lock_;
  CString text_;        // GUARDED_BY(lock_)
  bool hadRow_ = false;  // GUARDED_BY(lock_)
};
