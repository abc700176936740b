// The transport's file connection as Grenmo binds it: export 4 of the
// client's build (Marlisk) makes one. Only its two interfaces are handed
// on, so that no caller sees the implementation's class.
#pragma once

#include "transport/file/file_base.h"
#include "transport/vrt_api.h"

// A new file connection: its endpoint (Destroy frees it) and its file
// interface; false when the library or memory is missing.
bool NewFileConnection(IVrt** endpoint, IVrtSubFile** file);
