// How long tests wait for what they expect before they fail, given as the
// time a step takes at most in the normal build. A sanitizer build runs the
// program several times slower, and the test code itself unoptimised: there
// the same waits are stretched, so a test fails on a wrong or missing result
// and not on the build's speed. A passing test waits no longer either way.
#pragma once

#include "platform/types.h"

namespace test_waits {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr DWORD kSlowdown = 4;
#else
constexpr DWORD kSlowdown = 1;
#endif

// A wait of `ms` in the normal build, in this build.
constexpr DWORD Scaled(DWORD ms) { return ms * kSlowdown; }

}  // namespace test_waits
