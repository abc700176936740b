/*
 * Keeps one notification-area icon in step with the shell through a single data_ record. Add fills
 * the record, and its hWnd then tells whether the icon is there: Remove clears it, and picture
 * changes do nothing without it. Each picture is loaded for one shell call and destroyed after it.
 * The owner's flash timer drives FlashTick, while the tracker made in Add posts hover and leave
 * reports to the same window.
 */
#include "client/main_window/tray_icon.h"

#include <cstring>
#include <string_view>

#include "client/session/client_globals.h"
#include "outside/Crestwan/zq_mnu.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"

namespace {

// The tray icon data's size as the shell expects it.
constexpr DWORD kTrayDataSize = 504;
constexpr int kTrayIconSize = 16;

// The icon is loaded without LR_SHARED, so the caller owns it and must destroy it; the result is
// null when loading fails.
HICON LoadTrayIcon(UINT id) {
  return static_cast<HICON>(reinterpret_cast<void*>(::LoadImage(nullptr, MAKEINTRESOURCE(id), IMAGE_ICON, kTrayIconSize, kTrayIconSize, 0)));
}

// Copies `text` into a tip buffer of `size` bytes: cut to size - 1 bytes,
// never in the middle of a double-byte character.
void CopyTip(const CString& text, CHAR* tip, size_t size) {
  const std::string_view bytes(text.GetString(), static_cast<size_t>(text.GetLength()));
  size_t end = 0;
  while (end < bytes.size()) {
    const size_t next = end + static_cast<size_t>(platform::text::GbkCharLength(bytes, end));
    // With a 128-byte buffer and 126 bytes taken, a double-byte character would end at 128, past
    // the limit of 127, so the copy stops at 126. A single-byte one would still fit.
    if (next > size - 1) break;
    end = next;
  }
  std::memcpy(tip, bytes.data(), end);
  tip[end] = '\0';
}

// Shows `icon` in the tray; nothing before the icon was added.
void SetTrayPicture(NOTIFYICONDATAA& data, UINT icon) {
  if (data.hWnd == nullptr) return;
  // Only the picture is flagged, so the shell leaves the tip and the callback message as they are.
  data.uFlags = NIF_ICON;
  data.hIcon = LoadTrayIcon(icon);
  ::Shell_NotifyIcon(NIM_MODIFY, &data);
  if (data.hIcon != nullptr) ::DestroyIcon(data.hIcon);
  data.hIcon = nullptr;
}

}  // namespace

void TrayIcon::Add(HWND owner, UINT id, UINT message, const CString& tip, HANDLE quitEvent) {
  data_ = NOTIFYICONDATAA{};
  data_.cbSize = kTrayDataSize;
  data_.hWnd = owner;
  data_.uID = id;
  data_.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
  data_.uCallbackMessage = message;
  data_.hIcon = LoadTrayIcon(statusIcon_);
  CopyTip(tip, data_.szTip, sizeof(data_.szTip));
  ::Shell_NotifyIcon(NIM_ADD, &data_);
  // The tray keeps its own copy of the picture.
  if (data_.hIcon != nullptr) ::DestroyIcon(data_.hIcon);
  data_.hIcon = nullptr;
  // A second Add keeps the tracker and its running thread, along with the quit event first given,
  // and only redirects the reports.
  if (hover_ == nullptr) hover_ = std::make_unique<CMsgTrayPos>(quitEvent);
  hover_->SetNotifyIcon(owner, id, message);
}

void TrayIcon::Remove() {
  if (data_.hWnd == nullptr) return;
  ::Shell_NotifyIcon(NIM_DELETE, &data_);
  data_.hWnd = nullptr;
}

void TrayIcon::ShowStatus() { SetTrayPicture(data_, statusIcon_); }

// The phase flips even while no icon is shown. After ResetFlash the first tick shows the status
// picture, the second flashIcon.
void TrayIcon::FlashTick(UINT flashIcon) {
  SetTrayPicture(data_, flashPhase_ ? statusIcon_ : flashIcon);
  flashPhase_ = !flashPhase_;
}

CString TrayIcon::Tip() {
  CString tip = g_SelfInfo.editionSuffix == "#1000" ? "VantreSundal:" : "VantreMivo:";
  tip += g_SelfInfo.name + "(" + g_SelfInfo.employeeNumber + ")";
  return tip;
}

// Setting a timer id that is already running replaces it, so several notices still give one flash
// timer.
void TrayIcon::StartFlash(CWnd& owner) {
  if (::IsWindow(owner.GetSafeHwnd())) owner.SetTimer(kFlashTimer, kFlashPeriodMs);
}

void TrayIcon::ShowMenu(CWnd& owner) {
  ZqMnu menu;
  // Resource 158.
  menu.LoadMenu({{kOwnSettings, GBK("个人设置")},
                 {kSystemSettings, GBK("系统设置")},
                 {kShowMainWindow, GBK("显示主面板")},
                 {kAbout, GBK("关于")},
                 {kExit, GBK("退出")}});
  if (!g_SelfInfo.signedIn) {
    menu.EnableMenuItem(kOwnSettings, MF_BYCOMMAND | MF_GRAYED);
    menu.EnableMenuItem(kSystemSettings, MF_BYCOMMAND | MF_GRAYED);
  }
  ::SetForegroundWindow(owner.GetSafeHwnd());
  POINT cursor{};
  ::GetCursorPos(&cursor);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, cursor.x, cursor.y, &owner);
}
