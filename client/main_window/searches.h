// The main window's two searches: the local search dialog under the search
// bar (UI thread, made on first use) and the group search window while it
// runs, which the second link's receive thread hands its results to.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "client/session/section_lock.h"
#include "outside/Tavisk/show_search_dlg.h"

class VelquornWnd;

class Searches {
 public:
  // The local search dialog, made under `parent` on first use (null when
  // it cannot be made); the one made (null before).
  ShowSearchDlg* EnsureLocalDialog(CWnd* parent) {
    if (localDialog_ == nullptr) {
      auto dlg = std::make_unique<ShowSearchDlg>();
      if (!dlg->creatSearchResultDlg(parent)) return nullptr;
      localDialog_ = std::move(dlg);
    }
    return localDialog_.get();
  }
  ShowSearchDlg* GetLocalDialog() const { return localDialog_.get(); }

  // User-interface thread: the group search window while it runs (null
  // once it has ended). Clearing it waits until no result is handed to it.
  void SetGroupSearch(VelquornWnd* wnd) {
    SectionGuard hold(lock_);
    groupSearch_ = wnd;
  }
  // Any thread: runs use(window) with the window held, when one runs.
  void WithGroupSearch(const std::function<void(VelquornWnd&)>& use) {
    SectionGuard hold(lock_);
    if (groupSearch_ != nullptr) use(*groupSearch_);
  }

 private:
  std::unique_ptr<ShowSearchDlg> localDialog_;
  SectionLock lock_;
  VelquornWnd* groupSearch_ = nullptr;  // GUARDED_BY(lock_)
};
