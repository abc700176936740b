// StopSignals: SIGTERM, SIGINT and SIGHUP stop the updater the way closing
// its window does, so that what it downloaded is removed, instead of ending
// the process where it stands.
//
// The handler does nothing but note the signal and write one byte to a
// pipe. A watcher thread of this object reads the pipe and posts the target
// window its stop message; the window does the stopping on its own thread.
// A signal caught before a window is set is posted when one is set. Once the
// program has cleaned up it ends by the caught signal (Caught), so whoever
// started it sees how it ended.
//
// One object at a time; it installs the handlers when made and puts the
// default ones back when destroyed.
#pragma once

#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "updater/update_files.h"

namespace updater {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the pipe, the watcher or the handlers could not be set up
  // (the signals then end the program as by default).
  bool ok() const { return ok_; }
  // The window that gets `message` posted for a caught signal; null: none.
  void SetTarget(HWND window, UINT message);
  // The signal caught, 0 when none was.
  static int Caught();

 private:
  void Watch();

  UniqueFd read_;
  UniqueFd write_;
  bool ok_ = false;
  std::mutex lock_;
  HWND target_ = nullptr;  // GUARDED_BY(lock_)
  UINT message_ = 0;       // GUARDED_BY(lock_)
  bool pending_ = false;   // GUARDED_BY(lock_): a signal came while no window was set
  bool stopping_ = false;  // GUARDED_BY(lock_): the watcher ends
  platform::kernel::Thread watcher_;
};

}  // namespace updater
