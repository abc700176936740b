#include "bench/signin/signin_run.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/signin/timeline.h"
#include "bench/signin/timing_link.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/protocol/msg_packet.h"
#include "client/protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/recording_main_wnd.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"

namespace fs = std::filesystem;

namespace signin_bench {

namespace {

// The generated company's sign-in account.
constexpr char kBoss[] = "90001";
constexpr char kSuffix[] = "#1000";
constexpr char kEmployee[] = "1";
constexpr char kPassword[] = "demo";
constexpr DWORD kSignInLimitMs = 180000;

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
  }
  return 0;
}

// Lowers the high-water mark of resident memory to what is resident now.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Bytes the heap hands out at the moment (every arena, mapped blocks too).
long HeapInUseKb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int Rows(const std::string& body) {
  int rows = 0;
  for (size_t at = body.find(kRecordEnd); at != std::string::npos; at = body.find(kRecordEnd, at + 3)) ++rows;
  return rows;
}

// The program folder of a run: the transport libraries beside it as
// installed, its private folder, the two start-up stores with the login
// server's address, and message boxes answered by their default button.
bool PrepareProgramFolder(const fs::path& folder, WORD port) {
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder / "private");
  fs::create_directories(folder / "cards");
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : {"libMarlisk.so", "libQuintaro.so"}) {
    fs::create_symlink(bin / library, folder / library, error);
    if (error) {
      std::fprintf(stderr, "bench_signin: cannot link %s into %s\n", library, folder.c_str());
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
  g_SelfInfo.editionSuffix = kSuffix;
  g_ProxyLogin = true;
  if (!OpenLocalDb("SaveLoginInfoDb.db") || !OpenLocalDb("fwqxxpzb.db")) {
    std::fprintf(stderr, "bench_signin: cannot open the start-up stores in %s\n", folder.c_str());
    return false;
  }
  CString port_text;
  port_text.Format("%u", static_cast<unsigned>(port));
  std::vector<CString> config = {CString("127.0.0.1"), port_text, CString("1")};
  ManageDb front(g_LogInfoDb);
  return front.ExeOrders(SO_SaveSysConfig, &config);
}

// Closes the stores and removes the program folder when the run ends,
// however it ends.
class ProgramFolder {
 public:
  explicit ProgramFolder(fs::path folder) : folder_(std::move(folder)) {}
  ~ProgramFolder() {
    for (Dorvane* store : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb}) {
      store->GetSqliteDb().CloseDatabase();
    }
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  const fs::path& Path() const { return folder_; }

 private:
  fs::path folder_;
};

std::shared_ptr<const companydata::CompanyData> Company(uint32_t seed) {
  return std::make_shared<companydata::CompanyData>(companydata::GenerateLargeCompany(seed));
}

const companydata::Account* SignInAccount(const companydata::CompanyData& data) {
  for (const companydata::Account& account : data.accounts) {
    if (account.boss == kBoss && account.employeeNo == kEmployee) return &account;
  }
  return nullptr;
}

// The login dialog's sign-in as the user makes it: the three edits, then
// the login button.
void PressLogin(CTarnexClientDlg& dlg) {
  ::SetWindowText(dlg.GetBossEdit().m_hWnd, kBoss);
  ::SetWindowText(dlg.GetEmployeeEdit().m_hWnd, kEmployee);
  ::SetWindowText(dlg.GetPasswordEdit().m_hWnd, kPassword);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
}

// Runs this thread's messages until done() holds; false after ms.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
      if (done()) return true;
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// Notes each load step on the timeline the moment its event is set (the
// events are manual-reset: watching them takes nothing from the session).
class StepWatcher {
 public:
  StepWatcher(CTarnexClientDlg& dlg, Timeline& timeline) : thread_([this, &dlg, &timeline] {
    std::vector<int> left;
    for (int step = 0; step < Timeline::kSteps; ++step) left.push_back(step);
    while (!left.empty() && !stop_.load()) {
      HANDLE events[Timeline::kSteps];
      for (size_t i = 0; i < left.size(); ++i) events[i] = dlg.GetLoadStepEvent(left[i]);
      const DWORD n = static_cast<DWORD>(left.size());
      const DWORD woken = WaitForMultipleObjects(n, events, FALSE, 20);
      if (woken - WAIT_OBJECT_0 < n) {  // WAIT_OBJECT_0 is 0
        timeline.StepSet(left[woken - WAIT_OBJECT_0]);
        left.erase(left.begin() + (woken - WAIT_OBJECT_0));
      }
    }
  }) {}
  ~StepWatcher() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once stop_ exists
};

// When the driver runs this process under `perf record` with a control
// fifo, the profile covers the sign-in alone: it is switched on right
// before the login button is pressed and off once the main window shows.
class PerfWindow {
 public:
  PerfWindow() {
    const char* fifos = std::getenv("TARNEX_BENCH_PERF_FIFOS");  // "control,ack"
    if (fifos == nullptr) return;
    const std::string both = fifos;
    const size_t comma = both.find(',');
    if (comma == std::string::npos) return;
    control_ = std::fopen(both.substr(0, comma).c_str(), "w");
    ack_ = std::fopen(both.substr(comma + 1).c_str(), "r");
  }
  ~PerfWindow() {
    if (control_ != nullptr) std::fclose(control_);
    if (ack_ != nullptr) std::fclose(ack_);
  }
  void Enable() { Tell("enable"); }
  void Disable() { Tell("disable"); }

 private:
  void Tell(const char* command) {
    if (control_ == nullptr || ack_ == nullptr) return;
    std::fprintf(control_, "%s\n", command);
    std::fflush(control_);
    // perf answers once the command has taken effect.
    char answer[16];
    if (std::fgets(answer, sizeof answer, ack_) == nullptr) {
      std::fclose(ack_);
      ack_ = nullptr;
    }
  }
  std::FILE* control_ = nullptr;
  std::FILE* ack_ = nullptr;
};

// The main window: records what the session tells it, as in the session's
// tests; it has no panels, so nothing after the sign-in is measured.
class BenchMainWnd : public RecordingMainWnd {};

int StoredRows(const char* table) {
  return g_UserDb.GetSqliteDb().GetRecordCount(std::string("SELECT COUNT(*) FROM ") + table);
}

uintmax_t DatabaseBytes() {
  const std::string base = std::string(PerUserFolder().GetString());
  uintmax_t bytes = 0;
  for (const char* suffix : {"", "-journal", "-wal"}) {
    std::error_code error;
    const uintmax_t size = fs::file_size(platform::fs::ToNative(base + "tnkPerson.db" + suffix), error);
    if (!error) bytes += size;
  }
  return bytes;
}

}  // namespace

