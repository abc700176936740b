/*
 * Runs the client in the test process against a messaging server started by the test, and works it
 * through the X screen with xdotool, as mouse and keyboard would. SetUp builds a program folder,
 * the server and the login dialog; SignInByTyping then types the account, and the main window
 * arrives through the factory installed in SetUp, which fills main_wnd_. Most waits go through
 * PumpUntil, so that this thread goes on serving messages while it waits. Menu and modal hooks
 * must be armed before the action that opens the menu or dialog. SecondClient prepares a folder of
 * its own and starts the program as a separate process, whose windows are found by process id.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "client/main_window/chat_broker.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/display.h"
#include "testing/child_report.h"
#include "testing/messaging_server/company_responder.h"

// Last: they bring Xlib, whose macros would clash with the headers above.
#include "client/live_tests/live_client.h"
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>

namespace live_client {
namespace {

// Follows the link Linux keeps to the running executable, so the result does not depend on the
// working directory.
std::filesystem::path ProgramDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// The code points of a UTF-8 text above ASCII.
std::vector<KeySym> WideKeysyms(const std::string& utf8) {
  std::vector<KeySym> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the sequence: below 0x80 one byte, below 0xE0 two, below
    // 0xF0 three, else four. A sequence cut off by the end of the text ends the loop, and what was
    // found before it is kept.
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + static_cast<size_t>(length) > utf8.size()) break;
    if (length > 1) {
      // Keeps the payload bits of the lead byte, then adds six bits from each following byte. For
      // 一 (E4 B8 80) the length is 3 and the mask 0x0F: 0x4, then 0x138, then 0x4E00.
      unsigned long code = c & (0xFF >> (length + 1));
      for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      // X names a Unicode character by 0x1000000 plus its code point, so 一 becomes keysym
      // 0x1004E00.
      out.push_back(static_cast<KeySym>(0x1000000 + code));
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

// The keysyms mapped on spare key codes so far (for the whole program).
std::set<KeySym>& MappedKeysyms() {
  // Outlives the single test: a keysym entered by one test is not mapped again by the next one in
  // the same process.
  static std::set<KeySym> mapped;
  return mapped;
}

// Waits (never dispatching anything) until the window is on the screen.
template <class Shown>
bool WaitUntilShown(Shown shown) {
  // The unsigned difference of two tick counts stays right when the counter wraps. After 5000 ms
  // the wait gives up with false.
  const DWORD start = GetTickCount();
  while (!shown()) {
    if (GetTickCount() - start > 5000) return false;
    platform::ui::SyncDisplay();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

void LiveClient::SetUp() {
  LiveTest::SetUp();
  // The base set-up may have skipped or failed the test. Nothing of this class is opened then, and
  // opened_ stays false, which tells TearDown to leave the globals and the folder alone.
  if (IsSkipped() || HasFatalFailure()) return;
  program_.Open();
  opened_ = true;
  // Message boxes come up for nobody: they are noted and answered as a
  // person pressing Enter would, with their default button.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& request) {
    // The answer is copied under the lock and called after the lock is released. The mutex is not
    // recursive, so an answer that reads the noted texts under the same lock would otherwise block
    // itself.
    std::function<int(const std::string&)> answer;
    const std::string text = platform::text::GbkToUtf8(request.text);
    {
      std::lock_guard<std::mutex> guard(startup_test::MessageBoxes().lock);
      startup_test::MessageBoxes().texts.push_back(text);
      answer = startup_test::MessageBoxes().answer;
    }
    return answer ? answer(text) : platform::ui::DefaultMessageBoxAnswer(request.type);
  });
  const std::filesystem::path bin = ProgramDir();
  // The program folder as installed: the transport and cipher libraries
  // and the pictures beside the program.
  for (const char* item : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image"}) {
    // An item that is not beside the test program is left out without an error; a missing
    // transport library shows up later, when the server is started.
    if (std::filesystem::exists(bin / item)) std::filesystem::create_symlink(bin / item, program_.folder() / item);
  }
  std::filesystem::create_directories(program_.folder() / "cards");
  platform::settings::SetValue("network_card_folder", (program_.folder() / "cards").string());
  platform::settings::SetTimeoutMs("server_link_connect", 3000);
  platform::settings::SetTimeoutMs("type_ahead_pause", 20);
  InstallVrtClientFactory();
  InstallLoginSession();
  // The caller of the factory owns the window; main_wnd_ only points at it. It is filled when the
  // client asks for its main window, so until the sign-in gets that far it has to be tested for
  // null.
  SetMainWndFactory([this] {
    auto wnd = std::make_unique<CMainWnd>();
    main_wnd_ = wnd.get();
    return wnd;
  });
  // The ender installed here does nothing, so a call to it leaves the test process running;
  // TearDown takes it out again.
  CTarnexClientDlg::SetProcessEnder([](int) {});
  company_ = std::make_shared<companydata::CompanyData>();
  std::string error;
  ASSERT_TRUE(companydata::ReadCompanyFile(TARNEX_DEMO_COMPANY, company_.get(), &error)) << error;
  // A fixture may change accounts in its ShapeCompany. Index comes after it, so that the index is
  // built from the changed data, and both come before the data is handed to the server.
  ShapeCompany(*company_);
  company_->Index();
  ASSERT_TRUE(server_.Start()) << "the transport library is not available";
  msgserver::CompanyOptions options;
  // The port is asked for after Start, and the same port goes into the login options and, below,
  // into the client's stored configuration; the two have to agree.
  options.loginPort = server_.Port();
  state_ = msgserver::ServeCompany(server_.Script(), company_, options);
  ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
  ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
  CString port;
  port.Format("%u", static_cast<unsigned>(server_.Port()));
  {
    // Written before the dialog is created, so that the address and port are already stored when
    // the client's own code comes to read them.
    std::vector<CString> config = {CString("127.0.0.1"), port, CString("1")};
    ManageDb front(g_LogInfoDb);
    ASSERT_TRUE(front.ExeOrders(SO_SaveSysConfig, &config));
  }
  g_SelfInfo.editionSuffix = "#1000";
  FreeLoginData();
  dlg_ = std::make_unique<CTarnexClientDlg>();
  ASSERT_TRUE(dlg_->Create(CTarnexClientDlg::kTemplateId, nullptr));
  dlg_->ShowWindow(SW_SHOW);
}

// Takes things down in a fixed order: hooks, chat windows, server, login dialog, then the
// factories and the folder. It also runs after a SetUp that stopped half-way, hence the tests of
// main_wnd_, dlg_ and opened_.
void LiveClient::TearDown() {
  // The hooks hold a pointer to this fixture. One that was armed but never used would otherwise
  // still be there for a menu or dialog of a later test.
  platform::ui::SetMenuHook(nullptr);
  platform::ui::SetModalHook(nullptr);
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
  // The main window's threads send to this thread while the sign-in's
  // data comes in, and ending the window waits for them without serving
  // those sends: the data is let in and the server stopped, and what the
  // threads still send is served, before the window ends.
  if (main_wnd_ != nullptr) {
    // The result is not looked at: if the data does not come within kWait, the taking down goes on
    // all the same.
    PumpUntil([&] { return main_wnd_->IsOfflineMsgLoaded() && g_OrgDataLoaded.load(); }, kWait);
  }
  server_.Stop();
  const DWORD stopped = GetTickCount();
  // The condition is only the clock, so this serves messages for a little over 300 ms.
  PumpUntil([&] { return GetTickCount() - stopped > 300; });
  if (dlg_ != nullptr) {
    dlg_->SendMessage(WM_CLOSE);
    dlg_.reset();
  }
  if (opened_) {
    FreeLoginData();
    g_ChatWindowMap.Clear();
    g_ContactTimers.Clear();
    SetMainWndFactory(nullptr);
    SetLoginSessionFactory(nullptr);
    CTarnexClientDlg::SetProcessEnder(nullptr);
    program_.Close();
  }
  LiveTest::TearDown();
}

// ---- signing in ---------------------------------------------------------------------

bool LiveClient::SignInByTyping() {
  if (!PumpUntil([&] { return OnScreen(*dlg_); }, kSignInWait)) return false;
  if (!TypeInto(dlg_->GetBossEdit(), "80001") || !TypeInto(dlg_->GetEmployeeEdit(), "1")) return false;
  // A pause after the employee number looks it up among the remembered
  // accounts: the password comes after it, as a person's would.
  const DWORD typed = GetTickCount();
  // 200 ms is well above the 20 ms that SetUp gives the type-ahead pause, so the look-up has had
  // its turn before the password is typed.
  PumpUntil([&] { return GetTickCount() - typed > 200; });
  if (!TypeInto(dlg_->GetPasswordEdit(), "demo")) return false;
  // Every key has reached its field before the button is pressed.
  if (!PumpUntil([&] {
        return Text(dlg_->GetBossEdit()) == "80001" && Text(dlg_->GetEmployeeEdit()) == "1" &&
               Text(dlg_->GetPasswordEdit()) == "demo";
      })) {
    ADD_FAILURE() << "typed: " << Text(dlg_->GetBossEdit()) << " / " << Text(dlg_->GetEmployeeEdit()) << " / "
                  << Text(dlg_->GetPasswordEdit());
    return false;
  }
  if (!Click(dlg_->GetLoginButton())) return false;
  // The null test comes first because main_wnd_ is filled by the factory during this very wait.
  return PumpUntil([&] { return main_wnd_ != nullptr && main_wnd_->IsWindowVisible() && OnScreen(*main_wnd_); },
                   kSignInWait);
}

// Signs in and brings the client to rest: the system message window is closed, the offline
// messages and the organisation data are in. Tests that start from here find no window lying over
// the main one and no loading under way. The demo company has to have a system message waiting,
// for without one the wait for its window fails.
bool LiveClient::SignIn() {
  if (!SignInByTyping()) return false;
  // The system message waiting for the demo account comes up on its own
  // window; the person closes it.
  CWnd* messages = nullptr;
  if (!PumpUntil(
          [&] {
            // Asked anew on each turn, since the list and its window may come into being while the
            // wait runs.
            messages = main_wnd_->GetSysMsgList() != nullptr ? main_wnd_->GetSysMsgList()->GetWnd() : nullptr;
            return messages != nullptr && OnScreen(*messages);
          },
          kSignInWait)) {
    return false;
  }
  if (!CloseByItsButton(*messages) || !PumpUntil([&] { return !OnScreen(*messages); })) return false;
  if (!PumpUntil([&] { return main_wnd_->IsOfflineMsgLoaded() && g_OrgDataLoaded.load(); }, kSignInWait)) {
    return false;
  }
  Settle();
  return true;
}

// ---- what the screen shows ----------------------------------------------------------

std::string LiveClient::Text(CWnd& wnd) { return Text(wnd.GetSafeHwnd()); }

// Reads the text in the client's GBK and gives it back as UTF-8, so it can be compared with the
// literals in the tests. The byte length can differ: 一 takes two bytes in GBK and three in UTF-8.
std::string LiveClient::Text(HWND hwnd) {
  const int length = ::GetWindowTextLength(hwnd);
  // One byte more than the text, for the terminating null that GetWindowText writes; a text of 4
  // bytes gets a buffer of 5 and is cut back to 4.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ::GetWindowText(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return platform::text::GbkToUtf8(text);
}

// Asks the X server and not the client's own record. IsViewable means that the window and its
// ancestors are all mapped; it does not say that nothing lies over it. A handle without an X
// window gives false before X is asked.
bool LiveClient::OnScreen(HWND hwnd) {
  const ::Window xid = platform::x11::XWindowOf(hwnd);
  XWindowAttributes a{};
  return xid != 0 && XGetWindowAttributes(x(), xid, &a) && a.map_state == IsViewable;
}

unsigned long LiveClient::IconValues(HWND hwnd) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so up to 65536 values are read. A window without the
  // property leaves count at 0, which is then the result.
  XGetWindowProperty(x(), platform::x11::XWindowOf(hwnd), XInternAtom(x(), "_NET_WM_ICON", False), 0, 1 << 16, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return count;
}

// Gives the first visible top-level window whose title contains the text, in the order of
// AllWindows, or null. A part of the title is enough, so a short text may match more than the one
// meant.
HWND LiveClient::VisibleWindowTitled(const std::string& title) {
  for (HWND hwnd : platform::ui::AllWindows()) {
    if ((::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0 || !::IsWindowVisible(hwnd)) continue;
    if (Text(hwnd).find(title) != std::string::npos) return hwnd;
  }
  return nullptr;
}

// ---- the person's hand --------------------------------------------------------------

bool LiveClient::ClickOn(HWND hwnd, POINT client, int button, int times) {
  return ClickAt(ScreenPoint(hwnd, client.x, client.y), button, times);
}

// Clicks the middle of the client area: a button of 80 by 24 is hit at 40, 12.
bool LiveClient::Click(CWnd& wnd) {
  CRect r;
  wnd.GetClientRect(&r);
  return ClickOn(wnd, POINT{r.Width() / 2, r.Height() / 2});
}

bool LiveClient::MoveTo(HWND hwnd, POINT client) {
  const POINT at = ScreenPoint(hwnd, client.x, client.y);
  // xdotool's --sync waits for the pointer to move: not when it is there already.
  ::Window root = 0, child = 0;
  int rootX = -1, rootY = -1, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(x(), DefaultRootWindow(x()), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  if (rootX == at.x && rootY == at.y) return true;
  return Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
}

// True only when the program ended by itself with status 0 within 15 seconds. One that runs longer
// is ended here, so it does not outlive the call.
bool LiveClient::RunBeside(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = platform::x11::testing::StartProgram(argv, {"DISPLAY=" + display_name()}, log);
  if (pid < 0) return false;
  int status = -1;
  // The program may ask this client for something (a selection): the
  // client keeps running meanwhile.
  const bool ended = PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 15000);
  if (!ended) {
    platform::x11::testing::EndProgram(pid);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits at single spaces and hands the names to one xdotool call: "Down Down Return" presses
// three keys in that order. Keys held together are joined by a plus, as in "ctrl+a".
bool LiveClient::Keys(const std::string& keys) {
  std::vector<std::string> args{"key", "--delay", "40"};
  size_t start = 0;
  while (start < keys.size()) {
    const size_t end = keys.find(' ', start);
    args.push_back(keys.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Xdotool(args);
}

bool LiveClient::Type(const std::string& utf8) {
  // The characters a Chinese layout would have: on spare key codes, so that
  // xdotool types them without changing the keyboard under way.
  std::vector<KeySym> missing;
  for (KeySym k : WideKeysyms(utf8)) {
    // insert reports true only for a keysym that was not in the set, so 一一 asks for one mapping
    // and a later 一 for none. ASCII characters are not in the list and are left to the keyboard as
    // it is.
    if (MappedKeysyms().insert(k).second) missing.push_back(k);
  }
  if (!missing.empty()) MapKeysFor(missing);
  return Xdotool({"type", "--delay", "20", utf8});
}

// The click near the left edge gives the field the keyboard. Text already there is not removed; a
// caller who wants it replaced has to select it first.
bool LiveClient::TypeInto(CWnd& field, const std::string& utf8) {
  CRect r;
  field.GetClientRect(&r);
  return ClickOn(field, POINT{8, r.Height() / 2}) && Type(utf8);
}

// Positive notches turn up, negative ones down: -3 clicks button 5 three times. The pointer is
// moved first because X sends the clicks to the window under it.
bool LiveClient::Wheel(HWND hwnd, POINT client, int notches) {
  if (!MoveTo(hwnd, client)) return false;
  // X's buttons 4 and 5 are the wheel's notches up and down.
  return Xdotool({"click", "--repeat", std::to_string(notches > 0 ? notches : -notches), "--delay", "30",
                  notches > 0 ? "4" : "5"});
}

// To be called before the action that opens the menu. The items seen are kept in last_menu_. An
// empty item, or one that is absent, grayed or opens a submenu, is not chosen: the menu is closed
// with Escape, which also serves to look at a menu without using it.
void LiveClient::AnswerNextMenu(const std::string& item, bool byKeys) {
  last_menu_.clear();
  const std::string wanted = platform::text::Utf8ToGbk(item);
  platform::ui::SetMenuHook([this, wanted, byKeys](HWND menu) {
    platform::ui::SetMenuHook(nullptr);  // this menu only
    if (!WaitUntilShown([&] { return OnScreen(menu); })) ADD_FAILURE() << "the menu did not come up on the screen";
    last_menu_ = platform::ui::MenuItemsOf(menu);
    std::string downs;  // the Down keys that reach the item (separators are stepped over)
    for (const platform::ui::ShownMenuItem& shown : last_menu_) {
      // Counted before the item is tested, so the wanted item's own step is included. With an
      // item, a separator and the wanted item, the keys are Down Down Return; a grayed item counts
      // as a step too.
      if (!shown.separator) downs += "Down ";
      if (wanted.empty() || shown.text != wanted || shown.grayed || shown.separator || shown.submenu) continue;
      if (byKeys) {
        Keys(downs + "Return");
      } else {
        ClickAt(POINT{(shown.place.left + shown.place.right) / 2, (shown.place.top + shown.place.bottom) / 2});
      }
      return;
    }
    Keys("Escape");
  });
}

// To be armed before the action that opens the dialog. The act runs inside the hook and is called
// even when the dialog did not show in time; that is noted as a failure without stopping the test.
void LiveClient::OnNextModal(std::function<void(HWND)> act) {
  platform::ui::SetModalHook([this, act](HWND dialog) {
    platform::ui::SetModalHook(nullptr);  // this dialog only
    if (!PumpUntil([&] { return OnScreen(dialog); })) ADD_FAILURE() << "the dialog did not come up on the screen";
    act(dialog);
  });
}

// Works for windows with a permanent ZqBaseDlg object in this process, since the button's place is
// asked from that object. Other windows, and dialogs whose close button has an empty rectangle,
// give false without a click.
bool LiveClient::CloseByItsButton(HWND hwnd) {
  auto* dialog = dynamic_cast<ZqBaseDlg*>(CWnd::FromHandlePermanent(hwnd));
  if (dialog == nullptr) return false;
  const CRect button = dialog->GetCaptionButtonRect(ZqBaseDlg::kCloseButton);
  if (button.IsRectEmpty()) return false;
  return ClickOn(hwnd, button.CenterPoint());
}

// ---- the main window ----------------------------------------------------------------

bool LiveClient::ShowPage(int page) {
  if (page < 0 || page >= main_wnd_->Pages().Count()) return false;
  // A page already in view is not clicked again. Otherwise the wait below also covers the slide,
  // so that rows are not looked up while they still move.
  if (main_wnd_->Pages().current == page && main_wnd_->Pages().inView) return true;
  if (!ClickOn(*main_wnd_, main_wnd_->Pages().items[page].rect.CenterPoint())) return false;
  return PumpUntil([&] {
    return main_wnd_->Pages().current == page && main_wnd_->Pages().inView && !main_wnd_->Pages().sliding;
  });
}

// ---- the server ----------------------------------------------------------------------

bool LiveClient::WaitForPacket(WORD code, size_t mark, msgserver::ReceivedPacket* out, LONG fromUserId, DWORD ms) {
  // Goes through the received packets from the start on each turn and takes the first match. The
  // mark itself is excluded: with mark 12, packet 13 is the first that counts. A fromUserId of -1
  // accepts any sender, and out may be null.
  return PumpUntil(
      [&] {
        for (const msgserver::ReceivedPacket& p : server_.Received()) {
          if (p.number <= mark || p.command != code || (fromUserId != -1 && p.fromUserId != fromUserId)) continue;
          if (out != nullptr) *out = p;
          return true;
        }
        return false;
      },
      ms);
}

// Looks once and does not wait, so false means only that no such packet has come so far. Let the
// client finish its work before relying on it.
bool LiveClient::HasPacket(WORD code, size_t mark) {
  for (const msgserver::ReceivedPacket& p : server_.Received()) {
    if (p.number > mark && p.command == code) return true;
  }
  return false;
}

// ---- the second client ----------------------------------------------------------------

SecondClient::~SecondClient() {
  if (pid_ > 0) {
    // It ends as the test ends it, or by itself with status 0, and writes no
    // sanitizer's report; else the test fails with what it wrote.
    int endedBy = 0;
    const int status = platform::x11::testing::EndProgram(pid_, &endedBy);
    const std::string failure = child_report::Check("the second client", status, endedBy, Log());
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  // The update server is stopped after the client has ended, so the client has it for as long as
  // it runs.
  if (updates_ != nullptr) updates_->Stop();
}

bool SecondClient::Start(const std::string& display, const std::filesystem::path& parent, unsigned short serverPort,
                         const std::string& employee, LONGLONG userId, std::string* why) {
  using platform::x11::testing::RunProgram;
  // Named after the employee, so that clients for different employees under one parent keep their
  // files and logs apart.
  folder_ = parent / ("second-client-" + employee);
  std::filesystem::create_directories(folder_ / "private");
  ::chmod((folder_ / "private").c_str(), 0700);  // the user's alone
  const std::filesystem::path bin = ProgramDir();
  for (const char* item : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image", "TarnexClient.ver"}) {
    if (std::filesystem::exists(bin / item)) std::filesystem::create_symlink(bin / item, folder_ / item);
  }
  // The update question is answered "no update": the start-up goes on to
  // the sign-in.
  const std::string sep = kFieldSeparator;
  const std::string end = kRecordEnd;
  const std::string noUpdate = "nCount=2|Ret1=0" + sep + "2" + sep + end + "Ret2=0" + sep + "0" + sep + "0" + sep +
                               end + kRowSeparator + "Ret1=127.0.0.1" + sep + "0" + sep + end;
  updates_ = std::make_unique<msgserver::MessagingServer>();
  updates_->Script().Answer(protocol::MSG_USER_CHECKUPDATE,
                            {msgserver::Reply(protocol::MSG_USER_CHECKUPDATE, noUpdate)});
  if (!updates_->Start()) {
    *why = "no update answer";
    return false;
  }
  const std::string log = (folder_ / "client.log").string();
  const std::vector<std::string> env = {"DISPLAY=" + display, "TARNEX_SETTING_DISPLAY=live",
                                        "TARNEX_SETTING_PROGRAM_FOLDER=" + folder_.string(),
                                        "TARNEX_SETTING_PRIVATE_FOLDER=" + (folder_ / "private").string()};
  // The configuration comes first, and the second tool runs only when the first succeeded. Both
  // write to the log the client will use, so Log() can tell why the preparation failed.
  if (!RunProgram({TARNEX_MAKE_BOSS_CONFIG, (folder_ / "bossConfig.db").string(), "#1000"}, env, log, kSignInWait) ||
      !RunProgram({TARNEX_DEMO_PREP, "prepare", "--folder", folder_.string(), "--server-port",
                   std::to_string(serverPort), "--update-port", std::to_string(updates_->Port()), "--boss", "80001",
                   "--suffix", "#1000", "--employee", employee, "--password", "demo", "--user-id",
                   std::to_string(userId)},
                  env, log, kSignInWait)) {
    *why = "its folder could not be prepared: " + Log();
    return false;
  }
  // Returns as soon as the process is started, not when its window is up; the caller has to wait
  // for that. On failure a reason is in *why, which must therefore not be null.
  pid_ = platform::x11::testing::StartProgram({TARNEX_CLIENT_PROGRAM}, env, log);
  if (pid_ < 0) *why = "it did not start";
  return pid_ > 0;
}

// Reads the file anew on each call, so a running client's latest output is included; without a
// file the result is empty.
std::string SecondClient::Log() const {
  std::ifstream in(folder_ / "client.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the viewable windows of a process, largest area first, so front() is the main candidate.
// Only direct children of the root are looked at, which suits a screen without a window manager
// that puts windows into frames of its own.
std::vector<::Window> WindowsOfProcess(::Display* x, pid_t pid) {
  std::vector<std::pair<long, ::Window>> found;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return {};
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        data == nullptr) {
      continue;
    }
    // Xlib hands out 32-bit property values as longs, hence the cast. A property that yields no
    // value gets owner -1, which matches no process.
    const long owner = items == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : -1;
    XFree(data);
    // The width is widened to long before the multiplication; a window of 800 by 600 is entered
    // with 480000.
    if (owner == pid) found.emplace_back(static_cast<long>(a.width) * a.height, children[i]);
  }
  if (children != nullptr) XFree(children);
  // Compares the areas alone, so windows of equal area come in no fixed order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<::Window> out;
  for (const auto& [area, window] : found) out.push_back(window);
  return out;
}

}  // namespace live_client
