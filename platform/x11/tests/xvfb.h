// An X server of a program's own, for the live display's tests and its
// benchmark: Xvfb on a free display number (it picks one and reports it
// through -displayfd), ended with the object. No test framework here.
#pragma once

#include <string>
#include <vector>

namespace platform::x11::testing {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Starts it and waits until it accepts connections; false with the reason.
  bool Start(std::string* why);
  const std::string& name() const { return name_; }  // ":N"

 private:
  int pid_ = -1;
  std::string name_;
};

// The program's path in PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

// Runs a program (found in PATH) with DISPLAY set to `display`, its output
// dropped, and waits for it; true when it exited with 0.
bool RunOnDisplay(const std::string& display, const std::vector<std::string>& argv);

}  // namespace platform::x11::testing
