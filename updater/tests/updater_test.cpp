// The updater driven end to end through a fake link: a temporary program
// folder with the client's database, a scripted server, and a stub client
// that reports the arguments it was started with.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "local_store/dorvane.h"
#include "platform/afx.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "updater/manifest.h"
#include "updater/tests/test_support.h"
#include "updater/update_dlg.h"
#include "updater/update_link.h"
#include "updater/update_packet.h"
#include "updater/update_store.h"

namespace {

using kwup_test::ReadAll;
using kwup_test::TempDir;
using kwup_test::WriteAll;

const std::string kSep("\xA6\xCC\xA1\xEA", 4);

// What the person sees of the bar: each time it moves on, the scripted
// server (on its own thread) may go on.
class BarWatch {
 public:
  void Moved() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++moves_;
    moved_.notify_all();
  }
  int Moves() {
    std::lock_guard<std::mutex> hold(mutex_);
    return moves_;
  }
  // Waits until the bar has moved more than `seen` times; false after 5 s.
  bool WaitBeyond(int seen) {
    std::unique_lock<std::mutex> hold(mutex_);
    return moved_.wait_for(hold, std::chrono::seconds(5), [&] { return moves_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  int moves_ = 0;
};

// One message of the scripted server: wire bytes, a lost link, or the first
// bytes of the next message (the link has taken them in, the message is
// still coming): the server goes on once the bar has moved.
struct Step {
  std::string wire;
  bool dropLink = false;
  uint64_t comingBytes = 0;
};

std::string Wire(WORD type, const std::string& body) {
  UpdatePacketHeader h;
  h.type = type;
  h.totalLength = kUpdateHeaderSize + static_cast<LONG>(body.size());
  std::string out(kUpdateHeaderSize, '\0');
  EncodeUpdateHeader(h, reinterpret_cast<unsigned char*>(out.data()));
  return out + body;
}
Step FileStep(const std::string& path, const std::string& bytes) {
  return {Wire(MSG_USER_UPDATEZQPROCESS, path + kSep + bytes)};
}
Step Done() { return {Wire(MSG_USER_UPDATEFINISHED, "")}; }
Step Failed() { return {Wire(MSG_USER_UPDATEFAILED, "")}; }
Step Drop() { return {"", true}; }
Step Coming(uint64_t bytes) { return {"", false, bytes}; }

// The server side of the link: when the request arrives, it plays its
// script from a thread of its own, as the transport's event thread would,
// in transport parts of at most 65534 bytes.
class FakeLink : public UpdateLink {
 public:
  explicit FakeLink(std::vector<Step> script, bool accept = true, BarWatch* watch = nullptr)
      : script_(std::move(script)), accept_(accept), watch_(watch) {}
  ~FakeLink() override { Close(); }

  bool Connect(const std::string& host, WORD port) override {
    std::lock_guard<std::mutex> hold(mutex_);
    host_ = host;
    port_ = port;
    connected_ = accept_;
    return accept_;
  }
  int Send(const char* data, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!connected_) return 0;
    sent_.emplace_back(data, static_cast<size_t>(length));
    server_ = std::thread([this] { Play(); });
    return length;
  }
  void Close() override {
    std::thread server;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      connected_ = false;
      server.swap(server_);
    }
    if (server.joinable()) server.join();
  }
  uint64_t ReceivedBytes() override { return received_.load(); }

  std::string host_;
  WORD port_ = 0;
  std::vector<std::string> sent_;

 private:
  void Play() {
    uint64_t delivered = 0;
    for (const Step& step : script_) {
      if (step.dropLink) {
        DeliverLinkBroken();
        return;
      }
      if (step.comingBytes > 0) {
        const int seen = watch_->Moves();
        received_ = delivered + step.comingBytes;
        watch_->WaitBeyond(seen);
        continue;
      }
      delivered += step.wire.size();
      received_ = delivered;
      std::vector<std::string_view> parts;
      for (size_t at = 0; at < step.wire.size(); at += 65534)
        parts.push_back(std::string_view(step.wire).substr(at, 65534));
      DeliverMessage(parts, static_cast<int>(step.wire.size()));
    }
  }

  std::vector<Step> script_;
  bool accept_;
  BarWatch* watch_;
  std::atomic<uint64_t> received_{0};
  std::mutex mutex_;
  bool connected_ = false;
  std::thread server_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::settings::ClearOverrides();
    db_ = program_.File("fwqxxpzb.db");
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> create = {db_.c_str(), "0"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &create));
    std::vector<CString> server = {"127.0.0.1", "47001", "1.5"};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));

    // The installation as it stands.
    WriteAll(program_.File("readme.txt"), "old readme");
    chmod(program_.File("readme.txt").c_str(), 0444);
    WriteAll(program_.File("bin/tool.dat"), "old tool");

    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back(platform::text::GbkToUtf8(r.text));
      // After a failure the user closes the dialog.
      if (r.owner != nullptr) ::PostMessage(r.owner, WM_COMMAND, IDCANCEL, 0);
      return IDOK;
    });
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
    if (keeper_ >= 0) close(keeper_);
    platform::ui::SetMessageBoxAnswerer({});
    platform::settings::ClearOverrides();
  }

  // Puts the stub client into the program folder under the client's name;
  // its report arrives through a FIFO.
  void InstallStubClient() {
    std::filesystem::copy_file(KWUP_STUB_CLIENT, program_.File(ClientFileName()));
    fifo_ = fifo_dir_.File("client.fifo");
    ASSERT_EQ(0, mkfifo(fifo_.c_str(), 0600));
    setenv("KWUP_STUB_FIFO", fifo_.c_str(), 1);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keeper_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // no early end
    ASSERT_GE(reader_, 0);
  }
  // The stub client's arguments (waits up to 10 s for its report).
  std::vector<std::string> ClientArguments() { return kwup_test::ReadStubClientReport(reader_, 10000); }

  INT_PTR RunUpdater(FakeLink& link, const std::string& version = "20130701", int* exitCode = nullptr) {
    UpdaterSetup setup;
    setup.programFolder = program_.Folder();
    setup.newVersion = version;
    setup.link = &link;
    setup.store = &store_;
    INT_PTR result;
    {
      CUpdateDlg dlg(setup);
      result = dlg.DoModal();
      if (exitCode != nullptr) *exitCode = dlg.ExitCode();
    }
    store_.Close();
    return result;
  }

  // Puts an update of `megabytes` back to pending for the next run.
  void Pending(const char* megabytes = "1.5") {
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {db_.c_str(), "1"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
    std::vector<CString> server = {"127.0.0.1", "47001", megabytes};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  }

  std::string StoredVersion() {
    updater::UpdateDb store;
    updater::ManageUpdateDb db(store);
    EXPECT_TRUE(db.ExeOrders(updater::SO_CreateServerConfigDb, {db_.c_str(), "1"}));
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {db_.c_str(), "1"};
    front.ExeOrders(SO_CreateServerConfigDb, &open);
    front.ExeOrders(SO_GetUpdateInfo, nullptr);
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    return rows->empty() ? "" : (*rows)[0][0].GetString();
  }
  std::string StoredState() {
    updater::UpdateDb store;
    updater::ManageUpdateDb db(store);
    db.ExeOrders(updater::SO_CreateServerConfigDb, {db_.c_str(), "1"});
    db.ExeOrders(updater::SO_GetUpdateState);
    return db.GetRecordSet().empty() ? "" : db.GetRecordSet()[0][0].GetString();
  }

  // The failure result: message, installation and version as they were,
  // the download folder gone.
  void ExpectFailedAndUnchanged(INT_PTR result) {
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(std::vector<std::string>{"升级失败！"}, boxes_);
    EXPECT_EQ("old readme", ReadAll(program_.File("readme.txt")));
    EXPECT_EQ("old tool", ReadAll(program_.File("bin/tool.dat")));
    EXPECT_FALSE(std::filesystem::exists(program_.File("bin/lib")));
    EXPECT_FALSE(std::filesystem::exists(program_.File("temp")));
    EXPECT_EQ("20111111001", StoredVersion());
    EXPECT_EQ("-1", StoredState());
  }

  TempDir program_;
  TempDir fifo_dir_;
  std::string db_;
  std::string fifo_;
  int reader_ = -1;
  int keeper_ = -1;
  updater::UpdateDb store_;
  std::vector<std::string> boxes_;
};

