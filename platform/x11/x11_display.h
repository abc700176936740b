// The live display over Xlib: what the rest of the platform layer and the
// tests see of it. Chosen through platform/ui/display.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform::ui::detail {
class DisplayBackend;
}  // namespace platform::ui::detail

namespace platform::x11 {

// Connects to the X display `name` (empty: $DISPLAY); null, with the reason
// in *error, when it cannot be reached or cannot show our pictures (it
// needs a 24-bit true-colour screen).
std::unique_ptr<platform::ui::detail::DisplayBackend> OpenX11Display(const std::string& name,
                                                                     std::string* error);

// The X window that shows a top-level window on the current live display;
// 0 when there is none (headless, or the window was never shown).
unsigned long XWindowOf(HWND hwnd);
// The X window of a tray icon on the current live display (0: none).
unsigned long XTrayWindowOf(HWND hwnd, UINT id);

// What the live display has sent to the X server for the windows'
// pictures since it was opened.
struct FrameStats {
  std::uint64_t puts = 0;         // picture updates (one rectangle each)
  std::uint64_t pixels = 0;       // pixels they covered
  std::uint64_t bytes_sent = 0;   // bytes of X requests they took
  bool shared_memory = false;     // pictures go through MIT-SHM
};
FrameStats CurrentFrameStats();

}  // namespace platform::x11
