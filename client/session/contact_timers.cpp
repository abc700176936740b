/*
 * Hands out small timer ids per normalised key and takes them back, all under one lock. It only
 * does the bookkeeping: starting and stopping the actual timers is left to callers, which is why
 * the removing methods return the ids or the key.
 */
#include "client/session/contact_timers.h"

#include <set>

#include "protocol/user_id.h"

int ContactTimers::Add(const CString& given) {
  const CString key = user_id::NormalizeKey(given);
  SectionGuard hold(lock_);
  if (timers_.count(key) != 0) return -1;
  // The map is ordered by key, not by id, so the ids are gathered first. With 0, 1 and 3 in use,
  // the new entry gets 2.
  std::set<int> used;
  for (const auto& [k, id] : timers_) used.insert(id);
  for (int id = 0; id < kMaxTimers; ++id) {
    if (used.count(id) == 0) {
      timers_[key] = id;
      return id;
    }
  }
  return -1;
}

bool ContactTimers::Has(const CString& key) const {
  SectionGuard hold(lock_);
  return timers_.count(user_id::NormalizeKey(key)) != 0;
}

int ContactTimers::Remove(const CString& key) {
  SectionGuard hold(lock_);
  auto found = timers_.find(user_id::NormalizeKey(key));
  if (found == timers_.end()) return -1;
  const int id = found->second;
  timers_.erase(found);
  return id;
}

bool ContactTimers::TakeById(int id, CString* key) {
  SectionGuard hold(lock_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second != id) continue;
    *key = it->first;
    // The key has to be copied out before this, as erasing destroys it.
    timers_.erase(it);
    return true;
  }
  return false;
}

std::vector<int> ContactTimers::Clear() {
  SectionGuard hold(lock_);
  std::vector<int> ids;
  for (const auto& [key, id] : timers_) ids.push_back(id);
  timers_.clear();
  return ids;
}

size_t ContactTimers::Size() const {
  SectionGuard hold(lock_);
  return timers_.size();
}