std::string LargeFile() {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 65534);
  return bytes;
}

TEST_F(UpdaterTest, InstallsTheUpdateRecordsTheVersionAndRestartsTheClient) {
  InstallStubClient();
  const std::string large = LargeFile();
  // Left-overs of an earlier run are not part of this update.
  WriteAll(program_.File("temp/stale.txt"), "stale");
  FakeLink link({FileStep("bin\\lib\\core.dat", "nested"), FileStep("readme.txt", "new readme"),
                 FileStep("bin\\tool.dat", large), {Wire(4096, "ignored")}, Done()});
  platform::settings::SetValue("updater_snapshot_png", program_.File("snap.png"));

  EXPECT_EQ(IDOK, RunUpdater(link));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];

  // The request: one 92-byte packet to the stored server.
  EXPECT_EQ("127.0.0.1", link.host_);
  EXPECT_EQ(47001, link.port_);
  ASSERT_EQ(1u, link.sent_.size());
  EXPECT_EQ(92u, link.sent_[0].size());
  EXPECT_EQ("MSG_USER_UPDATEZQPROCESS", link.sent_[0].substr(68));

  EXPECT_EQ("nested", ReadAll(program_.File("bin/lib/core.dat")));
  EXPECT_EQ("new readme", ReadAll(program_.File("readme.txt")));
  EXPECT_EQ(0, access(program_.File("readme.txt").c_str(), F_OK));
  struct stat st {};
  ASSERT_EQ(0, stat(program_.File("readme.txt").c_str(), &st));
  EXPECT_NE(0u, st.st_mode & S_IWUSR);  // no longer read-only
  EXPECT_EQ(large, ReadAll(program_.File("bin/tool.dat")));
  EXPECT_FALSE(std::filesystem::exists(program_.File("temp")));
  EXPECT_FALSE(std::filesystem::exists(program_.File("stale.txt")));
  EXPECT_EQ("20130701", StoredVersion());
  EXPECT_EQ("-1", StoredState());
  EXPECT_GT(std::filesystem::file_size(program_.File("snap.png")), 0u);

  EXPECT_EQ(std::vector<std::string>{"127.0.0.1" + kSep + "47001" + kSep}, ClientArguments());
}

