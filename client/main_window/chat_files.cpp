#include "client/main_window/chat_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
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

// Whether the file at path holds exactly `bytes`.
bool FileHolds(const std::string& path, std::string_view bytes) {
  std::string held;
  return ReadPicture(CString(path.c_str()), &held) && held == bytes;
}

// The n-th fresh name for a taken one: "stem(n).ext".
std::string FreshName(const std::string& name, int n) {
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return stem + "(" + std::to_string(n) + ")" + ext;
}

constexpr int kMaxFreshNames = 1000;

}  // namespace

bool SavePicture(const CString& name, std::string_view bytes, CString* storedAs) {
  const CString safe = SafeFileName(name);
  if (safe.IsEmpty() || bytes.size() > MaxPictureBytes()) return false;
  for (int n = 0; n < kMaxFreshNames; ++n) {
    const std::string candidate = n == 0 ? safe.str() : FreshName(safe.str(), n);
    if (candidate.size() > static_cast<size_t>(kMaxNameBytes)) return false;
    const std::string path = platform::fs::ToNative((MessageImageFolder() + "\\" + candidate.c_str()).str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return false;
      if (!FileHolds(path, bytes)) continue;  // another picture: it stays, this one takes a fresh name
    } else {
      size_t done = 0;
      bool ok = true;
      while (ok && done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) ok = false;
        else done += static_cast<size_t>(written);
      }
      ok = ::close(fd) == 0 && ok;
      if (!ok) {
        ::unlink(path.c_str());
        return false;
      }
    }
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
