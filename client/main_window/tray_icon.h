// TrayIcon: the main window's one icon in the notification area: the
// picture of the own status, the flash that alternates it with another
// picture while unread notices wait, the tip, and the tracker that reports
// the cursor resting on and leaving the icon.
//
// User-interface thread only.
#pragma once

#include <memory>

#include "client/main_window/tray_pos.h"
#include "platform/afx.h"
#include "platform/ui/tray.h"

class TrayIcon {
 public:
  explicit TrayIcon(UINT statusIcon) : statusIcon_(statusIcon) {}
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Puts the icon in the tray for `owner` (its notifications arrive as
  // `message`) with the status picture and `tip` (cut to what the tray
  // holds without splitting a character), and makes the hover tracker,
  // whose thread also ends on `quitEvent`.
  void Add(HWND owner, UINT id, UINT message, const CString& tip, HANDLE quitEvent);
  // Takes the icon out of the tray; nothing when it is not there.
  void Remove();

  // The status picture, shown at once by ShowStatus.
  void SetStatusIcon(UINT icon) { statusIcon_ = icon; }
  void ShowStatus();
  // One tick of the flash: the status picture or `flashIcon` in turn.
  void FlashTick(UINT flashIcon);
  // The next flash starts with the status picture.
  void ResetFlash() { flashPhase_ = true; }

  CMsgTrayPos* HoverTracker() const { return hover_.get(); }

 private:
  NOTIFYICONDATAA data_{};
  std::unique_ptr<CMsgTrayPos> hover_;
  UINT statusIcon_;
  bool flashPhase_ = true;
};
