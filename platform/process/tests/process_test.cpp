/*
 * Tests starting and waiting for child programs, binding library functions, handing addresses to
 * the desktop, named locks and the process list. The child and the library are small helpers built
 * for these tests, found through the program folder. Settings overrides and the list of desktop
 * requests are shared by the whole process, so the tests that change them put them back before
 * they end.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace {

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/plat-proc-XXXXXX";
  // mkdtemp fills in the X's in place, so templ is the real path afterwards. EXPECT is used
  // because an ASSERT cannot return from a function that yields a string.
  EXPECT_NE(nullptr, mkdtemp(templ.data()));
  return templ;
}

// Joined without a separator, so ProgramFolder has to end in one.
std::string EchoProgram() { return platform::fs::ProgramFolder() + "platform_args_echo"; }

TEST(StartProcessTest, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
  const std::string dir = TempFolder();
  const std::string out = dir + "/args";
  // Each text would be split, expanded, dropped or altered if the arguments passed through a shell
  // or a text conversion: spaces, quotes, shell operators, an empty argument, a tab and bytes
  // above 0x7F.
  const std::vector<std::string> args = {
      "plain", "with space", "\"quoted\" 'single'", "$HOME; rm -rf / | `x` && *", "", "tab\there",
      "\xD6\xD0\xCE\xC4\xA6\xCC\xA1\xEA"};
  // The child takes its first argument as the output file and counts the rest, so the exit code is
  // 7 for the seven texts above.
  std::vector<std::string> all = {out};
  all.insert(all.end(), args.begin(), args.end());

  const int pid = platform::process::StartProcess(EchoProgram(), all);
  ASSERT_GT(pid, 0);
  DWORD code = 0;
  ASSERT_EQ(WAIT_OBJECT_0, platform::process::WaitForProcess(pid, INFINITE, &code));
  EXPECT_EQ(args.size(), code);

  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> got;
  // Each argument ends in NUL, so splitting at NUL returns the empty argument as an element of its
  // own and adds no extra one at the end.
  for (std::string a; std::getline(in, a, '\0');) got.push_back(a);
  EXPECT_EQ(args, got);
  // The result stays known.
  code = 0;
  // Asks again with no waiting time; code was reset, so the wait has to fill it in once more.
  EXPECT_EQ(WAIT_OBJECT_0, platform::process::WaitForProcess(pid, 0, &code));
  EXPECT_EQ(args.size(), code);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(StartProcessTest, WaitTimesOutWhileTheChildRuns) {
  const std::string dir = TempFolder();
  const std::string fifo = dir + "/fifo";
  // The child blocks on opening or reading the FIFO until a writer has come and gone, which keeps
  // it running without any sleep in the test.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const int pid = platform::process::StartProcess(EchoProgram(), {"--fifo", fifo});
  ASSERT_GT(pid, 0);
  DWORD code = 0;
  EXPECT_EQ(WAIT_TIMEOUT, platform::process::WaitForProcess(pid, 0, &code));
  EXPECT_EQ(WAIT_TIMEOUT, platform::process::WaitForProcess(pid, 20, &code));
  // This open in turn waits until the child has its reading end open.
  const int w = open(fifo.c_str(), O_WRONLY);  // the child's read ends at our close
  ASSERT_GE(w, 0);
  close(w);
  // Bounded to ten seconds so that a stuck child fails the test and does not block it for good.
  ASSERT_EQ(WAIT_OBJECT_0, platform::process::WaitForProcess(pid, 10000, &code));
  EXPECT_EQ(7u, code);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(StartProcessTest, FailuresAreReported) {
  EXPECT_EQ(-1, platform::process::StartProcess("/no/such/program", {}));
  DWORD code = 0;
  // The test's own process is not one of its children, so there is nothing to wait for.
  EXPECT_EQ(WAIT_FAILED, platform::process::WaitForProcess(getpid(), 0, &code));
}

TEST(LibraryTest, BindsByOrdinalThroughTheExportedTable) {
  HMODULE lib = LoadLibrary("OrdinalProbe");
  ASSERT_NE(nullptr, lib);
  using IntFn = int (*)();
  using AddFn = int (*)(int);
  // MAKEINTRESOURCE packs the ordinal into the name pointer. The result carries no type, so the
  // cast must match the function's real signature: ordinal 9 takes an int, the other two take
  // nothing.
  auto six = reinterpret_cast<IntFn>(GetProcAddress(lib, MAKEINTRESOURCE(6)));
  auto three = reinterpret_cast<IntFn>(GetProcAddress(lib, MAKEINTRESOURCE(3)));
  auto add = reinterpret_cast<AddFn>(GetProcAddress(lib, MAKEINTRESOURCE(9)));
  ASSERT_TRUE(six && three && add);
  EXPECT_EQ(6, six());
  EXPECT_EQ(3, three());
  EXPECT_EQ(42, add(41));
  // Ordinal 7 is absent from the library's table of 6, 3 and 9.
  EXPECT_EQ(nullptr, GetProcAddress(lib, MAKEINTRESOURCE(7)));
  EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());

  // The two names come from different places: ProbeByName is an exported symbol missing from the
  // ordinal table, while GetThree exists only as a name in that table. A lookup by name has to try
  // both.
  auto by_name = reinterpret_cast<IntFn>(GetProcAddress(lib, "ProbeByName"));
  ASSERT_NE(nullptr, by_name);
  EXPECT_EQ(42, by_name());
  auto table_name = reinterpret_cast<IntFn>(GetProcAddress(lib, "GetThree"));
  ASSERT_NE(nullptr, table_name);
  EXPECT_EQ(3, table_name());
  EXPECT_EQ(nullptr, GetProcAddress(lib, "Nothing"));
  EXPECT_TRUE(FreeLibrary(lib));

  // The system's own spelling: program folder + "\\Name.dll".
  HMODULE again = LoadLibrary((platform::fs::ProgramFolder() + "\\OrdinalProbe.dll").c_str());
  ASSERT_NE(nullptr, again);
  EXPECT_NE(nullptr, GetProcAddress(again, MAKEINTRESOURCE(6)));
  FreeLibrary(again);

  // A system library that the program folder does not supply must fail to load with a clear error.
  EXPECT_EQ(nullptr, LoadLibrary("user32.dll"));
  EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(DesktopTest, OpenRequestsAreRecordedNotRun) {
  // The request list outlives a single test, so it is emptied before and after.
  platform::process::ClearDesktopOpenRequests();
  EXPECT_TRUE(platform::process::OpenWithDesktop("http://example.invalid/register?a=1&b=2"));
  // Only web addresses are ever opened; anything else is refused.
  EXPECT_EQ(5, reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "C:\\file with space.txt", nullptr,
                                                       nullptr, 1)));
  // The refused path is recorded too, after the address. ShellExecute reports failure by a value
  // of 32 or less, so 5 is a refusal.
  EXPECT_EQ((std::vector<std::string>{"http://example.invalid/register?a=1&b=2",
                                      "C:\\file with space.txt"}),
            platform::process::DesktopOpenRequests());
  platform::process::ClearDesktopOpenRequests();
}

TEST(DesktopTest, OnlyHttpAndHttpsAddressesAreWebAddresses) {
  // The cases fix the rules: the scheme may be in either case, something must follow the slashes,
  // a line break is refused, and the text must begin with the scheme, so one starting with '-'
  // cannot pass as an option.
  struct Case {
    const char* target;
    bool web;
  } cases[] = {
      {"http://example.invalid/a?b=1", true}, {"HTTPS://example.invalid/", true},
      {"file:///etc/passwd", false},           {"javascript:alert(1)", false},
      {"http://", false},                      {"http://a\nb", false},
      {"-http://a", false},                    {"/usr/bin/xterm", false},
  };
  // The target is added to the message because the loop would otherwise not show which case
  // failed.
  for (const Case& c : cases) EXPECT_EQ(c.web, platform::process::IsWebAddress(c.target)) << c.target;
}

TEST(DesktopTest, WhenEnabledTheOpenerGetsTheAddressAsItsOneArgument) {
  // The opener is a script that writes its arguments, one per line, into a
  // pipe the test reads.
  const std::string dir = ::testing::TempDir() + "desktop_opener_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string opener = dir + "/opener.sh";
  const std::string pipe = dir + "/args";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  {
    // The inner scope closes the stream, so the script is complete on disk before it is run.
    std::ofstream script(opener);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << pipe << "\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // Without O_NONBLOCK this open would wait for a writer, and the opener that writes has not been
  // started yet. Having the reader in place also lets the script's redirection open at once.
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  platform::settings::SetValue("desktop_opener", opener);
  platform::process::EnableDesktopOpening(true);
  // A shell would split this address at the space and run the parts after ';' and inside $( ).
  // Arriving whole, it gives exactly one line in the pipe.
  const std::string address = "https://example.invalid/a b;$(touch x)&c=1";
  EXPECT_TRUE(platform::process::OpenWithDesktop(address));
  // Enabling the opener does not widen what is accepted. Had this target reached the script, a
  // second line would spoil the comparison below.
  EXPECT_FALSE(platform::process::OpenWithDesktop("file:///etc/passwd"));
  platform::process::EnableDesktopOpening(false);
  // This leaves an empty override in place rather than removing the entry.
  platform::settings::SetValue("desktop_opener", "");
  std::string all;
  // Both the rounds and each poll are bounded, so an opener that does not write ends the loop and
  // fails the comparison. A read of 0 bytes counts as the end only once data has arrived, since
  // before that it can mean that no writer is there yet.
  for (int round = 0; round < 1000; ++round) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      all.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 && !all.empty()) {
      break;  // the writer closed the pipe
    }
  }
  ::close(fd);
  EXPECT_EQ(address + "\n", all);
  std::filesystem::remove_all(dir);
  platform::process::ClearDesktopOpenRequests();
}

TEST(CommandLineTest, HoldsTheProgramPath) {
  const std::string line = GetCommandLine();
  EXPECT_NE(std::string::npos, line.find("platform_process_tests"));
}

}  // namespace

namespace {

TEST(NamedLockTest, OneHolderPerNameUntilClosed) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/plat-lock-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir.data()));
  // Points the private folder at a fresh directory, so the test does not meet the user's own
  // files.
  platform::settings::SetValue("private_folder", dir);
  const char* account = "a-b#1000?7";  // account text, "?", employee number

  HANDLE first = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, account);
  ASSERT_NE(nullptr, first);
  // The error value is read right after each call because the next call may overwrite it.
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());

  HANDLE second = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, account);
  // A taken name still yields a valid handle, as on Windows. A caller learns of the other holder
  // from the error value, not from the handle.
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  CloseHandle(second);

  // A different name must be free while the first one is held.
  HANDLE other = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, "x?1");
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  CloseHandle(other);

  // Closing the refused handle must not have released the holder's lock.
  HANDLE third = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, account);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  CloseHandle(third);

  CloseHandle(first);
  // With the holder's handle closed the name can be taken again.
  HANDLE again = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, account);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  CloseHandle(again);

  platform::settings::ClearOverrides();
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ProcessListTest, FindsItselfByFileName) {
  EXPECT_TRUE(platform::process::IsProgramRunning("platform_process_tests"));
  // This is a prefix of the running program's name, so it is found false only if whole names are
  // compared.
  EXPECT_FALSE(platform::process::IsProgramRunning("platform_process"));
}

}  // namespace
