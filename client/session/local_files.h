// The client's local files: the local databases opened through their global
// store objects, the per-user folder, and a guard of the process's current
// directory (the store opens its files relative to it).
#pragma once

#include <string>

#include "platform/afx.h"

// Restores the process's current directory on every way out.
class CurDirKeeper {
 public:
  CurDirKeeper() {
    char buffer[4096] = {};
    if (GetCurrentDirectory(sizeof buffer, buffer) > 0) saved_ = buffer;
  }
  ~CurDirKeeper() {
    if (!saved_.empty()) SetCurrentDirectory(saved_.c_str());
  }
  CurDirKeeper(const CurDirKeeper&) = delete;
  CurDirKeeper& operator=(const CurDirKeeper&) = delete;

 private:
  std::string saved_;
};

// Opens, creating when missing, one of the local databases through its
// global store object: "tnkPerson.db" (per-user folder), "SaveLoginInfoDb.db",
// "fwqxxpzb.db", "bossConfig.db" (never created: false when missing) and
// "officeLv.db" (program folder). Any other name does nothing and gives true.
bool OpenLocalDb(const std::string& fileName);

// The per-user folder: program folder + account text + "~" + employee
// number, each with "." replaced by "-" and with path separators and control
// characters replaced by "_". Ends with a backslash.
CString PerUserFolder();
// One part of that name made safe for a folder name.
CString SafeFolderPart(const CString& text);
