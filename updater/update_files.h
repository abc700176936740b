// Files of an update: the safe form of a path from the server, the download
// area (".\temp" below the program folder) and the installation of what was
// downloaded over the program folder.
//
// A path from the server is refused when it is empty, holds a NUL or control
// character or ':' (drives, streams), starts with '\' or '/', or has an
// empty, "." or ".." component. '\' and '/' both separate components; the
// path is the server's GBK text, split by character (the second byte of a
// GBK character may be 0x5C) and each component written under its UTF-8
// name, where the client's file layer (platform::fs::ToNative) opens it.
// Every folder on the way is opened without following symbolic links, so
// nothing is written outside the folder it belongs in.
//
// The download area while an update runs:
//
//   <program>/temp/                the area; removed with everything in it
//                                  when the update ends
//     kwup-XXXXXX/                 the folder of this run: a random name made
//                                  with an exclusive create, mode 0700, on the
//                                  file system of the program folder
//       files/<path>               each received file under its server path
//       old/<n>                    the n-th file an installation replaces,
//                                  kept until the installation has ended
//
// Nothing an update names can reach these: a path into the area is refused
// when it arrives, and an installation never writes into the area. So an
// update may hold any file name and each file gets exactly its own bytes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest.h"

namespace updater {

// The components of a server path in the file system's form (UTF-8), or
// false when the path is refused.
bool SplitSafePath(std::string_view path, std::vector<std::string>* components);

// Removes a folder with everything in it without following symbolic links
// (a link is removed, never what it points to). Failures are ignored.
void RemoveTree(const std::string& folder);

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// A file or folder the installation must never replace or write into
// (identified by device and inode, so no other name of it slips through).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};
// The identity of an existing file; false when it does not exist.
bool IdentifyFile(const std::string& path, FileIdentity* id);

// The files of a run: '/' relative path -> SHA-256 and size of the bytes
// received for it (the last ones when a path came twice).
using StagedFiles = std::map<std::string, ReceivedFile>;

// The download area and the folder of one run in it (layout above).
// WriteFile runs on the download thread; everything else runs before it
// starts or after it has ended.
class StagingFolder {
 public:
  // `programFolder` ends in '/'; `area` names the download area in it.
  StagingFolder(std::string programFolder, std::string area);
  ~StagingFolder() { Remove(); }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes the area (a link or file in its place is removed first) and a
  // fresh run folder in it. False when either can't be made or the run
  // folder lies on another file system than the program folder.
  bool Create();
  // Writes one received file into the run folder, making the folders on its
  // way, and records its digest (also returned in `digest`). False, with
  // nothing left behind, for a refused path, a path into the area, or a
  // failed write.
  bool WriteFile(std::string_view path, std::string_view bytes, ReceivedFile* digest);
  // The bytes of a received file ('/' or '\' path); false when there is none.
  bool ReadFile(std::string_view path, std::string* bytes) const;
  // Removes the area with everything in it, when Create has run.
  void Remove();

  const StagedFiles& Staged() const { return staged_; }
  bool ready() const { return files_.ok() && old_.ok(); }
  int files_folder() const { return files_.get(); }
  int old_folder() const { return old_.get(); }
  const FileIdentity& area_identity() const { return area_id_; }

 private:
  const std::string program_folder_;
  const std::string area_;
  bool used_ = false;  // Create ran: the area is ours to remove
  UniqueFd files_;
  UniqueFd old_;
  FileIdentity area_id_;
  StagedFiles staged_;  // written by WriteFile
};

// Installs every staged file of `staging` except those in `skip` ('/'
// relative paths) at the same place below `target`, all or nothing: each
// old file is first linked into the run's "old" folder; the staged files
// are then renamed into place; at last each installed file is read back and
// must hold exactly the bytes recorded when it was received. Any failure
// puts back every replaced file, removes every new one and the folders made
// for them, and returns false, so the target is as it was. Replacing a file
// in `untouchable`, a folder, anything through a symbolic link, or anything
// in the download area fails. A replaced file keeps its permission bits,
// always writable by the owner; a new file gets 0644.
bool InstallTree(const StagingFolder& staging, const std::string& target,
                 const std::vector<FileIdentity>& untouchable,
                 const std::vector<std::string>& skip);

// Every regular file below a folder as '/' relative paths, sorted; false
// when the folder holds anything else (a link, a device).
bool ListFiles(const std::string& folder, std::vector<std::string>* files);

}  // namespace updater
