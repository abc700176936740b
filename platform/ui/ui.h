// Windows and messages, headless.
//
// Every thread gets one message queue the first time it touches this layer.
// A window belongs to the thread that created it; its procedure runs only on
// that thread. The rules the rest of the system relies on:
//  - PostMessage/PostThreadMessage queue in FIFO order per thread.
//  - SendMessage to a window of the calling thread calls the procedure
//    directly. To another thread's window it waits until that thread has run
//    the procedure and returns its result; while it waits it still runs
//    messages other threads send to it, so two threads that send to each
//    other at once do not deadlock. A send to a destroyed window, or to a
//    window whose thread has ended, returns 0.
//  - A thread runs messages sent to it before it takes posted ones: in
//    GetMessage, PeekMessage, modal loops and PumpingWait.
//  - WM_TIMER and WM_PAINT are produced only when nothing else is queued.
// There is no screen: windows keep their state (text, rectangle, style,
// visibility, enabled state, focus) and tests read it back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/ui/geometry.h"

using HMENU = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
// The context menu asked for: wParam the window, lParam the screen point,
// or -1 when it came from the keyboard (the menu key or Shift+F10). A child
// that does not answer it hands it to its parent.
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;  // a click does not make it the active window

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Get/SetWindowLongPtr indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// Message boxes: button sets, icons, default button and the answers.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Control notification codes carried in WM_COMMAND.
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;

// Virtual keys the dialogs react to.
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;

// Screen metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
// SystemParametersInfo: the work area, the part of the screen that the
// desktop's panels and docks leave to windows (a RECT, screen coordinates).
constexpr UINT SPI_GETWORKAREA = 0x0030;

constexpr UINT USER_TIMER_MINIMUM = 10;

// Queue content kinds for MsgWaitForMultipleObjects.
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_INPUT = 0x0407;
// PeekMessage's removeMsg may name the kinds of messages it takes (high
// word); sent messages are always run.
constexpr UINT PM_QS_INPUT = QS_INPUT << 16;
constexpr UINT PM_QS_POSTMESSAGE = (QS_POSTMESSAGE | QS_TIMER) << 16;
constexpr UINT PM_QS_PAINT = QS_PAINT << 16;
constexpr UINT PM_QS_SENDMESSAGE = QS_SENDMESSAGE << 16;

// --- Windows ---------------------------------------------------------------

// Creates a window owned by the calling thread that calls `proc` for its
// messages. Sends WM_CREATE (lParam: CREATESTRUCT*, `param` as
// lpCreateParams); -1 from it fails the creation (NULL). Then WM_SIZE and
// WM_MOVE. Coordinates of a child are relative to its parent's client area.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    LPVOID param);
inline HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menuOrId,
                        instance, param);
}
namespace platform::ui {
// The same with the procedure given directly (no class registration here).
HWND CreateWindowWithProc(WNDPROC proc, DWORD exStyle, LPCSTR windowName, DWORD style, int x,
                          int y, int width, int height, HWND parent, UINT id, LPVOID param);
}  // namespace platform::ui

// Only the owner thread may destroy a window (FALSE otherwise). Sends
// WM_DESTROY to the window, destroys its children, kills its timers, answers
// 0 to sends still waiting for it, sends WM_NCDESTROY, and then the handle is
// no longer a window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// State changes notify the window (WM_ENABLE, WM_SHOWWINDOW, WM_SIZE,
// WM_MOVE, WM_SETFOCUS/WM_KILLFOCUS): directly on the owner thread, queued as
// a sent message without waiting from any other thread.
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns TRUE when it was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);  // returns TRUE when it was visible
BOOL IsWindowVisible(HWND hwnd);      // the window and all its parents
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, LPRECT rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);
// Returns the window that had the focus. Focusing a window inside another
// shown top-level window makes that window the active one first.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Mouse capture: while a window holds it, every mouse message of the
// display goes to it (wherever the pointer is, in its client coordinates).
// The window that loses it gets WM_CAPTURECHANGED. Destroying the window
// releases it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetDesktopWindow();
int GetSystemMetrics(int index);
// SPI_GETWORKAREA only (`value` a RECT*): the work area the display last
// announced, within the screen; the whole screen where none was announced.
// FALSE for other actions or a null `value`.
BOOL SystemParametersInfo(UINT action, UINT param, PVOID value, UINT winIni);

// Painting seam: InvalidateRect marks the window; WM_PAINT is produced when
// the owner's queue is otherwise empty, or at once by UpdateWindow. The mark
// is cleared when WM_PAINT is handed out (drawing lives in the gdi layer).
// The window keeps what was invalidated since its last paint (the bounding
// rectangle of the parts, or all of it) for BeginPaint, which clips the
// paint to it; ValidateRect forgets it all.
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, LPCRECT rect);
// The rectangle the next paint must draw, in client coordinates; FALSE when
// nothing is invalid.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

