// Which display the windows are on.
//
// Two displays stand behind the window layer, and the code above it is the
// same for both:
//  - headless (the default): windows keep their state and draw into their
//    canvases, nothing is on a screen; what a person would answer comes from
//    the scripted answerers. Each message box (caption, text and the answer
//    it took) and each modal dialog that opens is reported on standard error,
//    so a person running the program without a screen still sees them.
//  - live: an X11 display. Each shown top-level window is an X window whose
//    picture is its canvas with its child windows' canvases over it; mouse,
//    keyboard, focus and window-manager events become the same messages,
//    posted to the windows' threads.
//
// A program chooses at start (AfxWinMain does it): live when DISPLAY names
// a reachable display and the setting "display" is not "headless"
// (TARNEX_SETTING_DISPLAY=headless forbids it); headless otherwise. Test
// programs stay headless (CTest sets the setting) unless they ask for a
// live display themselves.
#pragma once

#include <string>

namespace platform::ui {

enum class DisplayKind { kHeadless, kLive };

DisplayKind CurrentDisplayKind();

// The start-up choice described above. Says on standard error which display
// it took when it wanted a live one and could not have it.
void ChooseDisplayAtStartup();

// Connects to the X display `name` (empty: $DISPLAY) and makes it current.
// False, with the reason in *error, when it cannot be reached; the current
// display stays. Windows already shown appear on it at their next show.
bool UseLiveDisplay(const std::string& name, std::string* error = nullptr);
// Goes back to the headless display, closing a live one.
void UseHeadlessDisplay();

// Waits until everything the live display was given has reached the X
// server and the events the server sent back so far have become messages
// (nothing for the headless display). Tests and benchmarks call it before
// they read the screen.
void SyncDisplay();

}  // namespace platform::ui
