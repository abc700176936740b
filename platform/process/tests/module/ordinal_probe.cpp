// A library bound by ordinal in the process tests. Its functions are not
// exported by name (hidden visibility); only the ordinal table reaches them.
#include "platform/process/process.h"

namespace {
int Six() { return 6; }
int Three() { return 3; }
int AddOne(int v) { return v + 1; }
}  // namespace

TARNEX_ORDINAL_TABLE({6, "CreateSix", reinterpret_cast<void*>(&Six)},
                     {3, "GetThree", reinterpret_cast<void*>(&Three)},
                     {9, "AddOne", reinterpret_cast<void*>(&AddOne)});

extern "C" __attribute__((visibility("default"))) int ProbeByName() { return 42; }
