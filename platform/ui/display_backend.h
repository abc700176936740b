// The seam between the window layer and the display that shows it. Not part
// of the public interface (see display.h for choosing a display).
//
// The window layer keeps every window's state itself; it tells the current
// display what changed through these calls, and the display turns what a
// person does into messages posted to the windows' threads. One display is
// current at a time: the headless one (the default: it shows nothing and
// only reports message boxes and modal dialogs on standard error) or the
// live X11 one (platform/x11/).
//
// Every call may come from any thread and must not call a window procedure
// synchronously (notifications go through SendNotifyMessage/PostMessage).
// Calls about a window come while the window exists, WindowDestroyed last.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/tray.h"
#include "platform/ui/ui.h"

namespace platform::ui::detail {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual DisplayKind kind() const = 0;
  // Ends the display's work (its windows leave the screen); called once,
  // after another display became current.
  virtual void Close() {}
  // See SyncDisplay.
  virtual void Sync() {}

  // Window state.
  virtual void WindowDestroyed(HWND) {}
  // Shown or hidden (ShowWindow `cmd`; SW_HIDE for hidden).
  virtual void WindowShown(HWND, int /*cmd*/) {}
  // The rectangle changed (relative to the parent, screen for a top level).
  virtual void WindowPlaced(HWND, const RECT& /*before*/, const RECT& /*after*/) {}
  // SetWindowPos with a z-order place (HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, ...).
  virtual void WindowZOrder(HWND, HWND /*insertAfter*/) {}
  virtual void WindowTextChanged(HWND) {}
  virtual void WindowStyleChanged(HWND) {}
  virtual void WindowIconChanged(HWND, HICON, bool /*big*/) {}
  // SetForegroundWindow.
  virtual void WindowActivated(HWND) {}
  // A top-level window asks for (or no longer needs) the person's
  // attention: the urgency hint beside the tray's flashing.
  virtual void WindowUrgent(HWND, bool /*urgent*/) {}
  // SetCapture/ReleaseCapture (NULL: released): the display sends the
  // pointer to that window wherever it is.
  virtual void CaptureChanged(HWND) {}

  // Painting: a part (NULL: all) of the window's client area was marked for
  // painting; the window's canvas changed (a paint or a GetDC drawing ended)
  // within `drawn`, a paint's update rectangle (NULL: anywhere, as a GetDC
  // drawing may).
  virtual void Invalidated(HWND, const RECT*) {}
  virtual void CanvasChanged(HWND, const RECT* /*drawn*/) {}
  // The part of the window a paint starting now must draw (the display
  // shows the rest as it is); false: all of it.
  virtual bool PaintArea(HWND, RECT*) { return false; }

  // TrackMouseEvent armed a report (a hover may fall due).
  virtual void MouseTracked() {}

  // The cursor; false leaves it to the headless cursor.
  virtual bool QueryCursor(POINT*) { return false; }
  virtual bool WarpCursor(int, int) { return false; }

  // A hot key was registered: false when the display refuses the
  // combination (another program holds it).
  virtual bool HotKeyRegistered(UINT /*modifiers*/, UINT /*key*/) { return true; }
  virtual void HotKeyUnregistered(UINT /*modifiers*/, UINT /*key*/) {}

  // A tray icon was added, changed or deleted (`icon` holds its state after
  // the change; for NIM_DELETE the state it had).
  virtual void TrayIconChanged(DWORD /*op*/, const TrayIcon&) {}
  // Whether the desktop shows tray icons now (the headless display has a
  // tray unless a test takes it away).
  virtual bool HasTray();

  // Clipboard text (GBK). Taking: false when the display has no clipboard
  // of its own (the process-wide one answers).
  virtual void ClipboardTextSet(const std::string&) {}
  virtual bool ClipboardText(std::string*) { return false; }
  // The primary selection (what is selected now, pasted with the middle
  // button), the same way.
  virtual void PrimaryTextSet(const std::string&) {}
  virtual bool PrimaryText(std::string*) { return false; }

  // A message box nobody scripted: the display asks a person. -1 when it
  // cannot (the default answer is taken).
  virtual int AskMessageBox(const MessageBoxRequest&) { return -1; }
  // A message box was answered (by a person, a script or the default).
  virtual void MessageBoxAnswered(const MessageBoxRequest&, int /*answer*/) {}
  // A modal loop starts on the window (a modal dialog is open).
  virtual void ModalLoopStarted(HWND) {}
};

// The current display; never null.
DisplayBackend& Display();
// Makes `display` current (null: the headless one). The caller keeps it
// alive for the rest of the process.
void SetDisplay(DisplayBackend* display);

// Changes of window state that come from the screen (the user or the window
// manager moved, sized or closed a window): the state is updated and the
// window notified as for the calls above, without telling the display back.
void PlaceFromScreen(HWND hwnd, const RECT& rect);
void ShowStateFromScreen(HWND hwnd, int cmd);

