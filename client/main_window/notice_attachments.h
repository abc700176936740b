// NoticeAttachments: the data a notice's creator attaches to a queued
// message (the trade chat's number, an invitation's text, a file offer) and
// that the notice's action takes when the user opens it. The message holds
// only a key (ChatMsg::extra carries the key number, never an address);
// the object lives here, typed, until it is taken or the main window ends.
// A key that is stale, unknown or of another type gives nothing.
//
// Bounds. Each object is kept for its owner: the person whose packet made
// the notice (account "?" id), or empty for the server's and the user's
// own. One owner keeps at most kMaxEntriesPerOwner objects and about
// kMaxBytesPerOwner of them: past either his own oldest go. In all at most
// kMaxEntries are kept, and about kMaxBytes of them (a text counts its
// length, anything else its size): past either, the oldest of whoever keeps
// the most goes. So one peer's flood never pushes out what another's
// notice needs to be answered (the notice queue lets a flood's oldest
// messages go unread, and their objects give way here in turn). A message
// whose attachment went opens as one without. The newest is always kept.
//
// Threads: any; one lock guards the registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <typeindex>
#include <utility>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class NoticeAttachments {
 public:
  static constexpr size_t kMaxEntries = 16384;
  static constexpr size_t kMaxBytes = 16u << 20;
  static constexpr size_t kMaxEntriesPerOwner = kMaxEntries / 4;
  static constexpr size_t kMaxBytesPerOwner = kMaxBytes / 4;

  // Keeps `object` for `owner` and returns its key for ChatMsg::extra
  // (never null).
  template <class T>
  void* Put(std::unique_ptr<T> object, const CString& owner) {
    const size_t bytes = object != nullptr ? BytesOf(*object) : 0;
    SectionGuard hold(lock_);
    const uint64_t key = ++last_;
    entries_.emplace(key, Entry{std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)), bytes, owner});
    Owned& owned = owners_[owner];
    owned.keys.insert(key);
    owned.bytes += bytes;
    bytes_ += bytes;
    // Keys grow: an owner's first key is his oldest. Past his share his
    // own oldest go; past the bounds of all, the oldest of whoever keeps
    // the most (in bytes when past the bytes). The new one stays.
    while (owned.keys.size() > 1 && (owned.keys.size() > kMaxEntriesPerOwner || owned.bytes > kMaxBytesPerOwner))
      Erase(entries_.find(*owned.keys.begin()));
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
      const bool overBytes = bytes_ > kMaxBytes;
      const Owned* most = nullptr;
      const auto keeps = [overBytes](const Owned& of) { return overBytes ? of.bytes : of.keys.size(); };
      for (const auto& [who, of] : owners_) {
        if (of.keys.size() == 1 && *of.keys.begin() == key) continue;  // only the new one
        // Of two who keep as many, the one whose oldest is older.
        if (most == nullptr || keeps(of) > keeps(*most) ||
            (keeps(of) == keeps(*most) && *of.keys.begin() < *most->keys.begin())) {
          most = &of;
        }
      }
      if (most == nullptr) break;
      Erase(entries_.find(*most->keys.begin()));
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(key));
  }
  // Takes the object of `key` when it is there and of type T; `owner`,
  // when given, gets whom it was kept for.
  template <class T>
  std::shared_ptr<T> Take(void* key, CString* owner = nullptr) {
    SectionGuard hold(lock_);
    auto found = entries_.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
    if (found == entries_.end() || found->second.type != std::type_index(typeid(T))) return nullptr;
    std::shared_ptr<T> object = std::static_pointer_cast<T>(found->second.object);
    if (owner != nullptr) *owner = found->second.owner;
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
    CString owner;
  };
  using Entries = std::map<uint64_t, Entry>;
  // What one owner keeps: the keys of his entries, oldest first.
  struct Owned {
    std::set<uint64_t> keys;
    size_t bytes = 0;
  };

  static size_t BytesOf(const CString& text) { return sizeof text + static_cast<size_t>(text.GetLength()); }
  template <class T>
  static size_t BytesOf(const T&) {
    return sizeof(T);
  }
  void Erase(Entries::iterator at) {
    bytes_ -= at->second.bytes;
    const auto owned = owners_.find(at->second.owner);
    if (owned != owners_.end()) {
      owned->second.keys.erase(at->first);
      owned->second.bytes -= at->second.bytes;
      if (owned->second.keys.empty()) owners_.erase(owned);
    }
    entries_.erase(at);
  }

  mutable SectionLock lock_;
  uint64_t last_ = 0;                // guarded by lock_
  Entries entries_;                  // guarded by lock_
  std::map<CString, Owned> owners_;  // guarded by lock_: by owner, of entries_
  size_t bytes_ = 0;                 // guarded by lock_: the entries' bytes in all
};
