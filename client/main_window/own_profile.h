// OwnProfile: the signed-in user's own logo text (a Base64 picture) and the
// signature shown on the header's signature line. The second-link thread
// and the loader write them; the user-interface thread and the dispatch
// thread read them. Any thread.
//
// What the user himself set in this run, once the server took it, is kept
// over the server's rows of him: the sign-in asks for those rows before he
// can change anything, and their answer may come after his change, holding
// what the server had before it.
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
  // The user set his logo or signature, and the server took it.
  void KeepOwnLogo(const CString& logo) {
    SectionGuard hold(lock_);
    logo_ = logo;
    ownLogo_ = true;
  }
  void KeepOwnSignature(const CString& signature) {
    SectionGuard hold(lock_);
    signature_ = signature;
    ownSignature_ = true;
  }
  // A row of the user from the server: its logo or signature is taken
  // unless he set his own in this run. Returns the one kept.
  CString TakeServerLogo(const CString& logo) {
    SectionGuard hold(lock_);
    if (!ownLogo_) logo_ = logo;
    return logo_;
  }
  CString TakeServerSignature(const CString& signature) {
    SectionGuard hold(lock_);
    if (!ownSignature_) signature_ = signature;
    return signature_;
  }

 private:
  mutable SectionLock lock_;
  CString logo_;       // GUARDED_BY(lock_)
  CString signature_;  // GUARDED_BY(lock_)
  bool ownLogo_ = false;       // GUARDED_BY(lock_)
  bool ownSignature_ = false;  // GUARDED_BY(lock_)
};