TEST_F(UpdaterTest, TheFailureAnswerLeavesTheInstallationAsItWas) {
  FakeLink link({FileStep("bin\\lib\\core.dat", "nested"), FileStep("readme.txt", "new"),
                 Failed()});
  ExpectFailedAndUnchanged(RunUpdater(link));
}

TEST_F(UpdaterTest, ALostLinkIsAFailureNotAHang) {
  FakeLink link({FileStep("bin\\lib\\core.dat", "nested"), FileStep("bin\\tool.dat", LargeFile()),
                 Drop()});
  ExpectFailedAndUnchanged(RunUpdater(link));
}

TEST_F(UpdaterTest, HostilePathsFailTheWholeUpdate) {
  TempDir outside;
  std::filesystem::create_directory_symlink(outside.Folder(), program_.File("linked"));
  const std::string outsideName = std::filesystem::path(outside.Folder()).parent_path().filename();
  const std::vector<std::string> hostile = {
      "..\\" + outsideName + "\\x.txt", "/tmp/x.txt", "C:\\x.txt", "bin\\..\\..\\x.txt",
      std::string("a\0b", 3), "fwqxxpzb.db", "linked\\x.txt", "temp\\y.txt"};
  for (const std::string& path : hostile) {
    SCOPED_TRACE(path);
    boxes_.clear();
    const std::string before = ReadAll(db_);
    FakeLink link({FileStep("readme.txt", "new"), FileStep(path, "evil"), Done()});
    ExpectFailedAndUnchanged(RunUpdater(link));
    EXPECT_TRUE(std::filesystem::is_empty(outside.Folder()));
    // Put the state back to pending for the next case.
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {db_.c_str(), "1"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
    std::vector<CString> server = {"127.0.0.1", "47001", "1.5"};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  }
}

// Files named like an installer's working files are files like any other:
// each ends up holding exactly its own bytes.
TEST_F(UpdaterTest, FilesNamedLikeWorkingFilesAreInstalledAsSent) {
  for (const std::string name : {".x.kwup-new", ".x.kwup-old"}) {
    SCOPED_TRACE(name);
    WriteAll(program_.File("x"), "OLDX");
    FakeLink link({FileStep(name, "OTHER"), FileStep("x", "NEWX"), Done()});
    EXPECT_EQ(IDOK, RunUpdater(link));
    EXPECT_EQ("NEWX", ReadAll(program_.File("x")));
    EXPECT_EQ("OTHER", ReadAll(program_.File(name)));
    EXPECT_FALSE(std::filesystem::exists(program_.File("temp")));
    Pending();
  }
}

class SignedUpdateTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    ASSERT_TRUE(updater::NewSigningKey(&private_, &public_));
    platform::settings::SetValue("update_public_key", public_);
  }
  std::vector<Step> Script(const std::map<std::string, std::string>& files,
                           const std::string& manifest) {
    std::vector<Step> steps;
    for (const auto& [path, bytes] : files) steps.push_back(FileStep(path, bytes));
    if (!manifest.empty()) steps.push_back(FileStep("update.manifest", manifest));
    steps.push_back(Done());
    return steps;
  }
  std::string private_, public_;
  const std::map<std::string, std::string> files_ = {{"readme.txt", "signed readme"},
                                                     {"bin\\lib\\core.dat", "signed core"}};
};

