// The login dialog: its refusals, the hand-off to the login session, the
// remembered accounts, the user settings and a snapshot.
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/recording_main_wnd.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/settings.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"

namespace startup_test {
namespace {

// What the dialog hands over, recorded.
class RecordingSession : public ILoginSession {
 public:
  // Sessions made for different dialogs share one list, so the calls of a whole test stand in a
  // single sequence. The list has to outlive each session that writes to it.
  explicit RecordingSession(std::vector<std::string>* calls) : calls_(calls) {}
  void StartDispatcher(LoginHost&) override { calls_->push_back("StartDispatcher"); }
  void ClearPreviousAttempt(LoginHost&) override { calls_->push_back("ClearPreviousAttempt"); }
  void StartLoginThread(LoginHost&, const LoginInput&) override { calls_->push_back("StartLoginThread"); }
  LRESULT OnLoginCancelled(LoginHost&, WPARAM) override {
    calls_->push_back("OnLoginCancelled");
    return 0;
  }
  // This call leaves no record, so a recorded list says nothing about reconnect requests.
  LRESULT OnReconnect(LoginHost&) override { return 0; }
  void StartReconnectThread(LoginHost&) override { calls_->push_back("StartReconnectThread"); }
  void Shutdown(LoginHost&) override { calls_->push_back("Shutdown"); }

 private:
  // Not owned: it points at the fixture's calls_.
  std::vector<std::string>* calls_;
};

// Runs the real dialog with a recording session in place of the login session. A test drives the
// dialog through messages, then checks the recorded calls, the globals the dialog set and the
// message boxes it showed.
class LoginDialogTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // The base SetUp has to run first: it points the program folder at the test's own folder,
    // where both databases are opened.
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    // The dialog appends this suffix to the typed BOSS number, so "8001" signs in as the account
    // "8001#9000". The base SetUp resets g_SelfInfo, so the suffix is set after it.
    g_SelfInfo.editionSuffix = "#9000";
    SetLoginSessionFactory([this] { return std::make_unique<RecordingSession>(&calls_); });
    // Closing the dialog ends the process. The replacement only notes the exit code, so the test
    // run goes on and can check it.
    CTarnexClientDlg::SetProcessEnder([this](int code) { ended_with_ = code; });
  }
  void TearDown() override {
    // Both hooks capture this fixture, so they are taken out before it goes away.
    SetLoginSessionFactory(nullptr);
    CTarnexClientDlg::SetProcessEnder(nullptr);
    StartupTest::TearDown();
  }

  // Shows the dialog modeless, so the test keeps control and sends the messages itself. The caller
  // owns the dialog. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::unique_ptr<CTarnexClientDlg> Open() {
    auto dlg = std::make_unique<CTarnexClientDlg>();
    EXPECT_TRUE(dlg->Create(CTarnexClientDlg::kTemplateId, nullptr));
    dlg->ShowWindow(SW_SHOW);
    return dlg;
  }

  // A sign-in that succeeded earlier, remembered as the dialog does it.
  void Remember(const char* boss, const char* employee, const char* password, bool remember, int status,
                LONGLONG id, const char* when) {
    // Nothing is typed here: the account, number, id, name and status come from the globals, the
    // password from the session password and the choice from the check box. The dialog closes at
    // the end, but the globals keep these values, so the last call decides what a test starts
    // with.
    auto dlg = Open();
    g_SelfInfo.account = CString(boss) + "#9000";
    g_SelfInfo.employeeNumber = employee;
    g_SelfInfo.userId = id;
    g_SelfInfo.name = G("张三");
    g_LoginStatus = status;
    dlg->SetSessionPassword(CString(password));
    dlg->GetRememberCheck().SetCheck(remember ? BST_CHECKED : BST_UNCHECKED);
    dlg->SaveLoginInfo();
    // Order the sign-ins by the time given.
    CSqliteDb& db = g_LogInfoDb.GetSqliteDb();
    // Calls in quick succession would store nearly equal times, so DLSJ is overwritten with a
    // fixed one. The condition uses the full account with "#9000", as it was saved. ExeSql answers
    // 0 on success.
    ASSERT_EQ(db.ExeSql(std::string("UPDATE DLYGXXB SET DLSJ = '") + when + "' WHERE YGZH = '" + employee +
                            "' AND BOSSH = '" + boss + "#9000'",
                        EXE_SQL_WAY_UPDATE),
              0);
  }

  // Window text is GBK; it is turned into UTF-8 so that it compares equal to the literals in this
  // source.
  static std::string Text(CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return Utf8(std::string(text));
  }
  // Replaces the whole text at once, without key strokes. The bytes go in as given, so text beyond
  // ASCII has to pass through G() first.
  static void Type(ZqEdt& edit, const char* text) { ::SetWindowText(edit.m_hWnd, text); }
  // The entries are not converted from GBK; the tests list only digits, which are the same in both
  // encodings.
  static std::vector<std::string> Items(LogInfoList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) {
      CString text;
      list.GetText(i, text);
      items.emplace_back(text.GetString());
    }
    return items;
  }

  std::vector<std::string> calls_;
  // Stays -1 until the dialog ends the process, so an exit code of 0 can be told from no end at
  // all.
  int ended_with_ = -1;
};

