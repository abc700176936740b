// The client on a live display: an X server of the test's own (Xvfb), the
// real login dialog signed in by typing into it with xdotool against the
// test messaging server serving the demo company on loopback, the main
// window that follows on the screen, and a chat message typed into a chat
// window and sent. The screen read back equals the windows' canvases.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"

// Last: Xlib's macros would clash with the headers above.
#include "platform/x11/tests/live_test_util.h"
#include "platform/x11/x11_display.h"

namespace {

using platform::x11::testing::LiveTest;

constexpr DWORD kWait = 20000;
// The demo company's account: BOSS number 80001, employee 1, password
// "demo", edition suffix #1000. 李娜 is employee 3 (user id 1003), stored
// under the company's account (BOSS number and suffix).
constexpr char kColleagueAccount[] = "80001#1000";
constexpr char kColleagueId[] = "1003";

std::string DemoCompanyFile() { return TARNEX_DEMO_COMPANY; }

// The start-up tests' program folder (keyed stores, settings, message boxes
// recorded and answered with their default) for a live test's use.
class ProgramFolder : public startup_test::StartupTest {
 public:
  void Open() { SetUp(); }
  void Close() { TearDown(); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void TestBody() override {}
};

class LiveClientTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    program_.Open();
    opened_ = true;
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The program folder as installed: the transport and cipher libraries
    // and the pictures beside the program.
    for (const char* item : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image"}) {
      if (std::filesystem::exists(bin / item)) std::filesystem::create_symlink(bin / item, program_.folder() / item);
    }
    std::filesystem::create_directories(program_.folder() / "cards");
    platform::settings::SetValue("network_card_folder", (program_.folder() / "cards").string());
    platform::settings::SetTimeoutMs("server_link_connect", 3000);
    platform::settings::SetTimeoutMs("type_ahead_pause", 20);
    InstallVrtClientFactory();
    InstallLoginSession();
    SetMainWndFactory([this] {
      auto wnd = std::make_unique<CMainWnd>();
      main_wnd_ = wnd.get();
      return wnd;
    });
    CTarnexClientDlg::SetProcessEnder([](int) {});
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DemoCompanyFile(), data.get(), &error)) << error;
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
    msgserver::CompanyOptions options;
    options.loginPort = server_.Port();
    msgserver::ServeCompany(server_.Script(), data, options);
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    CString port;
    port.Format("%u", static_cast<unsigned>(server_.Port()));
    {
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

  void TearDown() override {
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
    // The main window's threads send to this thread while the sign-in's
    // data comes in, and ending the window waits for them without serving
    // those sends: the data is let in and the server stopped, and what the
    // threads still send is served, before the window ends.
    if (main_wnd_ != nullptr) {
      PumpUntil([&] { return main_wnd_->IsOfflineMsgLoaded() && g_OrgDataLoaded.load(); }, kWait);
    }
    server_.Stop();
    const DWORD stopped = GetTickCount();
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

  static std::string Text(CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return platform::text::GbkToUtf8(std::string(text.GetString()));
  }

  // Clicks into a field of a window and types the text as a person would.
  bool TypeInto(CWnd& field, const std::string& utf8) {
    CRect r;
    field.GetClientRect(&r);
    return ClickAt(ScreenPoint(field, 8, r.Height() / 2)) && Xdotool({"type", "--delay", "20", utf8});
  }

  bool Click(CWnd& button) {
    CRect r;
    button.GetClientRect(&r);
    return ClickAt(ScreenPoint(button, r.Width() / 2, r.Height() / 2));
  }

  // The number of values in the window's _NET_WM_ICON (0: none).
  unsigned long IconValues(HWND hwnd) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x(), platform::x11::XWindowOf(hwnd), XInternAtom(x(), "_NET_WM_ICON", False), 0, 1 << 16,
                       False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return count;
  }

  // True once the window is mapped on the X server.
  bool OnScreen(HWND hwnd) {
    const Window xid = platform::x11::XWindowOf(hwnd);
    XWindowAttributes a{};
    return xid != 0 && XGetWindowAttributes(x(), xid, &a) && a.map_state == IsViewable;
  }

  // Signs in through the dialog by typing and pressing the sign-in button;
  // true once the main window is on the screen.
  bool SignInByTyping() {
    if (!TypeInto(dlg_->GetBossEdit(), "80001") || !TypeInto(dlg_->GetEmployeeEdit(), "1")) return false;
    // A pause after the employee number looks it up among the remembered
    // accounts and empties the password field: the password comes after it,
    // as a person's would.
    const DWORD typed = GetTickCount();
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
    return PumpUntil([&] { return main_wnd_ != nullptr && main_wnd_->IsWindowVisible() && OnScreen(*main_wnd_); },
                     kWait);
  }

  ProgramFolder program_;
  bool opened_ = false;
  msgserver::MessagingServer server_;
  std::unique_ptr<CTarnexClientDlg> dlg_;
  CMainWnd* main_wnd_ = nullptr;
};

