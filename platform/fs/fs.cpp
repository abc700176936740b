/*
 * Carries out the Win32 file calls with POSIX ones. A path arrives as GBK text with backslashes,
 * goes through ToNative to become a UTF-8 path with slashes, and results go back through
 * FromNative or ShownPath. A drive letter becomes a folder under a root that by default lies in
 * PrivateFolder. Failures travel as errno values through Fail and ToWin32Error into SetLastError.
 * A search keeps its open directory in a FindHandle, registered as a kernel handle, from
 * FindFirstFile until FindClose.
 */
#include "platform/fs/fs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/object.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace {

// ENOENT gives "file not found" here; callers for which it means a missing folder, such as
// CreateDirectory and FindFirstFile, set ERROR_PATH_NOT_FOUND themselves. An errno without a case
// becomes ERROR_INVALID_PARAMETER.
DWORD ToWin32Error(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// Takes the error as a value because cleanup calls such as close may overwrite errno; save it
// first, then clean up, then call this. The FALSE it returns lets a caller fail in one statement.
BOOL Fail(int e) {
  SetLastError(ToWin32Error(e));
  return FALSE;
}

// A null path becomes the empty path, which the system calls refuse with ENOENT, so callers need
// no null check of their own.
std::string Native(LPCSTR path) {
  return path == nullptr ? std::string() : platform::fs::ToNative(path);
}

// Copies the bytes and mode of src into a new file beside dst, then links
// (failIfExists) or renames it into place.
BOOL CopyInto(const std::string& src, const std::string& dst, bool fail_if_exists) {
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(errno);
  struct stat st{};
  // Opening a folder for reading succeeds on POSIX, so it has to be refused here, as access
  // denied.
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EACCES : errno;
    close(in);
    return Fail(e);
  }
  // The temporary file lies in the target's own folder because link and rename work only within
  // one file system. Until that last step nothing appears under the target name, so a failed copy
  // leaves an existing target as it was.
  std::string tmp = dst + ".copyXXXXXX";
  const int out = mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    const int e = errno;
    close(in);
    return Fail(e);
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buf, sizeof(buf));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than it was given, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int e = ok ? 0 : errno;
  close(in);
  // mkostemp creates the file with mode 0600, so the source's permission bits are set explicitly;
  // the mask drops the file type bits.
  if (ok && fchmod(out, st.st_mode & 07777) != 0) e = errno, ok = false;
  // close can report a write error that was held back, so its result counts as part of the copy.
  // An earlier error is kept.
  if (close(out) != 0 && ok) e = errno, ok = false;
  if (ok) {
    if (fail_if_exists) {
      // link fails with EEXIST if the target exists, which makes the check and the creation one
      // step. On success the file has two names, and removing the temporary one leaves the target.
      if (link(tmp.c_str(), dst.c_str()) != 0) e = errno == EEXIST ? EEXIST : errno, ok = false;
      unlink(tmp.c_str());
      if (!ok && e == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
      }
    } else if (rename(tmp.c_str(), dst.c_str()) != 0) {
      e = errno, ok = false;
    }
  }
  if (!ok) {
    unlink(tmp.c_str());
    return Fail(e);
  }
  return TRUE;
}


