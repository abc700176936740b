// Files of an update: the safe form of a path from the server, the download
// folder (".\temp" below the program folder) and the installation of its
// content over the program folder.
//
// A path from the server is refused when it is empty, holds a NUL or control
// character or ':' (drives, streams), starts with '\' or '/', or has an
// empty, "." or ".." component. '\' and '/' both separate components.
// Every folder on the way is opened without following symbolic links, so
// nothing is written outside the folder it belongs in.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The components of a server path, or false when the path is refused.
bool SplitSafePath(std::string_view path, std::vector<std::string>* components);

// Removes a folder with everything in it without following symbolic links
// (a link is removed, never what it points to). Failures are ignored.
void RemoveTree(const std::string& folder);

// The download folder.
class StagingFolder {
 public:
  explicit StagingFolder(std::string folder) : folder_(std::move(folder)) {}

  // Empties the folder (or makes it): true when it exists, empty, afterwards.
  bool Reset();
  // Writes one received file below the folder, making the folders on its
  // way. False (nothing left behind) for a refused path or a failed write.
  bool WriteFile(std::string_view path, std::string_view bytes);
  void Remove() { RemoveTree(folder_); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// A file the installation must never replace (identified by device and
// inode, so no other name of it slips through).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};
// The identity of an existing file; false when it does not exist.
bool IdentifyFile(const std::string& path, FileIdentity* id);

// Copies every file below `staging` to the same place below `target`, all
// or nothing: each file is first written beside its destination under a
// temporary name; only when all are written are they renamed over the old
// files (the old ones kept as links until every rename succeeded). Any
// failure removes what was written, restores what was replaced and
// returns false, so the target is as it was. A file named in `skip`
// (relative '/' path) is not copied. Replacing a protected file, a folder,
// or anything through a symbolic link fails. A replaced file keeps its
// permission bits, always writable by the owner; a new file gets 0644.
bool InstallTree(const std::string& staging, const std::string& target,
                 const std::vector<FileIdentity>& protectedFiles,
                 const std::vector<std::string>& skip);

// Every regular file below a folder as '/' relative paths, sorted; false
// when the folder holds anything else (a link, a device).
bool ListFiles(const std::string& folder, std::vector<std::string>* files);

}  // namespace updater
