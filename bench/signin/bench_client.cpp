/*
 * Lets a benchmark run the client's sign-in in its own process, against a server on the loopback
 * address. A scratch program folder is built first, with settings and globals pointed at it, then
 * the login dialog is driven through window messages; at the end the stores are closed and the
 * folder deleted. Alongside, the process can read its own memory figures and exchange commands and
 * answers with perf over two pipes.
 */
#include "bench/signin/bench_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace fs = std::filesystem;

namespace bench_client {

// The key must include the colon: with "VmRSS:" the rest of the line is blanks, digits and a unit,
// and atol skips the blanks and stops at the unit. Without the colon atol would meet it first and
// give 0, the same result as a missing key.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
  }
  return 0;
}

// The program folder of a run: the transport libraries beside it as
// installed, its private folder, the two start-up stores with the login
// server's address, and message boxes answered by their default button.
bool PrepareProgramFolder(const fs::path& folder, WORD port, const char* editionSuffix) {
  std::error_code error;
  // Whatever the folder held is deleted; leftover links would also make create_symlink below fail.
  fs::remove_all(folder, error);
  fs::create_directories(folder / "private");
  fs::create_directories(folder / "cards");
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so"}) {
    fs::create_symlink(bin / library, folder / library, error);
    if (error) {
      std::fprintf(stderr, "bench: cannot link %s into %s\n", library, folder.c_str());
      return false;
    }
  }
  platform::settings::SetValue("program_folder", folder.string());
  platform::settings::SetValue("private_folder", (folder / "private").string());
  platform::settings::SetValue("protect_key_file", (folder / "private" / "protect.key").string());
  platform::settings::SetValue("drive_root", (folder / "private" / "drives").string());
  platform::settings::SetValue("network_card_folder", (folder / "cards").string());
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& request) {
    std::printf("msg %s\n", platform::text::GbkToUtf8(request.text).c_str());
    return platform::ui::DefaultMessageBoxAnswer(request.type);
  });
  yarrick::SetHostResolver([](const std::string& host) { return host; });
  g_SelfInfo.editionSuffix = editionSuffix;
  g_ProxyLogin = true;
  if (!OpenLocalDb("SaveLoginInfoDb.db") || !OpenLocalDb("fwqxxpzb.db")) {
    std::fprintf(stderr, "bench: cannot open the start-up stores in %s\n", folder.c_str());
    return false;
  }
  CString port_text;
  port_text.Format("%u", static_cast<unsigned>(port));
  std::vector<CString> config = {CString("127.0.0.1"), port_text, CString("1")};
  ManageDb front(g_LogInfoDb);
  return front.ExeOrders(SO_SaveSysConfig, &config);
}

ProgramFolder::~ProgramFolder() {
  // Closed before the files beneath them are deleted. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  for (Dorvane* store : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb}) {
    store->GetSqliteDb().CloseDatabase();
  }
  std::error_code error;
  fs::remove_all(folder_, error);
}

// The login dialog's sign-in as the user makes it: the three edits, then
// the login button.
void PressLogin(CTarnexClientDlg& dlg, const char* boss, const char* employee, const char* password) {
  ::SetWindowText(dlg.GetBossEdit().m_hWnd, boss);
  ::SetWindowText(dlg.GetEmployeeEdit().m_hWnd, employee);
  ::SetWindowText(dlg.GetPasswordEdit().m_hWnd, password);
  // SendMessage returns only after the dialog has handled the click, so the edits must be filled
  // before it.
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
}

PerfWindow::PerfWindow() {
  const char* fifos = std::getenv("TARNEX_BENCH_PERF_FIFOS");  // "control,ack"
  if (fifos == nullptr) return;
  const std::string both = fifos;
  const size_t comma = both.find(',');
  if (comma == std::string::npos) return;
  // Opening a FIFO waits for its other end, so perf must open control before ack or both sides
  // block.
  control_ = std::fopen(both.substr(0, comma).c_str(), "w");
  ack_ = std::fopen(both.substr(comma + 1).c_str(), "r");
}

PerfWindow::~PerfWindow() {
  if (control_ != nullptr) std::fclose(control_);
  if (ack_ != nullptr) std::fclose(ack_);
}

void PerfWindow::Tell(const char* command) {
  if (control_ == nullptr || ack_ == nullptr) return;
  std::fprintf(control_, "%s\n", command);
  // Without the flush the command could stay in the stdio buffer while fgets waits for its answer.
  std::fflush(control_);
  // perf answers once the command has taken effect.
  char answer[16];
  if (std::fgets(answer, sizeof answer, ack_) == nullptr) {
    std::fclose(ack_);
    // Cleared so that later calls return at once and the destructor does not close it twice.
    ack_ = nullptr;
  }
}

}  // namespace bench_client
