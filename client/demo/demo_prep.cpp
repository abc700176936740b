// tarnex_demo_prep: prepares a program folder for a demonstration run of the
// client against the test messaging server, through the client's own store
// commands.
//
//   tarnex_demo_prep prepare --folder DIR --server-port PORT --update-port PORT
//                    --boss BOSS --suffix SUFFIX --employee NUMBER --password TEXT
//                    [--server-ip 127.0.0.1] [--user-id ID]
//       Creates "SaveLoginInfoDb.db" and "fwqxxpzb.db" in DIR (when missing),
//       points the login at the messaging server (own server, not the
//       proxy) and the update question at the update port, and remembers
//       the account with its password, set to sign in automatically.
//       (The update question is answered by "test_server --no-update".)
//
// The private folder (the protected password's key) comes from the setting
// "private_folder" (TARNEX_SETTING_PRIVATE_FOLDER): the client must run with
// the same one to read the remembered password.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "client/session/tarnex_client_app.h"
#include "platform/settings.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tarnex_demo_prep prepare --folder DIR --server-port PORT --update-port PORT --boss BOSS "
               "--suffix SUFFIX --employee NUMBER --password TEXT [--server-ip IP] [--user-id ID]\n");
  return 2;
}

// "--name value" pairs; false on anything else.
bool ReadOptions(int argc, char** argv, int first, std::map<std::string, std::string>* options) {
  for (int i = first; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return false;
    (*options)[name.substr(2)] = argv[i + 1];
  }
  return true;
}

bool Run(Dorvane& store, SqlOrder order, std::vector<CString> args) {
  ManageDb front(store);
  return front.ExeOrders(order, &args);
}

int Prepare(std::map<std::string, std::string>& o) {
  for (const char* required : {"folder", "server-port", "update-port", "boss", "suffix", "employee", "password"}) {
    if (o[required].empty()) return Usage();
  }
  const std::string ip = o["server-ip"].empty() ? "127.0.0.1" : o["server-ip"];
  platform::settings::SetValue("program_folder", o["folder"]);
  g_SelfInfo.editionSuffix = o["suffix"].c_str();
  if (!OpenLocalDb("SaveLoginInfoDb.db") || !OpenLocalDb("fwqxxpzb.db")) {
    std::fprintf(stderr, "tarnex_demo_prep: cannot open the stores in %s\n", o["folder"].c_str());
    return 1;
  }
  const CString account = CString(o["boss"].c_str()) + o["suffix"].c_str();
  char now[32] = {};
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
  // Remembered account: key, employee, password, logo, user id, time,
  // status, remember, automatic, name.
  std::vector<CString> saved = {account,
                                CString(o["employee"].c_str()),
                                CString(o["password"].c_str()),
                                CString(),
                                CString(o["user-id"].empty() ? "0" : o["user-id"].c_str()),
                                CString(now),
                                CString("1"),
                                CString("1"),
                                CString("1"),
                                CString()};
  std::vector<CString> key = {account, CString(o["employee"].c_str())};
  bool found = false;
  {
    ManageDb front(g_LogInfoDb);
    found = front.ExeOrders(SO_SelectLogInfo, &key) && !static_cast<RecordSet*>(front.GetRecordSet())->empty();
  }
  const bool ok =
      Run(g_LogInfoDb, SO_SaveSysConfig, {CString(ip.c_str()), CString(o["server-port"].c_str()), CString("1")}) &&
      Run(g_ServerConfigDb, SO_UpdateMysql, {CString(ip.c_str()), CString(o["update-port"].c_str())}) &&
      Run(g_LogInfoDb, found ? SO_UpdateLogInfo : SO_SaveLogInfo, saved) &&
      Run(g_LogInfoDb, SO_UpdateAutoLog, {CString("1"), account, CString(o["employee"].c_str())});
  for (Dorvane* store : {&g_LogInfoDb, &g_ServerConfigDb}) store->GetSqliteDb().CloseDatabase();
  if (!ok) {
    std::fprintf(stderr, "tarnex_demo_prep: the store refused the configuration\n");
    return 1;
  }
  std::printf("prepared %s: login server %s:%s, update question %s:%s, account %s employee %s (automatic)\n",
              o["folder"].c_str(), ip.c_str(), o["server-port"].c_str(), ip.c_str(), o["update-port"].c_str(),
              account.GetString(), o["employee"].c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::map<std::string, std::string> options;
  if (!ReadOptions(argc, argv, 2, &options)) return Usage();
  const std::string command = argv[1];
  if (command == "prepare") return Prepare(options);
  return Usage();
}
