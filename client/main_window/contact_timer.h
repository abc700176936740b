// The per-contact timers as the main window runs them: the shared registry
// (g_ContactTimers) gives each person's key a timer id below 1000, and the
// window's timer of that id runs while the person is shown present for a
// while. Any thread; nothing is set or killed while the window does not
// exist.
#pragma once

#include "platform/afx.h"

namespace contact_timer {

constexpr UINT kPeriodMs = 5000;

// Registers `key` and starts its timer; nothing when it has one already.
void Start(CWnd& window, const CString& key);
// Forgets `key` and kills its timer; nothing when it has none.
void Stop(CWnd& window, const CString& key);

}  // namespace contact_timer
