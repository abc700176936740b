// CallRecorder: keeps the calls a test double receives, in order, as
// "Operation(arguments)" lines, safe to use from several threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/afx.h"

class CallRecorder {
 public:
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 protected:
  static CString Num(long long v) {
    CString s;
    s.Format("%I64d", v);
    return s;
  }
  static CString Join(const CString& body, const CString& account, __int64 id) {
    return body + "," + account + "," + Num(id);
  }
  void Record(const char* op, const CString& args) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::string(op) + "(" + std::string(args.GetString(), args.GetLength()) + ")");
  }

 private:
  std::mutex lock_;
  std::vector<std::string> calls_;
};