TEST_F(LoginDialogTest, RefusesIncompleteInputAndASecondSignInOfTheSameAccount) {
  auto dlg = Open();
  struct Case {
    const char* boss;
    const char* employee;
    const char* password;
    std::string message;
  };
  // A field that holds a mark of the wire would reshape the login.
  const std::string marks = "不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  // Each row breaks exactly one field, so the message shows which check refused the input.
  const Case refusals[] = {
      {"", "7", "pw", "BOSS号为空!"},
      {"8001", "", "pw", "BOSS员工号空!"},
      {"8001", "7", "", "密码为空!"},
      {"80μ￡01", "7", "pw", "BOSS号" + marks},
      {"8001", "7μ?", "pw", "BOSS员工号" + marks},
      {"8001", "7", "pμ¤w", "密码" + marks},
      {"8001", "7", "pwμ?", "密码" + marks},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.message);
    // The marks are not ASCII, so they are converted to GBK, the encoding of the window text.
    Type(dlg->GetBossEdit(), G(c.boss));
    Type(dlg->GetEmployeeEdit(), G(c.employee));
    Type(dlg->GetPasswordEdit(), G(c.password));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
    // The texts pile up over the loop, so the last one belongs to this attempt.
    EXPECT_EQ(ShownTexts().back(), c.message);
    EXPECT_TRUE(dlg->IsWindowVisible());
    // A refused attempt must not keep the account's lock, or a corrected second try would find the
    // account taken.
    EXPECT_EQ(g_AccountLock, nullptr);
  }
  // Another instance holds the account.
  HANDLE other = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, "8001#9000?7");
  // The name is made of account, "?" and employee number: "8001" with the suffix "#9000" and
  // number "7" give "8001#9000?7". Without this handle there would be no second holder to detect.
  ASSERT_NE(other, nullptr);
  Type(dlg->GetBossEdit(), "8001");
  Type(dlg->GetEmployeeEdit(), "7");
  Type(dlg->GetPasswordEdit(), "pw");
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
  EXPECT_EQ(ShownTexts().back(), "该账号已经在本机登录!");
  EXPECT_EQ(g_AccountLock, nullptr);
  // Covers all eight attempts, the seven refusals and the locked account. Only this call is
  // counted, because opening the dialog has already recorded StartDispatcher.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "StartLoginThread"), 0);
  CloseHandle(other);
}

