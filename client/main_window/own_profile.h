// OwnProfile: the signed-in user's own logo text (a Base64 picture) and the
// signature shown on the header's signature line. The second-link thread
// and the loader write them; the user-interface thread and the dispatch
// thread read them. Any thread.
#pragma once

#include <mutex>

#include "protocol/shared_records.h"
#include "platform/afx.h"

class OwnProfile {
 public:
  CString Logo() const {
    std::lock_guard<std::mutex> hold(lock_);
    return logo_;
  }
  void SetLogo(const CString& logo) {
    std::lock_guard<std::mutex> hold(lock_);
    logo_ = logo;
  }
  CString Signature() const {
    std::lock_guard<std::mutex> hold(lock_);
    return signature_;
  }
  void SetSignature(const CString& signature) {
    std::lock_guard<std::mutex> hold(lock_);
    signature_ = signature;
  }

 private:
  mutable std::mutex lock_;
  CString logo_;       // GUARDED_BY(lock_)
  CString signature_;  // GUARDED_BY(lock_)
};
