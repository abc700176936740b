// The other person of a two-client test: the demo client program
// (client/demo) signed in as another demo account in a process of its own,
// in a program folder of its own, chatting as its settings say (DemoChat).
// Its output is read without blocking, so that a test can keep handling
// its own windows' messages while it waits for a line. The test that
// started it fails when it ends with a status other than 0 (being ended by
// the test is fine) or writes a sanitizer's report, and shows the report.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/child_report.h"

extern char** environ;

namespace chat_e2e {

// This process's environment with extra entries (NAME=VALUE) replacing
// those of the same name; built before a fork, since the child of a
// process with threads may only call async-signal-safe functions.
inline std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& e : extra) replaced = replaced || e.compare(0, name.size(), name) == 0;
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program with arguments and extra environment entries; its exit
// code, or -1 when it could not run. Output goes to outPath (appended).
inline int RunProgram(const std::string& path, std::vector<std::string> args, const std::vector<std::string>& env,
                      const std::string& outPath) {
  args.insert(args.begin(), path);
  std::vector<char*> argv = Pointers(args);
  std::vector<std::string> entries = Environment(env);
  std::vector<char*> envp = Pointers(entries);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PeerClient {
 public:
  // Starts program with extra environment entries (NAME=VALUE); its
  // output is read through a pipe. With withInput its standard input is a
  // pipe too, written by Send.
  PeerClient(const std::string& program, const std::vector<std::string>& env, bool withInput = false)
      : program_(program) {
    std::vector<std::string> args = {program};
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> entries = Environment(env);
    std::vector<char*> envp = Pointers(entries);
    int ends[2];
    int input[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // A process group of its own, whose parent (this test) is in the same
      // session: a peer a test stops (SIGSTOP) is never in a group the
      // kernel finds orphaned, which it would hang up (SIGHUP) when another
      // process of the group ends. It has no terminal to lose either, so a
      // hang-up that comes all the same is ignored (through its exec).
      ::setpgid(0, 0);
      ::signal(SIGHUP, SIG_IGN);
      ::dup2(ends[1], STDOUT_FILENO);
      ::dup2(ends[1], STDERR_FILENO);
      if (input[0] >= 0) ::dup2(input[0], STDIN_FILENO);
      // Nothing else of this process goes with it: a server socket held by
      // the child would keep its port after the test's server stopped.
      ::close_range(3, ~0U, 0);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    if (input[0] >= 0) ::close(input[0]);
    in_ = input[1];
    if (pid_ < 0) {
      ::close(ends[0]);
      return;
    }
    fd_ = ends[0];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~PeerClient() {
    if (in_ >= 0) ::close(in_);
    int endedBy = 0;
    if (pid_ > 0 && !ended_) {
      // Still running: ended here, and what it wrote up to then is read.
      endedBy = SIGKILL;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
      Poll();
    }
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      const std::string failure = child_report::Check(program_, status_, endedBy, output_);
      if (!failure.empty()) ADD_FAILURE() << failure;
    }
  }

  // Writes a line to the program's standard input; false when it cannot.
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return in_ >= 0;
  }
  PeerClient(const PeerClient&) = delete;
  PeerClient& operator=(const PeerClient&) = delete;

  bool Started() const { return fd_ >= 0; }

  // Reads what came so far; true once the program's output ended.
  bool Poll() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : 0;
      if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 && !ended_) {
        ::waitpid(pid_, &status_, 0);
        ended_ = true;
      }
      exit_code_ = ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
      return ended_;
    }
  }
  // Whether a line starting with prefix came (reads first).
  bool HasLine(const std::string& prefix) {
    Poll();
    return output_.rfind(prefix, 0) == 0 || output_.find("\n" + prefix) != std::string::npos;
  }
  bool Ended() { return Poll(); }
  // Sends the running program a signal (SIGSTOP freezes it as a suspended
  // laptop is, SIGCONT lets it go on); false when it is not running.
  bool Signal(int number) { return pid_ > 0 && !ended_ && ::kill(pid_, number) == 0; }
  int ExitCode() const { return exit_code_; }
  const std::string& Output() const { return output_; }

  // The lines after the one starting with heading, up to the next line
  // that does not start with two blanks.
  std::vector<std::string> Section(const std::string& heading) const {
    std::vector<std::string> lines;
    size_t at = output_.find("\n" + heading);
    if (at == std::string::npos) return lines;
    at = output_.find('\n', at + 1);
    while (at != std::string::npos && output_.compare(at + 1, 2, "  ") == 0) {
      const size_t end = output_.find('\n', at + 1);
      lines.push_back(output_.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3));
      at = end;
    }
    return lines;
  }

 private:
  std::string program_;
  pid_t pid_ = -1;
  int status_ = 0;  // its wait status once ended
  int fd_ = -1;
  int in_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  std::string output_;
};

}  // namespace chat_e2e
