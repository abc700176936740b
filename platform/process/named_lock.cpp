// The per-account lock (a named file mapping on Windows) as a locked file,
// and the process-list check.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/fs.h"
#include "platform/kernel/object.h"
#include "platform/process/process.h"

namespace platform::process {
namespace {

// Ties the lock to the object's lifetime: a descriptor of 0 or more owns the lock, while -1 marks
// a handle that holds nothing, so destroying it leaves the real holder's lock alone.
class NamedLock : public platform::kernel::KernelObject {
 public:
  explicit NamedLock(int fd) : fd_(fd) {}
  ~NamedLock() override {
    if (fd_ >= 0) close(fd_);  // drops the lock
  }

 private:
  int fd_;
};

// Two hex digits per byte keep a '/' or ".." in the name from reaching another folder and give
// different names different files: "a/b" becomes "612f62.lock".
std::string LockFile(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string folder = platform::fs::PrivateFolder() + "/locks";
  // The result is ignored because the folder usually exists already; if it could not be made, the
  // open in CreateFileMapping fails instead.
  mkdir(folder.c_str(), 0700);
  std::string file = folder + "/";
  for (unsigned char c : name) {
    file += kHex[c >> 4];
    file += kHex[c & 15];
  }
  return file + ".lock";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsProgramRunning(std::string_view file_name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    char exe[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof(exe) - 1);
    std::string program;
    if (n > 0) {
      program = std::string(exe, static_cast<size_t>(n));
      // Linux adds this suffix to the link once the executable has been unlinked, so a program
      // replaced while running still matches by its plain name.
      const std::string deleted = " (deleted)";
      if (program.size() > deleted.size() &&
          program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    } else {
      // Another user's process: its first argument names the program.
      std::ifstream in(dir + "/cmdline", std::ios::binary);
      std::getline(in, program, '\0');
    }
    if (!program.empty() && BaseName(program) == file_name) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace platform::process

HANDLE CreateFileMapping(HANDLE file, void*, DWORD, DWORD, DWORD, LPCSTR name) {
  // 120 bytes become 240 hex digits plus ".lock", 245 in all, which stays below the usual 255-byte
  // limit for a file name.
  if (file != INVALID_HANDLE_VALUE || name == nullptr || name[0] == '\0' ||
      std::strlen(name) > 120) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = platform::process::LockFile(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int rc;
  do {
    // flock belongs to the open file description, so a second open conflicts even within this
    // process; LOCK_NB reports that at once instead of waiting.
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    if (errno != EWOULDBLOCK) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    HANDLE other = platform::kernel::RegisterHandle(new platform::process::NamedLock(-1));
    SetLastError(ERROR_ALREADY_EXISTS);
    return other;
  }
  HANDLE held = platform::kernel::RegisterHandle(new platform::process::NamedLock(fd));
  // Set last, since a valid handle comes back in both cases and only the error code tells the
  // caller whether it owns the name.
  SetLastError(ERROR_SUCCESS);
  return held;
}
