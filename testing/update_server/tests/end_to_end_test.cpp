// The real updater program against the real test update server, two
// processes talking over UDP on loopback, and kwup started exactly as the
// client starts it: the client's update check takes the update server's
// answer, records the pending update in the program folder's store and
// starts <program folder>/kwup with the new version as its one argument.
// kwup runs from a temporary program folder that holds the transport
// library, the update database and a stub client that reports its argument
// vector through a FIFO. Each case looks at the installed files before and
// after, and at the download area ("temp"), which must be gone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/update_checker.h"
#include "local_store/dorvane.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "updater/manifest.h"
#include "testing/child_report.h"
#include "updater/tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kSep("\xA6\xCC\xA1\xEA", 4);
const std::string kVersion = "20990101";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "updsrv-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A child process started with an argument vector; ended (SIGTERM) and
// reaped when still running at destruction.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // stdoutPipe: the child's standard output (or the stream `fd`) is read
  // through ReadLine.
  bool Start(const std::vector<std::string>& args, bool stdoutPipe, int fd = STDOUT_FILENO) {
    int fds[2] = {-1, -1};
    if (stdoutPipe && pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Its errors (a sanitizer's report among them) go to a file of their
    // own, read when it has ended, unless they are the stream read here.
    name_ = args[0].substr(args[0].rfind('/') + 1);
    static int started = 0;
    const int errors =
        stdoutPipe && fd == STDERR_FILENO
            ? -1
            : open((errors_ = ::testing::TempDir() + name_ + "_" + std::to_string(getpid()) + "_" +
                              std::to_string(++started) + ".err")
                       .c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      if (errors >= 0) close(errors);
      return false;
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
      if (getppid() != parent) _exit(127);
      if (stdoutPipe) dup2(fds[1], fd);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (errors >= 0) close(errors);
    if (stdoutPipe) {
      close(fds[1]);
      out_ = fds[0];
    }
    return true;
  }
  // Ended (SIGTERM) when still running: the test fails when it had ended
  // by itself with a status other than 0 (unless the test read its status)
  // or wrote a sanitizer's report.
  ~Child() {
    const std::string errors = errors_.empty() ? std::string() : child_report::ReadFile(errors_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      const std::string failure = child_report::Check(name_, status, SIGTERM, child_report::ReadFile(errors_));
      if (!failure.empty()) ADD_FAILURE() << failure;
    } else if (reaped_ && child_report::FindSanitizerReport(errors) != std::string::npos) {
      ADD_FAILURE() << name_ << " wrote a sanitizer's report:\n" << child_report::Excerpt(errors);
    }
    if (!errors_.empty()) std::remove(errors_.c_str());
    if (out_ >= 0) close(out_);
  }
  // One line of the child's output (waits up to ms).
  std::string ReadLine(int ms) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return line;
      char c;
      if (read(out_, &c, 1) != 1) return line;
      line += c;
    }
    return line;
  }
  // A descriptor that becomes readable when the child ends (caller closes).
  int ExitFd() { return static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)); }
  // Waits up to ms for the child to end; its exit status, or -1.
  int WaitExit(int ms) {
    const int fd = ExitFd();
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    close(fd);
    if (ready <= 0) return -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string name_;
  std::string errors_;  // its standard error, unless read through the pipe
};

// Waits up to ms until `name` is written and closed in `folder`; false at
// once when `abortFd` becomes readable.
bool WaitForFile(const std::string& folder, const std::string& name, int abortFd, int ms) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  bool found = fs::exists(folder + "/" + name);
  while (!found) {
    pollfd p[2] = {{fd, POLLIN, 0}, {abortFd, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0 || (p[1].revents & POLLIN) != 0) break;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) found = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(fd);
  return found;
}

