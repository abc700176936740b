// Files and folders with the Win32 names the system calls.
//
// The system writes paths with '\', in its own text (GBK); the file system's
// names are UTF-8. Every function here maps a path with
// platform::fs::ToNative at the file-system boundary, and paths and names
// handed back (GetModuleFileName, GetTempPath, GetCurrentDirectory,
// ProgramFolder, FindFirstFile's names) are GBK with '\', so that the
// system's own joins ("folder" + "\\name") keep working and its texts show
// them as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/types.h"

#define MAX_PATH 260

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFU
#define FILE_ATTRIBUTE_READONLY 0x00000001U
#define FILE_ATTRIBUTE_HIDDEN 0x00000002U
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010U
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020U
#define FILE_ATTRIBUTE_NORMAL 0x00000080U
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400U

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};
using WIN32_FIND_DATAA = WIN32_FIND_DATA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;

// Failures set GetLastError (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED, ...).
BOOL CreateDirectory(LPCSTR path, void* attrs);
BOOL RemoveDirectory(LPCSTR path);  // empty folders only
BOOL DeleteFile(LPCSTR path);       // files only, never folders
// Copies bytes and the permission bits. The target is written beside itself
// and renamed into place, so a program that runs the old file keeps a whole
// file. failIfExists: FALSE with ERROR_FILE_EXISTS when dst exists.
BOOL CopyFile(LPCSTR src, LPCSTR dst, BOOL failIfExists);
// Renames a file or folder; fails with ERROR_ALREADY_EXISTS when dst exists.
// A file is copied and deleted when dst is on another file system.
BOOL MoveFile(LPCSTR src, LPCSTR dst);
#define CreateDirectoryA CreateDirectory
#define RemoveDirectoryA RemoveDirectory
#define DeleteFileA DeleteFile
#define CopyFileA CopyFile
#define MoveFileA MoveFile

// FILE_ATTRIBUTE_DIRECTORY for folders; FILE_ATTRIBUTE_READONLY when the
// owner may not write; FILE_ATTRIBUTE_NORMAL when nothing else applies.
// INVALID_FILE_ATTRIBUTES when the path does not exist.
DWORD GetFileAttributes(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY has an effect: it clears (or, absent, sets)
// the owner's write bit.
BOOL SetFileAttributes(LPCSTR path, DWORD attributes);
BOOL PathFileExists(LPCSTR path);
#define GetFileAttributesA GetFileAttributes
#define SetFileAttributesA SetFileAttributes
#define PathFileExistsA PathFileExists

// pattern: a folder path and a last part with the wildcards '*' and '?'
// ("*.*" matches every name, as on Windows; names match case-sensitively).
// Entries are reported as they are: a symbolic link is never followed and
// carries FILE_ATTRIBUTE_REPARSE_POINT, never FILE_ATTRIBUTE_DIRECTORY.
// "." and ".." are reported like any other entry. No match:
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND. FindNextFile at the end:
// FALSE with ERROR_NO_MORE_FILES.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);
#define FindFirstFileA FindFirstFile
#define FindNextFileA FindNextFile

// module must be null: the running executable, as a '\' path. Returns the
// length written; a buffer too small gets a cut, terminated text, the
// return value n and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD n);
#define GetModuleFileNameA GetModuleFileName

// The temporary folder ($TMPDIR or /tmp) ending in '\'. Returns its length,
// or the size needed (with the terminator) when n is too small.
DWORD GetTempPath(DWORD n, LPSTR buffer);
#define GetTempPathA GetTempPath
// Same return rule as GetTempPath; no trailing '\'.
DWORD GetCurrentDirectory(DWORD n, LPSTR buffer);
BOOL SetCurrentDirectory(LPCSTR path);
#define GetCurrentDirectoryA GetCurrentDirectory
#define SetCurrentDirectoryA SetCurrentDirectory

namespace platform::fs {

// The native path of a path of the system: its GBK text in UTF-8, every '\'
// turned into '/'. A path that starts with a drive ("C:\Test.dmp",
// "c://x.log") lands under the per-user folder of that drive: the setting
// "drive_root" (default: the private folder's "drives") + "/c".
std::string ToNative(std::string_view system_path);
// The system's form of a native path: GBK, every '/' turned into '\'. A
// character GBK lacks becomes '?'.
std::string FromNative(std::string_view path);
// A native path as the person reads it: the system's text (GBK), with the
// '/' of the file system.
std::string ShownPath(std::string_view path);

// A Windows wildcard match of a whole name: '*' any run, '?' one byte;
// with `foldCase` ASCII letters match in either case.
bool WildcardMatch(const char* pattern, const char* name, bool foldCase = false);

// The components of a path in the system's text, between its separators
// ('\' and '/'); empty ones are kept ("a\" gives "a" and ""). The second
// byte of a GBK character may be 0x5C, the byte of '\' ("誠" is D5 5C): in
// a path that is valid GBK (text::IsGbk) a byte 0x81-0xFE takes the next one
// with it and such a byte stays in its character. In a path that is not,
// every '\' and '/' byte separates, so no component holds one.
std::vector<std::string_view> SplitPath(std::string_view path);

// The safe form of a file name that comes from outside: its last path
// component (SplitPath), or an empty text when that is empty, "." or "..",
// longer than `maxBytes`, or holds a control character or ':'.
std::string SafeBaseName(std::string_view name, size_t maxBytes);

// Folder of the running executable, ending in '\' (the setting
// "program_folder", a native or '\' path, names another one).
std::string ProgramFolder();

// The user's private folder for keys, locks and crash reports: the setting
// "private_folder", by default $XDG_CONFIG_HOME/tarnex or ~/.config/tarnex.
// Native path, no trailing '/'. It and its missing parents are made on first
// use, mode 0700; when it exists and group or others have rights on it,
// those are taken away.
std::string PrivateFolder();

// CreateDirectory for a folder of the user's own data: mode 0700, which a
// umask can only narrow (CreateDirectory gives 0777 less the umask).
BOOL CreatePrivateDirectory(LPCSTR path);

}  // namespace platform::fs
