// The updater's own small store over the server-configuration database
// fwqxxpzb.db (the file the client opens through its local data store):
// the pending-update state, the update server and the installed version.
//
//   UpdateDb g_UpdateDb;                       // one per program
//   ManageUpdateDb front(g_UpdateDb);          // one per call
//   if (front.ExeOrders(SO_GetUpdateState, {}) ...) front.GetRecordSet() ...
//
// The command numbers 122 to 125 and 178 mean what they mean in the
// client's command set; 182 is the updater's own. The enum lives in its own
// namespace so that it never mixes with the store's SqlOrder.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/text/cstring.h"
#include "sqlite_access/sqlite_db.h"

namespace updater {

enum UpdateOrder {
  SO_GetUpdateServerInfo = 122,  // rows: address, port, extra field
  SO_GetUpdateFileInfo = 123,    // rows: package size in MB
  SO_WriteUpdateFail = 124,      // state := -1 (nothing pending)
  SO_UpdateSucessVersion = 125,  // (version): SJPZB.BBH := version
  SO_CreateServerConfigDb = 178, // (file, "1" existed / "0" new): open, create
  SO_GetUpdateState = 182,       // rows: state
};

// The databases' pass phrase, shared with the client's local data store
// (same setting, same default), so that both programs read the same file.
std::string DatabasePassPhrase();

// The store object: one connection and the lock that serialises commands.
class UpdateDb {
 public:
  UpdateDb() = default;
  UpdateDb(const UpdateDb&) = delete;
  UpdateDb& operator=(const UpdateDb&) = delete;

  // Closes the database (the store stays usable for a new open).
  void Close();

 private:
  friend class ManageUpdateDb;
  int Run(UpdateOrder order, const std::vector<CString>& args, RecordSet*& rows);
  int CreateServerConfigDb(const std::vector<CString>& args);
  int UpdateVersion(const std::vector<CString>& args);

  CSqliteDb db_;
  platform::kernel::CriticalSection lock_;
};

// One command call. Frees the rows of its last command when destroyed.
class ManageUpdateDb {
 public:
  explicit ManageUpdateDb(UpdateDb& store) : store_(store) {}
  ~ManageUpdateDb();
  ManageUpdateDb(const ManageUpdateDb&) = delete;
  ManageUpdateDb& operator=(const ManageUpdateDb&) = delete;

  // True only when the command reported 0; only 178 and 182 report one, the
  // others return false and are judged by their rows.
  bool ExeOrders(UpdateOrder order, const std::vector<CString>& args = {});
  // Rows of the last query (never null: an empty set when there were none).
  const RecordSet& GetRecordSet() const;
  // The SQLite code of the last command (-1: nothing ran).
  int GetResult() const { return result_; }

 private:
  UpdateDb& store_;
  RecordSet* rows_ = nullptr;
  int result_ = -1;
};

}  // namespace updater
