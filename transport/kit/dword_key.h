// Ordered map keyed by 64-bit values.
#pragma once

#include <map>

#include "platform/types.h"

// Maps 64-bit keys to untyped pointers that it neither owns nor frees. Inserting a key again
// replaces its pointer, and Find returns null both for a missing key and for a stored null. It has
// no lock of its own.
class CDwordKey {
 public:
  void Insert(ULONGLONG key, void* value) { map_[key] = value; }
  void* Find(ULONGLONG key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  int Erase(ULONGLONG key) { return static_cast<int>(map_.erase(key)); }
  size_t Size() const { return map_.size(); }
  std::map<ULONGLONG, void*>& Map() { return map_; }

 private:
  std::map<ULONGLONG, void*> map_;
};