// Waits until `found` holds for the tree below `root`, watching each of its
// folders (new ones as they come) for changes; false after ms without a
// change, or at once when `abortFd` becomes readable.
bool WaitForTree(const std::string& root, const std::function<bool()>& found, int abortFd, int ms) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  constexpr uint32_t kChanges = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO;
  bool holds = false;
  for (;;) {
    // Watches first, then the look: nothing made in between goes unseen.
    inotify_add_watch(fd, root.c_str(), kChanges);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
      if (it->is_directory(ec)) inotify_add_watch(fd, it->path().c_str(), kChanges);
    }
    if ((holds = found())) break;
    pollfd p[2] = {{fd, POLLIN, 0}, {abortFd, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0 || (p[1].revents & POLLIN) != 0) break;
    alignas(inotify_event) char buffer[4096];
    [[maybe_unused]] const ssize_t n = read(fd, buffer, sizeof(buffer));
  }
  close(fd);
  return holds;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder: the updater beside its transport library.
    fs::copy_file(KWUP_PROGRAM, program_.File("kwup"));
    for (const char* library : {QUINTARO_LIBRARY, PRAVIK_LIBRARY})
      fs::copy_file(library, program_.File(fs::path(library).filename()));
    fs::copy_file(KWUP_STUB_CLIENT, program_.File("TarnexClient.exe"));
    WriteAll(program_.File("readme.txt"), "old readme");
    chmod(program_.File("readme.txt").c_str(), 0444);
    WriteAll(program_.File("bin/tool.dat"), "old tool");
    // The client's server-configuration store in that folder, opened the
    // way the client opens it at start.
    platform::settings::SetValue("program_folder", program_.Path());
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));

    // The update the server sends: nested folders, a large file.
    large_.resize(300000);
    for (size_t i = 0; i < large_.size(); ++i) large_[i] = static_cast<char>(i % 253);
    WriteAll(update_.File("readme.txt"), "new readme");
    WriteAll(update_.File("bin/tool.dat"), "new tool");
    WriteAll(update_.File("bin/lib/x/big.dat"), large_);

    fifo_ = work_.File("client.fifo");
    ASSERT_EQ(0, mkfifo(fifo_.c_str(), 0600));
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keeper_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    setenv("KWUP_STUB_FIFO", fifo_.c_str(), 1);
    unsetenv("TARNEX_SETTING_UPDATE_PUBLIC_KEY");
    unsetenv("TARNEX_SETTING_UPDATER_SNAPSHOT_PNG");
    // The updater, started as the client starts it, writes its errors where
    // this test's go: a sanitizer's report of its, or of the other programs
    // here, goes to a file and fails the test.
    reports_ = std::make_unique<child_report::ReportFiles>(work_.File("sanitizer"));
    version_before_ = StoredVersion();
    before_ = Installation();
  }
  void TearDown() override {
    server_.reset();
    if (reports_ != nullptr) {
      const std::string reports = reports_->Take();
      EXPECT_EQ(reports, "") << "a program of this test wrote a sanitizer's report";
      reports_.reset();
    }
    unsetenv("TARNEX_SETTING_UPDATE_PUBLIC_KEY");
    unsetenv("TARNEX_SETTING_UPDATER_SNAPSHOT_PNG");
    unsetenv("TARNEX_TIMEOUTS");
    g_ServerConfigDb.GetSqliteDb().CloseDatabase();
    platform::settings::ClearOverrides();
    close(reader_);
    close(keeper_);
  }

  // Starts test_update_server with `options`; its port, 0 on failure.
  int StartServer(std::vector<std::string> options) {
    std::vector<std::string> args = {TEST_UPDATE_SERVER, "--folder", update_.Path(), "--ip",
                                     "127.0.0.1"};
    args.insert(args.end(), options.begin(), options.end());
    server_ = std::make_unique<Child>();  // an earlier server is ended
    if (!server_->Start(args, true)) return 0;
    const std::string line = server_->ReadLine(20000);
    if (line.rfind("port ", 0) != 0) return 0;
    return std::atoi(line.c_str() + 5);
  }

  std::string StoredVersion() {
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {program_.File("fwqxxpzb.db").c_str(), "1"};
    front.ExeOrders(SO_CreateServerConfigDb, &open);
    front.ExeOrders(SO_GetUpdateInfo, nullptr);
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    return rows == nullptr || rows->empty() ? "" : (*rows)[0][0].GetString();
  }

  // Every file of the program folder with its bytes, the store and the
  // program's own files left out.
  std::map<std::string, std::string> Installation() {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(program_.Path()); it != fs::end(it); ++it) {
      const std::string name = fs::relative(it->path(), program_.Path()).string();
      if (!it->is_regular_file() || name.rfind("fwqxxpzb.db", 0) == 0) continue;
      files[name] = ReadAll(it->path().string());
    }
    return files;
  }

  // The client's update check gets the update server's answer: a new
  // version (the updater's command line) at once, downloaded from the test
  // update server. It records the pending update and starts the updater,
  // exactly as at the client's start; the updater's process id, or -1.
  int StartUpdaterAsTheClientDoes() {
    const std::string end = kRecordEnd, row = kRowSeparator;
    const std::string answer = "nCount=1|Ret1=" + kVersion + kSep + "v" + kSep + "0.3" + kSep + end + row +
                               "Ret1=127.0.0.1" + kSep + std::to_string(port_) + kSep + end;
    UpdateChecker checker;
    checker.ParseReply(CString(answer.c_str()));
    EXPECT_EQ(checker.Decide(), UpdateChecker::kUpdaterPath);
    return checker.GetUpdaterPid();
  }

  // Runs the updater until it ends by itself (success); its exit status.
  int RunUpdater() {
    const int pid = StartUpdaterAsTheClientDoes();
    if (pid < 0) return -1;
    DWORD code = 0;
    return platform::process::WaitForProcess(pid, 60000, &code) == WAIT_OBJECT_0 ? static_cast<int>(code) : -1;
  }

  // Runs the updater until its failure is shown (the window snapshot is
  // written once the failure is recorded); then the user closes it.
  bool RunUpdaterToFailure() {
    setenv("TARNEX_SETTING_UPDATER_SNAPSHOT_PNG", work_.File("failed.png").c_str(), 1);
    const int pid = StartUpdaterAsTheClientDoes();
    if (pid < 0) return false;
    const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const bool shown = WaitForFile(work_.Path(), "failed.png", exitFd, 60000);
    close(exitFd);
    kill(pid, SIGTERM);
    DWORD code = 0;
    platform::process::WaitForProcess(pid, 20000, &code);
    return shown;
  }

  void ExpectInstalled() {
    EXPECT_EQ("new readme", ReadAll(program_.File("readme.txt")));
    EXPECT_EQ("new tool", ReadAll(program_.File("bin/tool.dat")));
    EXPECT_TRUE(ReadAll(program_.File("bin/lib/x/big.dat")) == large_);
    EXPECT_FALSE(fs::exists(program_.File("update.manifest")));
    EXPECT_FALSE(fs::exists(program_.File("temp")));
    EXPECT_EQ(kVersion, StoredVersion());
    // Nothing else changed.
    std::map<std::string, std::string> after = Installation();
    for (const char* changed : {"readme.txt", "bin/tool.dat", "bin/lib/x/big.dat"}) {
      after.erase(changed);
      before_.erase(changed);
    }
    EXPECT_EQ(before_, after);
    // The client restarted with the server's address and port, each
    // followed by the field separator.
    const auto args = ClientArguments();
    ASSERT_EQ(1u, args.size());
    EXPECT_EQ("127.0.0.1" + kSep + std::to_string(port_) + kSep, args[0]);
  }
  void ExpectUnchanged() {
    EXPECT_EQ(before_, Installation());
    EXPECT_FALSE(fs::exists(program_.File("temp")));
    EXPECT_EQ(version_before_, StoredVersion());
    pollfd p{reader_, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "the client was started";
  }

  // The stub client's arguments (waits up to 20 s for its report).
  std::vector<std::string> ClientArguments() { return kwup_test::ReadStubClientReport(reader_, 20000); }

  TempDir program_, update_, work_;
  std::string large_, fifo_, version_before_;
  std::map<std::string, std::string> before_;
  int reader_ = -1, keeper_ = -1, port_ = 0;
  std::unique_ptr<Child> server_;
  std::unique_ptr<child_report::ReportFiles> reports_;
};