TEST_F(SignedUpdateTest, AGoodSignatureInstallsAndTheManifestStaysOut) {
  InstallStubClient();
  FakeLink link(Script(files_, updater::SignManifest(files_, private_)));
  EXPECT_EQ(IDOK, RunUpdater(link));
  EXPECT_EQ("signed readme", ReadAll(program_.File("readme.txt")));
  EXPECT_EQ("signed core", ReadAll(program_.File("bin/lib/core.dat")));
  EXPECT_FALSE(std::filesystem::exists(program_.File("update.manifest")));
  EXPECT_EQ("20130701", StoredVersion());
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1" + kSep + "47001" + kSep}, ClientArguments());
}

TEST_F(SignedUpdateTest, ABadSignatureATamperedFileOrNoManifestIsRefused) {
  std::string otherPrivate, otherPublic;
  ASSERT_TRUE(updater::NewSigningKey(&otherPrivate, &otherPublic));
  auto tampered = files_;
  tampered["readme.txt"] = "tampered";
  auto extra = files_;
  extra["bin\\extra.so"] = "unlisted";
  const std::string good = updater::SignManifest(files_, private_);
  std::string flipped = good;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == '0' ? '1' : '0';
  const std::vector<std::vector<Step>> scripts = {
      Script(files_, updater::SignManifest(files_, otherPrivate)),  // another key
      Script(files_, flipped),                                     // broken signature
      Script(tampered, good),                                      // a file changed
      Script(extra, good),                                         // a file not listed
      Script(files_, ""),                                          // no manifest
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(i);
    boxes_.clear();
    FakeLink link(scripts[i]);
    ExpectFailedAndUnchanged(RunUpdater(link));
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {db_.c_str(), "1"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
    std::vector<CString> server = {"127.0.0.1", "47001", "1.5"};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  }
}

TEST_F(SignedUpdateTest, FilesNamedLikeWorkingFilesInstallTheSignedBytes) {
  for (const std::string name : {".x.kwup-new", ".x.kwup-old"}) {
    SCOPED_TRACE(name);
    WriteAll(program_.File("x"), "OLDX");
    const std::map<std::string, std::string> files = {{name, "TMPNAME"}, {"x", "NEWX"}};
    FakeLink link(Script(files, updater::SignManifest(files, private_)));
    EXPECT_EQ(IDOK, RunUpdater(link));
    EXPECT_EQ("NEWX", ReadAll(program_.File("x")));
    EXPECT_EQ("TMPNAME", ReadAll(program_.File(name)));
    Pending();
  }
}

TEST_F(UpdaterTest, NothingPendingEndsQuietlyAndAnUnreachableServerSaysSo) {
  {
    updater::UpdateDb store;
    updater::ManageUpdateDb db(store);
    ASSERT_TRUE(db.ExeOrders(updater::SO_CreateServerConfigDb, {db_.c_str(), "1"}));
    db.ExeOrders(updater::SO_WriteUpdateFail);
  }
  FakeLink idle({Done()});
  EXPECT_EQ(IDCANCEL, RunUpdater(idle));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(idle.host_.empty());

  Dorvane client;
  ManageDb front(client);
  std::vector<CString> open = {db_.c_str(), "1"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
  std::vector<CString> server = {"127.0.0.1", "47001", "1.5"};
  ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  FakeLink refused({Done()}, false);
  EXPECT_EQ(IDCANCEL, RunUpdater(refused));
  EXPECT_EQ(std::vector<std::string>{"升级服务器连接失败，请重新选择！"}, boxes_);
  EXPECT_EQ("old readme", ReadAll(program_.File("readme.txt")));
  EXPECT_FALSE(std::filesystem::exists(program_.File("temp")));
}

}  // namespace

namespace {

// A pending update whose server nobody recorded (the client records it from
// the update server's answer): the dialog stays open, idle, connects to
// nothing and makes no download area, so a run the user ends (or a process
// that is killed) leaves nothing behind.
TEST_F(UpdaterTest, WithoutADownloadServerItWaitsIdleAndMakesNoDownloadArea) {
  // A store as the client creates it: its state says pending, and it has
  // no download server.
  std::filesystem::remove(db_);
  {
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> create = {db_.c_str(), "0"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &create));
  }
  bool areaWhileOpen = true;
  platform::ui::SetModalHook([&](HWND dialog) {
    areaWhileOpen = std::filesystem::exists(program_.File("temp"));
    ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);  // the user closes it
  });
  FakeLink link({Done()});
  EXPECT_EQ(IDCANCEL, RunUpdater(link));
  platform::ui::SetModalHook({});
  EXPECT_FALSE(areaWhileOpen);
  EXPECT_TRUE(link.host_.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(std::filesystem::exists(program_.File("temp")));
}

TEST_F(UpdaterTest, WithoutAVersionARunningClientMustBeClosedFirst) {
  // This test program stands in for the running client.
  platform::settings::SetValue("client_file_name", "kwup_tests");
  FakeLink link({Done()});
  EXPECT_EQ(IDCANCEL, RunUpdater(link, ""));
  EXPECT_EQ(std::vector<std::string>{"请关闭正在运行的客户端!"}, boxes_);
  EXPECT_TRUE(link.host_.empty());
}

}  // namespace

