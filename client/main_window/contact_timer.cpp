/*
 * Ties each registry entry to a window timer of the same id; a negative id skips the timer, and
 * the registry changes even without a window.
 */
#include "client/main_window/contact_timer.h"

#include "client/session/client_globals.h"

namespace contact_timer {

void Start(CWnd& window, const CString& key) {
  const int id = g_ContactTimers.Add(key);
  if (id >= 0 && ::IsWindow(window.GetSafeHwnd())) window.SetTimer(static_cast<UINT_PTR>(id), kPeriodMs);
}

void Stop(CWnd& window, const CString& key) {
  const int id = g_ContactTimers.Remove(key);
  if (id >= 0 && ::IsWindow(window.GetSafeHwnd())) window.KillTimer(static_cast<UINT_PTR>(id));
}

}  // namespace contact_timer
