// The small start-up dialogs: server settings, the login waiting window,
// the about box and the version reader.
#include "client/session/about_tarnex.h"
#include "client/session/login_waiting.h"
#include "client/session/server_set.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/version_reader.h"

namespace startup_test {
namespace {

// Each test starts with both databases open and a known default server. RunDialog then plays the
// person inside the modal loop, and the tests check the result, the globals and the stored rows
// once the dialog has closed.
class ServerSetTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    // The proxy test expects this address back in the update row.
    g_DefaultServerIp = "10.1.1.1";
  }

  // Runs the dialog with `act` as the person; answers the dialog result.
  INT_PTR RunDialog(const char* loginType, std::function<void(CServerSet&)> act) {
    CServerSet dlg;
    // The first pair is the proxy's address and port, the second the own server's. Port 70000 does
    // not fit 16 bits, where it would become 4464, so finding it unchanged shows that it travels
    // as text.
    dlg.SetValues(CString("proxy.example"), CString("70000"), CString("192.168.0.5"), CString("9000"),
                  CString(loginType));
    // Has to be set before DoModal, which does not return until the dialog ends. The hook refers
    // to act and dlg, and both live until then.
    platform::ui::SetModalHook([&](HWND) {
      act(dlg);
      // A failed ASSERT only leaves act, and the dialog would stay open with nobody to close it.
      // -2 is neither IDOK nor IDCANCEL, so the result shows the difference too.
      if (::testing::Test::HasFatalFailure()) dlg.EndDialog(-2);
    });
    return dlg.DoModal();
  }

  static CString Text(CServerSet& dlg, int id) {
    CString text;
    dlg.GetDlgItemText(id, text);
    return text;
  }
  // Replaces the whole text at once instead of adding to it, so an empty string clears the field.
  static void Type(CServerSet& dlg, int id, const char* text) {
    CWnd* edit = dlg.GetDlgItem(id);
    ::SetWindowText(edit->m_hWnd, text);
  }
  static void Click(CServerSet& dlg, int id) { platform::ui::InjectClick(dlg.GetDlgItem(id)->m_hWnd, 3, 3); }
  static bool Checked(CServerSet& dlg, int id) { return IsDlgButtonChecked(dlg.m_hWnd, id) == BST_CHECKED; }
  static bool Enabled(CServerSet& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled() != FALSE; }
};