namespace {

// The updater as a person meets it: the window is watched while it works,
// its message boxes are answered with 确定, and it is closed by hand.
class UpdaterPersonTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back(platform::text::GbkToUtf8(r.text));
      captions_.push_back(platform::text::GbkToUtf8(r.caption));
      return IDOK;
    });
  }
  void TearDown() override {
    platform::ui::SetModalHook({});
    UpdaterTest::TearDown();
  }

  // The person's eyes on the running dialog: its posted messages are run
  // as they come until `seen` holds or the dialog has ended (a minute at
  // most); `look` runs after each of them.
  static void Watch(HWND dialog, const std::function<bool()>& seen, const std::function<void()>& look = {}) {
    const DWORD start = ::GetTickCount();
    while (platform::ui::IsInModalLoop(dialog) && !seen() && ::GetTickCount() - start < 60000) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLPOSTMESSAGE);
      platform::ui::RunPendingInput();
      if (look) look();
    }
  }
  static std::string Text(HWND dialog, int id) {
    char text[256] = {};
    ::GetWindowText(::GetDlgItem(dialog, id), text, sizeof(text));
    return platform::text::GbkToUtf8(text);
  }

  std::vector<std::string> captions_;
};

// Whatever ends an update in failure, the window says so once the box is
// answered, Esc closes it, and the program's status is a failure's.
TEST_F(UpdaterPersonTest, AFailedUpdateSaysSoInItsWindowAndEndsAsAFailure) {
  platform::settings::SetTimeoutMs("update_stall", 300);
  const std::vector<std::pair<const char*, std::vector<Step>>> endings = {
      {"the failed answer", {FileStep("readme.txt", "new"), Failed()}},
      {"a lost link", {FileStep("readme.txt", "new"), Drop()}},
      {"a server that falls silent", {FileStep("readme.txt", "new")}},
  };
  for (const auto& [name, script] : endings) {
    SCOPED_TRACE(name);
    boxes_.clear();
    captions_.clear();
    std::string afterBox;
    platform::ui::SetModalHook([&](HWND dialog) {
      Watch(dialog, [&] { return !boxes_.empty(); });
      afterBox = Text(dialog, IDC_UPDATE_TEXT);
      platform::ui::person::Press(VK_ESCAPE);
    });
    FakeLink link(script);
    int exitCode = -1;
    ExpectFailedAndUnchanged(RunUpdater(link, "20130701", &exitCode));
    EXPECT_EQ("升级失败！", afterBox);
    EXPECT_EQ(std::vector<std::string>{"Vantre升级程序"}, captions_);
    EXPECT_EQ(1, exitCode);
    Pending();
  }
}

