// NoticeAttachments: the data a notice's creator attaches to a queued
// message (the trade chat's number, an invitation's text, a file offer) and
// that the notice's action takes when the user opens it. The message holds
// only a key (ChatMsg::extra carries the key number, never an address);
// the object lives here, typed, until it is taken or the main window ends.
// A key that is stale, unknown or of another type gives nothing. At most
// kMaxEntries are kept: past that the oldest goes (the notice queue lets
// the oldest messages of a flood go unread, and their attachments with
// them), and its message opens as one without.
//
// Threads: any; one lock guards the registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>

#include "client/session/section_lock.h"

class NoticeAttachments {
 public:
  static constexpr size_t kMaxEntries = 16384;

  // Keeps `object` and returns its key for ChatMsg::extra (never null).
  template <class T>
  void* Put(std::unique_ptr<T> object) {
    SectionGuard hold(lock_);
    const uint64_t key = ++last_;
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());  // keys grow: the oldest
    entries_.emplace(key, Entry{std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object))});
    return reinterpret_cast<void*>(static_cast<uintptr_t>(key));
  }
  // Takes the object of `key` when it is there and of type T.
  template <class T>
  std::shared_ptr<T> Take(void* key) {
    SectionGuard hold(lock_);
    auto found = entries_.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
    if (found == entries_.end() || found->second.type != std::type_index(typeid(T))) return nullptr;
    std::shared_ptr<T> object = std::static_pointer_cast<T>(found->second.object);
    entries_.erase(found);
    return object;
  }
  size_t Size() const {
    SectionGuard hold(lock_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  mutable SectionLock lock_;
  uint64_t last_ = 0;                  // guarded by lock_
  std::map<uint64_t, Entry> entries_;  // guarded by lock_
};
