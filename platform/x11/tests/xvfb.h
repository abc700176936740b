// An X server of a program's own, for the live display's tests and its
// benchmark: Xvfb on a free display number (it picks one and reports it
// through -displayfd), ended with the object; and the desktop's other
// programs started on it. No test framework here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::x11::testing {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Starts it (with `extra` arguments after its own) and waits until it
  // accepts connections; a start that fails is tried once more. False with
  // the reason: for a start that failed, how Xvfb ended and what it said.
  bool Start(std::string* why, const std::vector<std::string>& extra = {});
  const std::string& name() const { return name_; }  // ":N"

 private:
  bool StartOnce(const std::string& program, const std::vector<std::string>& extra, std::string* why);

  int pid_ = -1;
  std::string name_;
};

// The program's path in PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

// Runs a program (found in PATH) with DISPLAY set to `display`, its output
// dropped, and waits for it; true when it exited with 0.
bool RunOnDisplay(const std::string& display, const std::vector<std::string>& argv);

// Starts a program (a full path first) with the environment, `env` entries
// (NAME=VALUE) replacing theirs, its output and errors appended to `log`
// (empty: dropped); its process id, -1 on failure.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& log);
// Runs one as StartProgram does and waits up to `ms` for it (then it is
// killed); true when it exited with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                int ms);
// Asks a started program to end, and kills it after 5 s. Its wait status
// (-1 when it could not be reaped); *endedBy is the signal that ended it
// (SIGTERM, or SIGKILL after the 5 s), 0 when it had ended by itself.
int EndProgram(pid_t pid, int* endedBy = nullptr);

}  // namespace platform::x11::testing