// The status tells a failure from an update that went in, and from a run
// with nothing to do.
TEST_F(UpdaterPersonTest, TheExitStatusIsZeroOnlyForAnInstalledUpdateOrNothingPending) {
  InstallStubClient();
  FakeLink installed({FileStep("readme.txt", "new readme"), Done()});
  int exitCode = -1;
  EXPECT_EQ(IDOK, RunUpdater(installed, "20130701", &exitCode));
  EXPECT_EQ(0, exitCode);

  FakeLink idle({Done()});  // nothing pending after the update
  exitCode = -1;
  EXPECT_EQ(IDCANCEL, RunUpdater(idle, "20130701", &exitCode));
  EXPECT_EQ(0, exitCode);

  Pending();
  FakeLink refused({Done()}, false);
  exitCode = -1;
  EXPECT_EQ(IDCANCEL, RunUpdater(refused, "20130701", &exitCode));
  EXPECT_EQ(std::vector<std::string>{"升级服务器连接失败，请重新选择！"}, boxes_);
  EXPECT_EQ(std::vector<std::string>{"Vantre升级程序"}, captions_);
  EXPECT_EQ(1, exitCode);
}

// An update under a megabyte on a slow link: the bar and the percentage
// move while its one file is still coming, each time the link has taken in
// more of it, and stand full at the end.
TEST_F(UpdaterPersonTest, TheBarMovesWithTheBytesOfAFileStillComing) {
  InstallStubClient();
  Pending("0.29");  // 300,000 bytes
  std::string file(300000, 'u');
  BarWatch watch;
  std::vector<int> positions;
  std::vector<std::string> percents;
  platform::ui::SetModalHook([&](HWND dialog) {
    CProgressCtrl* bar = &static_cast<CUpdateDlg*>(CWnd::FromHandlePermanent(dialog))->Progress();
    Watch(dialog, [] { return false; }, [&] {
      if (!::IsWindow(dialog) || !platform::ui::IsInModalLoop(dialog)) return;
      if (positions.empty() ? bar->GetPos() > 0 : bar->GetPos() > positions.back()) {
        positions.push_back(bar->GetPos());
        percents.push_back(Text(dialog, IDC_UPDATE_PERCENT));
        watch.Moved();
      }
    });
  });
  FakeLink link({Coming(60000), Coming(150000), Coming(240000), FileStep("readme.txt", file), Done()}, true,
                &watch);
  EXPECT_EQ(IDOK, RunUpdater(link));
  EXPECT_EQ(file, ReadAll(program_.File("readme.txt")));
  // Three moves before the file was whole, in step with its bytes.
  ASSERT_GE(positions.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(positions[i], 0);
    EXPECT_LT(positions[i], kProgressSteps);
    if (i > 0) {
      EXPECT_GT(positions[i], positions[i - 1]);
    }
  }
  EXPECT_NEAR(60000.0 / (0.29 * 1048576) * kProgressSteps, positions[0], 2);
  EXPECT_EQ("已下载19%", percents[0]);
}

