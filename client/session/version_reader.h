// The program's version text, read from its version block (see
// platform/process/version_info.h: the file "<program>.ver" beside it).
#pragma once

#include "platform/text/cstring.h"

// The FileVersion texts of every translation of the running program's
// version block, joined without separator; "None VerSion Supprot" when the
// program has no version block.
CString ReadFileVersion();
// The same for the program file `program`.
CString ReadFileVersionOf(const char* program);