TEST_F(LoginDialogTest, HandsTheAttemptToTheSessionBehindTheWaitingWindow) {
  auto dlg = Open();
  // The dispatcher is started while the dialog opens, before any input.
  EXPECT_EQ(calls_.front(), "StartDispatcher");
  Type(dlg->GetBossEdit(), "8001");
  Type(dlg->GetEmployeeEdit(), "7");
  Type(dlg->GetPasswordEdit(), "pw");
  // Enter in a field signs in; Escape does nothing.
  MSG escape{dlg->GetPasswordEdit().m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  // A Win32 dialog takes Escape as cancel by default, so the dialog has to report the key as
  // handled to stay open.
  EXPECT_TRUE(dlg->PreTranslateMessage(&escape));
  MSG enter{dlg->GetPasswordEdit().m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  dlg->PreTranslateMessage(&enter);
  MSG msg;
  // Handles whatever Enter has queued until the queue is empty, without blocking. Timer messages
  // are removed but not dispatched, so no timer handler changes the state before the checks.
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER) continue;
    ::DispatchMessage(&msg);
  }
  // Comparing the whole list checks the order too: the previous attempt is cleared before the new
  // thread starts, and each call comes once.
  EXPECT_EQ(calls_, (std::vector<std::string>{"StartDispatcher", "ClearPreviousAttempt", "StartLoginThread"}));
  EXPECT_EQ(std::string(g_SelfInfo.account), "8001#9000");
  // Unlike after a refusal, the lock is now held; the fixture's TearDown closes it.
  ASSERT_NE(g_AccountLock, nullptr);
  // An ASSERT, because the lines below dereference the window.
  ASSERT_NE(dlg->GetWaitingWnd(), nullptr);
  EXPECT_TRUE(dlg->GetWaitingWnd()->IsWindowVisible());
  EXPECT_FALSE(dlg->IsWindowVisible());
  // The account probe answers for the signed-in account only.
  std::string name = "8001#9000?7";
  // The size counts the closing zero byte: "8001#9000?7" has 11 characters, so 12 bytes are
  // passed.
  COPYDATASTRUCT probe{0, static_cast<DWORD>(name.size() + 1), name.data()};
  EXPECT_EQ(dlg->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&probe)), 1);
  std::string other = "8001#9000?8";
  COPYDATASTRUCT wrong{0, static_cast<DWORD>(other.size() + 1), other.data()};
  EXPECT_EQ(dlg->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&wrong)), 0);
  // A probe without data is answered with 0 and must not be dereferenced.
  EXPECT_EQ(dlg->SendMessage(WM_COPYDATA, 0, 0), 0);
  // Cancelling goes to the session; closing ends the process with 0.
  platform::ui::InjectClick(dlg->GetWaitingWnd()->GetCancelButton().m_hWnd, 3, 3);
  EXPECT_EQ(calls_.back(), "OnLoginCancelled");
  dlg->SendMessage(WM_CLOSE);
  EXPECT_EQ(calls_.back(), "Shutdown");
  // The value was -1 before, so 0 shows that the replaced process end was reached.
  EXPECT_EQ(ended_with_, 0);
}

