// The application's start-up: the shipped configuration, the local
// databases, the splash result and what follows it.
#include <sys/stat.h>

#include <csignal>

#include "client/session/server_set.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/wait_for_update_wnd.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/fs/fs.h"

namespace startup_test {
namespace {

// Runs InitInstance with a hook that notes the class of each modal window and ends the ones that
// would wait for a user. The list of classes then shows which path the start took.
class StartupAppTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // Replaces the 20000 ms that the base SetUp has just set, so a silent server costs a test only
    // 200 ms.
    platform::settings::SetTimeoutMs("update_check_reply", 200);
    platform::ui::SetModalHook([this](HWND hwnd) {
      // FromHandlePermanent answers null for a window without a C++ object. The cast then gives
      // null as well and the window is noted as "?".
      CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
      const ZqBaseDlg* dlg = dynamic_cast<ZqBaseDlg*>(wnd);
      modal_.push_back(dlg != nullptr ? dlg->GetRuntimeClass()->m_lpszClassName : "?");
      if (dynamic_cast<CServerSet*>(wnd) != nullptr) {
        // Read while the settings are open, because the count is back at 0 once they have closed.
        modal_count_in_settings_ = Ostrel::Instance()->GetModalNum();
        static_cast<CServerSet*>(wnd)->EndDialog(IDCANCEL);
      }
      // Lets InitInstance return. The splash window is noted but not ended here; it has to finish
      // by its own result.
      if (dynamic_cast<CTarnexClientDlg*>(wnd) != nullptr) static_cast<CTarnexClientDlg*>(wnd)->EndDialog(0);
    });
  }

  std::vector<std::string> modal_;
  // -1 means that the settings were never opened.
  int modal_count_in_settings_ = -1;
};

TEST_F(StartupAppTest, WithoutTheShippedDatabaseTheProgramEndsAtOnce) {
  CTarnexClientApp app;
  // The fixture creates no bossConfig.db by itself, so the first step of the start already fails.
  // The other two databases must not have been created by then.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"启动应用程序失败, 可能缺少本地文件."});
  EXPECT_TRUE(modal_.empty()) << "no splash window";
  EXPECT_FALSE(Exists("bossConfig.db"));
  EXPECT_FALSE(Exists("SaveLoginInfoDb.db"));
  EXPECT_FALSE(Exists("fwqxxpzb.db"));
}

TEST_F(StartupAppTest, ReadsTheEditionAndOffersTheServerSettingsWhenNoUpdateServerAnswers) {
  MakeBossConfig("#1000");
  {
    // The guard ends with its block: FakeLink takes the same mutex, so holding it during the start
    // would block the connection.
    std::lock_guard<std::mutex> guard(Server().lock);
    Server().refuse = true;
  }
  AnswerBoxes([](const std::string&) { return IDCANCEL; });
  CTarnexClientApp app;
  // In MFC, false means that the application ends without entering its message loop. That is the
  // expected end of each start in these tests, not a sign of failure.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(std::string(g_SelfInfo.editionSuffix), "#1000");
  EXPECT_TRUE(Exists("SaveLoginInfoDb.db"));
  EXPECT_TRUE(Exists("fwqxxpzb.db"));
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"连接服务器失败,是否重新设置服务器IP?"});
  EXPECT_EQ(modal_, std::vector<std::string>{"CWaitForUpdateWnd"}) << "cancel opens no settings";

  // A second start opens the same files; the user now agrees to the settings.
  ASSERT_TRUE(Run(g_LogInfoDb, SO_SaveSysConfig, {CString("10.0.0.1"), CString("9000"), CString("1")}));
  // Without an answer function each box is answered with OK, which here agrees to the settings.
  AnswerBoxes(nullptr);
  modal_.clear();
  CTarnexClientApp again;
  EXPECT_FALSE(again.InitInstance());
  EXPECT_EQ(modal_, (std::vector<std::string>{"CWaitForUpdateWnd", "CServerSet"}));
  EXPECT_EQ(modal_count_in_settings_, 1);
  EXPECT_EQ(Ostrel::Instance()->GetModalNum(), 0);
  EXPECT_FALSE(g_ProxyLogin) << "login type 1 of the stored row";
  // The settings were cancelled by the hook, so the stored address is unchanged.
  EXPECT_EQ(std::string(Rows(g_LogInfoDb, SO_GetAllIp)[0][2]), "10.0.0.1");
}

TEST_F(StartupAppTest, WithoutAnEditionRowTheLoginDialogFollowsANoUpdateAnswer) {
  // The table exists but has no row, so the suffix stays empty and the start still goes on.
  MakeBossConfig(nullptr);
  const std::string sep = kFieldSeparator;
  const std::string end = kRecordEnd;
  {
    std::lock_guard<std::mutex> guard(Server().lock);
    Server().reply = FakeServer::Reply::kAnswer;
    // Two parts are joined by kRowSeparator, the first with Ret1 and Ret2, the second with an
    // address and a port. A separator follows each field and kRecordEnd closes each record.
    Server().answer = "nCount=2|Ret1=x" + sep + "2" + sep + end + "Ret2=1" + sep + "v" + sep + "1" + sep + end +
                       kRowSeparator + "Ret1=10.0.0.9" + sep + "2001" + sep + end;
  }
  // The update server that the splash asks.
  ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
  // Stored before the start, because the splash takes its server from this row.
  ASSERT_TRUE(Run(g_ServerConfigDb, SO_UpdateMysql, {CString("127.0.0.1"), CString("2000")}));
  CTarnexClientApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(g_SelfInfo.editionSuffix.IsEmpty());
  EXPECT_EQ(modal_, (std::vector<std::string>{"CWaitForUpdateWnd", "CTarnexClientDlg"}));
  EXPECT_EQ(CTarnexClientDlg::TitleForEdition(CString("")), G("VantreMivo2013(政府版)"));
  EXPECT_EQ(CTarnexClientDlg::TitleForEdition(CString("#1000")), CString("VantreSundal2013"));
}

