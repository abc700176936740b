// NoticeAttachments: the data a notice's creator attaches to a queued
// message (the trade chat's number, an invitation's text, a file offer) and
// that the notice's action takes when the user opens it. The message holds
// only a key (ChatMsg::extra carries the key number, never an address);
// the object lives here, typed, until it is taken or the main window ends.
// A key that is stale, unknown or of another type gives nothing. At most
// kMaxEntries are kept, and about kMaxBytes of them (a text counts its
// length, anything else its size): past either the oldest go (the notice
// queue lets the oldest messages of a flood go unread, and their
// attachments with them), and a message whose attachment went opens as one
// without. The newest is always kept.
//
// Threads: any; one lock guards the registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class NoticeAttachments {
 public:
  static constexpr size_t kMaxEntries = 16384;
  static constexpr size_t kMaxBytes = 16u << 20;

  // Keeps `object` and returns its key for ChatMsg::extra (never null).
  template <class T>
  void* Put(std::unique_ptr<T> object) {
    const size_t bytes = object != nullptr ? BytesOf(*object) : 0;
    SectionGuard hold(lock_);
    const uint64_t key = ++last_;
    // Keys grow: the first entry is the oldest.
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + bytes > kMaxBytes))
      Erase(entries_.begin());
    entries_.emplace(key, Entry{std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)), bytes});
    bytes_ += bytes;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(key));
  }
  // Takes the object of `key` when it is there and of type T.
  template <class T>
  std::shared_ptr<T> Take(void* key) {
    SectionGuard hold(lock_);
    auto found = entries_.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
    if (found == entries_.end() || found->second.type != std::type_index(typeid(T))) return nullptr;
    std::shared_ptr<T> object = std::static_pointer_cast<T>(found->second.object);
    Erase(found);
    return object;
  }
  size_t Size() const {
    SectionGuard hold(lock_);
    return entries_.size();
  }
  // What the entries count against kMaxBytes.
  size_t Bytes() const {
    SectionGuard hold(lock_);
    return bytes_;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
    size_t bytes = 0;
  };
  using Entries = std::map<uint64_t, Entry>;

  static size_t BytesOf(const CString& text) { return sizeof text + static_cast<size_t>(text.GetLength()); }
  template <class T>
  static size_t BytesOf(const T&) {
    return sizeof(T);
  }
  void Erase(Entries::iterator at) {
    bytes_ -= at->second.bytes;
    entries_.erase(at);
  }

  mutable SectionLock lock_;
  uint64_t last_ = 0;   // guarded by lock_
  Entries entries_;     // guarded by lock_
  size_t bytes_ = 0;    // guarded by lock_: the entries' bytes in all
};
