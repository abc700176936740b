/*
 * Gives a test suite a running X server and a test two connections to it: the windowing layer's
 * own, and x_, which queries the pointer, changes key maps and reads pixels. Input enters through
 * xdotool as a separate process, the pump functions carry it to the windows, and ScreenMatches
 * compares what the server shows with what the canvases hold. The server and the reason for having
 * none are process-wide statics, so SetUpTestSuite has to succeed before display_name() may be
 * called.
 */
#include "platform/x11/tests/live_test_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gdi/window_snapshot.h"
#include "platform/ui/display.h"
#include "platform/x11/x11_display.h"

#include <X11/Xutil.h>

namespace platform::x11::testing {
namespace {

std::unique_ptr<Xvfb>& Server() {
  static std::unique_ptr<Xvfb> server;
  return server;
}

// Stays set after a failed start, so later suites in the same program skip at once instead of
// waiting through another start.
std::string& SkipReason() {
  static std::string reason;
  return reason;
}

}  // namespace

bool InCi() {
  const char* ci = std::getenv("CI");
  // "true" and "1" count as CI; unset, empty, "false" and "0" do not. The comparison is
  // case-sensitive, so "False" counts as CI.
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

void LiveTest::SetUpTestSuite() {
  if (Server() || !SkipReason().empty()) return;
  auto server = std::make_unique<Xvfb>();
  std::string why;
  if (!server->Start(&why)) {
    SkipReason() = why;
    return;
  }
  // Returning from here destroys the local server, whose destructor ends the Xvfb just started;
  // Server() stays empty and SetUp skips.
  if (FindProgram("xdotool").empty()) {
    SkipReason() = "xdotool is not installed (scripts/setup installs it)";
    return;
  }
  Server() = std::move(server);
}

void LiveTest::TearDownTestSuite() {
  // The windowing layer leaves the live display before the server behind it ends. With Server()
  // empty again, a following suite starts a new one.
  platform::ui::UseHeadlessDisplay();
  Server().reset();
}

const std::string& LiveTest::display_name() { return Server()->name(); }

void LiveTest::SetUp() {
  if (!Server()) TARNEX_LIVE_SKIP("no live display: " << SkipReason());
  std::string error;
  ASSERT_TRUE(platform::ui::UseLiveDisplay(display_name(), &error)) << error;
  x_ = XOpenDisplay(display_name().c_str());
  ASSERT_NE(x_, nullptr);
  // A busy machine can hold xdotool between a key's press and release long
  // enough for the server to repeat the key: typed text would change.
  XAutoRepeatOff(x_);
  XSync(x_, False);
}

void LiveTest::TearDown() {
  platform::ui::UseHeadlessDisplay();
  // GoogleTest also calls TearDown after a SetUp that skipped or failed, when x_ may still be
  // null.
  if (x_ != nullptr) XCloseDisplay(x_);
  x_ = nullptr;
}

bool LiveTest::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunOnDisplay(display_name(), argv);
}

bool LiveTest::ClickAt(POINT screen, int button, int times) {
  // xdotool's --sync waits for the pointer to move: not when it is there already.
  Window root = 0, child = 0;
  int root_x = -1, root_y = -1, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  std::vector<std::string> args{"mousemove"};
  if (root_x != screen.x || root_y != screen.y) args.push_back("--sync");
  // Point (40, 30) with button 3 twice gives "mousemove --sync 40 30 click --repeat 2 --delay 60
  // 3".
  for (const std::string& a : {std::to_string(screen.x), std::to_string(screen.y), std::string("click"),
                               std::string("--repeat"), std::to_string(times), std::string("--delay"),
                               std::string("60"), std::to_string(button)}) {
    args.push_back(a);
  }
  return Xdotool(args);
}

void LiveTest::MapKeysFor(const std::vector<KeySym>& keysyms) {
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(x_, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(x_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  size_t next = 0;
  // Walks down from the highest code and takes those with no keysym at any position. With min_code
  // 8 and per_code 7, code 10 owns map entries 14 to 20. When spare codes run out, the remaining
  // keysyms stay unmapped.
  for (int code = max_code; code >= min_code && next < keysyms.size(); --code) {
    bool unused = true;
    for (int i = 0; i < per_code; ++i) unused = unused && map[(code - min_code) * per_code + i] == NoSymbol;
    if (!unused) continue;
    // The same keysym with and without Shift, so the modifier state does not change the character.
    KeySym one[2] = {keysyms[next], keysyms[next]};
    XChangeKeyboardMapping(x_, code, 2, one, 1);
    ++next;
  }
  XFree(map);
  // The server must have the new mapping before a separately started xdotool reads it.
  XSync(x_, False);
}

POINT LiveTest::ScreenPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ::ClientToScreen(hwnd, &p);
  return p;
}

bool LiveTest::PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    }
    platform::ui::SyncDisplay();
    if (done()) return true;
    // Unsigned subtraction survives the tick counter's wrap: start 0xFFFFFFF0 and now 0x10 give 32
    // ms. The test comes after done(), so even a zero time-out checks the condition once.
    if (GetTickCount() - start >= timeout_ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void LiveTest::Settle() {
  // The bound keeps a window that posts messages endlessly from hanging the test.
  for (int round = 0; round < 100; ++round) {
    MSG msg;
    bool any = false;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    platform::ui::SyncDisplay();
    // The sync may itself have queued messages, so the queue is looked at again without removing
    // anything.
    if (!any && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
  }
}

platform::gdi::Canvas LiveTest::Screen(HWND hwnd) {
  platform::gdi::Canvas out;
  const Window xid = XWindowOf(hwnd);
  RECT client{};
  if (xid == 0 || !::GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return out;
  // The window must be mapped and the area inside the screen, or the server answers BadMatch.
  XImage* image = XGetImage(x_, xid, 0, 0, static_cast<unsigned>(client.right), static_cast<unsigned>(client.bottom),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.Resize(client.right, client.bottom);
  for (int yy = 0; yy < client.bottom; ++yy) {
    for (int xx = 0; xx < client.right; ++xx) {
      // The pixel's top byte carries no colour, so it is forced to opaque, as Composed does, and
      // == compares colours alone: 0x00112233 becomes 0xFF112233.
      out.Put(xx, yy, 0xFF000000u | static_cast<platform::gdi::Pixel>(XGetPixel(image, xx, yy) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return out;
}

platform::gdi::Canvas LiveTest::Composed(HWND hwnd) {
  platform::gdi::Canvas out;
  platform::gdi::ComposeWindowTree(hwnd, &out);
  for (int yy = 0; yy < out.Height(); ++yy) {
    for (int xx = 0; xx < out.Width(); ++xx) out.Put(xx, yy, 0xFF000000u | (out.At(xx, yy) & 0xFFFFFF));
  }
  return out;
}

bool LiveTest::ScreenMatches(HWND hwnd, const std::string& name) {
  platform::gdi::Canvas screen;
  platform::gdi::Canvas canvas;
  // Both pictures are taken anew on each pass, since pumping may repaint; the last pair outlives
  // the lambda for saving.
  const bool same = PumpUntil([&] {
    screen = Screen(hwnd);
    canvas = Composed(hwnd);
    return !screen.Empty() && screen == canvas;
  });
  // Saved for a person to look at: TARNEX_LIVE_PNG_DIR, else the test's temporary folder.
  const char* folder = std::getenv("TARNEX_LIVE_PNG_DIR");
  const std::string base = std::string(folder != nullptr ? folder : ::testing::TempDir().c_str()) + "/" + name;
  if (!same || folder != nullptr) {
    platform::gdi::SaveCanvasPng(screen, base + "_screen.png");
    platform::gdi::SaveCanvasPng(canvas, base + "_canvas.png");
  }
  return same;
}

}  // namespace platform::x11::testing
