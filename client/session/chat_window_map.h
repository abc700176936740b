// ChatWindowMap: the open chat windows by key (person: account "?" id;
// group: group number "?" group kind). A numeric second part is taken as
// a header carries an id (its low 32 bits), so a person's key is the same
// whether built from his stored 64-bit id or from a packet's sender id. The registry is changed on the
// user-interface thread only (a window is registered when the main window
// opens it and leaves when it reports its closing); the receive threads
// look keys up under the registry's lock and get the window's handle, to
// which they send or post. A handle of a window that has gone meanwhile
// takes no message, so a look-up never touches a deleted window object.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class ChatWindowMap {
 public:
  // The handle of the window registered under key, or null.
  HWND Find(const CString& key) const;
  // The window object registered under key, or null (user-interface thread).
  CWnd* FindWnd(const CString& key) const;
  void Register(const CString& key, CWnd* wnd);
  // Removes key; true when the registry is empty afterwards.
  bool Remove(const CString& key);
  bool Empty() const;
  // Every registered key with its window's handle, in key order.
  std::vector<std::pair<CString, HWND>> Windows() const;
  void Clear();

 private:
  mutable SectionLock lock_;
  std::map<CString, CWnd*> windows_;  // GUARDED_BY(lock_)
};
