// LastRecent: the last person and the last group added to the recent
// contacts, so that a run of messages from one adds it once. It holds only
// while that entry is still the list's newest as added: whatever takes
// entries out of the list (a removal, clearing it, a reload from the
// store) forgets it, so the next message adds its sender again. Any thread.
#pragma once


#include "client/session/section_lock.h"
#include "platform/afx.h"

class LastRecent {
 public:
  // True when `key` is not the person (group) added last; it is from now.
  bool TakePerson(const CString& key) { return Take(person_, key); }
  bool TakeGroup(const CString& key) { return Take(group_, key); }
  // The list lost entries or was filled again: nothing counts as added.
  void Forget() {
    SectionGuard hold(lock_);
    person_.Empty();
    group_.Empty();
  }

 private:
  bool Take(CString& last, const CString& key) {
    SectionGuard hold(lock_);
    if (key == last) return false;
    last = key;
    return true;
  }

  SectionLock lock_;
  CString person_;  // GUARDED_BY(lock_)
  CString group_;   // GUARDED_BY(lock_)
};