TEST_F(ServerSetTest, OwnServerIsStoredAndBecomesTheUpdateServer) {
  const INT_PTR result = RunDialog("1", [](CServerSet& dlg) {
    EXPECT_TRUE(Checked(dlg, CServerSet::kOwnRadio));
    EXPECT_TRUE(Enabled(dlg, CServerSet::kServerAddress));
    EXPECT_FALSE(Enabled(dlg, CServerSet::kProxyAddress));
    EXPECT_EQ(std::string(Text(dlg, CServerSet::kProxyAddress)), "proxy.example");
    Type(dlg, CServerSet::kServerAddress, "192.168.0.7");
    Type(dlg, CServerSet::kServerPort, "9001");
    Click(dlg, CServerSet::kOkId);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(g_ProxyLogin);
  // In this row column 2 is the own server's address, 3 its port and 4 the login type.
  const RecordSet config = Rows(g_LogInfoDb, SO_GetAllIp);
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(std::string(config[0][2]), "192.168.0.7");
  EXPECT_EQ(std::string(config[0][3]), "9001");
  EXPECT_EQ(std::string(config[0][4]), "1");
  const RecordSet update = Rows(g_ServerConfigDb, SO_GetUpdateInfo);
  EXPECT_EQ(std::string(update[0][1]), "192.168.0.7");
  EXPECT_EQ(std::string(update[0][2]), "9001");
}

TEST_F(ServerSetTest, ProxyChoiceStoresTheTypedAddressAllTheSame) {
  const INT_PTR result = RunDialog("0", [](CServerSet& dlg) {
    EXPECT_TRUE(Checked(dlg, CServerSet::kProxyRadio));
    EXPECT_FALSE(Enabled(dlg, CServerSet::kServerAddress));
    EXPECT_FALSE(Enabled(dlg, CServerSet::kServerPort));
    Click(dlg, CServerSet::kOkId);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(g_ProxyLogin);
  const RecordSet config = Rows(g_LogInfoDb, SO_GetAllIp);
  EXPECT_EQ(std::string(config[0][2]), "192.168.0.5");
  EXPECT_EQ(std::string(config[0][3]), "9000");
  EXPECT_EQ(std::string(config[0][4]), "0");
  const RecordSet update = Rows(g_ServerConfigDb, SO_GetUpdateInfo);
  // With the proxy chosen, the update row takes its address from g_DefaultServerIp and its port
  // from the proxy field; proxy.example itself does not go there.
  EXPECT_EQ(std::string(update[0][1]), "10.1.1.1");
  EXPECT_EQ(std::string(update[0][2]), "70000");
}

TEST_F(ServerSetTest, IncompleteOwnServerFallsBackToTheProxyAndStaysOpen) {
  bool still_open = false;
  const INT_PTR result = RunDialog("0", [&](CServerSet& dlg) {
    Click(dlg, CServerSet::kOwnRadio);
    EXPECT_TRUE(Checked(dlg, CServerSet::kOwnRadio));
    EXPECT_FALSE(Checked(dlg, CServerSet::kProxyRadio));
    EXPECT_TRUE(Enabled(dlg, CServerSet::kServerAddress));
    // The address is still filled in, so the missing port alone makes the settings incomplete.
    Type(dlg, CServerSet::kServerPort, "");
    Click(dlg, CServerSet::kOkId);
    // Must be read in here: once DoModal has returned, the dialog is closed in any case.
    still_open = ::IsWindowVisible(dlg.m_hWnd) != FALSE && platform::ui::IsInModalLoop(dlg.m_hWnd);
    EXPECT_TRUE(Checked(dlg, CServerSet::kProxyRadio));
    EXPECT_FALSE(Checked(dlg, CServerSet::kOwnRadio));
    EXPECT_FALSE(Enabled(dlg, CServerSet::kServerAddress));
    // The refused OK left the dialog running, so the test has to end it for DoModal to return.
    Click(dlg, CServerSet::kCancelId);
  });
  EXPECT_TRUE(still_open);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"内部设置不完整，选择为Vantre端口登录"});
  // Nothing was stored; the typed texts stay in the globals.
  EXPECT_TRUE(Rows(g_LogInfoDb, SO_GetAllIp)[0][2].IsEmpty());
  EXPECT_EQ(std::string(g_ServerPort), "");
  EXPECT_TRUE(g_ProxyLogin);
}

TEST_F(ServerSetTest, Snapshot) {
  platform::gdi::SetResourceFolder(std::string(TARNEX_BIN_DIR) + "/res");
  std::string png = std::string(TARNEX_ARTEFACT_DIR) + "/server_settings.png";
  // The folder must exist before SaveSnapshot writes the picture into it.
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  RunDialog("1", [&](CServerSet& dlg) {
    EXPECT_EQ(Utf8(std::string(Text(dlg, CServerSet::kProxyRadio))), "Vantre代理登录");
    EXPECT_EQ(Utf8(std::string(Text(dlg, CServerSet::kOwnRadio))), "请输入服务器地址");
    EXPECT_EQ(Utf8(std::string(Text(dlg, CServerSet::kServerLabel))), "服务器IP:");
    EXPECT_EQ(Utf8(std::string(Text(dlg, CServerSet::kPortLabel))), "端口:");
    EXPECT_TRUE(SaveSnapshot(dlg.m_hWnd, png));
    dlg.EndDialog(IDCANCEL);
  });
  platform::gdi::SetResourceFolder("");
  platform::gdi::Canvas picture;
  ASSERT_TRUE(platform::gdi::LoadCanvasPng(png, &picture));
  EXPECT_GT(picture.Width(), 200);
}

class WaitingWindowTest : public StartupTest {};

// The parent that the waiting window reports to.
class Parent : public CWnd {
 public:
  // Counts the cancel messages and samples the animation while the message is being handled, which
  // shows whether it had stopped before the parent was told, not merely by the end of the click.
  Parent() {
    OnMessage(WM_LOGIN_CANCELLED, [this](WPARAM, LPARAM) -> LRESULT {
      ++cancelled;
      flash_playing_at_cancel = waiting != nullptr && waiting->GetFlash().IsPlaying();
      return 0;
    });
  }
  int cancelled = 0;
  // Starts as true so that the test's check for false fails if the message never arrives.
  bool flash_playing_at_cancel = true;
  CLoginWaiting* waiting = nullptr;
};

TEST_F(WaitingWindowTest, CancelStopsTheAnimationAndTellsTheLoginDialog) {
  Parent parent;
  ASSERT_TRUE(parent.CreateEx(0, "PARENT", "", WS_POPUP, 0, 0, 300, 300, nullptr, 0));
  CLoginWaiting waiting;
  parent.waiting = &waiting;
  waiting.SetTitle(G("VantreMivo2013"));
  ASSERT_TRUE(waiting.Create(&parent));
  waiting.ShowWindow(SW_SHOW);
  EXPECT_EQ(std::string(Utf8(std::string(CString([&] {
              CString t;
              waiting.GetWindowText(t);
              return t;
            }())))),
            "VantreMivo2013");
  EXPECT_TRUE(waiting.GetFlash().IsPlaying());
  // "Logining.swf" has 12 characters, so only the file name is compared and the folder before it
  // may vary.
  EXPECT_EQ(waiting.GetFlash().GetMovie().Right(12), CString("Logining.swf"));
  CRect cancel;
  waiting.GetCancelButton().GetWindowRect(&cancel);
  // GetWindowRect answers in screen coordinates; without this step the expected top would depend
  // on where the window stands.
  waiting.ScreenToClient(&cancel);
  EXPECT_EQ(cancel.top, 387);
  platform::ui::InjectClick(waiting.GetCancelButton().m_hWnd, 3, 3);
  EXPECT_EQ(parent.cancelled, 1);
  EXPECT_FALSE(parent.flash_playing_at_cancel);
  EXPECT_FALSE(waiting.IsWindowVisible());
  waiting.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(WaitingWindowTest, CloseKeepsTheLastRectangleUnlessMinimised) {
  CLoginWaiting waiting;
  ASSERT_TRUE(waiting.Create(nullptr));
  waiting.ShowWindow(SW_SHOW);
  // MoveWindow takes a width and a height, CRect the far corner: 40 + 315 = 355 and 50 + 634 =
  // 684.
  waiting.MoveWindow(40, 50, 315, 634);
  waiting.SendMessage(WM_CLOSE);
  EXPECT_EQ(waiting.GetWndRect(), CRect(40, 50, 355, 684));
  EXPECT_FALSE(waiting.GetFlash().IsPlaying());
  waiting.ShowWindow(SW_SHOW);
  waiting.MoveWindow(70, 80, 315, 634);
  // Were the minimised close to store a rectangle, the last check would no longer find the first
  // one, since the window has moved to 70, 80 meanwhile.
  waiting.ShowWindow(SW_MINIMIZE);
  waiting.SendMessage(WM_CLOSE);
  EXPECT_EQ(waiting.GetWndRect(), CRect(40, 50, 355, 684));
  waiting.DestroyWindow();
}

class VersionTest : public StartupTest {};

TEST_F(VersionTest, ReadsEveryTranslationOrSaysThereIsNone) {
  const std::string program = Path("Client");
  EXPECT_EQ(std::string(ReadFileVersionOf(program.c_str())), "None VerSion Supprot");
  {
    // The scope closes the stream, so the block is written out before the version is read again.
    std::ofstream block(program + ".ver");
    block << "# two translations\n"
          << "VarFileInfo\\Translation=0804 04b0, 0409 04e4\n"
          << "StringFileInfo\\080404b0\\FileVersion=2013.1.0.1\n"
          << "StringFileInfo\\040904e4\\FileVersion=1.2\n";
  }
  // Versions are joined in translation order with nothing between them: 2013.1.0.1 followed by 1.2
  // reads 2013.1.0.11.2.
  EXPECT_EQ(std::string(ReadFileVersionOf(program.c_str())), "2013.1.0.11.2");

  // The about box shows the running program's version (this test program has none).
  CAboutTarnex about;
  ASSERT_TRUE(about.Create(CAboutTarnex::kTemplateId, nullptr));
  EXPECT_EQ(std::string(about.GetVersionText()), "None VerSion Supprot");
  about.ShowWindow(SW_SHOW);
  platform::ui::InjectClick(about.GetDlgItem(CAboutTarnex::kOkId)->m_hWnd, 3, 3);
  EXPECT_FALSE(about.IsWindowVisible());
  EXPECT_TRUE(::IsWindow(about.m_hWnd)) << "closing only hides it";
  about.DestroyWindow();
}

}  // namespace
}  // namespace startup_test
