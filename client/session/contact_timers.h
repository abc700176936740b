// ContactTimers: the per-contact timers (g_ContactTimers) that show an
// invisible person present for a while. Each person key (account "?" id)
// has at most one timer id; ids of running timers are distinct and below
// 1000 (the main window's WM_TIMER tells them from its own timers that
// way): a new entry takes the smallest id not in use. Keys are compared
// as user_id::NormalizeKey gives them. The receive threads
// and the user-interface thread use it; one lock guards it.
#pragma once

#include <map>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class ContactTimers {
 public:
  static constexpr int kMaxTimers = 1000;

  // Adds key and returns its new id; -1 when key has an entry already or
  // every id is in use.
  int Add(const CString& key);
  bool Has(const CString& key) const;
  // Removes key's entry and returns its id; -1 when it has none.
  int Remove(const CString& key);
  // Removes the entry of `id` and gives its key; false when none has it.
  bool TakeById(int id, CString* key);
  // Removes every entry and returns their ids.
  std::vector<int> Clear();
  size_t Size() const;

 private:
  mutable SectionLock lock_;
  std::map<CString, int> timers_;  // GUARDED_BY(lock_)
};
