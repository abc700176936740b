/*
 * Maps a known database file name to its global store, creation order and folder, then runs that
 * order with the folder as current directory. The per-user folder name is built from g_SelfInfo,
 * so that must be filled before the user database is opened.
 */
#include "client/session/local_files.h"

#include <vector>

#include "client/session/client_globals.h"

namespace {

// A directory of that name counts as found too.
bool FileFound(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFile(path, &data);
  if (find == INVALID_HANDLE_VALUE || find == nullptr) return false;
  FindClose(find);
  return true;
}

}  // namespace

CString SafeFolderPart(const CString& text) {
  CString part = text;
  part.Replace(".", "-");
  for (int i = 0; i < part.GetLength(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the < 0x20 test and turn
    // into "_".
    const unsigned char ch = static_cast<unsigned char>(part[i]);
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) part.SetAt(i, '_');
  }
  return part;
}

CString PerUserFolder() {
  CYarrickManage helper;
  // Account "a.b" with number "1/2" gives the folder "a-b~1_2\".
  return helper.GetExeFilePath() + SafeFolderPart(g_SelfInfo.account) + "~" +
         SafeFolderPart(g_SelfInfo.employeeNumber) + "\\";
}

bool OpenLocalDb(const std::string& fileName) {
  CurDirKeeper keeper;
  CYarrickManage helper;
  const CString program = helper.GetExeFilePath();
  Dorvane* store = nullptr;
  SqlOrder order = SO_CreateLogInfoDb;
  CString folder = program;
  if (fileName == "tnkPerson.db") {
    store = &g_UserDb;
    order = SO_CreateUserDb;
    folder = PerUserFolder();
  } else if (fileName == "SaveLoginInfoDb.db") {
    store = &g_LogInfoDb;
    order = SO_CreateLogInfoDb;
  } else if (fileName == "fwqxxpzb.db") {
    store = &g_ServerConfigDb;
    order = SO_CreateServerConfigDb;
  } else if (fileName == "bossConfig.db") {
    store = &g_BossTrailDb;
    order = SO_CreateBossTrailDb;
  } else if (fileName == "officeLv.db") {
    store = &g_OfficeLvDb;
    order = SO_CreateOfficeLvDb;
  } else {
    return true;
  }
  const CString name(fileName.c_str());
  const bool exists = FileFound(folder + name);
  if (order == SO_CreateBossTrailDb && !exists) return false;
  // The order gets the bare name, so this must precede ExeOrders; keeper restores the directory on
  // return.
  SetCurrentDirectory(folder);
  std::vector<CString> args = {name, CString(exists ? "1" : "0")};
  if (order == SO_CreateLogInfoDb) args.push_back(g_SelfInfo.editionSuffix);
  ManageDb front(*store);
  return front.ExeOrders(order, &args);
}
