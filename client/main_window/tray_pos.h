// Hover tracking over a tray icon. The tray tells a program only of clicks
// and moves over its icon, never that the cursor rests on it or left it, so
// CTrayPos tracks that itself:
//   - OnMove (user-interface thread, at each tray move) stores the cursor
//     position and, when not hovering yet, reports the hover (OnHover);
//   - a poll thread wakes every poll period (2 s; the settings point
//     "tray_hover_poll" shortens it) and, while hovering, reports the leave
//     (OnLeave) once the cursor is no longer exactly where the last move
//     left it.
// A hover is thus reported at the first move over the icon, and a leave at
// most one poll period after the cursor last moved away; a cursor resting on
// the icon gives one hover and no leave.
//
// The poll thread ends when the tracker is destroyed or when the owner's
// quit event (given at construction, may be null) is set, whichever comes
// first; the destructor joins it.
//
// CMsgTrayPos turns the two reports into the tray's own notifications:
// (callback message, icon id, WM_MOUSEHOVER / WM_MOUSELEAVE) posted to the
// target window, so the window handles them exactly as tray mouse messages.
#pragma once

#include <memory>

#include "client/session/section_lock.h"
#include "platform/afx.h"

class CTrayPos {
 public:
  explicit CTrayPos(HANDLE quitEvent = nullptr);
  virtual ~CTrayPos();
  CTrayPos(const CTrayPos&) = delete;
  CTrayPos& operator=(const CTrayPos&) = delete;

  // A tray mouse move: the cursor is over the icon now.
  void OnMove(POINT cursor);
  bool IsHovering() const;

 protected:
  // Called with the lock held: on the user-interface thread (hover) and on
  // the poll thread (leave). Only post from here.
  virtual void OnHover() = 0;
  virtual void OnLeave() = 0;
  // Joins the poll thread; a derived destructor calls it first, so the
  // thread never calls into a half-destroyed object.
  void StopPolling();

  // Guards the position, the hovering flag and what a derived tracker
  // reports to.
  mutable SectionLock m_Lock;

 private:
  static UINT PollThread(LPVOID self);
  void Poll();

  POINT m_ptLast{};        // GUARDED_BY(m_Lock)
  int m_nHovering = 0;     // GUARDED_BY(m_Lock)
  HANDLE m_hStopEvent = nullptr;  // auto-reset; set by StopPolling
  HANDLE m_hQuitEvent = nullptr;  // the owner's; not owned
  std::unique_ptr<CWinThread> m_pThread;
};

class CMsgTrayPos : public CTrayPos {
 public:
  explicit CMsgTrayPos(HANDLE quitEvent = nullptr) : CTrayPos(quitEvent) {}
  ~CMsgTrayPos() override;

  // Where the reports go: set before the first move (user-interface thread).
  void SetNotifyIcon(HWND target, UINT iconId, UINT callbackMessage);

 protected:
  void OnHover() override;
  void OnLeave() override;

 private:
  void Post(LPARAM mouseMessage);

  HWND m_hTarget = nullptr;     // GUARDED_BY(m_Lock)
  UINT m_nIconId = 0;           // GUARDED_BY(m_Lock)
  UINT m_nCallbackMessage = 0;  // GUARDED_BY(m_Lock)
};