// --- Messages --------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Like SendMessage, but never waits for another thread.
BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A NULL window posts a thread message to the calling thread.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// FALSE when that thread has no message queue (it never used this layer or ended).
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for a message; runs sent messages meanwhile. 0 for WM_QUIT, -1 for an
// invalid filter window, otherwise nonzero. A zero range takes every message.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
// Calls the window's procedure (or the timer procedure of a WM_TIMER whose
// lParam carries one); thread messages go nowhere.
LRESULT DispatchMessage(const MSG* msg);

// Timers: one per (window, id); setting an existing id restarts it. The
// timer's WM_TIMER goes to the window's thread, at most one at a time, when
// that queue holds nothing else. A NULL window makes a thread timer of the
// calling thread with a new id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Waits until one of the handles is signalled (WAIT_OBJECT_0 + index) or the
// calling thread's queue holds a message of a kind in `wakeMask`
// (WAIT_OBJECT_0 + count); the message stays queued for the caller to take.
// Any message present counts, not only new ones. waitAll is not offered
// (WAIT_FAILED).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask);

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform::ui {

// Runs the calling thread's messages until EndModalLoop(hwnd, ...) or the
// window is destroyed; returns the result given to EndModalLoop, -1 when the
// window went away first. A WM_QUIT ends the loop with -1 and is posted again
// so the outer loop sees it.
int RunModalLoop(HWND hwnd);
// The same, offering each message to `preTranslate` first (TRUE: it was handled).
int RunModalLoop(HWND hwnd, const std::function<BOOL(MSG*)>& preTranslate);
// May be called from any thread.
void EndModalLoop(HWND hwnd, int result);
BOOL IsInModalLoop(HWND hwnd);

// A hook called on the loop's thread when a modal loop starts (after the
// dialog is initialised and shown): what a person would do with the dialog.
using ModalHook = std::function<void(HWND)>;
void SetModalHook(ModalHook hook);  // empty: no hook

// Waits for `handle` like WaitForSingleObject, but keeps running messages
// sent to this thread by other threads (never posted ones or input).
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED; the time-out counts the whole wait.
DWORD PumpingWait(HANDLE handle, DWORD ms);
// The same over several handles, any or all.
DWORD PumpingWaitMultiple(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// What a person answers to a message box.
struct MessageBoxRequest {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
// Empty: the default answerer, which presses the default button.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
int DefaultMessageBoxAnswer(UINT type);

// The headless display.
void SetDisplaySize(int width, int height);
// The work area (an empty rectangle: none, the whole screen is); the live
// display sets what the desktop announces.
void SetWorkArea(const RECT& area);
std::vector<HWND> AllWindows();  // every live window, in creation order

// The calling thread's queue, created if it does not exist yet (a thread
// that is to receive thread messages calls this before announcing its id).
void EnsureMessageQueue();

// Posting a message whose parameters own something (a heap object that the
// receiver frees). The message carries a clean-up that runs once, with its
// wParam and lParam, when the message is discarded without reaching anyone:
// the post fails (then before the call returns), or the window is destroyed
// or its thread ends while the message is still queued. A message taken
// from the queue (GetMessage, PeekMessage with PM_REMOVE) belongs to the
// taker from then on, and its clean-up never runs.
using PostedCleanup = void (*)(WPARAM wParam, LPARAM lParam);
BOOL PostMessageWithCleanup(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, PostedCleanup cleanup);
BOOL PostThreadMessageWithCleanup(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam,
                                  PostedCleanup cleanup);

// The clean-up of a wParam that is a heap T.
template <typename T>
void DeleteWParam(WPARAM wParam, LPARAM) {
  std::unique_ptr<T> owned(reinterpret_cast<T*>(wParam));
}

// Posts `payload` as wParam; the receiver takes it back as
// std::unique_ptr<T>(reinterpret_cast<T*>(wParam)). Freed here when the
// post fails, and by the queue when nobody takes the message.
template <typename T>
BOOL PostOwnedMessage(HWND hwnd, UINT msg, std::unique_ptr<T> payload, LPARAM lParam = 0) {
  return PostMessageWithCleanup(hwnd, msg, reinterpret_cast<WPARAM>(payload.release()), lParam,
                                &DeleteWParam<T>);
}
template <typename T>
BOOL PostOwnedThreadMessage(DWORD threadId, UINT msg, std::unique_ptr<T> payload, LPARAM lParam = 0) {
  return PostThreadMessageWithCleanup(threadId, msg, reinterpret_cast<WPARAM>(payload.release()), lParam,
                                      &DeleteWParam<T>);
}

// An object attached to a window (the MFC-like layer keeps its CWnd here).
void SetWindowObject(HWND hwnd, void* object);
void* GetWindowObject(HWND hwnd);

}  // namespace platform::ui