TEST_F(StartupAppTest, PerUserDatabaseLivesInASafelyNamedFolder) {
  struct Case {
    const char* account;
    const char* employee;
    const char* folder;
  };
  // A dot becomes "-", and both slashes become "_": "../x#1000" turns into "--_x#1000", a plain
  // folder name that cannot lead out of the program folder. "~" and the employee number follow, so
  // "1/2" gives "~1_2".
  const Case cases[] = {
      {"a.b#1000", "7", "a-b#1000~7"},
      {"../x#1000", "7", "--_x#1000~7"},
      {"x\\y#1000", "1/2", "x_y#1000~1_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    g_SelfInfo.account = c.account;
    g_SelfInfo.employeeNumber = c.employee;
    std::filesystem::create_directories(Path(c.folder));
    ASSERT_TRUE(OpenLocalDb("tnkPerson.db"));
    EXPECT_TRUE(Exists(std::string(c.folder) + "/tnkPerson.db"));
  }
  g_UserDb.GetSqliteDb().CloseDatabase();
  EXPECT_TRUE(OpenLocalDb("other.db")) << "other names do nothing";
  EXPECT_FALSE(OpenLocalDb("bossConfig.db"));
  EXPECT_FALSE(Exists("bossConfig.db")) << "never created";
}

}  // namespace
}  // namespace startup_test

namespace startup_test {
namespace {

// A real fault: the sanitizer build must not stop the store to null before
// the processor faults on it.
__attribute__((no_sanitize("null"), noinline)) void CrashAfterInstallingTheFilter() {
  SetUnhandledExceptionFilter(&CrashDumpFilter);
  // volatile keeps the compiler from dropping the store or replacing it with something else.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST_F(StartupAppTest, ACrashWritesAPrivateReportAndEndsWithAFailure) {
  // In this style the child starts the test program anew and runs SetUp again under another
  // process id. The variable set next gives it the parent's folder, so the parent can find the
  // report.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("STARTUP_TEST_FOLDER", folder_.c_str(), 1);
  // The filter writes its report, yet the process must still die of the signal and not exit
  // normally.
  EXPECT_EXIT(CrashAfterInstallingTheFilter(), ::testing::KilledBySignal(SIGSEGV), "");
  ::unsetenv("STARTUP_TEST_FOLDER");
  const std::string report = platform::fs::ToNative("C:\\Test.dmp");
  // The drive is mapped into the test's folder, so no report lands outside it.
  EXPECT_EQ(report.rfind(folder_.string(), 0), 0u) << report;
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0) << report;
  // The mask leaves only the permission bits; 0600 lets the owner read and write and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace startup_test

namespace startup_test {
namespace {

TEST_F(StartupAppTest, TheUpdateCheckGoesToTheDefaultServerOnlyForProxyLogin) {
  // The two addresses differ, so the stored row shows which of them was chosen.
  platform::settings::SetValue("chat_server_host", "127.0.0.2");
  platform::settings::SetValue("update_server_address", "192.0.2.1");
  MakeBossConfig("#9000");
  {
    std::lock_guard<std::mutex> guard(Server().lock);
    Server().refuse = true;
  }
  AnswerBoxes([](const std::string&) { return IDCANCEL; });
  struct Case {
    const char* loginType;
    const char* updateServer;
  };
  for (const Case& c : {Case{"1", "192.0.2.1"}, Case{"0", "127.0.0.2"}}) {
    SCOPED_TRACE(c.loginType);
    // The file is missing only in the first round, which has to open the database before it can
    // store the type. The second round uses the store that is still open.
    if (Exists("SaveLoginInfoDb.db")) {
      ASSERT_TRUE(Run(g_LogInfoDb, SO_SaveSysConfig, {CString(""), CString(""), CString(c.loginType)}));
    } else {
      ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
      ASSERT_TRUE(Run(g_LogInfoDb, SO_SaveSysConfig, {CString(""), CString(""), CString(c.loginType)}));
    }
    // Emptied so that each start has to fill it from the setting and does not reuse the value of
    // the round before.
    g_DefaultServerIp.Empty();
    CTarnexClientApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(std::string(g_DefaultServerIp), "127.0.0.2");
    // Login type 1 keeps the separate update address, while type 0, the proxy login, goes to the
    // chat server's address.
    EXPECT_EQ(std::string(Rows(g_ServerConfigDb, SO_GetUpdateInfo)[0][1]), c.updateServer);
  }
}

}  // namespace
}  // namespace startup_test
