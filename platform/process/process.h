// Processes and run-time loaded libraries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/types.h"

namespace platform::process {

// Starts the program at path (a '\' or '/' path) with args as its arguments
// (argv[0] is path; nothing passes through a shell, so spaces, quotes and
// shell characters arrive unchanged). The child inherits the environment
// and the current directory, but no open file of this process beyond
// standard input, output and error. Returns its pid, or -1 when the program
// could not be started.
int StartProcess(std::string_view path, const std::vector<std::string>& args);

// Waits up to ms (0: test only, INFINITE: no limit) for a process started by
// StartProcess to end: WAIT_OBJECT_0 with its exit code in *exitCode (a
// process ended by signal s reports 128 + s), WAIT_TIMEOUT, or WAIT_FAILED
// for a pid this process did not start. The result stays known after the
// first successful wait. One thread at a time waits for a given process.
DWORD WaitForProcess(int pid, DWORD ms, DWORD* exitCode);

// Opens a web address with the desktop's opener. Every request is recorded
// (tests read the record). Only once desktop opening is enabled (the
// program runs on a live display) is an http or https address handed to the
// opener (setting "desktop_opener", default "xdg-open") as its one argument,
// never through a shell; anything else is never run. False when the target
// was refused or the opener could not be started.
bool OpenWithDesktop(std::string_view target);
void EnableDesktopOpening(bool enabled);
// True for an "http://" or "https://" address (scheme in any case) with no
// control characters.
bool IsWebAddress(std::string_view target);
std::vector<std::string> DesktopOpenRequests();
void ClearDesktopOpenRequests();

// A loaded library (HMODULE points at one).
class Module;

// Entry of the table `tarnex_ordinal_table` that a library exports (C
// symbol) so that callers can bind its functions by number; the table ends
// with an entry of ordinal 0.
struct OrdinalEntry {
  WORD ordinal;
  const char* name;
  void* address;
};

}  // namespace platform::process

// Defines the exported ordinal table of a library:
//   TARNEX_ORDINAL_TABLE({6, "CreateVrtEx", reinterpret_cast<void*>(&CreateVrtEx)}, ...)
#define TARNEX_ORDINAL_TABLE(...)                                                            \
  extern "C" __attribute__((visibility("default")))                                          \
  const platform::process::OrdinalEntry tarnex_ordinal_table[] = {__VA_ARGS__, {0, nullptr, nullptr}}

// A bound function; cast it to its real type before calling (this generic
// type converts to any function pointer without a cast warning).
using FARPROC = void (*)();

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) \
  (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA MAKEINTRESOURCE
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif

// name: "Marlisk", "Zalbrent.dll", or a path such as the program folder +
// "\\Zalbrent.dll". A name ending in ".so" is taken as it is; otherwise a
// ".dll" ending is dropped and the file is "lib<name>.so". A name without a
// folder is looked for in the program folder only. Null with
// ERROR_MOD_NOT_FOUND when it cannot be loaded.
HMODULE LoadLibrary(LPCSTR name);
#define LoadLibraryA LoadLibrary
// proc: a symbol name, or MAKEINTRESOURCE(ordinal) resolved through the
// library's `tarnex_ordinal_table`. A name that is not a plain symbol is also
// looked for among the table's names. Null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR proc);
BOOL FreeLibrary(HMODULE module);

// The process's command line as one text: the arguments joined by spaces,
// each one quoted when it holds a space or a tab or is empty.
LPCSTR GetCommandLine();
#define GetCommandLineA GetCommandLine

// Only the current process (GetCurrentProcess()) can be ended: output
// streams are flushed and the process exits at once with code, running no
// destructors.
HANDLE GetCurrentProcess();
BOOL TerminateProcess(HANDLE process, UINT code);

// ShellExecute stand-in: OpenWithDesktop(file); returns a value above 32
// on success as on Windows, SE_ERR_ACCESSDENIED (5) for a refused target.
HINSTANCE ShellExecute(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                       LPCSTR directory, INT show);
#define ShellExecuteA ShellExecute

// ---- named lock (the per-account lock) -----------------------------------

#define PAGE_READONLY 0x02U
#define PAGE_READWRITE 0x04U

// Only the named, paging-file form (file = INVALID_HANDLE_VALUE) is offered,
// as a lock that makes a name unique among the user's processes: the first
// handle for a name holds it until CloseHandle (or the end of the process);
// asking for a name that is held anywhere (this process included) returns a
// handle that holds nothing, with GetLastError() == ERROR_ALREADY_EXISTS;
// otherwise GetLastError() == ERROR_SUCCESS. No view of memory is offered.
// The lock lives as a locked file in the private folder's "locks" folder,
// under a file name made of the name's bytes in hexadecimal.
HANDLE CreateFileMapping(HANDLE file, void* attrs, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                         LPCSTR name);
#define CreateFileMappingA CreateFileMapping

namespace platform::process {

// True when a process of the machine runs a program whose file name (no
// folder) is exactly file_name.
bool IsProgramRunning(std::string_view file_name);

}  // namespace platform::process