TEST_F(LoginDialogTest, OffersRemembersAndForgetsAccounts) {
  // The times rise from call to call, so 8002 with employee 5 is the newest sign-in and 9 is newer
  // than 7 within 8001.
  Remember("8001", "7", "secret-7", true, 2, 70, "2013-01-01 10:00:00");
  Remember("8001", "9", "secret-9", true, 7, 90, "2013-01-02 10:00:00");
  Remember("8002", "5", "secret-5", false, 3, 50, "2013-01-03 10:00:00");
  // The file never holds a password in clear.
  std::ifstream file(Path("SaveLoginInfoDb.db"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // All three passwords start with "secret-", so one search covers them, including the one that
  // was not to be remembered.
  EXPECT_EQ(bytes.find("secret-"), std::string::npos);

  auto dlg = Open();
  // The newest BOSS number first, each once; without a remembered password.
  EXPECT_EQ(Items(dlg->GetBossList()), (std::vector<std::string>{"8002", "8001"}));
  // The fields open with the newest sign-in. Its password was saved with the check box off, so the
  // field stays empty, and status 3 is the one given for that account.
  EXPECT_EQ(Text(dlg->GetBossEdit()), "8002");
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "5");
  EXPECT_EQ(Text(dlg->GetPasswordEdit()), "");
  EXPECT_EQ(g_LoginStatus, 3);
  // Picking 8001 fills in its newest account and that account's password;
  // the status stays.
  dlg->GetBossList().PickItem(1);
  // Entry 1 of the list is "8001". Its newest account is 9, from 2 January, and not 7, from 1
  // January.
  EXPECT_EQ(Text(dlg->GetBossEdit()), "8001");
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "9");
  EXPECT_EQ(Text(dlg->GetPasswordEdit()), "secret-9");
  EXPECT_EQ(dlg->GetRememberCheck().GetCheck(), BST_CHECKED);
  EXPECT_EQ(g_LoginStatus, 3);
  // The employee drop-down: newest first; picking one sets its status (7 reads as 1).
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kEmployeeButton, BN_CLICKED), 0);
  EXPECT_TRUE(dlg->GetEmployeeDropDown()->IsWindowVisible());
  EXPECT_EQ(Items(dlg->GetEmployeeList()), (std::vector<std::string>{"9", "7"}));
  // Entry 0 is employee 9, stored with status 7, which is why 1 is expected.
  dlg->GetEmployeeList().PickItem(0);
  EXPECT_EQ(g_LoginStatus, 1);
  // A pick hides the drop-down, so the button is pressed again before the next one.
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kEmployeeButton, BN_CLICKED), 0);
  dlg->GetEmployeeList().PickItem(1);
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "7");
  EXPECT_EQ(Text(dlg->GetPasswordEdit()), "secret-7");
  EXPECT_EQ(g_LoginStatus, 2);
  EXPECT_FALSE(dlg->GetEmployeeDropDown()->IsWindowVisible());
  // Forgetting both accounts of 8001 removes the number from memory and the database.
  for (int i = 0; i < 2; ++i) {
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kEmployeeButton, BN_CLICKED), 0);
    // Index 0 in both rounds: once 9 is gone, 7 moves to the top.
    dlg->GetEmployeeList().ForgetItem(0);
  }
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "");
  // Only 8002 is left of the two saved numbers.
  EXPECT_EQ(dlg->GetSavedBosses().size(), 1u);
  EXPECT_TRUE(Rows(g_LogInfoDb, SO_GetAccountByBossh, {CString("0"), CString("8001#9000")}).empty());
  EXPECT_EQ(Items(dlg->GetBossList()).size(), 2u) << "the drop-down keeps its entry for the run";
}

TEST_F(LoginDialogTest, TypeAheadCompletesFromTheRememberedAccounts) {
  Remember("8001", "1234", "pw-1234", true, 1, 12, "2013-01-01 10:00:00");
  auto dlg = Open();
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kEmployeeButton, BN_CLICKED), 0);
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kEmployeeButton, BN_CLICKED), 0);
  Type(dlg->GetEmployeeEdit(), "12");
  // The text travels as a heap-allocated CString that the test hands over and does not delete.
  // Sending the message directly skips the typing pause that normally comes before it.
  dlg->SendMessage(WM_TYPEAHEAD, reinterpret_cast<WPARAM>(new CString("12")), 0);
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "1234");
  EXPECT_EQ(Text(dlg->GetPasswordEdit()), "pw-1234");
  int start = 0, end = 0;
  dlg->GetEmployeeEdit().GetSel(start, end);
  // Characters 2 to 4 are the added "34". They stay selected, so the next key typed replaces the
  // completion and the typed "12" remains.
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 4);
  // A text no account starts with changes nothing.
  Type(dlg->GetEmployeeEdit(), "9");
  dlg->SendMessage(WM_TYPEAHEAD, reinterpret_cast<WPARAM>(new CString("9")), 0);
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "9");
}

