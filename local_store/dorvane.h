// The local data store: one Dorvane object per database file, the per-call
// command front ManageDb, and the numbered commands SqlOrder.
//
//   ManageDb front(g_store);
//   std::vector<CString> args = {boss_number, employee_number};
//   if (front.ExeOrders(SO_SelectLogInfo, &args)) {
//     auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
//     ...
//   }  // the front frees the rows
//
// Result of a command: 0 success, otherwise the SQLite code of the failing
// statement, or -1 when nothing ran (stubs, a short argument list, an
// argument a command refuses) or a command's own negative answer.
// Every argument reaches SQLite as a bound value.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "local_store/sql_order.h"
#include "sqlite_access/sqlite_db.h"

namespace local_store {
struct CommandCall;
struct Param;
struct Statement;
struct StoreCommands;
}  // namespace local_store

class Dorvane {
 public:
  Dorvane();
  ~Dorvane();

  Dorvane(const Dorvane&) = delete;
  Dorvane& operator=(const Dorvane&) = delete;

  CSqliteDb& GetSqliteDb();

  // Runs the ExeOrders command of `order` on `args` (a std::vector<CString>*,
  // the std::map<int, int>* of SO_SetHotKey, or null) under the store's lock.
  // The command's code goes to `result`; queries return a new RecordSet (also
  // when they fail), writes null. A value without an ExeOrders command runs
  // nothing, leaves `result` unchanged and returns null.
  RecordSet* ExeOrder(const SqlOrder& order, void* args, int& result);

  // Runs the ExeOrders command of `order` (a write) once for each argument
  // list of `calls`, all in one transaction under the store's lock (a
  // savepoint inside one already open), so that a batch of rows reaches the
  // file with one commit. Each call's code goes to `results` (when given),
  // in order; a call that fails leaves the others in place, and a failed
  // commit is every call's code.
  void ExeOrderBatch(const SqlOrder& order, std::vector<std::vector<CString>>& calls, std::vector<int>* results);

  // Runs the bulk writer of `order` on `rows` (a
  // const std::vector<std::vector<CString*>*>*; null rows are skipped) under
  // the store's lock. Always true; the writer's own code is not passed on.
  bool ExeMoreData(const SqlOrder& order, void* rows);
  // The result of the last bulk writer that ExeMoreData ran (0 or 101 when it
  // wrote, -1 when it handled no row, else the failing statement's code).
  int LastMoreDataResult();

 private:
  friend struct local_store::StoreCommands;
  using Args = std::vector<CString>;
  using Call = local_store::CommandCall;

  // The executor shared by every command.
  int RunQuery(const local_store::Statement& statement, const Args& args, RecordSet*& rows);
  int RunWrite(const std::vector<local_store::Statement>& statements, const Args& args);
  int RunCommand(int value, const void* raw, RecordSet*& rows);

  // Opening and creating the files.
  int OpenStoreFile(const Call& call);
  int CreateUserDb(const Call& call, RecordSet*& rows);
  int CreateLogInfoDb(const Call& call, RecordSet*& rows);
  int CreateServerConfigDb(const Call& call, RecordSet*& rows);
  int CreateBossTrailDb(const Call& call, RecordSet*& rows);
  int CreateOfficeLvDb(const Call& call, RecordSet*& rows);
  int UpdateLogInfoDb(const Call& call);

  // Saved logins and servers.
  int GetAccountByBossh(const Call& call, RecordSet*& rows);
  int GetAddressUrl(const Call& call, RecordSet*& rows);

  // Business partners and employees.
  int DeletePartBindPerId(const Call& call, RecordSet*& rows);
  int CheckUserExistFromId(const Call& call, RecordSet*& rows);
  int InsertUserInfo(const Call& call, RecordSet*& rows);
  int UpdateDutyOrder(const Call& call, RecordSet*& rows);

  // store2 families: bulk writers, settings, messages, organisation, groups.
  int UpdataAllState(const Call& call, RecordSet*& rows);
  int LoginWriteGM(const std::vector<std::vector<CString*>*>& rows);
  struct GroupMemberIds {
    std::string number, kind;     // LMH, LWBBZ as listed
    std::vector<std::string> ids;  // the person ids listed for the group
  };
  int PruneGroupMembers(const std::map<std::string, GroupMemberIds>& seen);
  int PruneLargeGroups(const std::map<std::string, GroupMemberIds>& seen);
  int LoginWriteFI(const std::vector<std::vector<CString*>*>& rows);
  int LoginWirteCFI(const std::vector<std::vector<CString*>*>& rows);
  int SetHotKey(const Call& call, RecordSet*& rows);
  int WriteChatMsg(const Call& call, RecordSet*& rows);
  int DeleteHollisk(const Call& call, RecordSet*& rows);
  int RunWithCondition(const std::string& sql, const std::string& column, int at,
                       std::vector<local_store::Param> params, const Args& args, RecordSet*& rows);
  int GetLocalMemberInfo(const Call& call, RecordSet*& rows);
  int GetPurviewInfo(const Call& call, RecordSet*& rows);
  int GetDepartmentIds(const Call& call, RecordSet*& rows);
  int GetTopBossInfo(const Call& call, RecordSet*& rows);
  int RecursionBossid(const Call& call, RecordSet*& rows);
  int InsertBossNumBossName(const Call& call, RecordSet*& rows);
  int InserBossid(const Call& call, RecordSet*& rows);
  int GetAllOnlinePerson(const Call& call, RecordSet*& rows);
  int GetMeetingManCount(const Call& call, RecordSet*& rows);
  int GetMeetingManInfo(const Call& call, RecordSet*& rows);
  int GetMeettingUser(const Call& call, RecordSet*& rows);
  int AddDepartGroup(const Call& call, RecordSet*& rows);
  int DeleteLocalGroupPerson(const Call& call, RecordSet*& rows);
  int AddLocalGroupPerson(const Call& call, RecordSet*& rows);
  int ReceAddMemberMsg(const Call& call, RecordSet*& rows);
  int GetAddToGroupPerson(const Call& call, RecordSet*& rows);
  int GetGroupMemberIds(const Call& call, RecordSet*& rows);
  // The friend writer replaces the friends on its first call after the login
  // reset (SO_UpdataAllState "1") and adds to them afterwards.
  bool friends_written_ = false;
  int more_data_result_ = -1;  // the last bulk writer's own result (LastMoreDataResult)

  CSqliteDb db_;
  std::recursive_mutex lock_;
};

class ManageDb {
 public:
  explicit ManageDb(Dorvane& store);
  ~ManageDb();

  ManageDb(const ManageDb&) = delete;
  ManageDb& operator=(const ManageDb&) = delete;

  // Runs one command; frees the rows of the previous one and keeps the new
  // ones. True exactly when the command's result is 0.
  bool ExeOrders(const SqlOrder& order, void* args);
  // The RecordSet of the last command (owned by the front). A command that
  // returned no rows (a write, a refused or unknown command) gives an empty
  // set, never null, so a caller that reads the rows unchecked stays safe.
  void* GetRecordSet();

 private:
  Dorvane& store_;
  RecordSet* record_set_ = nullptr;
  RecordSet no_rows_;
};
