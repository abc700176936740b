// The test_server program run as a child process for a test: its standard
// output (or error) is read line by line, and the process is ended with
// SIGTERM and reaped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class ServerProcess {
 public:
  // Starts TEST_SERVER_PROGRAM with args; fromStderr reads its error stream
  // instead of its output, alsoStderr both (its output first: the port).
  explicit ServerProcess(std::vector<std::string> args, bool fromStderr = false, bool alsoStderr = false) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], fromStderr ? STDERR_FILENO : STDOUT_FILENO);
      if (alsoStderr) ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>("test_server"));
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(TEST_SERVER_PROGRAM, argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid_ < 0) {
      ::close(pipeEnds[0]);
      return;
    }
    lines_ = ::fdopen(pipeEnds[0], "r");
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (lines_ != nullptr) std::fclose(lines_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The next line the program wrote; empty at its end.
  std::string ReadLine() {
    char line[256] = {};
    if (lines_ == nullptr || std::fgets(line, sizeof line, lines_) == nullptr) return {};
    return line;
  }
  // The port of the first line "listening 127.0.0.1:<port>"; 0 otherwise.
  unsigned ReadPort() {
    unsigned port = 0;
    return std::sscanf(ReadLine().c_str(), "listening 127.0.0.1:%u", &port) == 1 ? port : 0;
  }
  // Sends SIGTERM when asked and waits for the end: the exit status, or -1
  // when the program did not exit normally.
  int Wait(bool terminate) {
    if (pid_ <= 0) return -1;
    if (terminate) ::kill(pid_, SIGTERM);
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* lines_ = nullptr;
};