// A person types a part of the number and goes on to the password before
// the pause ends: the number is completed and the typed password stays.
TEST_F(LoginDialogTest, TypeAheadKeepsAPasswordTypedMeanwhile) {
  Remember("8001", "1234", "pw-1234", true, 1, 12, "2013-01-01 10:00:00");
  // The pause has to outlast the typing of the password below, otherwise the completion would come
  // before "mine" and the case would not arise.
  platform::settings::SetTimeoutMs("type_ahead_pause", 100);
  auto dlg = Open();
  using namespace platform::ui;
  person::Click(dlg->GetEmployeeEdit().m_hWnd, 5, 5);
  // The dialog opens with the remembered "1234" in the field; selecting it all lets "12" replace
  // it.
  person::Press('A', MOD_CONTROL);
  person::Type("12");
  person::Click(dlg->GetPasswordEdit().m_hWnd, 5, 5);
  person::Type("mine");
  // This event is never set, so each wait on it runs for its full 5 ms. At most 200 rounds give
  // about one second for a pause of 100 ms, and the loop stops as soon as the number is complete.
  HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 200 && Text(dlg->GetEmployeeEdit()) != "1234"; ++i) {
    PumpingWait(never, 5);
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  }
  ::CloseHandle(never);
  EXPECT_EQ(Text(dlg->GetEmployeeEdit()), "1234");
  // The remembered "pw-1234" must not overwrite what the user typed.
  EXPECT_EQ(Text(dlg->GetPasswordEdit()), "mine");
}

TEST_F(LoginDialogTest, LoadsTheUserSettingsSoundsAndHotKeys) {
  // The per-user database is found through these two values: they give the folder "8001#9000~7",
  // so they are set before the database is opened.
  g_SelfInfo.account = "8001#9000";
  g_SelfInfo.employeeNumber = "7";
  std::filesystem::create_directories(Path("8001#9000~7"));
  ASSERT_TRUE(OpenLocalDb("tnkPerson.db"));
  EXPECT_TRUE(Exists("8001#9000~7/tnkPerson.db"));
  auto dlg = Open();
  RecordingMainWnd main;
  ASSERT_TRUE(main.CreateEx(0, "MAIN", "", WS_POPUP, 0, 0, 100, 100, nullptr, 0));
  // The hot keys are registered for this window, so the dialog must know it before the settings
  // are loaded.
  dlg->SetMainWnd(&main);
  // No hot-key rows: nothing registered; the sounds get their default rows.
  ASSERT_EQ(g_UserDb.GetSqliteDb().ExeSql("DELETE FROM RJSZ", EXE_SQL_WAY_DELETE), 0);
  ASSERT_EQ(g_UserDb.GetSqliteDb().ExeSql("DELETE FROM XXTSY", EXE_SQL_WAY_DELETE), 0);
  dlg->InitUserSettings();
  EXPECT_FALSE(platform::ui::GetRegisteredHotKey(main.m_hWnd, 0, nullptr));
  ASSERT_NE(dlg->GetVoiceInfo(), nullptr);
  CYarrickManage helper;
  EXPECT_EQ(dlg->GetVoiceInfo()->logonSound, helper.GetExeFilePath() + "sound\\logon.wav");
  // The table was emptied above, so the six rows were written by InitUserSettings.
  EXPECT_EQ(Rows(g_UserDb, SO_GetVoicePath).size(), 6u);
  // Stored hot keys are registered with Ctrl+Alt; id 2 is the send key.
  ASSERT_EQ(g_UserDb.GetSqliteDb().ExeSql("INSERT INTO RJSZ (MC, AJZ, RJBZ) VALUES ('a', 81, 0);"
                                          "INSERT INTO RJSZ (MC, AJZ, RJBZ) VALUES ('b', 87, 1);"
                                          "INSERT INTO RJSZ (MC, AJZ, RJBZ) VALUES ('c', 1, 2);",
                                          EXE_SQL_WAY_BATCH),
            0);
  dlg->RegisterHotKeys();
  std::pair<UINT, UINT> combination;
  // Row 'a' has RJBZ 0, the hot key's id, and AJZ 81, the code of 'Q'. Row 'c' has RJBZ 2, so its
  // AJZ of 1 ends up in sendKey.
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(main.m_hWnd, 0, &combination));
  EXPECT_EQ(combination, std::make_pair(MOD_CONTROL | MOD_ALT, static_cast<UINT>('Q')));
  EXPECT_EQ(g_SysSetInfo.sendKey, 1);
  // The dialog goes while the main window still exists, because the hot keys belong to that
  // window.
  dlg.reset();  // unregisters them
  EXPECT_FALSE(platform::ui::GetRegisteredHotKey(main.m_hWnd, 0, nullptr));
  main.DestroyWindow();
  for (Dorvane* store : {&g_UserDb}) store->GetSqliteDb().CloseDatabase();
}

