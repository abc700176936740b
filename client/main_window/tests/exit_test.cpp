// Leaving and coming back: the close button and the close prompt's choice,
// the exit with each busy kind and both answers, the forced sign-out with
// both answers, and the blocked and deleted accounts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/shell_fixture.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

// A worker caught in a wait the quit event does not end (a network wait):
// it goes on with its store work once the test lets it go. The bound only
// keeps an exit that waits for it from hanging the test; it then notes
// that it held the exit.
HANDLE g_stuckRelease = nullptr;
HANDLE g_stuckDone = nullptr;
std::atomic<bool> g_exitReturned{false};
std::atomic<bool> g_heldTheExit{false};
std::atomic<bool> g_storeAnswered{false};
UINT StuckWorker(LPVOID) {
  ::WaitForSingleObject(g_stuckRelease, 60000);
  if (!g_exitReturned.load()) g_heldTheExit = true;
  int code = 0;
  RecordSet* rows = g_UserDb.GetSqliteDb().ExeSelSqlMultithread("SELECT 1", code);
  g_storeAnswered = rows != nullptr && !rows->empty();
  g_UserDb.GetSqliteDb().FreeRecordSet(rows);
  ::SetEvent(g_stuckDone);
  return 0;
}

class ExitTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_AccountLock = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);  // stands for the per-account lock
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
  }
  void TearDown() override {
    ShellTest::TearDown();  // the window's end waits for a stuck worker
    for (HANDLE* event : {&g_stuckRelease, &g_stuckDone}) {
      if (*event != nullptr) ::CloseHandle(*event);
      *event = nullptr;
    }
  }
  // Starts StuckWorker as the loader thread; the stop waits 50 ms for it.
  void StartStuckWorker() {
    platform::settings::SetTimeoutMs("main_wnd_worker_stop", 50);
    g_stuckRelease = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    g_stuckDone = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    g_exitReturned = false;
    g_heldTheExit = false;
    g_storeAnswered = false;
    ASSERT_TRUE(wnd_->StartWorkerThread(CMainWnd::kLoaderThread, &StuckWorker));
  }
  BaseEstrivel* OpenPeerWindow() {
    return static_cast<BaseEstrivel*>(OpenChatByKey(kPeer, user_id::UserIdText(kPeerId), wnd_.get(), 1));
  }
  // Runs `call` on another thread, as the receive-dispatch thread does,
  // handling this thread's messages meanwhile.
  void OnDispatchThread(std::function<void()> call) {
    std::atomic<bool> done{false};
    std::thread dispatch([&] {
      call();
      done = true;
    });
    PumpUntil([&] { return done.load(); });
    dispatch.join();
  }
};

// ---- closing -----------------------------------------------------------------

// With the prompt off, the close button hides (the prompt never made) or
// exits; with it on, the prompt shows with the stored choice.
TEST_F(ExitTest, TheCloseButtonHidesExitsOrAsksAsTheSettingsSay) {
  g_SysSetInfo.showClosePrompt = 1;
  g_SysSetInfo.closeChoice = 0;
  wnd_->CloseWnd();
  EXPECT_FALSE(wnd_->IsWindowVisible());
  EXPECT_EQ(wnd_->GetClosePrompt(), nullptr);
  EXPECT_NE(g_AccountLock, nullptr);

  wnd_->ShowWindow(SW_SHOW);
  g_SysSetInfo.showClosePrompt = 0;
  g_SysSetInfo.closeChoice = 1;
  wnd_->CloseWnd();
  CWnd* prompt = wnd_->GetClosePrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->IsWindowVisible());
  EXPECT_EQ(static_cast<CClosePromptWnd*>(prompt)->GetCloseMode(), 1);

  // The prompt's "hide, do not ask again": stored, then prompt and window hide.
  wnd_->SendMessage(WM_CLOSE_CHOICE, 1, 0);
  EXPECT_FALSE(prompt->IsWindowVisible());
  EXPECT_FALSE(wnd_->IsWindowVisible());
  EXPECT_EQ(g_SysSetInfo.showClosePrompt, 1);
  EXPECT_EQ(g_SysSetInfo.closeChoice, 0);
  EXPECT_EQ(Rows("SELECT SZZ FROM STSZB WHERE SZBZ IN (1, 13) ORDER BY SZBZ"), (RecordSet{{"0"}, {"1"}}));
  EXPECT_NE(g_AccountLock, nullptr);
}

// "Exit" from the close button or the prompt does nothing while a modal
// dialog is open.
TEST_F(ExitTest, NoExitWhileAModalDialogIsOpen) {
  g_SysSetInfo.showClosePrompt = 1;
  g_SysSetInfo.closeChoice = 1;
  Ostrel::Instance()->IncModalNum();
  wnd_->CloseWnd();
  wnd_->SendMessage(WM_CLOSE_CHOICE, 1, 1);
  Ostrel::Instance()->DecModalNum();
  EXPECT_TRUE(::IsWindow(wnd_->m_hWnd));
  EXPECT_NE(g_AccountLock, nullptr);
  wnd_->SendMessage(WM_CLOSE_CHOICE, 1, 1);
  EXPECT_FALSE(::IsWindow(wnd_->m_hWnd));
  EXPECT_EQ(g_AccountLock, nullptr);
}