// An update with no size in the store: the bar cannot tell how far it is,
// so it stays, and the label under it says how much has come, a file still
// coming included.
TEST_F(UpdaterPersonTest, WithoutASizeTheLabelSaysHowMuchHasCome) {
  InstallStubClient();
  Pending("0");
  std::string file(300000, 'u');
  BarWatch watch;
  std::vector<std::string> labels;
  int bar = 0;
  platform::ui::SetModalHook([&](HWND dialog) {
    CProgressCtrl* progress = &static_cast<CUpdateDlg*>(CWnd::FromHandlePermanent(dialog))->Progress();
    Watch(dialog, [] { return false; }, [&] {
      if (!::IsWindow(dialog) || !platform::ui::IsInModalLoop(dialog)) return;
      const std::string label = Text(dialog, IDC_UPDATE_PERCENT);
      if (::IsWindowVisible(::GetDlgItem(dialog, IDC_UPDATE_PERCENT)) && (labels.empty() || label != labels.back())) {
        labels.push_back(label);
        bar = std::max(bar, progress->GetPos());
        watch.Moved();
      }
    });
  });
  FakeLink link({Coming(150000), Coming(250000), FileStep("readme.txt", file), Done()}, true, &watch);
  EXPECT_EQ(IDOK, RunUpdater(link));
  EXPECT_EQ(file, ReadAll(program_.File("readme.txt")));
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "已下载0.1MB");
  EXPECT_EQ(labels[1], "已下载0.2MB");
  EXPECT_EQ(bar, 0);
}

// A store that cannot be opened: nothing runs, and the window says the
// update failed rather than that it is under way.
TEST_F(UpdaterPersonTest, AStoreThatCannotBeOpenedLeavesAWindowSayingItFailed) {
  std::filesystem::remove(db_);
  std::filesystem::create_directory(db_);
  std::string shown;
  platform::ui::SetModalHook([&](HWND dialog) {
    shown = Text(dialog, IDC_UPDATE_TEXT);
    platform::ui::person::Press(VK_ESCAPE);
  });
  FakeLink link({Done()});
  int exitCode = -1;
  EXPECT_EQ(IDCANCEL, RunUpdater(link, "20130701", &exitCode));
  EXPECT_EQ("升级失败！", shown);
  EXPECT_TRUE(link.host_.empty());
  EXPECT_EQ(1, exitCode);
}

}  // namespace
