// Xlib plumbing shared by the live display's parts: the atoms it speaks,
// and an error trap (Xlib's default error handler would end the process on
// the first error; ours records errors per connection instead).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace platform::x11 {

// Installs the recording error handler (once per process).
void InstallErrorHandler();

// Counts the errors a connection gets while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to answer everything sent so far; true when any of
  // it failed.
  bool Failed();
  int last_error() const { return last_error_; }

 private:
  ::Display* display_;
  unsigned long before_ = 0;
  int last_error_ = 0;
};

struct Atoms {
  explicit Atoms(::Display* display);
  Atom wm_protocols, wm_delete_window, wm_state, wm_change_state, wm_take_focus;
  Atom net_wm_name, net_wm_icon, net_wm_pid, net_wm_ping;
  Atom net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog;
  Atom net_wm_window_type_tooltip;
  Atom net_wm_state, net_wm_state_above, net_wm_state_skip_taskbar, net_wm_state_hidden;
  Atom net_wm_state_demands_attention;
  Atom net_active_window, net_supporting_wm_check, net_workarea;
  Atom motif_wm_hints;
  Atom utf8_string, clipboard, primary, targets, text, text_plain, text_plain_utf8, tarnex_selection;
  Atom net_system_tray_opcode, manager, xembed, xembed_info, net_system_tray_selection;
};

// The UTF-8 text of a GBK one.
std::string Utf8OfGbk(const std::string& gbk);

}  // namespace platform::x11