int RunSignIn(const ChildOptions& options) {
  const Clock::time_point generating = Clock::now();
  const std::shared_ptr<const companydata::CompanyData> company = Company(options.seed);
  std::printf("t generate %.3f\n", Ms(generating, Clock::now()));
  const companydata::Account* account = SignInAccount(*company);
  if (account == nullptr) return 1;

  msgserver::MessagingServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench_signin: the test messaging server did not start\n");
    return 1;
  }
  msgserver::CompanyOptions serve;
  serve.loginPort = server.Port();
  msgserver::ServeCompany(server.Script(), company, serve);
  // The server builds its login-time bodies on a user's first login: have
  // it build them now, outside the measurement (its answer to a login of
  // a link that never exists goes nowhere).
  {
    msgserver::ReceivedPacket login;
    login.link = 1 << 30;
    login.command = 6;
    login.fromAccount = std::string(kBoss) + kSuffix;
    for (const char* field : {login.fromAccount.c_str(), kEmployee, kPassword, "1"}) {
      login.body += std::string(field) + kFieldSeparator;
    }
    size_t bytes = 0;
    for (const msgserver::Reply& reply : server.Script().RepliesFor(login)) bytes += reply.body.size();
    std::printf("server %zu\n", bytes);
  }

  const ProgramFolder folder(options.folder);
  if (!PrepareProgramFolder(folder.Path(), server.Port())) return 1;
  Timeline timeline;
  InstallTimingLinkFactory(&timeline);
  InstallLoginSession();
  SetMainWndFactory([] { return std::make_unique<BenchMainWnd>(); });
  CTarnexClientDlg::SetProcessEnder([](int) {});
  g_ParamLimits.clear();
  FreeLoginData();

  auto dlg = std::make_unique<CTarnexClientDlg>();
  if (!dlg->Create(CTarnexClientDlg::kTemplateId, nullptr)) return 1;
  dlg->ShowWindow(SW_SHOW);
  bool signed_in = false;
  PerfWindow perf;
  {
    StepWatcher watcher(*dlg, timeline);
    if (!ResetPeakMemory()) std::printf("note peak memory counts from the process start\n");
    const long baseline = StatusKb("VmRSS:");
    const long heap_before = HeapInUseKb();
    perf.Enable();
    const Clock::time_point pressed = Clock::now();
    PressLogin(*dlg);
    PumpUntil([&] { return dlg->GetMainWnd() != nullptr || dlg->IsWindowVisible(); }, kSignInLimitMs);
    MainWndSession* wnd = dlg->GetMainWnd();
    signed_in = wnd != nullptr;
    if (signed_in) PumpUntil([&] { return wnd->IsWindowVisible() != FALSE; }, 10000);
    const Clock::time_point shown = Clock::now();
    perf.Disable();
    const long peak = StatusKb("VmHWM:");
    const long after = StatusKb("VmRSS:");
    PumpUntil([&] { return dlg->IsAllLoaded(); }, signed_in ? 10000 : 0);

    for (const Timeline::Event& sent : timeline.SentPackets()) {
      if (sent.code == 2075) std::printf("t lookup_sent %.3f\n", Ms(pressed, sent.at));
      if (sent.code == 6) std::printf("t login_sent %.3f\n", Ms(pressed, sent.at));
    }
    for (const Timeline::Event& arrived : timeline.ArrivedPackets()) {
      std::printf("arr %d %zu %.3f\n", arrived.code, arrived.bytes, Ms(pressed, arrived.at));
    }
    const auto steps = timeline.Steps();
    for (int step = 0; step < Timeline::kSteps; ++step) {
      if (steps[static_cast<size_t>(step)] != Clock::time_point()) {
        std::printf("step %d %.3f\n", step, Ms(pressed, steps[static_cast<size_t>(step)]));
      }
    }
    if (signed_in) std::printf("t main_shown %.3f\n", Ms(pressed, shown));
    std::printf("mem %ld %ld %ld\n", baseline, peak, after);
    std::printf("heap %ld %ld\n", heap_before, HeapInUseKb());
  }
  if (signed_in) {
    size_t group_members = 0;
    for (const auto& [key, members] : g_GroupMembers) group_members += members != nullptr ? members->size() : 0;
    std::printf("db %ju\n", DatabaseBytes());
    std::printf("check colleagues %zu\n", g_OrgMembers.size());
    std::printf("check departments %zu\n", g_Departments.size());
    std::printf("check groups %zu\n", g_Groups.size());
    std::printf("check group_members %zu\n", group_members);
    std::printf("check friends %zu\n", g_Friends.size());
    std::printf("check stored_groups %d\n", StoredRows("LMB"));
    std::printf("check stored_group_members %d\n", StoredRows("LMCB"));
    std::printf("check stored_friends %d\n", StoredRows("YGHYXXB"));
    std::printf("check kept_members_text %zu\n", g_AllMembersText != nullptr ? g_AllMembersText->size() : 0);
  }
  std::printf("result %s\n", signed_in ? "ok" : "failed");
  std::fflush(stdout);

  dlg->SendMessage(WM_CLOSE);
  dlg.reset();
  server.Stop();
  FreeLoginData();
  SetMainWndFactory(nullptr);
  SetLoginSessionFactory(nullptr);
  SetServerLinkFactory(nullptr);
  return signed_in ? 0 : 1;
}

