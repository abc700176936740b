#include "client/main_window/chat_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "client/session/section_lock.h"
#include "client/session/tarnex_client_app.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace chat_files {

CString MessageImageFolder() { return PerUserFolder() + "MessageImage"; }

CString SafeFileName(const CString& name) {
  return CString(platform::fs::SafeBaseName(name.str(), kMaxNameBytes).c_str());
}

size_t MaxPictureBytes() {
  const std::string value = platform::settings::Value("chat_picture_max_bytes", "16777216");
  const unsigned long long bytes = std::strtoull(value.c_str(), nullptr, 10);
  return bytes > 0 ? static_cast<size_t>(bytes) : 16777216u;
}

bool ReadPicture(const CString& path, std::string* bytes) {
  const int fd = ::open(platform::fs::ToNative(path.str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= MaxPictureBytes();
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

namespace {

// Received names (by their path in the user's folder) whose picture was
// stored under a fresh name: the name the latest such picture got. Written
// by the second link's receive thread, read where messages arrive.
SectionLock g_storedNamesLock;
std::map<std::string, std::string> g_storedNames;  // GUARDED_BY(g_storedNamesLock)

// The folders whose stale temporaries this process has removed.
SectionLock g_sweptLock;
std::set<std::string> g_sweptFolders;  // GUARDED_BY(g_sweptLock)

// Whether the file at path ('\' form) holds exactly `bytes`.
bool FileHolds(const CString& path, std::string_view bytes) {
  std::string held;
  return ReadPicture(path, &held) && held == bytes;
}

// The n-th fresh name for a taken one: "stem(n).ext".
std::string FreshName(const std::string& name, int n) {
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return stem + "(" + std::to_string(n) + ")" + ext;
}

constexpr int kMaxFreshNames = 1000;

// A picture is written whole under a temporary name in its folder first
// and only then given its own name, so a client that dies while writing
// leaves no cut picture under a name a message shows. A temporary name
// starts with "." and holds ':', which no name from outside may hold:
// ".picture:<pid>:<n>.part".
constexpr char kTempPrefix[] = ".picture:";
constexpr char kTempSuffix[] = ".part";

std::string TempName() {
  static std::atomic<unsigned> next{0};
  return kTempPrefix + std::to_string(::getpid()) + ":" + std::to_string(++next) + kTempSuffix;
}

// The process that wrote the temporary `name`; 0 when it is none.
pid_t TempWriter(const std::string& name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  const size_t suffix = sizeof kTempSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
    return 0;
  }
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t colon = middle.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 9) return 0;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != colon && (middle[i] < '0' || middle[i] > '9')) return 0;
  }
  return static_cast<pid_t>(std::stol(middle.substr(0, colon)));
}

// Removes, once per folder and process, the temporaries that processes no
// longer running left behind.
void RemoveStaleTemporaries(const std::string& folder) {
  {
    SectionGuard hold(g_sweptLock);
    if (!g_sweptFolders.insert(folder).second) return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t writer = TempWriter(entry->d_name);
    if (writer <= 0 || writer == self) continue;
    if (::kill(writer, 0) == -1 && errno == ESRCH) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// Writes `bytes` to a new temporary in `folder` (mode 0600, flushed to the
// disk); its path, or an empty text when it could not be written whole.
std::string WriteTemporary(const std::string& folder, std::string_view bytes) {
  // A name left by an earlier process of the same id is passed over.
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    path = folder + "/" + TempName();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::string();
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) ok = false;
    else done += static_cast<size_t>(written);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return std::string();
  }
  return path;
}

// Gives the temporary the name `path` unless that name is taken (never
// over an existing file or link); 0, or the error.
int Publish(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link is made only
  // under a free name, too.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

bool SavePicture(const CString& name, std::string_view bytes, CString* storedAs) {
  const CString safe = SafeFileName(name);
  if (safe.IsEmpty() || bytes.size() > MaxPictureBytes()) return false;
  const std::string folder = platform::fs::ToNative(MessageImageFolder().str());
  RemoveStaleTemporaries(folder);
  std::string temp;  // written once, when a free name is found
  auto dropTemp = [&temp] {
    if (!temp.empty()) ::unlink(temp.c_str());
  };
  for (int n = 0; n < kMaxFreshNames; ++n) {
    const std::string candidate = n == 0 ? safe.str() : FreshName(safe.str(), n);
    if (candidate.size() > static_cast<size_t>(kMaxNameBytes)) break;
    const CString systemPath = MessageImageFolder() + "\\" + candidate.c_str();
    const std::string path = platform::fs::ToNative(systemPath.str());
    struct stat existing {};
    bool taken = ::lstat(path.c_str(), &existing) == 0;
    if (!taken) {
      if (errno != ENOENT) break;
      if (temp.empty()) temp = WriteTemporary(folder, bytes);
      if (temp.empty()) return false;
      const int error = Publish(temp, path);
      if (error == 0) temp.clear();  // it is the picture now
      else if (error == EEXIST) taken = true;  // another writer came first
      else break;
    }
    // Another picture under that name stays, and this one takes a fresh
    // name; the same picture is there already.
    if (taken && !FileHolds(systemPath, bytes)) continue;
    dropTemp();
    const std::string key = (MessageImageFolder() + "\\" + safe).str();
    if (storedAs != nullptr) *storedAs = candidate.c_str();
    SectionGuard hold(g_storedNamesLock);
    if (n == 0) {
      g_storedNames.erase(key);
    } else {
      g_storedNames[key] = candidate;
    }
    return true;
  }
  dropTemp();
  return false;
}

CString StoredPictureName(const CString& name) {
  const std::string key = (MessageImageFolder() + "\\" + name).str();
  SectionGuard hold(g_storedNamesLock);
  const auto found = g_storedNames.find(key);
  return found == g_storedNames.end() ? name : CString(found->second.c_str());
}

CString ShowStoredPictures(const CString& text) {
  static constexpr char kOpen[] = "<IMG>";
  static constexpr char kClose[] = "</IMG>";
  constexpr int kOpenLength = sizeof kOpen - 1;
  CString shown;
  int pos = 0;
  for (;;) {
    // '<' and '>' never occur inside a GBK double-byte character.
    const int open = text.Find(kOpen, pos);
    const int close = open < 0 ? -1 : text.Find(kClose, open + kOpenLength);
    if (close < 0) break;
    shown += text.Mid(pos, open + kOpenLength - pos) + StoredPictureName(text.Mid(open + kOpenLength, close - open - kOpenLength));
    pos = close;
  }
  return shown + text.Mid(pos);
}

}  // namespace chat_files
