#include "platform/x11/tests/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool Xvfb::Start(std::string* why) {
  const std::string program = FindProgram("Xvfb");
  if (program.empty()) {
    *why = "Xvfb is not installed (scripts/setup installs it)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "no pipe for Xvfb";
    return false;
  }
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  pid_ = Spawn({program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                "-noreset"},
               {});
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    *why = "Xvfb did not start";
    return false;
  }
  // Xvfb writes its display number once it accepts connections (20 s at
  // most on a loaded machine, longer in a sanitizer build's run).
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(test_waits::Scaled(20000))) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    *why = "Xvfb did not announce a display";
    return false;
  }
  name_ = ":" + number;
  return true;
}

namespace {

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

void EndProgram(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  if (!WaitForEnd(pid, 5000, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

}  // namespace platform::x11::testing