// The visible windows of a top-level window, itself first, in painting
// order (a window before its children, siblings in creation order), with
// their client areas in the top-level window's client coordinates and the
// part of each that its parents leave visible. Read under one lock.
struct PaintedWindow {
  HWND hwnd;
  RECT area;
  RECT visible;
};
std::vector<PaintedWindow> VisibleTree(HWND top);
// Static text lets the mouse through to the window beneath (on Windows it
// answers WM_NCHITTEST with HTTRANSPARENT), unless it has SS_NOTIFY: the
// window layer notes the class a window was made with.
constexpr DWORD kStaticNotify = 0x00000100;  // SS_NOTIFY
void NoteWindowClass(HWND hwnd, LPCSTR className, DWORD style);
void SetMouseTransparent(HWND hwnd, bool on);

// The top-level (not WS_CHILD) window a window is in; NULL for none.
HWND TopLevelOf(HWND hwnd);
// The deepest visible, enabled window of `top` under the client point `pt`
// (top-level client coordinates) that does not let the mouse through; `top`
// itself when none of its children is.
HWND WindowAtPoint(HWND top, POINT pt);
// The top-level window a person sees at a screen point: the front-most
// visible, not minimised one whose rectangle holds it (NULL: the desktop).
// The live display asks the X server instead; this order is the headless
// display's screen.
HWND TopLevelAt(POINT screen);
// The top-level windows, front to back.
std::vector<HWND> StackingOrder();

// The keyboard (keyboard.cpp): the state GetKeyState answers, and the
// mark that ties a key's characters to its WM_KEYDOWN.
void SetKeyDown(UINT key, bool down);
bool IsKeyDown(UINT key);  // now, not as of the message being handled
DWORD NextKeySerial();
// Marks a key message with its serial and the modifiers held now.
LPARAM MarkKeyMessage(LPARAM lParam, DWORD serial);
// Strips the mark off a key message's lParam (and makes its modifiers the
// ones GetKeyState answers on this thread); false when the message is a
// character whose key was swallowed.
bool FilterKeyMessage(UINT message, LPARAM* lParam);
// A key message of the display taken from a queue goes to the focus window
// of the moment when that is its top-level window or inside it.
void RouteKeyboardInput(MSG* msg);

// What a person does, as a display saw it (input_router.cpp). Both displays
// hand their input here, and it becomes the messages the desktop posts:
//  - `top` is the top-level window under the pointer (NULL: none of the
//    program's), `pt` the pointer in its client coordinates, `screen` on
//    the screen; `keys` the MK_ flags held before the event; `time` the
//    event's time in milliseconds (two presses of a button on one window
//    within 500 ms and 4 pixels make a double click).
//  - A mouse message goes to the window holding the capture, else to the
//    window a button was pressed on while buttons are held (a press after
//    that window hid or went starts afresh: its release was lost with the
//    desktop's grab), else to the deepest enabled window under the pointer;
//    a disabled top-level window
//    (the owner of a modal dialog) gets nothing.
//  - A press activates the window's top-level window (WA_CLICKACTIVE).
//  - The wheel goes to the window under the pointer (or the capture).
//  - A key goes to `top`, the window that has the desktop's keyboard: its
//    WM_KEYDOWN (WM_SYSKEYDOWN with Alt) and the WM_CHAR bytes of `text`
//    (UTF-8; Enter with Ctrl types a line feed), or WM_KEYUP.
void PointerMoved(HWND top, POINT pt, POINT screen, WPARAM keys);
void PointerButton(HWND top, POINT pt, POINT screen, int button, bool down, WPARAM keys, DWORD time);
void PointerWheel(HWND top, POINT pt, POINT screen, int delta, WPARAM keys);
void KeyChanged(HWND top, UINT vk, bool down, const std::string& text, LPARAM scan);
// The window that holds the mouse while a button is down (NULL: none).
HWND PressedWindow();

// The mouse is at `screen`, over the window `under` (NULL: none of ours):
// windows tracking the leave that are not `under` get WM_MOUSELEAVE.
void MouseAt(POINT screen, HWND under);
// Posts WM_MOUSEHOVER to the windows whose pointer has rested long enough;
// answers the milliseconds until the next may be due (INFINITE: none).
DWORD ReportHovers();

// Makes a top-level window the active one (WM_ACTIVATE to it, with `how`,
// and WA_INACTIVE to the one before) and brings it to the front, without
// telling the display. NULL: none of the program's windows is active.
void ActivateWindow(HWND hwnd, WORD how);
// The active window goes out of sight (hidden, minimised, destroyed): its
// owner becomes active, else the front-most other window that can be,
// else none; the display is told. Nothing when `leaving` is not active.
void ActivateAnotherThan(HWND leaving);

}  // namespace platform::ui::detail
