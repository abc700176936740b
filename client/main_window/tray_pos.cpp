// The tray hover tracker (see tray_pos.h).
#include "client/main_window/tray_pos.h"

#include "platform/settings.h"
#include "platform/ui/input.h"

namespace {

// How often the poll thread looks whether the cursor left the icon.
DWORD PollPeriodMs() { return platform::settings::TimeoutMs("tray_hover_poll", 2000); }

}  // namespace

// Starts the poll thread while the derived part is not yet built. This is harmless to the virtual
// calls, because Poll reports only after OnMove has set the hovering flag.
CTrayPos::CTrayPos(HANDLE quitEvent)
    : m_hStopEvent(::CreateEvent(nullptr, FALSE, FALSE, nullptr)), m_hQuitEvent(quitEvent) {
  auto thread = std::make_unique<CWinThread>(&CTrayPos::PollThread, this);
  // Otherwise MFC would delete the thread object when the thread ends, while m_pThread owns it and
  // StopPolling still needs its handle.
  thread->m_bAutoDelete = FALSE;
  if (m_hStopEvent != nullptr && thread->CreateThread()) m_pThread = std::move(thread);
}

CTrayPos::~CTrayPos() {
  StopPolling();
  if (m_hStopEvent != nullptr) ::CloseHandle(m_hStopEvent);
}

void CTrayPos::StopPolling() {
  // Makes a second call do nothing: the derived destructor joins first, then the base destructor
  // calls again.
  if (m_pThread == nullptr) return;
  ::SetEvent(m_hStopEvent);
  ::WaitForSingleObject(m_pThread->m_hThread, INFINITE);
  m_pThread.reset();
}

void CTrayPos::OnMove(POINT cursor) {
  SectionGuard hold(m_Lock);
  m_ptLast = cursor;
  if (m_nHovering == 0) {
    OnHover();
    m_nHovering = 1;
  }
}

bool CTrayPos::IsHovering() const {
  SectionGuard hold(m_Lock);
  return m_nHovering != 0;
}

UINT CTrayPos::PollThread(LPVOID self) {
  static_cast<CTrayPos*>(self)->Poll();
  return 0;
}

void CTrayPos::Poll() {
  HANDLE stops[2] = {m_hStopEvent, m_hQuitEvent};
  // A null handle would make the wait fail, so the quit event is counted only when given.
  const DWORD count = m_hQuitEvent != nullptr ? 2 : 1;
  while (::WaitForMultipleObjects(count, stops, FALSE, PollPeriodMs()) == WAIT_TIMEOUT) {
    POINT cursor{};
    if (!::GetCursorPos(&cursor)) continue;
    SectionGuard hold(m_Lock);
    // After a last move at (100, 20), a cursor found at (101, 20) counts as gone; one still at
    // (100, 20) keeps hovering.
    if (m_nHovering != 0 && (cursor.x != m_ptLast.x || cursor.y != m_ptLast.y)) {
      m_nHovering = 0;
      OnLeave();
    }
  }
}

// ---- CMsgTrayPos -------------------------------------------------------------------

CMsgTrayPos::~CMsgTrayPos() { StopPolling(); }

void CMsgTrayPos::SetNotifyIcon(HWND target, UINT iconId, UINT callbackMessage) {
  SectionGuard hold(m_Lock);
  m_hTarget = target;
  m_nIconId = iconId;
  m_nCallbackMessage = callbackMessage;
}

void CMsgTrayPos::OnHover() { Post(WM_MOUSEHOVER); }
void CMsgTrayPos::OnLeave() { Post(WM_MOUSELEAVE); }

// Runs with m_Lock held by OnMove or Poll. Posting does not wait for the window's handler, so the
// lock is held only briefly.
void CMsgTrayPos::Post(LPARAM mouseMessage) {
  if (m_hTarget != nullptr && ::IsWindow(m_hTarget)) {
    ::PostMessage(m_hTarget, m_nCallbackMessage, m_nIconId, mouseMessage);
  }
}
