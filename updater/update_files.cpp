#include "updater/update_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace updater {
namespace {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Fd OpenFolder(const std::string& path) { return Fd(::open(path.c_str(), kDirFlags)); }

// Opens (making when `created` is given) the folder `name` inside `parent`;
// a symbolic link or a file in its place fails.
Fd OpenChild(int parent, const std::string& name, std::vector<std::pair<int, std::string>>* made,
             bool create) {
  Fd child(::openat(parent, name.c_str(), kDirFlags));
  if (child.ok() || !create || errno != ENOENT) return child;
  if (::mkdirat(parent, name.c_str(), 0755) != 0) return Fd();
  if (made != nullptr) made->emplace_back(::dup(parent), name);
  return Fd(::openat(parent, name.c_str(), kDirFlags));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof(buffer));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
  }
}

void RemoveInside(int folder) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Fd child(::openat(folder, name.c_str(), kDirFlags));
      if (child.ok()) RemoveInside(child.get());
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

bool ListInside(int folder, const std::string& prefix, std::vector<std::string>* files) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      Fd child(::openat(folder, name.c_str(), kDirFlags));
      if (!child.ok() || !ListInside(child.get(), prefix + name + "/", files)) return false;
    } else if (S_ISREG(st.st_mode)) {
      files->push_back(prefix + name);
    } else {
      return false;
    }
  }
  return true;
}

std::vector<std::string> SplitNative(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// One file of an installation on its way.
struct Placement {
  std::string relative;
  Fd folder;             // the destination folder
  std::string name;      // file name in it
  std::string temporary; // the new content, beside it
  std::string backup;    // a link to the old file ("" when there was none)
  bool placed = false;   // renamed into place
};

}  // namespace

bool SplitSafePath(std::string_view path, std::vector<std::string>* components) {
  components->clear();
  if (path.empty() || path.front() == '\\' || path.front() == '/') return false;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t sep = path.find_first_of("\\/", start);
    const std::string_view part = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty() || part == "." || part == "..") return false;
    components->emplace_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

void RemoveTree(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(folder.c_str());
    return;
  }
  Fd fd = OpenFolder(folder);
  if (fd.ok()) RemoveInside(fd.get());
  ::rmdir(folder.c_str());
}

bool StagingFolder::Reset() {
  RemoveTree(folder_);
  if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) return false;
  Fd fd = OpenFolder(folder_);
  std::vector<std::string> left;
  return fd.ok() && ListInside(fd.get(), "", &left) && left.empty();
}

bool StagingFolder::WriteFile(std::string_view path, std::string_view bytes) {
  std::vector<std::string> parts;
  if (!SplitSafePath(path, &parts)) return false;
  if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) return false;
  Fd folder = OpenFolder(folder_);
  for (size_t i = 0; folder.ok() && i + 1 < parts.size(); ++i)
    folder = OpenChild(folder.get(), parts[i], nullptr, true);
  if (!folder.ok()) return false;
  const std::string& name = parts.back();
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return false;
  Fd file(::openat(folder.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.ok()) return false;
  if (WriteAll(file.get(), bytes.data(), bytes.size()) && ::fsync(file.get()) == 0) return true;
  file.Reset();
  ::unlinkat(folder.get(), name.c_str(), 0);
  return false;
}

bool IdentifyFile(const std::string& path, FileIdentity* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

bool ListFiles(const std::string& folder, std::vector<std::string>* files) {
  files->clear();
  Fd fd = OpenFolder(folder);
  if (!fd.ok() || !ListInside(fd.get(), "", files)) return false;
  std::sort(files->begin(), files->end());
  return true;
}

bool InstallTree(const std::string& staging, const std::string& target,
                 const std::vector<FileIdentity>& protectedFiles,
                 const std::vector<std::string>& skip) {
  std::vector<std::string> files;
  if (!ListFiles(staging, &files)) return false;
  Fd stagingFd = OpenFolder(staging);
  Fd root = OpenFolder(target);
  if (!stagingFd.ok() || !root.ok()) return false;

  std::vector<std::pair<int, std::string>> made;  // folders made, in order
  std::vector<Placement> placements;
  bool ok = true;

  // 1. Every new file written beside its destination.
  for (const std::string& relative : files) {
    if (std::find(skip.begin(), skip.end(), relative) != skip.end()) continue;
    Placement p;
    p.relative = relative;
    const std::vector<std::string> parts = SplitNative(relative);
    Fd folder(::dup(root.get()));
    for (size_t i = 0; folder.ok() && i + 1 < parts.size(); ++i)
      folder = OpenChild(folder.get(), parts[i], &made, true);
    if (!folder.ok()) { ok = false; break; }
    p.name = parts.back();
    p.temporary = "." + p.name + ".kwup-new";

    mode_t mode = 0644;
    struct stat old {};
    const bool exists = ::fstatat(folder.get(), p.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
      if (!S_ISREG(old.st_mode)) { ok = false; break; }
      for (const FileIdentity& id : protectedFiles)
        if (id.device == old.st_dev && id.inode == old.st_ino) ok = false;
      if (!ok) break;
      mode = (old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IWUSR;
      p.backup = "." + p.name + ".kwup-old";
      ::unlinkat(folder.get(), p.backup.c_str(), 0);
      if (::linkat(folder.get(), p.name.c_str(), folder.get(), p.backup.c_str(), 0) != 0) {
        p.backup.clear();
        ok = false;
        break;
      }
    }
    ::unlinkat(folder.get(), p.temporary.c_str(), 0);
    Fd in(::openat(stagingFd.get(), relative.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd out(::openat(folder.get(), p.temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    p.folder = std::move(folder);
    const bool written = in.ok() && out.ok() && CopyContent(in.get(), out.get()) &&
                         ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0;
    if (!out.ok()) p.temporary.clear();
    placements.push_back(std::move(p));
    if (!written) { ok = false; break; }
  }

  // 2. All renamed into place.
  for (size_t i = 0; ok && i < placements.size(); ++i) {
    Placement& p = placements[i];
    if (::renameat(p.folder.get(), p.temporary.c_str(), p.folder.get(), p.name.c_str()) != 0) {
      ok = false;
      break;
    }
    p.placed = true;
  }

  // 3. Backups dropped on success; on failure everything undone.
  for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
    Placement& p = *it;
    if (!p.folder.ok()) continue;
    if (ok) {
      if (!p.backup.empty()) ::unlinkat(p.folder.get(), p.backup.c_str(), 0);
      continue;
    }
    if (p.placed) {
      if (!p.backup.empty())
        ::renameat(p.folder.get(), p.backup.c_str(), p.folder.get(), p.name.c_str());
      else
        ::unlinkat(p.folder.get(), p.name.c_str(), 0);
    } else {
      if (!p.temporary.empty()) ::unlinkat(p.folder.get(), p.temporary.c_str(), 0);
      if (!p.backup.empty()) ::unlinkat(p.folder.get(), p.backup.c_str(), 0);
    }
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!ok) ::unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
    ::close(it->first);
  }
  return ok;
}

}  // namespace updater
