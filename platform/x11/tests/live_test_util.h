// The live test group's fixture: an X server of its own (Xvfb on a free
// display number, started once per test program and ended with it), the
// live display connected to it, xdotool acting as a person's hand, and the
// screen read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/canvas.h"
#include "platform/x11/tests/xvfb.h"

// After the headers above: Xlib's macros (None, Status, ...) would clash.
#include <X11/Xlib.h>

namespace platform::x11::testing {

// Whether the tests run in CI (its runner sets CI, "true"): there a live
// test that cannot run for want of its display or of a desktop program
// fails instead of being skipped, so that a green run means it ran.
bool InCi();

// Skips the running live test with the reason, or fails it in CI.
#define TARNEX_LIVE_SKIP(reason)                                                  \
  do {                                                                            \
    if (::platform::x11::testing::InCi()) FAIL() << "cannot run in CI: " << reason; \
    GTEST_SKIP() << reason;                                                       \
  } while (0)

// Each test gets the live display on the program's Xvfb, and its own
// connection to read the screen and play the desktop's other programs.
// Without Xvfb or xdotool, or when Xvfb does not come up, the tests are
// skipped with the reason (TARNEX_LIVE_SKIP: in CI they fail).
class LiveTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // xdotool with these arguments.
  bool Xdotool(const std::vector<std::string>& args);
  // Moves the pointer to the screen point and clicks `button` (1 left,
  // 3 right) `times` times.
  bool ClickAt(POINT screen, int button = 1, int times = 1);
  // Maps keys for the given Unicode keysyms (0x1000000 + code point) on
  // spare key codes, as a Chinese keyboard layout would, so that xdotool
  // types those characters without remapping.
  void MapKeysFor(const std::vector<KeySym>& keysyms);
  // The screen point of a window's client point.
  static POINT ScreenPoint(HWND hwnd, int x, int y);

  // Runs this thread's messages and lets the live display catch up, until
  // done() or the time-out; waits for messages in between, never sleeps.
  static bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 5000);
  // Runs messages until the queue and the display are quiet.
  static void Settle();

  // What the screen shows of the top-level window's client area.
  platform::gdi::Canvas Screen(HWND hwnd);
  // The window's picture as its canvases hold it.
  static platform::gdi::Canvas Composed(HWND hwnd);
  // Pumps until the screen equals the canvases; false (and both saved as
  // PNG into the test's output folder) when they still differ.
  bool ScreenMatches(HWND hwnd, const std::string& name);

  ::Display* x() const { return x_; }
  static const std::string& display_name();

 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  ::Display* x_ = nullptr;
};

}  // namespace platform::x11::testing
