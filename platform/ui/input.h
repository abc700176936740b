// The mouse of the headless display: the cursor position, mouse-leave
// tracking, and helpers that inject mouse input the way a person's hand would.
//
// - GetCursorPos/SetCursorPos read and move one process-wide cursor in
//   screen coordinates (it starts at (0, 0)).
// - TrackMouseEvent(TME_LEAVE) arms a one-shot leave report for a window:
//   when the cursor is moved (SetCursorPos, or an injected move) to a point
//   outside the window's screen rectangle, WM_MOUSELEAVE is posted to it and
//   the tracking ends. TME_CANCEL ends the tracking.
// - TME_HOVER arms a one-shot hover report: on the live display, when the
//   pointer rests over the window (within 4 pixels) for the hover time
//   (HOVER_DEFAULT: 400 ms), WM_MOUSEHOVER (the client point) is posted to
//   it; leaving the window ends the tracking. Headless it is recorded and
//   granted, but nothing rests, so no WM_MOUSEHOVER comes.
#pragma once

#include "platform/ui/ui.h"

constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

constexpr WPARAM MK_LBUTTON = 0x0001;

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
// FALSE for a window that does not exist.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
inline BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT track) { return TrackMouseEvent(track); }

namespace platform::ui {

// Whether a leave report is armed for the window.
bool IsTrackingMouseLeave(HWND hwnd);

// The hand of a person at the display: a pointer and a keyboard that give
// their input to the same place the live display gives what X reports
// (display_backend.h): a mouse message to the deepest window under the
// pointer on the front-most top-level window there (or the capture), a key
// to the window that has the focus in the active window. The messages are
// posted; the windows' threads handle them in their message loops (tests
// on the windows' own thread run them with RunPendingInput, person.h).
//
// Time moves on by a second between two presses, so separate clicks never
// make a double click; PointerPress with `quick` presses again at once
// (the second press of a double click).
void PointerMoveTo(int x, int y);  // screen coordinates
void PointerPress(int button, bool quick = false);  // 1 left, 2 middle, 3 right
void PointerRelease(int button);
void PointerWheel(int notches);  // + away from the person (up), - towards
// A key pressed (with the text it types given the modifiers held: letters
// and digits, Enter, Tab, Esc, Backspace, the space; a letter with Ctrl
// types its control character) and released. Shift, Ctrl and Alt are
// keys like the others: held between their press and release.
void PressKey(UINT vk);
void ReleaseKey(UINT vk);
// Text typed as an input method gives it: each character a key of its own.
void TypeText(const std::string& utf8);

// Moves the pointer to the window's client point (x, y) and, there, moves
// (WM_MOUSEMOVE to whatever window is under it) or clicks the left button;
// then runs the calling thread's pending messages (person.h).
void InjectMouseMove(HWND hwnd, int x, int y);
void InjectClick(HWND hwnd, int x, int y);

}  // namespace platform::ui
