// The update check against a scripted server link: the decision table, the
// answers that are no answer, and the splash window's result.
#include <sys/stat.h>

#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/update_checker.h"
#include "client/session/wait_for_update_wnd.h"
#include "platform/process/process.h"

namespace startup_test {
namespace {

const std::string kSep = kFieldSeparator;
const std::string kEnd = kRecordEnd;
const std::string kRow = kRowSeparator;

std::string Download() { return kRow + "Ret1=10.0.0.9" + kSep + "2001" + kSep + kEnd; }
// A single record makes ParseReply set the decision to "0" itself, so the fields are the updater
// values at once: command in field 0, "v" in field 1, package size "123" in field 2.
std::string OneRecord(const std::string& command) {
  return "nCount=1|Ret1=" + command + kSep + "v" + kSep + "123" + kSep + kEnd + Download();
}
// With two records the decision is read from field 1 of the first, which is why a filler "x"
// stands before it; the updater values move to the second record.
std::string TwoRecords(const std::string& decision, const std::string& command) {
  return "nCount=2|Ret1=x" + kSep + decision + kSep + kEnd + "Ret2=" + command + kSep + "v" + kSep + "123" +
         kSep + kEnd + Download();
}

class UpdateCheckTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    // The port is above 65535 on purpose: DecisionTable checks what the connection makes of it.
    ASSERT_TRUE(Run(g_ServerConfigDb, SO_UpdateMysql, {CString("127.0.0.1"), CString("70000")}));
    // The updater stub records its argument vector.
    std::ofstream stub(Path("kwup"));
    // One argument goes on each line, into a file beside the stub, so UpdaterArgs can read the
    // vector back with getline.
    stub << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/kwup.args\"\n";
    // The stub must be closed before it is run: the text has to be flushed, and Linux refuses to
    // execute a file that is still open for writing.
    stub.close();
    ::chmod(Path("kwup").c_str(), 0700);
  }

  // Sets the behaviour for the checks that follow. Both fields change under one lock, so a reader
  // holding it cannot see a new reply kind with an old answer.
  void Script(FakeServer::Reply reply, const std::string& answer = "") {
    std::lock_guard<std::mutex> guard(Server().lock);
    Server().reply = reply;
    Server().answer = answer;
  }

  // Gives the arguments the stub received, or an empty list when no updater was started. It waits
  // for the process to exit first, because the file is complete only then.
  std::vector<std::string> UpdaterArgs(const UpdateChecker& checker) {
    if (checker.GetUpdaterPid() < 0) return {};
    DWORD code = 0;
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(platform::process::WaitForProcess(checker.GetUpdaterPid(), 10000, &code), WAIT_OBJECT_0);
    std::ifstream in(Path("kwup.args"));
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
};

// Takes every row through a fresh checker, comparing the result of Run, whether the user was
// asked, and the updater's arguments.
TEST_F(UpdateCheckTest, DecisionTable) {
  struct Case {
    const char* name;
    FakeServer::Reply reply;
    std::string answer;
    int boxAnswer;
    int run;
    bool asked;
    std::vector<std::string> updaterArgs;
  };
  const Case cases[] = {
      {"one record updates at once", FakeServer::Reply::kAnswer, OneRecord("20130101001"), IDOK,
       UpdateChecker::kUpdaterPath, false, {"20130101001"}},
      {"ask, accepted", FakeServer::Reply::kAnswer, TwoRecords("1", "20130101002"), IDOK,
       UpdateChecker::kUpdaterPath, true, {"20130101002"}},
      {"ask, declined", FakeServer::Reply::kAnswer, TwoRecords("1", "20130101003"), IDCANCEL,
       UpdateChecker::kGoOn, true, {}},
      {"no update", FakeServer::Reply::kAnswer, TwoRecords("2", "20130101004"), IDOK, UpdateChecker::kGoOn,
       false, {}},
      {"answer without records", FakeServer::Reply::kAnswer, "nCount=0|", IDOK, UpdateChecker::kNoAnswer,
       false, {}},
      {"empty answer", FakeServer::Reply::kAnswer, "", IDOK, UpdateChecker::kNoAnswer, false, {}},
      {"link lost before the answer", FakeServer::Reply::kLinkLost, "", IDOK, UpdateChecker::kNoAnswer, false,
       {}},
  };
  // Longer than the 4000 ms bound checked below, so a row that ends only by time-out is told apart
  // from one whose wait was signalled.
  platform::settings::SetTimeoutMs("update_check_reply", 5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("kwup.args"));
    Script(c.reply, c.answer);
    AnswerBoxes([&c](const std::string&) { return c.boxAnswer; });
    // The list of shown texts grows over the whole loop; remembering its size lets the row look at
    // its own texts only.
    const size_t shown_before = ShownTexts().size();
    UpdateChecker checker;
    const DWORD started = GetTickCount();
    EXPECT_EQ(checker.Run(), c.run);
    // Holds for the unusable answers too: OnPacket sets the event even when ParseReply finds no
    // records, and also on a lost link, so kNoAnswer comes without delay.
    EXPECT_LT(GetTickCount() - started, 4000u) << "the wait ran into its time-out";
    const std::vector<std::string> all = ShownTexts();
    const std::vector<std::string> shown(all.begin() + static_cast<long>(shown_before), all.end());
    // The empty check must come first, as front() on an empty vector is undefined.
    EXPECT_EQ(!shown.empty() && shown.front() == "有新版本，是否列新?", c.asked);
    EXPECT_EQ(UpdaterArgs(checker), c.updaterArgs);
  }
  // The connection went to the low 16 bits of "70000", and the question
  // carried the installed version.
  std::lock_guard<std::mutex> guard(Server().lock);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(Server().connects.front(), "127.0.0.1:4464");
  EXPECT_EQ(Server().sent.front().first, MSG_USER_CHECKUPDATE);
  EXPECT_EQ(Server().sent.front().second, "20111111001");
}

