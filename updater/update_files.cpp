/*
 * Stages received files in a run folder under the program folder, then moves them over the
 * installation and undoes the moves if a step fails. Create makes the run folder with "files" and
 * "old" inside it, WriteFile checks a path, stores the bytes and records their digest, and
 * InstallTree works from that record. Remove then deletes the whole area, so it must come after
 * the installation. Folders are walked through open descriptors, one component at a time without
 * following links, so a link put in place of a folder makes the step fail instead of leading
 * elsewhere.
 */
#include "updater/update_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs/fs.h"

namespace updater {
namespace {

using Fd = UniqueFd;

// O_NOFOLLOW covers only the last component of a name, which is why nested folders are opened one
// by one instead of by a joined path.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char kRunPrefix[] = "kwup-";
constexpr char kFilesFolder[] = "files";
constexpr char kOldFolder[] = "old";

Fd OpenFolder(const std::string& path) { return Fd(::open(path.c_str(), kDirFlags)); }

// Opens (making it when `create` is set) the folder `name` inside `parent`;
// a symbolic link or a file in its place fails. A folder made is recorded
// in `made` (a duplicate of the parent and the name) when it is given.
Fd OpenChild(int parent, const std::string& name, std::vector<std::pair<int, std::string>>* made,
             bool create) {
  // errno is read straight after this open. Only ENOENT leads to making the folder; a link or a
  // file in its place gives another error and the failed descriptor is returned.
  Fd child(::openat(parent, name.c_str(), kDirFlags));
  if (child.ok() || !create || errno != ENOENT) return child;
  if (::mkdirat(parent, name.c_str(), 0755) != 0) return Fd();
  // The parent is duplicated because the caller closes its own descriptor as it walks on, while
  // the undo in InstallTree still needs it. Whoever owns `made` closes the duplicates.
  if (made != nullptr) made->emplace_back(::dup(parent), name);
  return Fd(::openat(parent, name.c_str(), kDirFlags));
}

// Device and inode together name a file whatever path or hard link leads to it, so a differently
// spelled path cannot hide a match.
bool SameFile(const struct stat& st, const FileIdentity& id) {
  return st.st_dev == id.device && st.st_ino == id.inode;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken. A call
// interrupted by a signal is repeated; on another error part of the data may already be written.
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

// Reads from the descriptor's current position to the end. On failure `out` keeps what was read so
// far.
bool ReadAll(int fd, std::string* out) {
  out->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out->append(buffer, static_cast<size_t>(n));
  }
}

// A folder with a fresh random name inside `parent`, made exclusively
// (mkdirat fails on any name that exists), mode 0700.
Fd MakeFreshFolder(int parent) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return Fd();
    std::string name = kRunPrefix;
    // sizeof counts the closing zero byte, so the divisor is 62 and the zero is never picked. A
    // random byte of 200 gives 200 % 62 = 14, the letter 'O'.
    for (const unsigned char r : random) name += kChars[r % (sizeof(kChars) - 1)];
    if (::mkdirat(parent, name.c_str(), 0700) == 0)
      return Fd(::openat(parent, name.c_str(), kDirFlags));
    // Only a name already taken is worth another try; any other error would come back each time.
    if (errno != EEXIST) return Fd();
  }
  return Fd();
}

// Empties a folder but leaves the folder itself to the caller. Errors are passed over, so whatever
// cannot be removed stays. The descriptor must be freshly opened, because the duplicate shares its
// read position.
void RemoveInside(int folder) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (dir == nullptr) return;
  // The names are collected first, so that entries are not deleted while the folder is still being
  // read.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The status is taken without following links, so a link to a folder counts as no folder: the
    // link is removed and its target is left alone.
    if (S_ISDIR(st.st_mode)) {
      Fd child(::openat(folder, name.c_str(), kDirFlags));
      if (child.ok()) RemoveInside(child.get());
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

// Adds the regular files below `folder`, each with its path from the top, such as "data/a.txt". A
// link, device or other special entry fails the whole listing, and `files` may then hold part of
// it.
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
    // For the last component `slash` is npos, and substr cuts the huge count to the end of the
    // string. "a/b/c" gives "a", "b", "c", and an empty path gives one empty component.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

std::string JoinNative(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// The folder that holds the last component of `parts`, walked from `root`
// without following links; with `create`, missing folders are made on the
// way (and recorded in `made` when it is given). A folder on the way that
// is one of `untouchable` fails.
Fd OpenParent(int root, const std::vector<std::string>& parts, bool create,
              std::vector<std::pair<int, std::string>>* made,
              const std::vector<FileIdentity>& untouchable) {
  Fd folder(::dup(root));
  // The last component is the file and is not opened: {"a", "b", "c.txt"} opens "a", then "b".
  // With a single component the result is a duplicate of `root`.
  for (size_t i = 0; folder.ok() && i + 1 < parts.size(); ++i) {
    folder = OpenChild(folder.get(), parts[i], made, create);
    struct stat st {};
    if (!folder.ok() || ::fstat(folder.get(), &st) != 0) return Fd();
    for (const FileIdentity& id : untouchable)
      if (SameFile(st, id)) return Fd();
  }
  return folder;
}

// One file of an installation on its way.
struct Placement {
  // Borrowed from the staging folder's record, which must not change while the placement is in
  // use.
  const ReceivedFile* digest = nullptr;  // what it must hold
  Fd from;               // the staged file's folder
  std::string fromName;  // the staged file's name in it
  Fd folder;             // the destination folder
  std::string name;      // file name in it
  std::string backup;    // the old file's link in the run's "old" folder, or ""
  bool placed = false;   // renamed into place
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed before the new one is taken over; without the
    // self-check above, assigning an object to itself would close its own file.
    Reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Turns a received path into native components and accepts only a relative one. A leading slash or
// backslash, control characters and ':' (so drive prefixes such as "C:") are refused. On false,
// `components` may hold the parts accepted so far.
bool SplitSafePath(std::string_view path, std::vector<std::string>* components) {
  components->clear();
  if (path.empty() || path.front() == '\\' || path.front() == '/') return false;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') return false;
  }
  for (const std::string_view part : platform::fs::SplitPath(path)) {
    if (part.empty() || part == "." || part == "..") return false;
    // The file system's name of the component: UTF-8, as the client's own
    // file layer opens it.
    std::string native = platform::fs::ToNative(part);
    // Checked again after the conversion, because it is the native name that the file system will
    // see.
    if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos) return false;
    components->push_back(std::move(native));
  }
  return true;
}

void RemoveTree(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return;
  // A link or a file under this name is removed itself; a link's target is not entered.
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(folder.c_str());
    return;
  }
  Fd fd = OpenFolder(folder);
  if (fd.ok()) RemoveInside(fd.get());
  ::rmdir(folder.c_str());
}