int RunReplay(const ChildOptions& options) {
  const std::shared_ptr<const companydata::CompanyData> company = Company(options.seed);
  const companydata::Account* account = SignInAccount(*company);
  const ProgramFolder folder(options.folder);
  if (account == nullptr || !PrepareProgramFolder(folder.Path(), 1)) return 1;
  // No link: every packet comes from here.
  SetServerLinkFactory(nullptr);
  InstallLoginSession();
  CTarnexClientDlg::SetProcessEnder([](int) {});
  g_ParamLimits.clear();
  FreeLoginData();
  auto dlg = std::make_unique<CTarnexClientDlg>();
  if (!dlg->Create(CTarnexClientDlg::kTemplateId, nullptr)) return 1;
  auto* session = dynamic_cast<LoginSession*>(dlg->GetLoginSession());
  CWinThread* dispatch = session != nullptr ? session->GetDispatchThread() : nullptr;
  if (dispatch == nullptr) return 1;

  // What the login thread does before the login: the user's folders and
  // database, everybody offline.
  g_SelfInfo.account = CString(kBoss) + kSuffix;
  g_SelfInfo.employeeNumber = kEmployee;
  g_LoginStatus = 1;
  bool ready = dlg->CreateUserFolders() && OpenLocalDb("tnkPerson.db");
  if (ready) {
    std::vector<CString> all = {CString("1")};
    ManageDb front(g_UserDb);
    ready = front.ExeOrders(SO_UpdataAllState, &all);
  }
  if (!ready) return 1;

  companydata::LoginCheck check = companydata::CheckLogin(*company, std::string(kBoss) + kSuffix, kEmployee, kPassword);
  std::vector<companydata::SetPacket> packets = {{6, companydata::LoginReplyBody(*company, check)}};
  for (companydata::SetPacket& set : companydata::LoginTimeSets(*company, *account)) packets.push_back(std::move(set));

  bool handled = true;
  ResetPeakMemory();
  const long baseline = StatusKb("VmRSS:");
  for (const companydata::SetPacket& set : packets) {
    auto* packet = new MsgPacket;
    char* buffer = packet->AllocBuffer(static_cast<int>(set.body.size()));
    if (!set.body.empty()) std::memcpy(buffer, set.body.data(), set.body.size());
    const long before = StatusKb("VmRSS:");
    ResetEvent(dlg->GetReplyEvent());
    const Clock::time_point posted = Clock::now();
    if (!::PostThreadMessage(dispatch->m_nThreadID, WM_USER + set.code, reinterpret_cast<WPARAM>(packet), 0)) {
      delete packet;
      handled = false;
      break;
    }
    if (platform::ui::PumpingWait(dlg->GetReplyEvent(), 60000) != WAIT_OBJECT_0) {
      handled = false;
      break;
    }
    const double ms = Ms(posted, Clock::now());
    std::printf("h %u %zu %d %.3f %ld\n", static_cast<unsigned>(set.code), set.body.size(), Rows(set.body), ms,
                StatusKb("VmRSS:") - before);
  }
  std::printf("mem %ld %ld %ld\n", baseline, StatusKb("VmHWM:"), StatusKb("VmRSS:"));
  const bool loaded = handled && dlg->IsAllLoaded();
  std::printf("result %s\n", loaded ? "ok" : "failed");
  std::fflush(stdout);

  dlg->SendMessage(WM_CLOSE);
  dlg.reset();
  FreeLoginData();
  SetLoginSessionFactory(nullptr);
  return loaded ? 0 : 1;
}

}  // namespace signin_bench
