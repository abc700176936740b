// The updater's window on a screen while a slow download comes: the real
// test_update_server records the pending update in a program folder and
// starts the real kwup there (--updater), as the client does, on an X
// server of the test's own; the test reads the window back from the screen
// as a person sees it, over and over while the file is still coming.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/x11/tests/live_test_util.h"
#include "platform/x11/tests/xvfb.h"
#include "updater/tests/test_support.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using platform::x11::testing::LiveTest;

// The dialog's caption, and where its bar and its percentage label are in
// its client area (dialog units of the template, 1.5 pixels each).
constexpr char kCaption[] = "Vantre升级程序";
constexpr int kBarLeft = 15, kBarRight = 363, kBarMiddle = 98;  // (10, 59, 232, 14)
constexpr int kLabelLeft = 291, kLabelTop = 130, kLabelRight = 366, kLabelBottom = 142;  // (194, 87, 50, 8)
constexpr unsigned long kBarDone = 0x06B025;  // RGB(6, 176, 37)

class UpdaterScreenTest : public LiveTest {
 protected:
  // The top-level window of that caption on the screen; 0 when none shows.
  Window FindWindow(const std::string& caption) {
    const Atom name = XInternAtom(x(), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x(), "UTF8_STRING", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x(), DefaultRootWindow(x()), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x(), children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(x(), children[i], name, 0, 256, False, utf8, &type, &format, &items, &after, &value) ==
              Success &&
          value != nullptr) {
        if (std::string(reinterpret_cast<char*>(value), items) == caption) found = children[i];
        XFree(value);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  struct Seen {
    int bar = 0;           // pixels of the bar filled
    bool percent = false;  // the label under the bar shows something
  };
  // What the window shows of its bar and its percentage label.
  bool Look(Window window, Seen* seen) {
    XImage* image = XGetImage(x(), window, 0, 0, kLabelRight + 4, kLabelBottom + 2, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    seen->bar = 0;
    for (int at = kBarLeft + 1; at < kBarRight - 1; ++at)
      seen->bar += (XGetPixel(image, at, kBarMiddle) & 0xFFFFFF) == kBarDone;
    seen->percent = false;
    for (int y = kLabelTop; y < kLabelBottom && !seen->percent; ++y) {
      for (int at = kLabelLeft; at < kLabelRight; ++at) seen->percent |= (XGetPixel(image, at, y) & 0xFF) < 100;
    }
    XDestroyImage(image);
    return true;
  }
};

// 600,000 bytes in pieces of 20,000 bytes every 100 ms: three seconds in
// which the one file is still coming. Each look at the screen meanwhile
// shows the bar further on and the percentage beside it; the update then
// installs and ends with 0.
TEST_F(UpdaterScreenTest, TheBarAndThePercentageMoveWhileASlowFileComes) {
  kwup_test::TempDir program, update, work;
  for (const char* file : {KWUP_PROGRAM, QUINTARO_LIBRARY, PRAVIK_LIBRARY})
    fs::copy_file(file, program.File(fs::path(file).filename()));
  fs::copy_file(KWUP_STUB_CLIENT, program.File("TarnexClient.exe"));
  std::string bytes(600000, '\0');
  std::mt19937 random(3);
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(update.File("big.dat"), std::ios::binary) << bytes;

  const pid_t server = platform::x11::testing::StartProgram(
      {TEST_UPDATE_SERVER, "--folder", update.Folder(), "--ip", "127.0.0.1", "--slow", "20000,100", "--updater",
       program.Folder()},
      {"DISPLAY=" + display_name(), "TARNEX_SETTING_DISPLAY=x11"}, work.File("server.log"));
  ASSERT_GT(server, 0);
  // Whether the file has come whole: it is in the download area.
  const auto fileIn = [&] {
    std::error_code ec;
    for (const auto& run : fs::directory_iterator(program.File("temp"), ec))
      if (fs::exists(run.path() / "files" / "big.dat")) return true;
    return false;
  };
  std::vector<Seen> moves;  // each look that found the bar further on, before the file was in
  int status = -1;
  PumpUntil(
      [&] {
        if (::waitpid(server, &status, WNOHANG) == server) return true;
        const Window window = FindWindow(kCaption);
        Seen seen;
        if (window == 0 || !Look(window, &seen) || fileIn()) return false;
        if (seen.bar > (moves.empty() ? 0 : moves.back().bar)) moves.push_back(seen);
        return false;
      },
      30000);
  if (status == -1) platform::x11::testing::EndProgram(server);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(kwup_test::ReadAll(program.File("big.dat")), bytes);

  // Three moves or more short of the end while the file was still coming
  // (the stored size is rounded to a hundredth of a megabyte, so the bar
  // may stand full a little early), the percentage showing with each.
  int partway = 0;
  for (const Seen& seen : moves) {
    partway += seen.bar < kBarRight - kBarLeft - 2;
    EXPECT_TRUE(seen.percent) << seen.bar;
  }
  EXPECT_GE(partway, 3) << moves.size();
}

}  // namespace
