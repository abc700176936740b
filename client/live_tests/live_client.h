// The client on a live display for tests that use it as a person would: an
// X server of the test program's own (Xvfb), the test messaging server
// serving the demo company on loopback, the real login dialog signed in by
// typing into it with xdotool, and the person's hand on everything that
// follows (clicks, right-clicks, keys, menus and modal dialogs answered as
// they come up on the screen). A second client, the program itself in a
// process of its own on the same screen, signs in beside it when a test
// asks for one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/ui/popup_menu.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

// Last: Xlib's macros would clash with the headers above.
#include "platform/x11/tests/live_test_util.h"

namespace live_client {

constexpr DWORD kWait = test_waits::Scaled(20000);
// How long a test waits for a sign-in, and for a client or a program in a
// process of its own to be prepared and started: as long as the login
// waits for its data sets. On a loaded machine, or in a sanitizer build,
// these take far longer than a step of the person's hand.
constexpr DWORD kSignInWait = 120000;

// The start-up tests' program folder (keyed stores, settings, message boxes
// recorded) for a live test's use.
class ProgramFolder : public startup_test::StartupTest {
 public:
  void Open() { SetUp(); }
  void Close() { TearDown(); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void TestBody() override {}
};

// The client of this process, its server and the person's hand.
class LiveClient : public platform::x11::testing::LiveTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The company the server serves: the demo company, changed here first.
  virtual void ShapeCompany(companydata::CompanyData&) {}

  // ---- signing in -------------------------------------------------------------
  // Signs in through the dialog by typing and pressing the sign-in button;
  // true once the main window is on the screen.
  bool SignInByTyping();
  // Signs in, closes the system message that waits for the demo account
  // and waits until the sign-in's data (colleagues, offline messages,
  // panels) are in: the main window is ready for the person.
  bool SignIn();

  // ---- what the screen shows ---------------------------------------------------
  static std::string Text(CWnd& wnd);  // UTF-8
  static std::string Text(HWND hwnd);
  bool OnScreen(HWND hwnd);
  // The number of values in the window's _NET_WM_ICON (0: none).
  unsigned long IconValues(HWND hwnd);
  // A visible top-level window whose title holds `title` (UTF-8), or null.
  static HWND VisibleWindowTitled(const std::string& title);

  // ---- the person's hand (xdotool) ---------------------------------------------
  bool ClickOn(HWND hwnd, POINT client, int button = 1, int times = 1);
  bool Click(CWnd& wnd);  // the middle of a window
  bool RightClickOn(HWND hwnd, POINT client) { return ClickOn(hwnd, client, 3); }
  bool DoubleClickOn(HWND hwnd, POINT client) { return ClickOn(hwnd, client, 1, 2); }
  bool MoveTo(HWND hwnd, POINT client);
  // Keys as xdotool names them ("Return", "ctrl+Return", "Escape", ...).
  bool Keys(const std::string& keys);
  bool Type(const std::string& utf8);
  // Clicks into a field and types the text.
  bool TypeInto(CWnd& field, const std::string& utf8);
  // The wheel turned `notches` (up when positive) over a window's point.
  bool Wheel(HWND hwnd, POINT client, int notches);
  // Another program of the desktop run beside the client (argv: a full
  // path first; its output appended to `log`, empty: dropped) while the
  // client goes on running; true when it ended with 0 within 15 s.
  bool RunBeside(const std::vector<std::string>& argv, const std::string& log);

  // The person's answer to the next pop-up menu: once it is on the screen,
  // a click on the enabled item with this text (UTF-8), or Esc when it has
  // none or `item` is empty. What the menu showed is kept (LastMenu).
  // byKeys: the person walks to the item with the Down key and presses
  // Enter in place of the click.
  void AnswerNextMenu(const std::string& item, bool byKeys = false);
  const std::vector<platform::ui::ShownMenuItem>& LastMenu() const { return last_menu_; }
  // What the person does with the next modal dialog, once it is on the
  // screen; the dialog's own loop runs around it.
  void OnNextModal(std::function<void(HWND)> act);
  // Closes a window with the close button of its caption.
  bool CloseByItsButton(HWND hwnd);

  // ---- the main window ------------------------------------------------------------
  // Clicks the tab of a page (a page index of the main window).
  bool ShowPage(int page);

  // ---- the server ------------------------------------------------------------------
  // The number of the newest packet the server received so far.
  size_t PacketMark() { return server_.ReceivedCount(); }
  // Waits for a packet of the code (from the user id, when not -1) after
  // the mark; false after the wait.
  bool WaitForPacket(WORD code, size_t mark, msgserver::ReceivedPacket* out = nullptr, LONG fromUserId = -1,
                     DWORD ms = kWait);
  // Whether one came after the mark (no wait).
  bool HasPacket(WORD code, size_t mark);

  ProgramFolder program_;
  bool opened_ = false;
  msgserver::MessagingServer server_;
  std::shared_ptr<companydata::CompanyData> company_;
  // What the server knows of the company's users (their links, for a
  // packet the server pushes as a peer's would come).
  std::shared_ptr<msgserver::CompanyState> state_;
  std::unique_ptr<CTarnexClientDlg> dlg_;
  CMainWnd* main_wnd_ = nullptr;

 private:
  std::vector<platform::ui::ShownMenuItem> last_menu_;
};

// The program itself in a process of its own on the same screen, signed in
// automatically as another employee of the demo company against the
// test's server. Ended (by its process id) with the object.
class SecondClient {
 public:
  SecondClient() = default;
  ~SecondClient();
  SecondClient(const SecondClient&) = delete;
  SecondClient& operator=(const SecondClient&) = delete;
  // Prepares its folder under `parent` and starts it; false with the
  // reason in *why.
  bool Start(const std::string& display, const std::filesystem::path& parent, unsigned short serverPort,
             const std::string& employee, LONGLONG userId, std::string* why);
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }
  // What it wrote to its standard output and error.
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path folder_;
  std::unique_ptr<msgserver::MessagingServer> updates_;
};

// The top-level X windows of a process that are on the screen, the
// largest first.
std::vector<::Window> WindowsOfProcess(::Display* x, pid_t pid);

}  // namespace live_client