StagingFolder::StagingFolder(std::string programFolder, std::string area)
    : program_folder_(std::move(programFolder)), area_(std::move(area)) {}

bool StagingFolder::Create() {
  Remove();
  // Set before anything is made, so that Remove also clears up after a Create that fails halfway.
  used_ = true;
  const Fd program = OpenFolder(program_folder_);
  if (!program.ok()) return false;
  Fd area(::openat(program.get(), area_.c_str(), kDirFlags));
  if (!area.ok()) {
    // Missing, or a link or file in its place: a real folder replaces it.
    if (errno != ENOENT) ::unlinkat(program.get(), area_.c_str(), 0);
    if (::mkdirat(program.get(), area_.c_str(), 0700) != 0) return false;
    area = Fd(::openat(program.get(), area_.c_str(), kDirFlags));
  }
  if (!area.ok()) return false;
  const Fd run = MakeFreshFolder(area.get());
  struct stat programSt {}, areaSt {}, runSt {};
  // InstallTree hard-links old files into the run folder and renames staged files out of it.
  // Neither works across file systems, so a run folder on another device than the program folder
  // is refused.
  if (!run.ok() || ::fstat(program.get(), &programSt) != 0 || ::fstat(area.get(), &areaSt) != 0 ||
      ::fstat(run.get(), &runSt) != 0 || runSt.st_dev != programSt.st_dev)
    return false;
  // Kept so that InstallTree can refuse a destination that leads into the staging area.
  area_id_ = {areaSt.st_dev, areaSt.st_ino};
  if (::mkdirat(run.get(), kFilesFolder, 0700) != 0 || ::mkdirat(run.get(), kOldFolder, 0700) != 0)
    return false;
  files_ = Fd(::openat(run.get(), kFilesFolder, kDirFlags));
  old_ = Fd(::openat(run.get(), kOldFolder, kDirFlags));
  return ready();
}

void StagingFolder::Remove() {
  files_.Reset();
  old_.Reset();
  staged_.clear();
  // The two strings are simply joined, so the program folder must end in '/'. The whole area goes,
  // including run folders left by earlier runs.
  if (used_) RemoveTree(program_folder_ + area_);
  used_ = false;
}