TEST_F(LiveClientTest, TheLoginDialogIsSignedInByTypingAndTheMainWindowFollows) {
  // The dialog on the screen as its canvases draw it, centred on the screen.
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*dlg_); }));
  EXPECT_TRUE(ScreenMatches(*dlg_, "login_dialog"));
  EXPECT_GT(IconValues(*dlg_), 2u);  // the desktop shows the program's icon
  CRect placed;
  dlg_->GetWindowRect(&placed);
  EXPECT_EQ(placed.left, (DisplayWidth(x(), DefaultScreen(x())) - placed.Width()) / 2);
  EXPECT_EQ(placed.top, (DisplayHeight(x(), DefaultScreen(x())) - placed.Height()) / 2);

  ASSERT_TRUE(SignInByTyping()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  EXPECT_EQ(Text(dlg_->GetBossEdit()), "80001");
  EXPECT_EQ(Text(dlg_->GetEmployeeEdit()), "1");
  EXPECT_EQ(std::string(g_SelfInfo.account), "80001#1000");
  EXPECT_EQ(g_SelfInfo.userId, 1001);
  // The dialog made way for the main window. The system message waiting
  // for him comes up on its own window above it; once he closes that, the
  // main window shows as drawn.
  EXPECT_FALSE(OnScreen(*dlg_));
  CSysMsgListWnd* messages = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    messages = main_wnd_->GetSysMsgList() != nullptr ? main_wnd_->GetSysMsgList()->GetWnd() : nullptr;
    return messages != nullptr && OnScreen(*messages);
  }));
  EXPECT_TRUE(ScreenMatches(*messages, "system_messages"));
  messages->SendMessage(WM_CLOSE);
  ASSERT_TRUE(PumpUntil([&] { return !OnScreen(*messages); }));
  EXPECT_TRUE(ScreenMatches(*main_wnd_, "main_window"));
  EXPECT_GT(IconValues(*main_wnd_), 2u);
  EXPECT_TRUE(startup_test::ShownTexts().empty()) << testing::PrintToString(startup_test::ShownTexts());
}

TEST_F(LiveClientTest, AMessageTypedIntoAChatWindowAndSentReachesTheServer) {
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*dlg_); }));
  ASSERT_TRUE(SignInByTyping()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  // Once the colleagues are stored, the colleague's chat window opens.
  BaseEstrivel* chat = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!g_OrgDataLoaded.load()) return false;
        chat = static_cast<BaseEstrivel*>(OpenChatByKey(kColleagueAccount, kColleagueId, main_wnd_, 1));
        return chat != nullptr;
      },
      kWait));
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*chat); }));
  EXPECT_TRUE(ScreenMatches(*chat, "chat_window"));

  MapKeysFor({0x1004F60, 0x100597D});  // 你, 好
  ASSERT_TRUE(TypeInto(chat->GetInput(), "hello 你好"));
  ASSERT_TRUE(PumpUntil([&] { return Text(chat->GetInput()) == "hello 你好"; })) << Text(chat->GetInput());
  const size_t shown = chat->GetShownItems().size();
  ASSERT_TRUE(Click(chat->GetSendButton()));

  // The click is handled on this thread: the server is watched while it runs.
  msgserver::ReceivedPacket sent;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const msgserver::ReceivedPacket& p : server_.Received()) {
          if (p.command != protocol::MSG_USER_CHATMSG) continue;
          sent = p;
          return true;
        }
        return false;
      },
      kWait));
  EXPECT_EQ(sent.toAccount, kColleagueAccount);
  EXPECT_EQ(sent.toUserId, 1003);
  const std::string typed = "<T>0hello " + std::string(platform::text::GbkText("你好"));
  ASSERT_GE(sent.body.size(), typed.size());
  EXPECT_EQ(sent.body.substr(sent.body.size() - typed.size()), typed);
  // The field is emptied and the message shows in the history, on the screen.
  EXPECT_TRUE(PumpUntil([&] { return Text(chat->GetInput()).empty() && chat->GetShownItems().size() == shown + 1; }));
  EXPECT_TRUE(ScreenMatches(*chat, "chat_sent"));
}

}  // namespace
