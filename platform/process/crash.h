// The crash-dump filter's facilities: an unhandled-exception filter fed by
// fatal signals, a small CreateFile/WriteFile and a crash report writer in
// the place of MiniDumpWriteDump.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/types.h"

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005U
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001DU
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094U
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025U  // abort()
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006U              // bus error
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  void* ExceptionAddress;  // the faulting address (signal's si_addr)
  int Signal;              // the POSIX signal behind it
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  void* ContextRecord;  // the signal's ucontext_t
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(EXCEPTION_POINTERS*);

// Installs filter for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) and returns the previous filter. The filter runs on a crash
// thread of its own (started with the first filter) while the faulting
// thread waits, so it may allocate, open files and take locks; when it
// returns, the process dies of the original signal.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

DWORD GetCurrentProcessId();

// ---- files as handles ----------------------------------------------------

#define GENERIC_READ 0x80000000U
#define GENERIC_WRITE 0x40000000U
#define FILE_SHARE_READ 0x00000001U
#define FILE_SHARE_WRITE 0x00000002U
#define CREATE_NEW 1U
#define CREATE_ALWAYS 2U
#define OPEN_EXISTING 3U
#define OPEN_ALWAYS 4U
#define TRUNCATE_EXISTING 5U

// Sharing flags are not enforced. New files get mode 0600 (only the user).
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateFile(LPCSTR path, DWORD access, DWORD share, void* attrs, DWORD disposition,
                  DWORD flags, HANDLE templateFile);
#define CreateFileA CreateFile
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);

// ---- crash report ----------------------------------------------------------

enum MINIDUMP_TYPE { MiniDumpNormal = 0 };

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  EXCEPTION_POINTERS* ExceptionPointers;
  BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

// Writes a text crash report into file: process id, thread id, exception
// code, faulting address, signal and the faulting thread's call stack.
// Safe to call from the exception filter. FALSE when file is not a file
// handle of CreateFile.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, void* userStreams,
                       void* callback);
