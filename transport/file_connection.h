// NewFileConnection: a file connection of a build of the transport that the
// program binds by ordinal at run time (export 4), without linking it: the
// client's build "Marlisk" or the servers' "Quintaro". The build is loaded
// once and stays loaded for the run. Only the connection's two interfaces
// are handed on, so that no caller sees the implementation's class.
#pragma once

#include "transport/vrt_api.h"
#include "transport/vrt_file_api.h"

// A new file connection of the build named library: its endpoint (Destroy
// frees it) and its file interface; false when the library, its export or
// memory is missing.
bool NewFileConnection(const char* library, IVrt** endpoint, IVrtSubFile** file);
