// OwnProfile: the signed-in user's own logo text (a Base64 picture) and the
// signature shown on the header's signature line. The second-link thread
// and the loader write them; the user-interface thread and the dispatch
// thread read them. Any thread.
#pragma once


#include "client/session/section_lock.h"
#include "protocol/shared_records.h"
#include "platform/afx.h"

class OwnProfile {
 public:
  CString Logo() const {
    SectionGuard hold(lock_);
    return logo_;
  }
  void SetLogo(const CString& logo) {
    SectionGuard hold(lock_);
    logo_ = logo;
  }
  CString Signature() const {
    SectionGuard hold(lock_);
    return signature_;
  }
  void SetSignature(const CString& signature) {
    SectionGuard hold(lock_);
    signature_ = signature;
  }

 private:
  mutable SectionLock lock_;
  CString logo_;       // GUARDED_BY(lock_)
  CString signature_;  // GUARDED_BY(lock_)
};
