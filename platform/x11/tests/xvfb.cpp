#include "platform/x11/tests/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "testing/test_waits.h"

extern char** environ;

namespace platform::x11::testing {
namespace {

// Starts argv (a full path first) with the environment, `extra` entries
// replacing theirs, its standard input on /dev/null and its output and
// errors into `log` (empty: /dev/null); -1 on failure. Descriptors that are
// not close-on-exec are inherited.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& log = std::string()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env_strings.push_back(entry);
  }
  env_strings.insert(env_strings.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits up to `ms` for the process to end; false when it still runs.
bool WaitForEnd(pid_t pid, int ms, int* status) {
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (handle >= 0) {
    pollfd p{handle, POLLIN, 0};
    ended = poll(&p, 1, ms) > 0;
    close(handle);
  }
  if (!ended) return false;
  return waitpid(pid, status, 0) == pid;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

namespace {

// How a process ended, in words.
std::string EndedHow(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// What a file holds: all of it when short, else its first and last `part`
// bytes (a program's complaint comes first, often before its usage).
std::string Excerpt(const std::string& path, size_t part) {
  std::string head, tail;
  bool cut = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return head;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    size_t at = 0;
    if (head.size() < part) {
      at = std::min(part - head.size(), static_cast<size_t>(n));
      head.append(buffer, at);
    }
    tail.append(buffer + at, static_cast<size_t>(n) - at);
    if (tail.size() > 2 * part) {
      tail.erase(0, tail.size() - part);
      cut = true;
    }
  }
  close(fd);
  if (tail.size() > part) {
    tail.erase(0, tail.size() - part);
    cut = true;
  }
  return head + (cut ? "\n...\n" : "") + tail;
}

}  // namespace

bool Xvfb::Start(std::string* why, const std::vector<std::string>& extra) {
  const std::string program = FindProgram("Xvfb");
  if (program.empty()) {
    *why = "Xvfb is not installed (scripts/setup installs it)";
    return false;
  }
  // A start that failed (a machine too loaded for it, a display number
  // taken by another server at the same moment) is tried once more.
  std::string first;
  if (StartOnce(program, extra, &first)) return true;
  std::string second;
  if (StartOnce(program, extra, &second)) return true;
  *why = "Xvfb did not start twice; first: " + first + "\nthen: " + second;
  return false;
}

bool Xvfb::StartOnce(const std::string& program, const std::vector<std::string>& extra, std::string* why) {
  // Xvfb's own words go to a file of their own, shown when it fails.
  char made[] = "/tmp/tarnex-xvfb-XXXXXX";
  const int logFd = mkstemp(made);
  if (logFd < 0) {
    *why = "no file for Xvfb's output";
    return false;
  }
  close(logFd);
  const std::string log = made;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    unlink(log.c_str());
    *why = "no pipe for Xvfb";
    return false;
  }
  // Only the write end goes to Xvfb.
  fcntl(fds[1], F_SETFD, 0);
  std::vector<std::string> argv{program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  pid_ = Spawn(argv, {}, log);
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    unlink(log.c_str());
    *why = "Xvfb could not be started";
    return false;
  }
  // Xvfb writes its display number once it accepts connections (20 s at
  // most on a loaded machine, longer in a sanitizer build's run); it ends
  // the pipe when it ends.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(test_waits::Scaled(20000));
  std::string number;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready == 0) continue;
    if (ready < 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) {
    unlink(log.c_str());
    name_ = ":" + number;
    return true;
  }
  // It failed: end it if it still runs, and say how it ended and what it
  // said.
  int status = 0;
  std::string how;
  if (WaitForEnd(pid_, timedOut ? 0 : 5000, &status)) {
    how = EndedHow(status);
  } else {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    how = "still running after " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()) + " s, ended";
  }
  pid_ = -1;
  const std::string said = Excerpt(log, 1024);
  unlink(log.c_str());
  *why = "Xvfb did not announce a display (" + how + "); its output:\n" + (said.empty() ? "(nothing)" : said);
  return false;
}


bool RunOnDisplay(const std::string& display, const std::vector<std::string>& argv) {
  std::vector<std::string> full = argv;
  full[0] = FindProgram(argv[0]);
  if (full[0].empty()) return false;
  return RunProgram(full, {"DISPLAY=" + display}, std::string(), 15000);
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& log) {
  return Spawn(argv, env, log);
}

bool RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                int ms) {
  const pid_t pid = Spawn(argv, env, log);
  if (pid < 0) return false;
  // A program that hangs (xdotool's --sync waits for a pointer that cannot
  // get there) is ended after the wait and counts as failed.
  int status = 0;
  if (!WaitForEnd(pid, ms, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int EndProgram(pid_t pid, int* endedBy) {
  if (endedBy != nullptr) *endedBy = 0;
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return status;
  if (endedBy != nullptr) *endedBy = SIGTERM;
  kill(pid, SIGTERM);
  if (WaitForEnd(pid, 5000, &status)) return status;
  if (endedBy != nullptr) *endedBy = SIGKILL;
  kill(pid, SIGKILL);
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace platform::x11::testing