TEST_F(EndToEndTest, UpdatesTheProgramFolderAndRestartsTheClient) {
  port_ = StartServer({});
  ASSERT_NE(0, port_);
  EXPECT_EQ(0, RunUpdater());
  ExpectInstalled();
}

TEST_F(EndToEndTest, SignedUpdateIsInstalledWhenTheKeyIsTrusted) {
  std::string privateKey, publicKey;
  ASSERT_TRUE(updater::NewSigningKey(&privateKey, &publicKey));
  WriteAll(work_.File("signing.key"), privateKey + "\n");
  chmod(work_.File("signing.key").c_str(), 0600);
  port_ = StartServer({"--sign-key-file", work_.File("signing.key")});
  ASSERT_NE(0, port_);
  setenv("TARNEX_SETTING_UPDATE_PUBLIC_KEY", publicKey.c_str(), 1);
  EXPECT_EQ(0, RunUpdater());
  ExpectInstalled();
}

// A slow link that keeps moving: the large file comes a piece at a time
// over several stall times, and the update still installs. (A server that
// sends nothing at all for that long fails it: Refusals/RefusalTest.Silent.)
TEST_F(EndToEndTest, ASlowButSteadyDownloadIsNeverCut) {
  port_ = StartServer({"--slow", "16384,250"});
  ASSERT_NE(0, port_);
  setenv("TARNEX_TIMEOUTS", "update_stall=1500", 1);
  EXPECT_EQ(0, RunUpdater());
  ExpectInstalled();
}

