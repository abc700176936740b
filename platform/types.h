// Basic Windows type names used throughout the system's code.
// Widths follow the 32-bit Windows ABI the system was designed for where they
// matter on the wire or on disk (DWORD, LONG, WORD, BYTE are fixed width);
// pointer-sized types follow the host.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using __int64 = std::int64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using TCHAR = char;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Kernel object handle (events, threads, mutexes). Opaque; closed with CloseHandle.
namespace platform::kernel { class KernelObject; }
using HANDLE = platform::kernel::KernelObject*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Window handle. Opaque; owned by the ui layer.
namespace platform::ui { class Window; }
using HWND = platform::ui::Window*;

// Module handle of a library loaded by LoadLibrary.
namespace platform::process { class Module; }
using HMODULE = platform::process::Module*;
using HINSTANCE = HMODULE;

#define _T(x) x
#define TEXT(x) x
