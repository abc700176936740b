// What CYarrickManage was asked, and the answers a test scripts for it.
//
// Every operation appends one call (its name and its main argument) to a
// process-wide record. A test reads it with Calls() / TakeCalls() and may
// script the name look-up of FromWWWGetIp. Message boxes are scripted with
// the platform's answerer (platform::ui::SetMessageBoxAnswerer).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace yarrick {

struct Call {
  std::string operation;  // "ShowMessageBox", "EnableApplication", ...
  std::string argument;   // the text, path, host or "0"/"1" it was given
  int result = 0;         // the answer it gave, where it gives a number
};

std::vector<Call> Calls();
std::vector<Call> TakeCalls();  // the record so far, which is then emptied
void RecordCall(Call call);

// The name look-up of FromWWWGetIp: host name -> dotted address, or the
// empty text when it cannot be resolved. Empty: the system's resolver.
using HostResolver = std::function<std::string(const std::string& host)>;
void SetHostResolver(HostResolver resolver);

}  // namespace yarrick
