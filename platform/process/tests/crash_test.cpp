/*
 * Makes child processes fault on a null pointer, then checks how they end and what report they
 * leave. Each crash function installs an exception filter and then stores to null. EXPECT_EXIT
 * runs it in a child process, so the test process survives to judge the exit status and read the
 * report file.
 */
#include "platform/process/crash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace {

// The system's crash filter: write "C:\Test.dmp" and end with exit code 0.
LONG WINAPI WriteDumpAndExit(EXCEPTION_POINTERS* pointers) {
  HANDLE file = CreateFile("C:\\Test.dmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, TRUE};
  MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info,
                    nullptr, nullptr);
  CloseHandle(file);
  // Ends the process inside the filter, so the exit code is the 0 given here and the return below
  // is not reached.
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The faults below are real: the sanitizer build must not stop the store
// to null before the processor faults on it.
#define REAL_FAULT __attribute__((no_sanitize("null"), noinline))

REAL_FAULT void CrashWithFilter() {
  SetUnhandledExceptionFilter(WriteDumpAndExit);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Reads through null while the first fault is still being handled, which raises a second fault
// inside the filter.
REAL_FAULT LONG WINAPI FaultingFilter(EXCEPTION_POINTERS*) {
  volatile int* nowhere = nullptr;
  return *nowhere;
}

REAL_FAULT void CrashWithFaultingFilter() {
  SetUnhandledExceptionFilter(FaultingFilter);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashTest, AFaultInsideTheFilterEndsTheProcessInsteadOfHanging) {
  // The predicate accepts any exit status; the point is that the child ends, since EXPECT_EXIT
  // would wait on a hanging one.
  EXPECT_EXIT(CrashWithFaultingFilter(), [](int) { return true; }, "");
}

TEST(CrashTest, FilterWritesAPrivateReportAndEndsTheProcessWithZero) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/plat-crash-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir.data()));
  // Set before the crash so that the filter's CreateFile and the ToNative call below map drive C
  // to the same temporary folder.
  setenv("TARNEX_SETTING_DRIVE_ROOT", dir.c_str(), 1);

  EXPECT_EXIT(CrashWithFilter(), ::testing::ExitedWithCode(0), "");

  const std::string dump = platform::fs::ToNative("C:\\Test.dmp");
  EXPECT_EQ(dir + "/c/Test.dmp", dump);
  struct stat st{};
  ASSERT_EQ(0, stat(dump.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::ifstream in(dump);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The store to null arrives as signal 11, SIGSEGV, and must be reported with the Windows access
  // violation code as well.
  EXPECT_NE(std::string::npos, text.find("exception: 0xC0000005")) << text;
  EXPECT_NE(std::string::npos, text.find("signal: 11")) << text;
  unsetenv("TARNEX_SETTING_DRIVE_ROOT");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
