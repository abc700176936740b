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

// Moves the cursor to the window's client point (x, y) and sends the window
// WM_MOUSEMOVE with that point.
void InjectMouseMove(HWND hwnd, int x, int y);
// Moves the cursor there and sends WM_LBUTTONDOWN then WM_LBUTTONUP.
void InjectClick(HWND hwnd, int x, int y);

}  // namespace platform::ui
