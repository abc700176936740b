// Tray icons: the process-wide list; the display shows them.
#include "platform/ui/tray.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"

namespace platform::ui {
namespace {

// One lock covers the whole list. Readers copy icons out while holding it, so no reference into
// the vector escapes.
struct TrayList {
  std::mutex mu;
  std::vector<TrayIcon> icons;  // GUARDED_BY(mu), in the order added
};

// Built on first use; the language makes that initialisation safe between threads.
TrayList& tray() {
  static detail::NoDestructor<TrayList> list;
  return *list.get();
}

std::atomic<bool> g_headless_tray{true};

// Takes the parts of `data` that uFlags names.
void Apply(const NOTIFYICONDATAA& data, TrayIcon* icon) {
  // A part whose flag is missing keeps its value: the old one on NIM_MODIFY, the TrayIcon default
  // on NIM_ADD.
  if ((data.uFlags & NIF_MESSAGE) != 0) icon->callback_message = data.uCallbackMessage;
  if ((data.uFlags & NIF_TIP) != 0) {
    // The length stops at 127, so a szTip filled without a terminator is not read past its end.
    icon->tip.assign(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
  }
  if ((data.uFlags & NIF_ICON) != 0) {
    // NIF_ICON with a null icon clears the picture.
    icon->image = data.hIcon != nullptr ? data.hIcon->image() : platform::gdi::Canvas();
  }
}

}  // namespace

std::vector<TrayIcon> TrayIcons() {
  TrayList& t = tray();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.icons;
}

bool FindTrayIcon(HWND hwnd, UINT id, TrayIcon* icon) {
  TrayList& t = tray();
  std::lock_guard<std::mutex> lock(t.mu);
  for (const TrayIcon& i : t.icons) {
    if (i.hwnd == hwnd && i.id == id) {
      // A null `icon` only asks whether the entry exists; on a miss the output is left untouched.
      if (icon != nullptr) *icon = i;
      return true;
    }
  }
  return false;
}

bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
  TrayIcon icon;
  // Works on a copy, so the lock is already released when the message is posted.
  if (!FindTrayIcon(hwnd, id, &icon) || icon.callback_message == 0) return false;
  return ::PostMessage(hwnd, icon.callback_message, id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

}  // namespace platform::ui

// Changes the list under the lock, then tells the display. Each refusal returns before that, so
// the display hears only of changes that happened.
BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATAA data) {
  using platform::ui::TrayIcon;
  if (data == nullptr) return FALSE;
  platform::ui::TrayList& t = platform::ui::tray();
  TrayIcon changed;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = std::find_if(t.icons.begin(), t.icons.end(), [&](const TrayIcon& i) {
      return i.hwnd == data->hWnd && i.id == data->uID;
    });
    switch (message) {
      case NIM_ADD:
        if (it != t.icons.end() || !::IsWindow(data->hWnd)) return FALSE;
        changed.hwnd = data->hWnd;
        changed.id = data->uID;
        platform::ui::Apply(*data, &changed);
        t.icons.push_back(changed);
        break;
      case NIM_MODIFY:
        if (it == t.icons.end()) return FALSE;
        platform::ui::Apply(*data, &*it);
        // The display gets the whole merged icon, not just the parts named in this call.
        changed = *it;
        break;
      case NIM_DELETE:
        if (it == t.icons.end()) return FALSE;
        // Copied before erase, which invalidates the iterator.
        changed = *it;
        t.icons.erase(it);
        break;
      default:
        return FALSE;
    }
  }
  // Called after the lock's scope ends: std::mutex is not recursive, so a display reading the list
  // from here would otherwise deadlock.
  platform::ui::detail::Display().TrayIconChanged(message, changed);
  return TRUE;
}

namespace platform::ui {

bool TrayAvailable() { return detail::Display().HasTray(); }
// Changes only what HasTray answers from now on; the icon list stays as it is.
void SetHeadlessTray(bool present) { g_headless_tray = present; }

namespace detail {
bool DisplayBackend::HasTray() { return g_headless_tray.load(); }
}  // namespace detail

}  // namespace platform::ui