TEST_F(LoginDialogTest, Snapshot) {
  // The program's pictures, as installed beside the program.
  platform::gdi::SetResourceFolder(std::string(TARNEX_BIN_DIR) + "/res");
  // The program folder is the test's own folder, so the pictures are copied there from the build.
  std::filesystem::copy(std::string(TARNEX_BIN_DIR) + "/Image", Path("Image"),
                        std::filesystem::copy_options::recursive);
  // A remembered account fills the fields and the check box, so the picture shows them in use.
  Remember("8001", "7", "secret-7", true, 1, 70, "2013-01-01 10:00:00");
  auto dlg = Open();
  EXPECT_EQ(Text(*dlg), "VantreMivo2013");
  EXPECT_EQ(Text(dlg->GetLoginButton()), "登 录");
  EXPECT_EQ(Text(dlg->GetRememberCheck()), "记住密码");
  EXPECT_EQ(Text(dlg->GetAutoLoginCheck()), "自动登录");
  EXPECT_EQ(Text(*dlg->GetDlgItem(CTarnexClientDlg::kNetSettings)), "网络设置");
  EXPECT_EQ(Text(*dlg->GetDlgItem(CTarnexClientDlg::kRegister)), "免费注册BOSS号");
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  // Kept outside the test's folder, which TearDown deletes, so the picture can be looked at after
  // the run.
  const std::string png = std::string(TARNEX_ARTEFACT_DIR) + "/login_dialog.png";
  ASSERT_TRUE(SaveSnapshot(dlg->m_hWnd, png));
  platform::gdi::Canvas picture;
  // The saved file is read back, so the pixel checks cover what was written and not only what was
  // drawn.
  ASSERT_TRUE(platform::gdi::LoadCanvasPng(png, &picture));
  // The labels and the link are drawn: their colours appear inside their boxes.
  // Text pixels: much darker than the light background, in the link's hue.
  auto count = [&](CRect box, std::function<bool(COLORREF)> is_text) {
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) n += is_text(picture.GetColour(x, y)) ? 1 : 0;
    }
    return n;
  };
  // The three channels together stay below 330, an average below 110 each: black gives 0 and
  // counts, white gives 765 and does not.
  auto dark = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 330; };
  // Pure blue (0, 0, 255) passes, as 255 exceeds 0 + 60. Black fails the first condition and white
  // fails both.
  auto link = [](COLORREF c) { return GetBValue(c) > GetRValue(c) + 60 && GetRValue(c) < 90; };
  // More than 20 pixels are asked for, so a few stray ones do not pass for text.
  EXPECT_GT(count(dlg->GetRegisterRect(), link), 20);
  EXPECT_GT(count(dlg->GetNetSettingsRect(), dark), 20);
  CRect remember;
  dlg->GetRememberCheck().GetWindowRect(&remember);
  // GetWindowRect answers in screen coordinates, while the picture is read in those of the dialog.
  dlg->ScreenToClient(&remember);
  EXPECT_GT(count(remember, dark), 20);
  // TearDown does not reset the resource folder, so it is done here.
  platform::gdi::SetResourceFolder("");
}

}  // namespace
}  // namespace startup_test
