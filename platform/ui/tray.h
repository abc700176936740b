// Tray icons: the icons a program shows in the notification area.
//
// Shell_NotifyIcon keeps one icon per (window, id):
//  - NIM_ADD adds it (FALSE when that window already has an icon with the id,
//    or the window does not exist); NIM_MODIFY changes the parts named by
//    uFlags (FALSE for an unknown icon); NIM_DELETE removes it (FALSE for an
//    unknown icon). As on Windows, an icon stays until it is deleted.
//  - NIF_ICON: the picture is copied, so the caller may destroy its HICON
//    afterwards. NIF_TIP: the tip, GBK, up to the 127 bytes szTip holds.
//    NIF_MESSAGE: the callback message.
//  - What the mouse does over the icon reaches the window as its callback
//    message, posted to the window's thread: wParam = the icon id,
//    lParam = the mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN,
//    WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP).
//
// On the live display the icons are docked in the desktop's system tray;
// when there is none the icons are kept all the same (and docked when a tray
// appears) and the program says so once on standard error. Headless, a test
// reads the icons back and clicks them with ClickTrayIcon.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/gdi/objects.h"
#include "platform/ui/ui.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
};
using NOTIFYICONDATA = NOTIFYICONDATAA;
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATAA data);
#define Shell_NotifyIconA Shell_NotifyIcon

namespace platform::ui {

// One icon as the tray shows it.
struct TrayIcon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback_message = 0;  // 0: none set
  std::string tip;            // GBK
  platform::gdi::Canvas image;  // empty: no picture set
};

// The icons, in the order they were added.
std::vector<TrayIcon> TrayIcons();
bool FindTrayIcon(HWND hwnd, UINT id, TrayIcon* icon);
// What a person's mouse does over an icon: posts its callback message with
// `mouseMessage` to its window. False for an unknown icon or one without a
// callback message.
bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);

// Whether the desktop shows tray icons now: on the live display, whether a
// system tray runs; headless, a tray is there unless a test takes it away
// (SetHeadlessTray). A program without one keeps its windows reachable
// otherwise (a minimised window, a task-bar button).
bool TrayAvailable();
void SetHeadlessTray(bool present);

}  // namespace platform::ui