// The server names its files in GBK, where the second byte of a character
// may be 0x5C (運, 乗, 誠): each file lands under its UTF-8 name, where the
// client's own file layer opens it, and under no name made of the raw bytes.
TEST_F(EndToEndTest, ChineseNamesLandWhereTheClientFindsThem) {
  WriteAll(update_.File("誠.dll"), "new dll");  // the folder's UTF-8 name, served in GBK
  const std::string nested = GBK("bin\\運動會\\a乗b.txt");
  port_ = StartServer({"--add", nested + "=nested"});
  ASSERT_NE(0, port_);
  EXPECT_EQ(0, RunUpdater());
  const std::string folder = platform::fs::ProgramFolder();
  const std::pair<std::string, std::string> installed[] = {{GBK("誠.dll"), "new dll"}, {nested, "nested"}};
  for (const auto& [name, bytes] : installed) {
    const std::string path = folder + name;
    EXPECT_TRUE(PathFileExists(path.c_str())) << platform::fs::ToNative(path);
    EXPECT_EQ(bytes, ReadAll(platform::fs::ToNative(path)));
  }
  EXPECT_EQ("new readme", ReadAll(program_.File("readme.txt")));
  EXPECT_FALSE(fs::exists(program_.File("\xD5")));
  EXPECT_FALSE(fs::exists(program_.File("bin/\xDF")));
  EXPECT_FALSE(fs::exists(program_.File("temp")));
}

// An update travels one file to a message: a folder with a file too large
// for one is refused when the server starts, the file and the limit named,
// rather than served to an updater that would wait for the file for ever.
TEST_F(EndToEndTest, TheServerRefusesAFileTooLargeForOneMessageAtStart) {
  WriteAll(update_.File("TarnexClient.exe"), std::string(16711170, 'x'));  // 255 parts of 65534 bytes
  Child server;
  ASSERT_TRUE(server.Start({TEST_UPDATE_SERVER, "--folder", update_.Path(), "--ip", "127.0.0.1"}, true,
                           STDERR_FILENO));
  const std::string line = server.ReadLine(20000);
  EXPECT_NE(std::string::npos, line.find("TarnexClient.exe is 16711170 bytes")) << line;
  EXPECT_NE(std::string::npos, line.find("one message of at most 16711170 bytes")) << line;
  EXPECT_EQ(1, server.WaitExit(20000));
}

// Stopped with SIGTERM in the middle of an update (every file in, the
// server's final answer still to come) the updater drops the download as
// when its window is closed: the download area is gone, nothing is
// installed, and it ends by the signal.
TEST_F(EndToEndTest, StoppedMidUpdateItRemovesTheDownloadArea) {
  port_ = StartServer({"--silent"});
  ASSERT_NE(0, port_);
  const int pid = StartUpdaterAsTheClientDoes();
  ASSERT_GT(pid, 0);
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto lastFileIn = [&] {
    std::error_code ec;
    for (const auto& run : fs::directory_iterator(program_.File("temp"), ec)) {
      if (fs::exists(run.path() / "files" / "readme.txt")) return true;
    }
    return false;
  };
  const bool downloaded = WaitForTree(program_.Path(), lastFileIn, exitFd, 60000);
  close(exitFd);
  ASSERT_TRUE(downloaded);
  kill(pid, SIGTERM);
  DWORD code = 0;
  ASSERT_EQ(WAIT_OBJECT_0, platform::process::WaitForProcess(pid, 20000, &code));
  EXPECT_EQ(128u + SIGTERM, code);
  ExpectUnchanged();
}