// ---- the busy question -------------------------------------------------------

// Each busy kind alone, and kinds together, ask their question; Cancel keeps
// everything running with the lock held, OK ends the window, its chat
// windows, its links and its threads.
TEST_F(ExitTest, EachBusyKindAsksAndBothAnswersAreKept) {
  struct Case {
    int kinds;
    const char* question;
  };
  const Case cases[] = {
      {ShowEstrivel::kTaskFileTransfer, "正在传输文件, 是否退出?"},
      {ShowEstrivel::kTaskTopic, "正在进行主题讨论, 是否退出?"},
      {ShowEstrivel::kTaskMedia, "正在进行语音或者视频, 是否退出?"},
      {ShowEstrivel::kTaskTopic | ShowEstrivel::kTaskMedia, "正在进行主题讨论, 是否退出?"},
      {ShowEstrivel::kTaskFileTransfer | ShowEstrivel::kTaskMedia, "正在传输文件, 是否退出?"},
  };
  BaseEstrivel* chat = OpenPeerWindow();
  ASSERT_NE(chat, nullptr);
  startup_test::MessageBoxes().answer = [](const std::string&) { return IDCANCEL; };
  for (const Case& c : cases) {
    chat->SetTaskKinds(c.kinds);
    wnd_->ExitProgram();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.question})) << c.kinds;
    EXPECT_FALSE(wnd_->IsExitQuestionOpen());
    EXPECT_NE(g_AccountLock, nullptr);
    EXPECT_TRUE(::IsWindow(wnd_->m_hWnd));
    EXPECT_TRUE(::IsWindow(chat->m_hWnd));
  }
  // A kind the window reports that is none of the three (3, 8) cancels
  // without a question.
  for (int reported : {3, 8}) {
    chat->SetReportedTask(reported);
    wnd_->ExitProgram();
    EXPECT_TRUE(BoxTexts().empty()) << reported;
    EXPECT_TRUE(::IsWindow(wnd_->m_hWnd)) << reported;
  }
  chat->SetReportedTask(0);

  // OK: a reconnect thread waiting its delay ends with the exit, and its
  // reason bit with it.
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 600000);
  ASSERT_TRUE(wnd_->StartWorkerThread(CMainWnd::kReconnectThread, &CMainWnd::ReconnectThread));
  startup_test::MessageBoxes().answer = [](const std::string&) { return IDOK; };
  chat->SetTaskKinds(ShowEstrivel::kTaskMedia);
  const HWND chatWindow = chat->m_hWnd;
  wnd_->ExitProgram();
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(g_AccountLock, nullptr);
  EXPECT_FALSE(::IsWindow(chatWindow));
  EXPECT_TRUE(g_ChatWindowMap.Empty());
  EXPECT_EQ(wnd_->WorkerThreadId(CMainWnd::kReconnectThread), 0u);
  EXPECT_FALSE(wnd_->SetReconnectReason(0, false));  // no reason bit left
  EXPECT_FALSE(::IsWindow(wnd_->m_hWnd));
  EXPECT_EQ(ShowEstrivel::GetTipWay(), 0);
  EXPECT_TRUE(server_.WaitForLinkEnd(1, kWait));
  EXPECT_TRUE(server_.WaitForLinkEnd(2, kWait));
}

// A worker that has not stopped 2 s (shortened here) after the quit event
// does not hold the exit up; as it cannot be stopped from outside, the
// process ends at once instead of going on to the login dialog's end.
TEST_F(ExitTest, AWorkerThatDoesNotStopInItsTimeDoesNotHoldTheExitUp) {
  StartStuckWorker();
  wnd_->ExitProgram();
  g_exitReturned = true;
  EXPECT_FALSE(g_heldTheExit.load());
  EXPECT_EQ(wnd_->ended, 1);
  EXPECT_FALSE(::IsWindow(wnd_->m_hWnd));
  EXPECT_EQ(g_AccountLock, nullptr);
  EXPECT_TRUE(server_.WaitForLinkEnd(2, kWait));
  ::SetEvent(g_stuckRelease);
}

TEST_F(ExitTest, AnIdleExitAsksNothing) {
  OpenPeerWindow();
  wnd_->ExitProgram();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_FALSE(::IsWindow(wnd_->m_hWnd));
  EXPECT_EQ(g_AccountLock, nullptr);
}

// ---- forced sign-out ---------------------------------------------------------

