/*
 * Looks windows up and changes the registry under one lock, with every key passed through the same
 * normalisation first. Callers get a handle, a pointer or a copied list and use it after the lock
 * is released. The map does not own the windows: removing or clearing entries deletes no window
 * object.
 */
#include "client/session/chat_window_map.h"

#include "protocol/user_id.h"

namespace {

CString NormalKey(const CString& key) { return user_id::NormalizeKey(key); }

}  // namespace

HWND ChatWindowMap::Find(const CString& key) const {
  SectionGuard hold(lock_);
  auto found = windows_.find(NormalKey(key));
  return found != windows_.end() && found->second != nullptr ? found->second->GetSafeHwnd() : nullptr;
}

CWnd* ChatWindowMap::FindWnd(const CString& key) const {
  SectionGuard hold(lock_);
  auto found = windows_.find(NormalKey(key));
  return found != windows_.end() ? found->second : nullptr;
}

void ChatWindowMap::Register(const CString& key, CWnd* wnd) {
  SectionGuard hold(lock_);
  // An entry already there under an equal key is replaced, so the later window wins.
  windows_[NormalKey(key)] = wnd;
}

bool ChatWindowMap::Remove(const CString& key) {
  SectionGuard hold(lock_);
  auto found = windows_.find(NormalKey(key));
  if (found != windows_.end()) {
    found->second = nullptr;
    windows_.erase(found);
  }
  // Read under the same hold as the removal, so no registration can slip in between; an unknown
  // key changes nothing.
  return windows_.empty();
}

bool ChatWindowMap::Empty() const {
  SectionGuard hold(lock_);
  return windows_.empty();
}

std::vector<std::pair<CString, HWND>> ChatWindowMap::Windows() const {
  SectionGuard hold(lock_);
  std::vector<std::pair<CString, HWND>> all;
  for (const auto& [key, wnd] : windows_) all.emplace_back(key, wnd != nullptr ? wnd->GetSafeHwnd() : nullptr);
  return all;
}

void ChatWindowMap::Clear() {
  SectionGuard hold(lock_);
  windows_.clear();
}