// The updater's exit status tells an update that was not done from one that
// went in (0, above): started by hand without a version while the client
// runs, it asks for the client to be closed (the box answered at once) and
// ends with 1, changing nothing.
TEST_F(EndToEndTest, ItsExitStatusSaysWhenNothingWasUpdated) {
  // This test program stands in for the running client.
  const std::string running = fs::read_symlink("/proc/self/exe").filename().string();
  setenv("TARNEX_SETTING_CLIENT_FILE_NAME", running.c_str(), 1);
  const int pid = platform::process::StartProcess(program_.File("kwup"), {});
  unsetenv("TARNEX_SETTING_CLIENT_FILE_NAME");
  ASSERT_GT(pid, 0);
  DWORD code = 0;
  ASSERT_EQ(WAIT_OBJECT_0, platform::process::WaitForProcess(pid, 60000, &code));
  EXPECT_EQ(1u, code);
  ExpectUnchanged();
}

// Every refusal leaves the installation as it was, writes nothing outside
// the program folder, leaves no download area and starts no client. Each
// refusal is a test of its own (two programs start for each).
class RefusalTest : public EndToEndTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusalTest, LeavesTheInstallationAsItWas) {
  std::string privateKey, publicKey, otherPrivate, otherPublic;
  ASSERT_TRUE(updater::NewSigningKey(&privateKey, &publicKey));
  ASSERT_TRUE(updater::NewSigningKey(&otherPrivate, &otherPublic));
  WriteAll(work_.File("signing.key"), privateKey + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string trustedKey;
    std::string timeouts = {};  // the updater's (TARNEX_TIMEOUTS)
  };
  const std::string escape = fs::path(program_.Path()).filename().string();
  const std::map<std::string, Case> cases = {
      {"FailedAnswer", {"refused: the failed answer", {"--fail"}, ""}},
      {"LostLink", {"lost link: dropped after the files", {"--drop"}, ""}},
      {"Silent", {"silence after the files, the link up", {"--silent"}, "", "update_stall=1500"}},
      {"OtherKey", {"signed by another key", {"--sign-key-file", work_.File("signing.key")}, otherPublic}},
      {"Unsigned", {"unsigned while a key is trusted", {}, publicKey}},
      {"ClimbsOut", {"a name that climbs out", {"--add", "..\\escaped.txt=out"}, ""}},
      {"ClimbsOutAndIn", {"a name that climbs out and back in", {"--add", "..\\" + escape + "\\readme.txt=evil"}, ""}},
      {"Absolute", {"an absolute name", {"--add", work_.File("absolute.txt") + "=out"}, ""}},
      {"Drive", {"a name with a drive", {"--add", "C:\\boot.ini=out"}, ""}},
      {"ControlByte", {"a name with a control byte", {"--add", "bin\\to\x01ol.dat=out"}, ""}},
      {"DownloadArea", {"a name into the download area", {"--add", "temp\\x.txt=out"}, ""}},
  };
  const Case& c = cases.at(GetParam());
  SCOPED_TRACE(c.name);
  port_ = StartServer(c.options);
  ASSERT_NE(0, port_);
  if (c.trustedKey.empty())
    unsetenv("TARNEX_SETTING_UPDATE_PUBLIC_KEY");
  else
    setenv("TARNEX_SETTING_UPDATE_PUBLIC_KEY", c.trustedKey.c_str(), 1);
  if (!c.timeouts.empty()) setenv("TARNEX_TIMEOUTS", c.timeouts.c_str(), 1);
  EXPECT_TRUE(RunUpdaterToFailure());
  ExpectUnchanged();
  EXPECT_FALSE(fs::exists(fs::path(program_.Path()).parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(work_.File("absolute.txt")));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest,
                         ::testing::Values("FailedAnswer", "LostLink", "Silent", "OtherKey", "Unsigned", "ClimbsOut",
                                           "ClimbsOutAndIn", "Absolute", "Drive", "ControlByte", "DownloadArea"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
