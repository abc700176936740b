// Opening the five database files and building a new file's schema.
#include "local_store/command_table.h"
#include "local_store/schemas.h"
#include "local_store/store_settings.h"
#include "platform/fs/fs.h"

namespace local_store {

std::vector<Command> StoreCommands::Files() {
  return {
      Custom(SO_CreateUserDb, &Dorvane::CreateUserDb),
      Custom(SO_CreateLogInfoDb, &Dorvane::CreateLogInfoDb),
      Custom(SO_CreateServerConfigDb, &Dorvane::CreateServerConfigDb),
      Custom(SO_CreateBossTrailDb, &Dorvane::CreateBossTrailDb),
      Custom(SO_CreateOfficeLvDb, &Dorvane::CreateOfficeLvDb),
  };
}

namespace {

// Argument 1 of a creation command: "0" for a file that did not exist.
bool IsNewFile(const CommandCall& call) {
  return sqlite_access::LeadingNumber(call.Arg(1).c_str()) == 0;
}

// A service-address table of the saved-login file with its one default row.
std::vector<Statement> UrlTable(const char* table, const char* port) {
  return {
      {std::string("CREATE TABLE ") + table + " (URL VARCHAR(32), DK VARCHAR(32));", {}},
      {std::string("INSERT INTO ") + table + " (URL, DK) VALUES (?, '" + port + "');", {Text(0)}},
  };
}

}  // namespace

}  // namespace local_store

using local_store::Statement;
using local_store::Text;

// Argument 0 is the file as SQLite opens it: a full path or a bare name in
// the current folder.
int Dorvane::OpenStoreFile(const Call& call) {
  return db_.OpenDatebase(platform::fs::ToNative(call.Arg(0)), local_store::DatabasePassPhrase());
}

// A new file gets the schema; every file the lookup indexes and the table of
// the user's own asks it lacks. A file that cannot take them (read-only)
// still opens: the indexes only make it faster, and the asks are then kept
// for the run alone.
//
// The per-user file takes a write for nearly every message and contact
// change, so it keeps a write-ahead log: a commit appends to the log and
// waits for no disk flush (the log is flushed when it is copied back into
// the file). A killed process loses nothing it committed; a power cut may
// lose the last commits but leaves the file whole. The mode is kept in the
// file, which any build opens as before.
int Dorvane::CreateUserDb(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(2)) return -1;
  int rc = OpenStoreFile(call);
  if (rc != SQLITE_OK) return rc;
  db_.ExeSql("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", EXE_SQL_WAY_TRANSACTION);
  if (local_store::IsNewFile(call)) {
    rc = db_.ExeSql(local_store::PersonSchemaScript(), EXE_SQL_WAY_BATCH);
    if (rc != SQLITE_OK) return rc;
  }
  db_.ExeSql(local_store::PersonLookupIndexScript(), EXE_SQL_WAY_BATCH);
  db_.ExeSql(local_store::PersonOwnAsksScript(), EXE_SQL_WAY_BATCH);
  db_.ExeSql(local_store::PersonWaitingRequestsScript(), EXE_SQL_WAY_BATCH);
  return rc;
}

int Dorvane::CreateLogInfoDb(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(3)) return -1;
  int rc = OpenStoreFile(call);
  if (rc != SQLITE_OK) return rc;
  if (!local_store::IsNewFile(call)) return UpdateLogInfoDb(call);
  const Args defaults = {local_store::DefaultChatServerHost(),
                         local_store::DefaultSearchServerHost(),
                         local_store::DefaultServiceAddress()};
  const std::vector<Statement> script = {
      {local_store::SaveLoginTablesScript(), {}},
      {"INSERT INTO WLCSPZB (NBIP, NBDK, DLLX) VALUES (?, '70000', '0');", {Text(0)}},
      {"INSERT INTO URLPZB (URL, DK) VALUES (?, '80');", {Text(1)}},
      {"INSERT INTO GSURLPZB (URL, DK) VALUES (?, '9092');", {Text(2)}},
      {"INSERT INTO TXLURLPZB (URL, DK) VALUES (?, '9093');", {Text(2)}},
      {"INSERT INTO WLYPURLPZB (URL, DK) VALUES (?, '9094');", {Text(2)}},
      {"INSERT INTO ZFCGBB (BB) VALUES ('Halvon');", {}},
  };
  return RunWrite(script, defaults);
}

// An existing saved-login file: add the service tables an older file lacks,
// reset the chat-server host and, for two editions, the search server. A
// failing step does not stop the later ones; the last step's code is the
// result.
int Dorvane::UpdateLogInfoDb(const Call& call) {
  const Args service = {local_store::DefaultServiceAddress()};
  const std::pair<const char*, const char*> tables[] = {
      {"GSURLPZB", "9092"}, {"TXLURLPZB", "9093"}, {"WLYPURLPZB", "9094"}};
  for (const auto& [table, port] : tables) {
    if (!db_.CheckTableExist(table)) RunWrite(local_store::UrlTable(table, port), service);
  }
  const std::string suffix = call.Arg(2);
  const Args hosts = {local_store::DefaultChatServerHost(),
                      local_store::DefaultSearchServerHost(),
                      local_store::EditionSearchServerAddress()};
  std::vector<Statement> reset = {{"UPDATE WLCSPZB SET NBIP = ?;", {Text(0)}}};
  if (suffix == "#9000") {
    reset.push_back({"UPDATE URLPZB SET URL = ?, DK = '80';", {Text(1)}});
  } else if (suffix == "#2826") {
    reset.push_back({"UPDATE URLPZB SET URL = ?, DK = '2004';", {Text(2)}});
  }
  return RunWrite(reset, hosts);
}

int Dorvane::CreateServerConfigDb(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(2)) return -1;
  int rc = OpenStoreFile(call);
  if (rc != SQLITE_OK || !local_store::IsNewFile(call)) return rc;
  const Args defaults = {local_store::DefaultUpdateServerAddress()};
  const std::vector<Statement> script = {
      {local_store::ServerConfigTablesScript(), {}},
      {"INSERT INTO SJPZB (BBH, FWQIP, FWQDK) VALUES ('20111111001', ?, '2000');", {Text(0)}},
  };
  return RunWrite(script, defaults);
}

// The shipped file is only opened, never built.
int Dorvane::CreateBossTrailDb(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(1)) return -1;
  return OpenStoreFile(call);
}

int Dorvane::CreateOfficeLvDb(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(2)) return -1;
  int rc = OpenStoreFile(call);
  if (rc != SQLITE_OK || !local_store::IsNewFile(call)) return rc;
  return db_.ExeSql(local_store::OfficeLvSchemaScript(), EXE_SQL_WAY_BATCH);
}
