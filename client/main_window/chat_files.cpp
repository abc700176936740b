#include "client/main_window/chat_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "client/session/tarnex_client_app.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace chat_files {

CString MessageImageFolder() { return PerUserFolder() + "MessageImage"; }

CString SafeFileName(const CString& name) {
  const std::string& s = name.str();
  const size_t slash = s.find_last_of("\\/");
  const std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
  if (base.empty() || base == "." || base == ".." || base.size() > static_cast<size_t>(kMaxNameBytes)) {
    return CString();
  }
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7F || c == ':') return CString();
  }
  return CString(base.c_str());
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

bool SavePicture(const CString& name, std::string_view bytes) {
  const CString safe = SafeFileName(name);
  if (safe.IsEmpty() || bytes.size() > MaxPictureBytes()) return false;
  const std::string path = platform::fs::ToNative((MessageImageFolder() + "\\" + safe).str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace chat_files