// Answered with OK: every contact goes offline, the main link is closed and
// the second link logs in again at once, then asks for the offline messages.
TEST_F(ExitTest, AForcedSignOutAnsweredWithOkReconnectsTheSecondLinkAtOnce) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_interval", 600000);
  OnDispatchThread([this] { wnd_->OnLoggedInElsewhere(); });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的"
                                                  "密码很可能泄露，建议您修改密码!是否重新登陆?"}));
  EXPECT_EQ(wnd_->ended, 0);
  ASSERT_TRUE(server_.WaitForLinks(3, kWait));
  const int relinked = server_.Links().back();
  EXPECT_EQ(SentCodes(relinked, MSG_USER_GETOFFLINEMSGS),
            (std::vector<WORD>{MSG_USER_LOGIN, MSG_USER_GETOFFLINEMSGS}));
  EXPECT_TRUE(server_.WaitForLinkEnd(1, kWait));  // the main link
  // The thread is done; its reason bit is cleared.
  EXPECT_TRUE(PumpUntil([this] { return !wnd_->SetReconnectReason(0, false); }));
}

// The second link was lost and its reconnect thread waits the outage's
// delay: a forced sign-out tries at once all the same, and the thread ends
// once the link is up.
TEST_F(ExitTest, AForcedSignOutTriesAtOnceWhileAnEarlierReconnectWaits) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 600000);
  platform::settings::SetTimeoutMs("main_wnd_reconnect_interval", 600000);
  ASSERT_TRUE(wnd_->StartWorkerThread(CMainWnd::kReconnectThread, &CMainWnd::ReconnectThread));
  OnDispatchThread([this] { wnd_->OnLoggedInElsewhere(); });
  ASSERT_TRUE(server_.WaitForLinks(3, kWait));
  const int relinked = server_.Links().back();
  EXPECT_EQ(SentCodes(relinked, MSG_USER_GETOFFLINEMSGS),
            (std::vector<WORD>{MSG_USER_LOGIN, MSG_USER_GETOFFLINEMSGS}));
  EXPECT_TRUE(PumpUntil([this] { return !wnd_->SetReconnectReason(0, false); }));
}

TEST_F(ExitTest, AForcedSignOutAnsweredWithCancelEndsTheProgram) {
  startup_test::MessageBoxes().answer = [](const std::string&) { return IDCANCEL; };
  OnDispatchThread([this] { wnd_->OnLoggedInElsewhere(); });
  EXPECT_EQ(wnd_->ended, 1);
  EXPECT_TRUE(server_.WaitForLinkEnd(1, kWait));
  EXPECT_TRUE(server_.WaitForLinkEnd(2, kWait));
  EXPECT_EQ(wnd_->WorkerThreadId(CMainWnd::kReconnectThread), 0u);
}

// ---- administrator actions -----------------------------------------------------

// 2508 for another user changes his state only; for the user it ends the
// program after its notice.
TEST_F(ExitTest, ABlockedAccountEndsTheProgramOnlyWhenItIsTheUsers) {
  CString state = "3";
  CString text = "x";
  OnDispatchThread([&] { wnd_->OnAccountBlocked(state, 77, text); });
  EXPECT_EQ(wnd_->applied, (std::vector<std::string>{"77,3,x"}));
  EXPECT_EQ(wnd_->ended, 0);
  EXPECT_TRUE(BoxTexts().empty());

  OnDispatchThread([&] { wnd_->OnAccountBlocked(state, 42, text); });
  EXPECT_EQ(wnd_->ended, 1);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"你的账号已经被管理屏蔽, 请联系管理员."}));
  EXPECT_TRUE(server_.WaitForLinkEnd(1, kWait));
  EXPECT_TRUE(server_.WaitForLinkEnd(2, kWait));
}

// A deleted account: the threads stop before the store closes, the store's
// file goes, the notice shows and the program ends.
TEST_F(ExitTest, ADeletedAccountStopsTheThreadsAndRemovesTheStore) {
  platform::settings::SetTimeoutMs("main_wnd_reconnect_first_delay", 600000);
  ASSERT_TRUE(wnd_->StartWorkerThread(CMainWnd::kReconnectThread, &CMainWnd::ReconnectThread));
  const std::string store = platform::fs::ToNative((PerUserFolder() + "tnkPerson.db").str());
  ASSERT_TRUE(std::filesystem::exists(store));
  wnd_->SendMessage(WM_ACCOUNT_REMOVED);
  EXPECT_EQ(wnd_->WorkerThreadId(CMainWnd::kReconnectThread), 0u);
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您的账号被管理员删除,不能再使用此账号!"}));
  EXPECT_EQ(wnd_->ended, 1);
}

// A worker still busy after its wait when the account is deleted: the
// store's file goes and the program ends all the same, and the worker's
// store work finds its store still open rather than closed under it.
TEST_F(ExitTest, ADeletedAccountLeavesTheStoreOpenToAWorkerStillBusy) {
  StartStuckWorker();
  const std::string store = platform::fs::ToNative((PerUserFolder() + "tnkPerson.db").str());
  g_exitReturned = true;  // no exit is waited for here
  wnd_->SendMessage(WM_ACCOUNT_REMOVED);
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_EQ(wnd_->ended, 1);
  ::SetEvent(g_stuckRelease);
  ASSERT_EQ(::WaitForSingleObject(g_stuckDone, kWait), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(g_storeAnswered.load());
}

}  // namespace
