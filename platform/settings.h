// The one settings point of the system: every time-out and every value that
// moved out of the code (pass phrases, addresses, file names) is read here,
// with the default the system was built with.
//
// Overrides, strongest first:
//   1. in-process: SetTimeoutMs / SetValue (tests);
//   2. environment, for other processes started by a test:
//      TARNEX_TIMEOUTS="name=ms,name2=ms" for time-outs and
//      TARNEX_SETTING_<NAME>=value for values, where <NAME> is the name in
//      upper case with every character other than A-Z and 0-9 turned into '_';
//   3. the default given by the caller.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::settings {

DWORD TimeoutMs(std::string_view name, DWORD default_ms);
void SetTimeoutMs(std::string_view name, DWORD ms);

std::string Value(std::string_view name, std::string_view default_value);
void SetValue(std::string_view name, std::string_view value);

// Drops every in-process override (tests call it between cases).
void ClearOverrides();

}  // namespace platform::settings