bool StagingFolder::WriteFile(std::string_view path, std::string_view bytes, ReceivedFile* digest) {
  std::vector<std::string> parts;
  // A path whose first component is the area's own name is refused, since installing it would
  // write into the staging area.
  if (!ready() || !SplitSafePath(path, &parts) || parts.front() == area_) return false;
  const std::string relative = JoinNative(parts);
  // The old record goes before the file is touched, so a failed rewrite of the same path leaves no
  // digest for bytes that are gone. A successful one replaces both file and record.
  staged_.erase(relative);
  const Fd folder = OpenParent(files_.get(), parts, true, nullptr, {});
  if (!folder.ok()) return false;
  const std::string& name = parts.back();
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return false;
  // The file stays private to its owner while staged; InstallTree sets the final permission bits.
  Fd file(::openat(folder.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.ok()) return false;
  if (!WriteAll(file.get(), bytes.data(), bytes.size()) || ::fsync(file.get()) != 0) {
    file.Reset();
    ::unlinkat(folder.get(), name.c_str(), 0);
    return false;
  }
  *digest = {Sha256(bytes), static_cast<long long>(bytes.size())};
  staged_[relative] = *digest;
  return true;
}

// Reads the staged copy back from disk without comparing it to its recorded digest. On a failed
// read `bytes` may hold a part of the file.
bool StagingFolder::ReadFile(std::string_view path, std::string* bytes) const {
  std::vector<std::string> parts;
  if (!ready() || !SplitSafePath(path, &parts)) return false;
  const Fd folder = OpenParent(files_.get(), parts, false, nullptr, {});
  if (!folder.ok()) return false;
  const Fd file(::openat(folder.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return file.ok() && ReadAll(file.get(), bytes);
}

// Unlike the other lookups here, stat follows links, so "/proc/self/exe" identifies the running
// program itself and not the link.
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
  // Folder entries come in no fixed order; sorting makes the result repeatable.
  std::sort(files->begin(), files->end());
  return true;
}

// Prepares all files first, and only then changes names in `target`, so most failures come before
// any installed file is replaced. Staged files are moved, not copied: a staging folder can be
// installed once, and an undo does not put them back. With nothing staged it succeeds and changes
// nothing.
bool InstallTree(const StagingFolder& staging, const std::string& target,
                 const std::vector<FileIdentity>& untouchable,
                 const std::vector<std::string>& skip) {
  Fd root = OpenFolder(target);
  if (!staging.ready() || !root.ok()) return false;
  std::vector<FileIdentity> barred = untouchable;
  barred.push_back(staging.area_identity());

  std::vector<std::pair<int, std::string>> made;  // folders made, in order
  std::vector<Placement> placements;
  bool ok = true;

  // 1. Every old file linked into the run's "old" folder and every staged
  //    file given its final permission bits.
  for (const auto& [relative, digest] : staging.Staged()) {
    if (std::find(skip.begin(), skip.end(), relative) != skip.end()) continue;
    const std::vector<std::string> parts = SplitNative(relative);
    Placement p;
    p.digest = &digest;
    p.fromName = parts.back();
    p.from = OpenParent(staging.files_folder(), parts, false, nullptr, {});
    // Missing destination folders are made already in this step, so a failure from here on must
    // also remove those listed in `made`.
    p.folder = OpenParent(root.get(), parts, true, &made, barred);
    p.name = parts.back();
    if (!p.from.ok() || !p.folder.ok()) { ok = false; break; }
    Fd staged(::openat(p.from.get(), p.fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!staged.ok() || ::fstat(staged.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ok = false;
      break;
    }

    mode_t mode = 0644;
    struct stat old {};
    if (::fstatat(p.folder.get(), p.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(old.st_mode)) { ok = false; break; }
      for (const FileIdentity& id : barred)
        if (SameFile(old, id)) ok = false;
      if (!ok) break;
      // The new file keeps the old one's permissions without set-user-ID and set-group-ID, and its
      // owner may always write: 04555 becomes 0555, then 0755.
      mode = (old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IWUSR;
      // The number of placements so far is a unique name within "old", whatever folder the file
      // comes from.
      const std::string backup = std::to_string(placements.size());
      // A hard link keeps the old contents reachable after the rename replaces the name, without
      // copying them.
      if (::linkat(p.folder.get(), p.name.c_str(), staging.old_folder(), backup.c_str(), 0) != 0) {
        ok = false;
        break;
      }
      p.backup = backup;
    }
    if (::fchmod(staged.get(), mode) != 0) { ok = false; break; }
    placements.push_back(std::move(p));
  }

  // 2. All renamed into place.
  for (size_t i = 0; ok && i < placements.size(); ++i) {
    Placement& p = placements[i];
    // The rename replaces an existing file in one step, so the name refers to either the old file
    // or the new one.
    if (::renameat(p.from.get(), p.fromName.c_str(), p.folder.get(), p.name.c_str()) != 0) {
      ok = false;
      break;
    }
    p.placed = true;
  }

  // 3. Each file in place holds exactly the bytes received for it.
  for (size_t i = 0; ok && i < placements.size(); ++i) {
    const Placement& p = placements[i];
    // Opened again by its installed name, so the check reads what is really in place. The first
    // mismatch clears `ok` and leads to the undo below.
    const Fd file(::openat(p.folder.get(), p.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    ReceivedFile held;
    ok = file.ok() && DigestFile(file.get(), &held) && held.size == p.digest->size &&
         held.sha256 == p.digest->sha256;
  }

  // 4. On failure everything undone: the old files back in place, the new
  //    ones and the folders made for them gone.
  if (!ok) {
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
      Placement& p = *it;
      // A file not yet renamed still has its old contents under its name; its backup is just a
      // second link, so there is nothing to undo.
      if (!p.placed) continue;
      if (!p.backup.empty())
        ::renameat(staging.old_folder(), p.backup.c_str(), p.folder.get(), p.name.c_str());
      else
        ::unlinkat(p.folder.get(), p.name.c_str(), 0);
    }
  }
  // Parents were recorded before their children, so going backwards empties each folder before its
  // own turn. The duplicated parent descriptors are closed on success too.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!ok) ::unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
    ::close(it->first);
  }
  return ok;
}

}  // namespace updater
