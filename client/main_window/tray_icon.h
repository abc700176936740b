// TrayIcon: the main window's one icon in the notification area: the
// picture of the own status, the flash that alternates it with another
// picture while unread notices wait, the tip, and the tracker that reports
// the cursor resting on and leaving the icon, and the right-click menu.
//
// User-interface thread only, but StartFlash (any thread).
#pragma once

#include <memory>

#include "client/main_window/tray_pos.h"
#include "platform/afx.h"
#include "platform/ui/tray.h"

class TrayIcon {
 public:
  // The icon's id in the tray, the status picture it starts with and the
  // flash's other picture.
  static constexpr UINT kIconId = 1;
  static constexpr UINT kFirstStatusIcon = 175;
  static constexpr UINT kFlashIcon = 154;
  // The owner window's timers: the flash, and the watch that hides the
  // notice pop-up once the cursor has left it.
  static constexpr UINT_PTR kFlashTimer = 1001;
  static constexpr UINT kFlashPeriodMs = 500;
  static constexpr UINT_PTR kNoticePopupTimer = 1008;
  // The menu's commands (WM_COMMAND to the owner window).
  static constexpr UINT kShowMainWindow = 32805;
  static constexpr UINT kSystemSettings = 32806;
  static constexpr UINT kOwnSettings = 32807;
  static constexpr UINT kExit = 32808;
  static constexpr UINT kAbout = 32870;

  explicit TrayIcon(UINT statusIcon = kFirstStatusIcon) : statusIcon_(statusIcon) {}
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

  // "VantreMivo:" (or "VantreSundal:" for the edition "#1000"), the own
  // name and "(" employee number ")"; Add cuts it to the 127 bytes the tray
  // holds.
  static CString Tip();
  // Starts the flash: the owner's timer kFlashTimer, every kFlashPeriodMs;
  // nothing while the owner has no window.
  static void StartFlash(CWnd& owner);
  // The menu at the cursor, its commands sent to `owner`; the settings
  // items are greyed while the user is not signed in.
  static void ShowMenu(CWnd& owner);

 private:
  NOTIFYICONDATAA data_{};
  std::unique_ptr<CMsgTrayPos> hover_;
  UINT statusIcon_;
  bool flashPhase_ = true;
};
