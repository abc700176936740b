/*
 * Starts child processes, waits for them, hands web addresses to the desktop's opener and offers
 * Windows-style calls for the command line, process exit and shell opening. StartProcess enters
 * each new pid in a shared child table, and WaitForProcess accepts only pids found there. The
 * kernel hands out a child's status once, so a successful wait stores the exit code in that table
 * for later calls. Opener processes stay outside the table and are reaped by a detached thread.
 * ShellExecute is a thin layer over OpenWithDesktop, which keeps its requests in a second shared
 * record.
 */
#include "platform/process/process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/settings.h"

extern char** environ;

namespace platform::process {
namespace {

// Both maps are guarded by mu. A pid stays in started after it has ended, which is what lets a
// repeated wait find its stored code.
struct Children {
  std::mutex mu;
  std::map<int, DWORD> ended;  // pid -> exit code once reaped
  std::map<int, bool> started;
};

Children& ChildTable() {
  // Never deleted, so threads still running during process exit do not meet a destroyed table.
  static auto* table = new Children();
  return *table;
}

struct DesktopRecord {
  std::mutex mu;
  std::vector<std::string> requests;  // GUARDED_BY(mu)
  std::atomic<bool> enabled{false};
};

DesktopRecord& Desktop() {
  static auto* record = new DesktopRecord();
  return *record;
}

// Reaps pid if it has ended; true with its code when it has.
bool Reap(int pid, bool block, DWORD* code) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // waitpid gives 0 under WNOHANG while the child runs and -1 when there is no such child left to
  // reap; either way code stays untouched.
  if (r != pid) return false;
  *code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                            : static_cast<DWORD>(128 + WTERMSIG(status));
  return true;
}

}  // namespace

int StartProcess(std::string_view path, const std::vector<std::string>& args) {
  const std::string program = platform::fs::ToNative(path);
  std::vector<char*> argv;
  // Room for the program, the arguments and the closing null. The pointers borrow from program and
  // args, which both outlive the spawn call.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns the error number itself, so rc is tested rather than errno.
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return -1;
  }
  Children& table = ChildTable();
  std::lock_guard<std::mutex> lock(table.mu);
  table.started[pid] = true;
  table.ended.erase(pid);  // a reused pid starts with no result
  return pid;
}

DWORD WaitForProcess(int pid, DWORD ms, DWORD* exitCode) {
  Children& table = ChildTable();
  {
    // Held only for the lookup: keeping it through the wait below would block StartProcess and
    // waits for other children.
    std::lock_guard<std::mutex> lock(table.mu);
    if (table.started.count(pid) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (auto it = table.ended.find(pid); it != table.ended.end()) {
      if (exitCode != nullptr) *exitCode = it->second;
      return WAIT_OBJECT_0;
    }
  }
  DWORD code = 0;
  bool ended = false;
  if (ms == INFINITE) {
    ended = Reap(pid, true, &code);
  } else {
    ended = Reap(pid, false, &code);
    if (!ended && ms != 0) {
      // A pidfd becomes readable when the child ends; poll it with the time-out.
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
          // poll takes a signed int and treats a negative value as no limit, so larger waits are
          // capped at 0x7FFFFFFF ms, about 24.8 days.
          r = poll(&p, 1, static_cast<int>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
        } while (r < 0 && errno == EINTR);
        close(fd);
        ended = Reap(pid, false, &code);
      } else {
        // Without a pidfd the child is tested every 2 ms; the test comes before the clock check,
        // so an end is noticed even when the deadline has just passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!(ended = Reap(pid, false, &code)) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  std::lock_guard<std::mutex> lock(table.mu);
  if (!ended) {
    // Another thread may have reaped it meanwhile.
    if (auto it = table.ended.find(pid); it != table.ended.end()) {
      if (exitCode != nullptr) *exitCode = it->second;
      return WAIT_OBJECT_0;
    }
    return WAIT_TIMEOUT;
  }
  table.ended[pid] = code;
  if (exitCode != nullptr) *exitCode = code;
  return WAIT_OBJECT_0;
}

bool IsWebAddress(std::string_view target) {
  auto starts = [target](std::string_view scheme) {
    if (target.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char c = target[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != scheme[i]) return false;
    }
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  for (const char c : target) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void EnableDesktopOpening(bool enabled) { Desktop().enabled.store(enabled); }

bool OpenWithDesktop(std::string_view target) {
  DesktopRecord& d = Desktop();
  {
    std::lock_guard<std::mutex> lock(d.mu);
    // Recorded before any check, so refused targets and those asked for while opening is disabled
    // appear in the list too.
    d.requests.emplace_back(target);
  }
  if (!IsWebAddress(target)) return false;
  // A valid address counts as a success while opening is disabled, though no process is started.
  if (!d.enabled.load()) return true;
  const std::string opener = platform::settings::Value("desktop_opener", "xdg-open");
  if (opener.empty()) return false;
  // The view need not end in a null byte, and argv wants writable text, hence the copy.
  std::string address(target);
  char* argv[] = {const_cast<char*>(opener.c_str()), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The opener hands the address to the browser and ends; it is reaped
  // aside so that no zombie is left.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::vector<std::string> DesktopOpenRequests() {
  DesktopRecord& d = Desktop();
  std::lock_guard<std::mutex> lock(d.mu);
  return d.requests;
}

void ClearDesktopOpenRequests() {
  DesktopRecord& d = Desktop();
  std::lock_guard<std::mutex> lock(d.mu);
  d.requests.clear();
}

}  // namespace platform::process

LPCSTR GetCommandLine() {
  // Built on the first call and kept for the life of the process, so the returned pointer stays
  // valid.
  static const std::string* line = [] {
    auto* text = new std::string();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    // Arguments in raw each end with a null byte: prog, a b and an empty one give prog "a b" "".
    // The empty one is seen as end equal to start.
    while (start < raw.size()) {
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      const std::string arg = raw.substr(start, end - start);
      if (!text->empty()) *text += ' ';
      if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
        *text += '"' + arg + '"';
      else
        *text += arg;
      start = end + 1;
    }
    return text;
  }();
  return line->c_str();
}

// A marker value that TerminateProcess compares against; no kernel object is registered for it.
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL TerminateProcess(HANDLE process, UINT code) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // _exit skips the stdio clean-up, so buffered output would be lost without this flush.
  fflush(nullptr);
  _exit(static_cast<int>(code));
}

HINSTANCE ShellExecute(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT) {
  // Results up to 32 mean failure: 2 for a null file, 5 when OpenWithDesktop returns false. The 42
  // below only has to be above 32.
  if (file == nullptr) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(2));
  if (!platform::process::OpenWithDesktop(file)) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(5));
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}
