// A program's version block. Programs here carry no executable version
// resources; a program's version block is the text file "<program>.ver"
// beside it (made at build time), one entry per line:
//
//   VarFileInfo\Translation=0804 04b0[,0409 04b0 ...]
//   StringFileInfo\080404b0\FileVersion=2013.1.0.1
//   StringFileInfo\080404b0\ProductName=...
//
// Keys are paths below the block's root without the leading '\'; values run
// to the end of the line; lines starting with '#' and blank lines are
// skipped. The Translation value is a list of language and code-page pairs
// (hexadecimal, four digits each).
//
// The calls keep the Windows shapes: GetFileVersionInfoSize tells the size
// of the block's image, GetFileVersionInfo loads it into the caller's
// buffer, VerQueryValue answers pointers into that buffer: a NUL-terminated
// text for a string entry (length in characters with the NUL), the pairs as
// 16-bit values for "\VarFileInfo\Translation" (length in bytes).
#pragma once

#include "platform/types.h"

// 0 when the program has no version block.
DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle);
BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD size, void* data);
BOOL VerQueryValue(const void* block, LPCSTR subBlock, void** buffer, UINT* length);
#define GetFileVersionInfoSizeA GetFileVersionInfoSize
#define GetFileVersionInfoA GetFileVersionInfo
#define VerQueryValueA VerQueryValue
