/*
 * Runs the updater's database orders: Run maps each order to its SQL under the store's lock, and
 * ManageUpdateDb keeps the resulting rows and return code for its caller. CreateServerConfigDb
 * opens the database file and can fill it with tables; the remaining orders read or update those
 * tables.
 */
#include "updater/update_store.h"

#include "platform/settings.h"

namespace updater {
namespace {

// The creation batch of a new fwqxxpzb.db, as the client's store writes it.
const char* const kCreateTables[] = {
    "CREATE TABLE [SJFWQXXB] ( \t\t\t[SJFWQXXBID] INTEGER  NOT NULL PRIMARY KEY, \t\t\t"
    "[FWQIP] VARCHAR(128)  NOT NULL, \t\t\t[FWQDK] INTEGER  NOT NULL, \t\t\t"
    "[FJZD] VARCHAR(50)  NULL \t\t\t);",
    "CREATE TABLE [bbztglb] ( \t\t\t\t\t\t  [bbztglbid] INTEGER  NOT NULL PRIMARY KEY, "
    "\t\t\t\t\t\t  [bbzt] INTEGER  NOT NULL, \t\t\t\t\t\t  [bbdx] NUMERIC(18,2)  NOT NULL "
    "\t\t\t\t\t\t  );",
    "CREATE INDEX [IDX_SJFWQXXB_SJFWQXXBID] ON [SJFWQXXB]([SJFWQXXBID]  ASC);",
    "CREATE TABLE [SJPZB] ( \t\t\t\t\t\t  [BBH] VARCHAR(32)  NULL, \t\t\t\t\t\t  "
    "[FWQIP] VARCHAR(32)  NULL, \t\t\t\t\t\t  [FWQDK] VARCHAR(32)  NULL \t\t\t\t\t\t  );",
    "insert into bbztglb(bbzt,bbdx) values('0',0);",
    // The updater's default update server: an address of the local network.
    "insert into SJPZB(BBH,FWQIP,FWQDK) values('20111111001','192.168.0.10','2000');",
};

}  // namespace

std::string DatabasePassPhrase() {
  return platform::settings::Value("db_pass_phrase", "key.vantoremi.lo.qz");
}

void UpdateDb::Close() {
  platform::kernel::ScopedLock hold(lock_);
  db_.CloseDatabase();
}

// args[0] is the file to open and args[1] says whether to fill it: "0" runs the creation batch
// after a successful open, while another value only opens. Run calls this with lock_ already held.
int UpdateDb::CreateServerConfigDb(const std::vector<CString>& args) {
  if (args.size() < 2) return -1;
  const int rc = db_.OpenDatebase(args[0].GetString(), DatabasePassPhrase());
  if (rc != SQLITE_OK || args[1] != "0") return rc;
  std::string batch;
  for (const char* statement : kCreateTables) batch += statement;
  return db_.ExeSql(batch, EXE_SQL_WAY_BATCH);
}

int UpdateDb::UpdateVersion(const std::vector<CString>& args) {
  // An empty version is never recorded.
  if (args.empty() || args[0].IsEmpty()) return -1;
  sqlite3_stmt* stmt = nullptr;
  // There is no WHERE clause, so the version goes into each row of SJPZB.
  int rc = db_.ComplieSql("update SJPZB set BBH = ?", stmt);
  if (rc != SQLITE_OK) return rc;
  db_.BindValue(1, std::string(args[0].GetString(), args[0].GetLength()), stmt);
  rc = db_.ExeCompliedSql(stmt);
  db_.FinalizeStmt(stmt);
  // A finished statement reports SQLITE_DONE, which is turned into SQLITE_OK so that success is 0
  // here too.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int UpdateDb::Run(UpdateOrder order, const std::vector<CString>& args, RecordSet*& rows) {
  platform::kernel::ScopedLock hold(lock_);
  int rc = -1;
  switch (order) {
    case SO_GetUpdateServerInfo:
      rows = db_.ExeSelSqlMultithread("select fwqip,fwqdk,fjzd from sjfwqxxb", rc);
      // -1 is returned even when the query worked, so ExeOrders gives false and the caller has to
      // look at GetRecordSet instead.
      return -1;  // judged by its rows
    case SO_GetUpdateFileInfo:
      rows = db_.ExeSelSqlMultithread("select bbdx from bbztglb", rc);
      return -1;
    case SO_WriteUpdateFail:
      db_.ExeSql("update bbztglb set bbzt =-1", EXE_SQL_WAY_UPDATE);
      return -1;
    case SO_UpdateSucessVersion:
      UpdateVersion(args);
      return -1;
    case SO_CreateServerConfigDb:
      return CreateServerConfigDb(args);
    case SO_GetUpdateState:
      rows = db_.ExeSelSqlMultithread("select bbzt from bbztglb", rc);
      return rc;
  }
  return -1;
}

ManageUpdateDb::~ManageUpdateDb() {
  if (rows_ != nullptr) store_.db_.FreeRecordSet(rows_);
}

bool ManageUpdateDb::ExeOrders(UpdateOrder order, const std::vector<CString>& args) {
  if (rows_ != nullptr) store_.db_.FreeRecordSet(rows_);
  result_ = store_.Run(order, args, rows_);
  // Only SO_CreateServerConfigDb and SO_GetUpdateState can give true, since Run returns -1 for the
  // other orders.
  return result_ == 0;
}

const RecordSet& ManageUpdateDb::GetRecordSet() const {
  // One shared empty set keeps the returned reference valid when there are no rows.
  static const RecordSet kEmpty;
  return rows_ != nullptr ? *rows_ : kEmpty;
}

}  // namespace updater