// The seconds between 1601 and 1970 are added before scaling, so 1970-01-01 00:00 UTC gives
// 116444736000000000 ticks. The 64-bit count is then split into its low and high halves.
FILETIME ToFileTime(const timespec& ts) {
  // 100 ns ticks since 1601-01-01.
  const unsigned long long ticks = (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ULL) *
                                       10000000ULL +
                                   static_cast<unsigned long long>(ts.tv_nsec) / 100ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Only the owner's write bit decides read-only. A null name skips the hidden test, which goes by a
// leading dot. FILE_ATTRIBUTE_NORMAL is given only when no other attribute applies.
DWORD AttributesOf(const struct stat& st, const char* name) {
  DWORD a = 0;
  if (S_ISLNK(st.st_mode)) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
  if (name != nullptr && name[0] == '.' && std::strcmp(name, ".") != 0 &&
      std::strcmp(name, "..") != 0)
    a |= FILE_ATTRIBUTE_HIDDEN;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// Owns the open directory and closes it on destruction. The place reached in the listing lives in
// dir_, so each Next goes on where the last one stopped.
class FindHandle : public platform::kernel::KernelObject {
 public:
  FindHandle(DIR* dir, std::string folder, std::string pattern)
      : dir_(dir), folder_(std::move(folder)), pattern_(std::move(pattern)) {}
  ~FindHandle() override { closedir(dir_); }

  // Fills data with the next matching entry; false at the end. Names are
  // matched and reported as the system's text (GBK).
  bool Next(WIN32_FIND_DATA* data) {
    while (dirent* entry = readdir(dir_)) {
      const std::string name = platform::fs::ShownPath(entry->d_name);
      if (!platform::fs::WildcardMatch(pattern_.c_str(), name.c_str())) continue;
      struct stat st{};
      // An entry that vanished since it was read is skipped. Links are not followed, so that
      // AttributesOf can mark the link itself as a reparse point.
      if (fstatat(dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::memset(data, 0, sizeof(*data));
      data->dwFileAttributes = AttributesOf(st, entry->d_name);
      data->ftCreationTime = ToFileTime(st.st_ctim);
      data->ftLastAccessTime = ToFileTime(st.st_atim);
      data->ftLastWriteTime = ToFileTime(st.st_mtim);
      const auto size = static_cast<unsigned long long>(S_ISREG(st.st_mode) ? st.st_size : 0);
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size);
      // The copy stops one byte short of MAX_PATH, and the memset above has already put a zero
      // there, so a long name is cut but still ended.
      std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
      return true;
    }
    return false;
  }

 private:
  DIR* dir_;
  std::string folder_;
  std::string pattern_;
};

// The result has two meanings: the size needed, with the zero byte, when the text does not fit,
// and the length without it on success. For a text of 3 bytes, n = 3 writes nothing and returns 4,
// while n = 4 copies it and returns 3.
DWORD CopyOut(const std::string& text, DWORD n, LPSTR buffer) {
  if (buffer == nullptr || n <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Makes every missing folder of `path` (native), each the user's alone.
void MakeMissingPrivateFolders(const std::string& path) {
  // Starts after the leading slash: "/a/b" makes "/a" here and "/a/b" after the loop. A folder
  // that already exists makes mkdir fail, which is ignored.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

// Takes the group's and others' rights away from a folder of the user's
// that has them (one a script made with the default mode).
void NarrowToOwner(const std::string& path) {
  struct stat st{};
  // Only a real folder owned by the effective user is changed; a mode of 0755 then becomes 0700.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  if ((st.st_mode & 077) != 0) chmod(path.c_str(), st.st_mode & 0700);
}

// readlink writes no ending zero, so the text is built from the returned length. A failure gives
// the empty text.
std::string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

namespace platform::fs {

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Remembers only the last "*" and where its match ended. On a mismatch that star takes one more
// character and matching resumes behind it: with "*.txt" and "a.b.txt" the first dot matches, "t"
// against "b" fails, and the star grows until it covers "a.b".
bool WildcardMatch(const char* pattern, const char* name, bool foldCase) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name || (foldCase && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Stars left over match nothing, so the pattern fits only if it is used up along with the name.
  return *pattern == '\0';
}

// With a drive root of "/r", "C:\a\b" becomes "/r/c/a/b", and "C:x" becomes "/r/c/x", as if it
// started at the drive's top. A path with a drive letter also creates the root and the drive's
// folder if they are missing. Other paths only have their backslashes turned.
std::string ToNative(std::string_view system_path) {
  // The text is GBK; the file system's names are UTF-8. Converted first: the
  // second byte of a GBK character may be a '\'.
  const bool ascii = std::all_of(system_path.begin(), system_path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string utf8 = ascii ? std::string(system_path) : platform::text::GbkToUtf8(system_path);
  std::string_view path = utf8;
  std::string out;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
      path[1] == ':') {
    std::string root = platform::settings::Value("drive_root", "");
    if (root.empty()) root = PrivateFolder() + "/drives";
    mkdir(root.c_str(), 0700);
    out = root + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    mkdir(out.c_str(), 0700);
    path.remove_prefix(2);
    if (!path.empty() && path[0] != '\\' && path[0] != '/') out += '/';
  }
  out.reserve(out.size() + path.size());
  for (char c : path) out += c == '\\' ? '/' : c;
  return out;
}

// Does not turn a drive's folder back into a letter: "/r/c/a" becomes "\r\c\a", which ToNative
// maps to the same native path again.
std::string FromNative(std::string_view path) {
  std::string out = ShownPath(path);
  for (char& c : out)
    if (c == '/') c = '\\';  // never the second byte of a GBK character
  return out;
}

std::string ShownPath(std::string_view path) {
  const bool ascii =
      std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(path) : platform::text::Utf8ToGbk(path);
}

// Gives at least one part, so callers may use back() unchecked: an empty path gives one empty
// part, and "a\b\" gives "a", "b" and an empty one. Lead bytes are honoured only if the whole path
// is GBK; otherwise each byte is judged alone.
std::vector<std::string_view> SplitPath(std::string_view path) {
  const bool whole = platform::text::IsGbk(path);
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (whole && c >= 0x81 && c <= 0xFE) {
      ++i;  // the second byte of the character, never a separator
    } else if (c == '\\' || c == '/') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(path.substr(start));
  return parts;
}

// The empty text means refused. "x\..\a.txt" gives "a.txt", while "dir\" gives nothing because its
// last part is empty. Refusing ":" keeps drive letters out of the result.
std::string SafeBaseName(std::string_view name, size_t maxBytes) {
  const std::string_view base = SplitPath(name).back();
  if (base.empty() || base == "." || base == ".." || base.size() > maxBytes) return std::string();
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7F || c == ':') return std::string();
  }
  return std::string(base);
}

// The result ends in a backslash in both branches, so callers can append a file name directly. A
// configured "/opt/app" gives "\opt\app\".
std::string ProgramFolder() {
  // Tests and installations that keep their files apart name the folder.
  const std::string configured = platform::settings::Value("program_folder", "");
  if (!configured.empty()) {
    std::string folder = FromNative(configured);
    if (!SplitPath(folder).back().empty()) folder += '\\';  // "誠" ends in the byte of '\'
    return folder;
  }
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind('/');
  return FromNative(slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1));
}

// Returns a native path without a closing slash. A configured folder is used as it stands;
// otherwise an absolute XDG_CONFIG_HOME, then HOME, then a per-user folder under /tmp is the base
// for a subfolder. Each call creates what is missing and narrows the rights again.
std::string PrivateFolder() {
  std::string folder = platform::settings::Value("private_folder", "");
  if (folder.empty()) {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
      folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
      folder = std::string(home) + "/.config";
    } else {
      folder = "/tmp/tarnex-" + std::to_string(getuid());
    }
    folder += "/tarnex";
  }
  MakeMissingPrivateFolders(folder);
  NarrowToOwner(folder);
  return folder;
}

// Differs from CreateDirectory in the mode: 0700 leaves group and others without rights whatever
// the umask is.
BOOL CreatePrivateDirectory(LPCSTR path) {
  if (mkdir(Native(path).c_str(), 0700) == 0) return TRUE;
  if (errno == ENOENT) {  // a missing parent folder
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return Fail(errno);
}

}  // namespace platform::fs

// The umask reduces the 0777, so the folder gets the process's usual rights.
BOOL CreateDirectory(LPCSTR path, void*) {
  if (mkdir(Native(path).c_str(), 0777) == 0) return TRUE;
  if (errno == ENOENT) {  // a missing parent folder
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return Fail(errno);
}

BOOL RemoveDirectory(LPCSTR path) {
  return rmdir(Native(path).c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFile(LPCSTR path) {
  const std::string p = Native(path);
  struct stat st{};
  // lstat looks at the entry itself, so a link to a folder is deleted as a link and only a real
  // folder is refused.
  if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EACCES);
  return unlink(p.c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL CopyFile(LPCSTR src, LPCSTR dst, BOOL failIfExists) {
  return CopyInto(Native(src), Native(dst), failIfExists != FALSE);
}

BOOL MoveFile(LPCSTR src, LPCSTR dst) {
  const std::string from = Native(src);
  const std::string to = Native(dst);
  // A plain rename would replace an existing target. With this flag it fails with EEXIST instead,
  // reported as ERROR_ALREADY_EXISTS.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  int e = errno;
  if (e == EINVAL) {  // file system without no-replace renames
    struct stat st{};
    if (lstat(to.c_str(), &st) == 0) return Fail(EEXIST);
    if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
    e = errno;
  }
  // A rename cannot cross file systems, so a regular file is copied and the source removed only
  // after the copy is in place. Folders and links fall through to ERROR_NOT_SAME_DEVICE. CopyInto
  // has already set the last error when it fails.
  if (e == EXDEV) {
    struct stat st{};
    if (lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (!CopyInto(from, to, true)) return FALSE;
      unlink(from.c_str());
      return TRUE;
    }
  }
  return Fail(e);
}

// stat follows links, so the attributes are those of the link's target.
DWORD GetFileAttributes(LPCSTR path) {
  struct stat st{};
  if (stat(Native(path).c_str(), &st) != 0) {
    Fail(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st, nullptr);
}

// Only the read-only flag has an effect. Setting it turns mode 0644 into 0444, and clearing it
// gives the owner's write bit back.
BOOL SetFileAttributes(LPCSTR path, DWORD attributes) {
  const std::string p = Native(path);
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) return Fail(errno);
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return chmod(p.c_str(), mode) == 0 ? TRUE : Fail(errno);
}

BOOL PathFileExists(LPCSTR path) {
  struct stat st{};
  return stat(Native(path).c_str(), &st) == 0 ? TRUE : Fail(errno);
}

HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string native = Native(pattern);
  const size_t slash = native.rfind('/');
  std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
  // An empty folder means that the only slash was the leading one, as in "/x*", so the search runs
  // in the root.
  if (folder.empty()) folder = "/";
  // Turned back to GBK because Next compares the pattern with GBK names.
  std::string last = platform::fs::ShownPath(slash == std::string::npos ? native : native.substr(slash + 1));
  // On Windows "*.*" also finds names without a dot, whereas WildcardMatch would insist on one.
  if (last == "*.*") last = "*";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ToWin32Error(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindHandle(dir, folder, last);
  // The object is registered only once there is a first match; until then deleting it closes the
  // directory.
  if (!find->Next(data)) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return platform::kernel::RegisterHandle(find);
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
  auto* f = platform::kernel::HandleAs<FindHandle>(find);
  if (f == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The end of the list has its own error code, by which a caller's loop can tell it from a bad
  // handle.
  if (!f->Next(data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // Checks that the handle is a search before closing it, so that a handle of another kind is
  // refused and stays open.
  if (platform::kernel::HandleAs<FindHandle>(find) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD n) {
  // Only the program's own path is offered, so a module handle other than null is refused.
  if (module != nullptr || buffer == nullptr || n == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string path = platform::fs::FromNative(ExecutablePath());
  // A path that does not fit is cut to n - 1 bytes and ended with a zero. Returning n itself marks
  // the cut, since a full copy returns a length below n.
  if (path.size() >= n) {
    std::memcpy(buffer, path.data(), n - 1);
    buffer[n - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return n;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

DWORD GetTempPath(DWORD n, LPSTR buffer) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored. The closing slash is part of the result: "/tmp" is returned as
  // "\tmp\", 5 characters, and needs a buffer of 6.
  std::string path = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  if (path.back() != '/') path += '/';
  return CopyOut(platform::fs::FromNative(path), n, buffer);
}

DWORD GetCurrentDirectory(DWORD n, LPSTR buffer) {
  char buf[4096];
  if (getcwd(buf, sizeof(buf)) == nullptr) {
    Fail(errno);
    return 0;
  }
  return CopyOut(platform::fs::FromNative(buf), n, buffer);
}

// The current folder belongs to the whole process, so relative paths on other threads change with
// it.
BOOL SetCurrentDirectory(LPCSTR path) {
  return chdir(Native(path).c_str()) == 0 ? TRUE : Fail(errno);
}