TEST_F(UpdateCheckTest, UpdatingStoresTheDownloadServer) {
  Script(FakeServer::Reply::kAnswer, OneRecord("20130101001"));
  UpdateChecker checker;
  EXPECT_EQ(checker.Run(), UpdateChecker::kUpdaterPath);
  // Called for its wait alone, so that the stub has finished before the test goes on.
  UpdaterArgs(checker);
  const RecordSet server = Rows(g_ServerConfigDb, SO_GetUpdateServerInfo);
  // Fatal, because the next lines index the first row.
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(std::string(server[0][0]), "10.0.0.9");
  EXPECT_EQ(std::string(server[0][1]), "2001");
  EXPECT_EQ(std::string(Rows(g_ServerConfigDb, SO_GetUpdateFileInfo)[0][0]).substr(0, 3), "123");
}

// Each text fails IsVersionText in its own way: "1;rm -rf ~" at the semicolon, the next two at the
// first character, and the forty digits on the limit of 32. Run still gives kUpdaterPath, as
// StartUpdater returns it whether or not a process was started.
TEST_F(UpdateCheckTest, RefusesToStartTheUpdaterWithAnOddVersionText) {
  for (const std::string& bad : std::vector<std::string>{"1;rm -rf ~", "../../bin/sh", "-x", std::string(40, '1')}) {
    SCOPED_TRACE(bad);
    Script(FakeServer::Reply::kAnswer, OneRecord(bad));
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kUpdaterPath);
    EXPECT_EQ(checker.GetUpdaterPid(), -1);
    EXPECT_EQ(ShownTexts().back(), "启动升级程序失败!");
  }
  EXPECT_FALSE(Exists("kwup.args"));
  EXPECT_TRUE(UpdateChecker::IsVersionText(CString("20111111001")));
  EXPECT_TRUE(UpdateChecker::IsVersionText(CString("2013.1.0.2")));
}

TEST_F(UpdateCheckTest, NoAnswerInTimeNoServerOrNoConnection) {
  platform::settings::SetTimeoutMs("update_check_reply", 200);
  Script(FakeServer::Reply::kSilence);
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kNoAnswer);
  }
  // SendCheck closes the link after the wait and the destructor calls Close again, yet one close
  // is expected in the count.
  EXPECT_EQ(Server().closes.load(), 1) << "the link is closed after the wait";
  // OnPacket returns on a foreign code without setting the event, so this check uses up the 200 ms
  // although its body would be a valid answer.
  Script(FakeServer::Reply::kOtherCode, OneRecord("20130101001"));
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kNoAnswer) << "another code is no answer";
  }
  {
    std::lock_guard<std::mutex> guard(Server().lock);
    Server().refuse = true;
  }
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kNoAnswer);
  }
  // kNoServer comes from LoadConfig alone, before any connection is tried, so the refusal set
  // above plays no part here.
  ASSERT_TRUE(Run(g_ServerConfigDb, SO_UpdateMysql, {CString(""), CString("2000")}));
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kNoServer);
  }
}

TEST_F(UpdateCheckTest, SplashWindowEndsWithTheCheckResult) {
  platform::settings::SetTimeoutMs("update_check_reply", 200);
  struct Case {
    FakeServer::Reply reply;
    std::string answer;
    int result;
  };
  // The rows cover three outcomes of Run: kGoOn for decision "2", kNoAnswer after the silent wait,
  // and kUpdaterPath for a single record, which ends the start-up.
  const Case cases[] = {
      {FakeServer::Reply::kAnswer, TwoRecords("2", "1"), CWaitForUpdateWnd::kGoOn},
      {FakeServer::Reply::kSilence, "", CWaitForUpdateWnd::kServerUnusable},
      {FakeServer::Reply::kAnswer, OneRecord(""), CWaitForUpdateWnd::kEnd},
  };
  for (const Case& c : cases) {
    Script(c.reply, c.answer);
    CWaitForUpdateWnd splash;
    std::string version;
    // The version text is read while the window is modal, before DoModal returns.
    platform::ui::SetModalHook([&](HWND) { version = splash.GetVersionText().GetString(); });
    EXPECT_EQ(splash.DoModal(), c.result);
    // This is what ReadFileVersionOf gives for a program whose version block has size 0.
    EXPECT_EQ(version, "None VerSion Supprot");
  }
  // Neither 1 nor 7 is a result of Run, so these pin the mapping of other values.
  EXPECT_EQ(CWaitForUpdateWnd::SplashResult(1), CWaitForUpdateWnd::kServerUnusable);
  EXPECT_EQ(CWaitForUpdateWnd::SplashResult(7), CWaitForUpdateWnd::kGoOn);
}

}  // namespace
}  // namespace startup_test
