/*
 * Keeps X protocol errors from ending the program and lets a caller ask whether a stretch of
 * requests failed. RecordError counts errors per connection in a shared log, and an ErrorTrap
 * compares the count at its construction with the count when Failed() is called. X errors arrive
 * asynchronously, so both points sync first. InstallErrorHandler has to run before a trap is
 * relied on, because Xlib's default handler exits the process.
 */
#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/text/gbk.h"

namespace platform::x11 {
namespace {

struct ErrorLog {
  std::mutex mu;
  // Per connection: errors seen, and the code of the last one. GUARDED_BY(mu)
  std::unordered_map<::Display*, std::pair<unsigned long, int>> errors;
};

ErrorLog& log() {
  static auto* l = new ErrorLog();  // lives for the process: handlers may run at exit
  return *l;
}

// Runs inside Xlib while it reads replies, so it just records and sends no requests on the
// display. Xlib ignores the return value.
int RecordError(::Display* display, XErrorEvent* event) {
  ErrorLog& l = log();
  std::lock_guard<std::mutex> lock(l.mu);
  auto& entry = l.errors[display];
  ++entry.first;
  entry.second = event->error_code;
  return 0;
}

std::pair<unsigned long, int> Errors(::Display* display) {
  ErrorLog& l = log();
  std::lock_guard<std::mutex> lock(l.mu);
  // A connection without errors so far gets a fresh entry of {0, 0}.
  return l.errors[display];
}

}  // namespace

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(&RecordError); });
}

ErrorTrap::ErrorTrap(::Display* display) : display_(display) {
  // Flushes out errors of earlier requests, so they land in before_ and are not blamed on the
  // trapped ones.
  XSync(display_, False);
  before_ = Errors(display_).first;
}

ErrorTrap::~ErrorTrap() = default;

bool ErrorTrap::Failed() {
  XSync(display_, False);
  // With before_ at 3, one BadWindow makes the count 4 and the result true. The code is the
  // connection's latest, possibly from before the trap, so it has meaning just when this returns
  // true.
  const auto [count, code] = Errors(display_);
  last_error_ = code;
  return count != before_;
}

Atoms::Atoms(::Display* d) {
  // False means the atom is created when the server does not know it yet.
  auto intern = [d](const char* name) { return XInternAtom(d, name, False); };
  wm_protocols = intern("WM_PROTOCOLS");
  wm_delete_window = intern("WM_DELETE_WINDOW");
  wm_state = intern("WM_STATE");
  wm_change_state = intern("WM_CHANGE_STATE");
  wm_take_focus = intern("WM_TAKE_FOCUS");
  net_wm_name = intern("_NET_WM_NAME");
  net_wm_icon = intern("_NET_WM_ICON");
  net_wm_pid = intern("_NET_WM_PID");
  net_wm_ping = intern("_NET_WM_PING");
  net_wm_window_type = intern("_NET_WM_WINDOW_TYPE");
  net_wm_window_type_normal = intern("_NET_WM_WINDOW_TYPE_NORMAL");
  net_wm_window_type_dialog = intern("_NET_WM_WINDOW_TYPE_DIALOG");
  net_wm_window_type_tooltip = intern("_NET_WM_WINDOW_TYPE_TOOLTIP");
  net_wm_state = intern("_NET_WM_STATE");
  net_wm_state_above = intern("_NET_WM_STATE_ABOVE");
  net_wm_state_skip_taskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
  net_wm_state_hidden = intern("_NET_WM_STATE_HIDDEN");
  net_wm_state_demands_attention = intern("_NET_WM_STATE_DEMANDS_ATTENTION");
  net_active_window = intern("_NET_ACTIVE_WINDOW");
  net_supporting_wm_check = intern("_NET_SUPPORTING_WM_CHECK");
  net_workarea = intern("_NET_WORKAREA");
  motif_wm_hints = intern("_MOTIF_WM_HINTS");
  utf8_string = intern("UTF8_STRING");
  clipboard = intern("CLIPBOARD");
  primary = XA_PRIMARY;
  targets = intern("TARGETS");
  text = intern("TEXT");
  text_plain = intern("text/plain");
  text_plain_utf8 = intern("text/plain;charset=utf-8");
  tarnex_selection = intern("TARNEX_SELECTION");
  net_system_tray_opcode = intern("_NET_SYSTEM_TRAY_OPCODE");
  manager = intern("MANAGER");
  xembed = intern("_XEMBED");
  xembed_info = intern("_XEMBED_INFO");
  // The tray selection is named per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  net_system_tray_selection = intern(tray.c_str());
}

std::string Utf8OfGbk(const std::string& gbk) { return platform::text::GbkToUtf8(gbk); }

}  // namespace platform::x11
