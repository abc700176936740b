/*
 * Measures what a sign-in costs the client in time and memory, and prints the findings as text
 * lines. RunSignIn drives the login dialog against a server in the same process; the link factory,
 * BenchMainWnd and StepWatcher all write to one Timeline, and the moments are printed from it once
 * the waits are over. RunReplay feeds the login bodies to the session's dispatch thread one by
 * one, then has WriteFloor time plain inserts of the same packets for comparison. Both need the
 * program folder, the factories and cleared login globals in place before the dialog is made.
 */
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

#include "bench/signin/bench_client.h"
#include "bench/signin/timeline.h"
#include "bench/signin/timing_link.h"
#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/bulk_rows.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"

namespace fs = std::filesystem;

namespace signin_bench {

using namespace bench_client;
using namespace protocol;

namespace {

// The generated company's sign-in account.
constexpr char kBoss[] = "90001";
// Joined to kBoss this gives "90001#1000", the account the server is logged in with and the own
// enterprise number of the floor's rows. SignInAccount compares the bare kBoss.
constexpr char kSuffix[] = "#1000";
constexpr char kEmployee[] = "1";
constexpr char kPassword[] = "demo";
// Limits each wait by itself, not the run: RunSignIn can use it three times in a row, for the
// login, the loaded lists and the data sync.
constexpr DWORD kSignInLimitMs = 180000;

// Lowers the high-water mark of resident memory to what is resident now.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Pushes the text to the kernel before the stream is tested. Left in the buffer, a refused write
  // would still be reported as success.
  clear.flush();
  return static_cast<bool>(clear);
}

// Bytes the heap hands out at the moment (every arena, mapped blocks too).
long HeapInUseKb() {
  // uordblks counts the bytes in use inside the arenas and hblkhd those in mapped blocks, so
  // neither alone is the whole. The division drops the rest: 1536 bytes give 1.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// Keeps fractions, so 1500 microseconds give 1.5. A moment before the starting point comes out
// negative.
double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Counts record ends, going on 3 characters past each hit. An empty body has 0 rows, and text
// after the last record end is not counted.
int Rows(const std::string& body) {
  int rows = 0;
  for (size_t at = body.find(kRecordEnd); at != std::string::npos; at = body.find(kRecordEnd, at + 3)) ++rows;
  return rows;
}

// Shared because the server's script is handed the same data that AfterLoginWatch later works out
// its expected sets from.
std::shared_ptr<const companydata::CompanyData> Company(uint32_t seed) {
  return std::make_shared<companydata::CompanyData>(companydata::GenerateLargeCompany(seed));
}

// The result points into the data passed in and is good only as long as that lives. It is null
// when no account has both the boss and the employee number, and both runs then give up.
const companydata::Account* SignInAccount(const companydata::CompanyData& data) {
  for (const companydata::Account& account : data.accounts) {
    if (account.boss == kBoss && account.employeeNo == kEmployee) return &account;
  }
  return nullptr;
}

// Notes each load step on the timeline the moment its event is set (the
// events are manual-reset: watching them takes nothing from the session).
class StepWatcher {
 public:
  // The thread uses the dialog and the timeline by reference, so both must outlive this object.
  StepWatcher(CTarnexClientDlg& dlg, Timeline& timeline) : thread_([this, &dlg, &timeline] {
    std::vector<int> left;
    for (int step = 0; step < Timeline::kSteps; ++step) left.push_back(step);
    while (!left.empty() && !stop_.load()) {
      HANDLE events[Timeline::kSteps];
      // The handles are gathered anew each round, so that place i in the array always belongs to
      // the step in left[i].
      for (size_t i = 0; i < left.size(); ++i) events[i] = dlg.GetLoadStepEvent(left[i]);
      const DWORD n = static_cast<DWORD>(left.size());
      // The 20 ms limit lets the loop look at stop_ again while no step is set. A timeout returns
      // a value far above n, so the test below passes it over.
      const DWORD woken = WaitForMultipleObjects(n, events, FALSE, 20);
      if (woken - WAIT_OBJECT_0 < n) {  // WAIT_OBJECT_0 is 0
        timeline.StepSet(left[woken - WAIT_OBJECT_0]);
        // A step that stays set would wake every later wait, so it leaves the list. With left =
        // {0, 1, 3}, index 2 stands for step 3; once that is removed only 0 and 1 are watched.
        left.erase(left.begin() + (woken - WAIT_OBJECT_0));
      }
    }
  }) {}
  // The join makes sure the thread no longer touches the dialog or the timeline afterwards. It
  // ends at the latest after the 20 ms wait it may be in.
  ~StepWatcher() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once stop_ exists
};

// The program's main window, noting on the timeline each contact data set
// of the second link and the offline answer once it has handled them.
class BenchMainWnd : public CMainWnd {
 public:
  // The timeline is borrowed and has to outlive the window.
  explicit BenchMainWnd(Timeline* timeline) : timeline_(timeline) {}

  void OnCompanyBaseInfo(CString& body) override {
    Handle(MSG_USER_COMPANYBASEINFO, body, [&] { CMainWnd::OnCompanyBaseInfo(body); });
  }
  void OnCompanyLogos(CString& body) override {
    Handle(MSG_USER_COMPANYLOGO, body, [&] { CMainWnd::OnCompanyLogos(body); });
  }
  void OnCompanyDetails(CString& body) override {
    Handle(MSG_USER_COMPANYDETAIL, body, [&] { CMainWnd::OnCompanyDetails(body); });
  }
  void OnUserBaseInfo(CString& body) override {
    Handle(MSG_USER_USERBASEINFO, body, [&] { CMainWnd::OnUserBaseInfo(body); });
  }
  void OnUserLogos(CString& body) override {
    Handle(MSG_USER_USERLOGO, body, [&] { CMainWnd::OnUserLogos(body); });
  }
  void OnUserAccountInfo(CString& body) override {
    Handle(MSG_USER_USERACCOUNTINFO, body, [&] { CMainWnd::OnUserAccountInfo(body); });
  }
  // This code is not one of the contact data sets, so AfterLoginWatch looks for it separately.
  void OnOfflineMessages(CString& body) override {
    Handle(MSG_USER_OFFLINEMSGS, body, [&] { CMainWnd::OnOfflineMessages(body); });
  }

 private:
  // The base class does the real work through the callable; the moment is noted after it returns,
  // so it marks the end of the handling.
  template <class Base>
  void Handle(WORD code, const CString& body, Base base) {
    // Taken before the base handler runs, since that gets the body by non-const reference and
    // could change it.
    const size_t bytes = static_cast<size_t>(body.GetLength());
    base();
    timeline_->Handled(code, bytes);
  }

  Timeline* timeline_;
};

// Both ends belong to the range. It relies on the codes of the contact data sets lying between
// these two.
bool IsContactDataSet(int code) {
  return code >= MSG_USER_COMPANYBASEINFO && code <= MSG_USER_USERACCOUNTINFO;
}

// Whether the main window is done after the sign-in: its data-sync thread
// has sent every contact data request (its last act), the offline answer is
// handled, and every contact data set the server answers those requests
// with (worked out from the requests as sent) is written.
class AfterLoginWatch {
 public:
  AfterLoginWatch(const BenchMainWnd& wnd, const Timeline& timeline, const companydata::CompanyData& company,
                  int secondLink)
      : wnd_(wnd), timeline_(timeline), company_(company), secondLink_(secondLink) {}

  // Meant to be polled: it returns false until everything is there and keeps only expected_
  // between calls.
  bool Done() {
    // With a business level other than 0 two requests must have gone out, otherwise one. Counting
    // the answers any earlier could fix expected_ too low.
    const int requests = g_BusinessLevel.load() != 0 ? 2 : 1;
    if (wnd_.ContactDataRequestsSent() < requests) return false;
    // Worked out once, as the requests are complete by now. Two requests answered with 4 and 3
    // sets make 7; with 0 expected sets only the offline answer is waited for.
    if (expected_ < 0) {
      expected_ = 0;
      for (const Timeline::Event& e : timeline_.SentPackets()) {
        // Only the second link's requests count.
        if (e.link != secondLink_ || e.code != MSG_USER_GETCONTACTDATA) continue;
        expected_ += static_cast<int>(companydata::ContactDataSets(company_, msgserver::BodyValues(e.body)).size());
      }
    }
    int handled = 0;
    bool offline = false;
    // Counted afresh at each poll from a copy of the list, so handlers may add to it meanwhile.
    for (const Timeline::Event& e : timeline_.HandledSets()) {
      if (IsContactDataSet(e.code)) ++handled;
      if (e.code == MSG_USER_OFFLINEMSGS) offline = true;
    }
    return offline && handled >= expected_;
  }

 private:
  const BenchMainWnd& wnd_;
  const Timeline& timeline_;
  const companydata::CompanyData& company_;
  const int secondLink_;
  int expected_ = -1;  // once every request is sent
};

// The table name becomes part of the SQL text, because a placeholder cannot stand for a table.
// Pass fixed names only.
int StoredRows(const char* table) {
  return g_UserDb.GetSqliteDb().GetRecordCount(std::string("SELECT COUNT(*) FROM ") + table);
}

uintmax_t DatabaseBytes() {
  const std::string base = std::string(PerUserFolder().GetString());
  uintmax_t bytes = 0;
  for (const char* suffix : {"", "-journal", "-wal"}) {
    std::error_code error;
    // The overload with an error code does not throw, so a journal file that does not exist simply
    // adds nothing: 40960 bytes plus a WAL of 8192 give 49152.
    const uintmax_t size = fs::file_size(platform::fs::ToNative(base + "tnkPerson.db" + suffix), error);
    if (!error) bytes += size;
  }
  return bytes;
}

// The floor of the sign-in's writes: the rows of each set the sign-in
// stores, written by direct prepared inserts into the main table(s) the
// set's writer fills, one transaction per set, on a fresh per-user file
// (made as the sign-in makes it). Parsing is outside the time.
struct DirectInsert {
  // The statement needs as many placeholders as fields has entries. With {0, 1, 5, -1} the first
  // three take fields 0, 1 and 5 of the row and the fourth takes "90001#1000".
  const char* sql;
  std::vector<int> fields;  // in placeholder order; -1: the own enterprise number
};

// The inserts of a set run one after the other, each over all rows of the packet, inside the same
// transaction.
struct FloorSet {
  int code;
  std::vector<DirectInsert> inserts;
};

// Built on the first call and kept. WriteFloor walks the sets in this order, whatever the order of
// the packets, and a packet whose code is not listed here is not written.
const std::vector<FloorSet>& FloorSets() {
  static const std::vector<FloorSet> sets = {
      {MSG_USER_FRIENDGROUPLIST, {{"INSERT INTO YGHYFZB (YGHYFZID, YGHYFZMC) VALUES (?, ?)", {0, 1}}}},
      {MSG_USER_FRIENDLIST,
       {{"INSERT INTO YGHYXXB (HYBZMC, HYYGID, YGHYFZID, bossh, QYZT) VALUES (?, ?, ?, ?, 0)", {5, 0, 6, 4}}}},
      {MSG_USER_DEPARTMENTLIST, {{"INSERT INTO BMBMB (BMID, BMMC, FJDID, QYZT) VALUES (?, ?, ?, 0)", {0, 1, 2}}}},
      {MSG_USER_MEMBERLIST,
       {{"INSERT INTO YGJBXX (ID, YGXM, YGXB, SSBOSSH) VALUES (?, ?, ?, ?)", {0, 2, 3, -1}},
        {"INSERT INTO YGDLZHB (YGID, YGZH, BMID, SSBOSSH) VALUES (?, ?, ?, ?)", {0, 1, 5, -1}}}},
      {MSG_USER_COMPANYLIST,
       {{"INSERT INTO DWJBXXB (BOSSH, DWMC, BOSSID, TJDWID, DWJC) VALUES (?, ?, ?, ?, ?)", {0, 1, 2, 3, 4}}}},
      {MSG_USER_GROUPLIST,
       {{"INSERT INTO LMB (LMH, LWBBZ, LMMC, LMJJ, LMID, BZ) VALUES (?, ?, ?, ?, ?, ?)", {0, 1, 2, 3, 4, 5}}}},
      // The members, and their persons (a person in several groups once).
      {MSG_USER_GROUPMEMBERLIST,
       {{"INSERT INTO LMCB (BOSSH, YGID, LMID, CYLX, LMH, LWBBZ, LMBZMC) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {0, 1, 4, 6, 7, 5, 8}},
        {"INSERT OR IGNORE INTO YGJBXX (YGXM, ZXZT, ID, SSBOSSH, SOCKETID) VALUES (?, ?, ?, ?, ?)", {3, 2, 1, 0, 15}},
        {"INSERT OR IGNORE INTO YGDLZHB (YGID, YGZH, SSBOSSH) VALUES (?, ?, ?)", {1, 9, 0}}}},
      {MSG_USER_RECENTCONTACTLIST,
       {{"INSERT INTO ZJLXDWB (LXLX, DXBZ1, DXBZ2, ZJLXSJ) VALUES (?, ?, ?, ?)", {0, 3, 4, 5}}}},
  };
  return sets;
}

// Writes "floor <code> <rows> <ms>" for every set of FloorSets; false when
// a row could not be written.
bool WriteFloor(const std::vector<companydata::SetPacket>& packets, const std::string& file) {
  // A store of its own, so the inserts do not meet the rows the replay put into g_UserDb.
  Dorvane store;
  {
    ManageDb front(store);
    std::vector<CString> args = {CString(file.c_str()), CString("0")};
    if (!front.ExeOrders(SO_CreateUserDb, &args)) return false;
  }
  CSqliteDb& db = store.GetSqliteDb();
  const std::string own = std::string(kBoss) + kSuffix;
  bool ok = true;
  for (const FloorSet& set : FloorSets()) {
    for (const companydata::SetPacket& packet : packets) {
      if (packet.code != set.code) continue;
      login_loaders::BulkRows rows = login_loaders::ParseRows(CString(packet.body.c_str()));
      // The time runs from before the transaction begins until after the commit, with preparing
      // and finalizing the statements included.
      const Clock::time_point begin = Clock::now();
      db.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION);
      for (const DirectInsert& insert : set.inserts) {
        sqlite3_stmt* stmt = nullptr;
        if (db.ComplieSql(insert.sql, stmt) != SQLITE_OK) return false;
        for (int i = 0; i < rows.Size(); ++i) {
          // SQLite takes no new values for a statement that has been stepped and not reset, so
          // this comes before the binding of each row.
          db.ResetVm(stmt);
          // SQLite numbers placeholders from 1.
          int index = 1;
          for (int field : insert.fields) {
            const CString& text = rows.Field(i, field);
            db.BindValue(index++, field < 0 ? own : std::string(text.GetString(), static_cast<size_t>(text.GetLength())),
                         stmt);
          }
          // A duplicate skipped by INSERT OR IGNORE also ends in SQLITE_DONE and is no failure.
          // After a real failure the loop goes on, but only the first one is printed.
          if (db.StepStmt(stmt) != SQLITE_DONE) {
            if (ok) std::printf("msg floor %d row %d (%s) not written\n", set.code, i, rows.Field(i, 0).GetString());
            ok = false;
          }
        }
        db.FinalizeStmt(stmt);
      }
      db.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
      // Prints the rows of the packet, not the inserts: 100 group members count as 100, though
      // three statements ran for each.
      std::printf("floor %d %d %.3f\n", set.code, rows.Size(), Ms(begin, Clock::now()));
    }
  }
  return ok;
}

}  // namespace

// Returns 0 only when the main window came up and the data sync was seen to finish. The server
// must be up before the program folder is prepared, because its port goes in there.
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
    // Each field is followed by the separator, the last one too: account with suffix, employee
    // number, password, "1".
    for (const char* field : {login.fromAccount.c_str(), kEmployee, kPassword, "1"}) {
      login.body += std::string(field) + kFieldSeparator;
    }
    size_t bytes = 0;
    for (const msgserver::Reply& reply : server.Script().RepliesFor(login)) bytes += reply.body.size();
    std::printf("server %zu\n", bytes);
  }

  const ProgramFolder folder(options.folder);
  if (!PrepareProgramFolder(folder.Path(), server.Port(), kSuffix)) return 1;
  Timeline timeline;
  // The factories go in before the dialog is made, so that the links and the main window of this
  // sign-in report to the timeline.
  InstallTimingLinkFactory(&timeline);
  InstallLoginSession();
  SetMainWndFactory([&timeline] { return std::make_unique<BenchMainWnd>(&timeline); });
  CTarnexClientDlg::SetProcessEnder([](int) {});
  // The data-sync and profile-refresh threads wait this long before each
  // contact they walk (the program's own pace is 100 ms a contact).
  platform::settings::SetTimeoutMs("main_wnd_sync_item", options.syncItemMs);
  // Starts from empty login globals, so the counts printed at the end come from this sign-in.
  g_ParamLimits.clear();
  FreeLoginData();

  auto dlg = std::make_unique<CTarnexClientDlg>();
  if (!dlg->Create(CTarnexClientDlg::kTemplateId, nullptr)) return 1;
  dlg->ShowWindow(SW_SHOW);
  bool signed_in = false;
  bool done = false;
  PerfWindow perf;
  {
    // Watching starts before the button is pressed, so no step is missed, and ends with this
    // block, before the dialog is closed.
    StepWatcher watcher(*dlg, timeline);
    if (!ResetPeakMemory()) std::printf("note peak memory counts from the process start\n");
    // Server and company data live in this process too, so they are part of the baseline; the rise
    // above it is what matters.
    const long baseline = StatusKb("VmRSS:");
    const long heap_before = HeapInUseKb();
    // The profile covers the sign-in up to all stored, or (phase "sync")
    // from there to the data sync done.
    const char* phase = std::getenv("TARNEX_BENCH_PERF_PHASE");
    const bool sync_phase = phase != nullptr && std::strcmp(phase, "sync") == 0;
    if (!sync_phase) perf.Enable();
    // The zero point of the moments printed below.
    const Clock::time_point pressed = Clock::now();
    PressLogin(*dlg, kBoss, kEmployee, kPassword);
    // A visible login dialog also ends the wait, so a sign-in that brings no main window need not
    // use up the whole limit.
    PumpUntil([&] { return dlg->GetMainWnd() != nullptr || dlg->IsWindowVisible(); }, kSignInLimitMs);
    // Gives null both when there is no main window and when it is not the bench's own; either
    // counts as not signed in.
    auto* wnd = dynamic_cast<BenchMainWnd*>(dlg->GetMainWnd());
    signed_in = wnd != nullptr;
    if (signed_in) PumpUntil([&] { return wnd->IsWindowVisible() != FALSE; }, 10000);
    const Clock::time_point shown = Clock::now();
    const long peak_shown = StatusKb("VmHWM:");
    const long after_shown = StatusKb("VmRSS:");
    const auto* second = signed_in ? dynamic_cast<TimingLink*>(wnd->GetSecondaryClient()) : nullptr;
    // With -1 no packet is taken for one of the second link. The sync is then not waited for and
    // the run ends as failed.
    const int second_link = second != nullptr ? second->Number() : -1;
    if (signed_in) PumpUntil([] { return g_OrgDataLoaded.load(); }, kSignInLimitMs);
    if (sync_phase) {
      perf.Enable();
    } else {
      perf.Disable();
    }
    if (second != nullptr) {
      AfterLoginWatch watch(*wnd, timeline, *company, second_link);
      done = PumpUntil([&] { return watch.Done(); }, kSignInLimitMs);
    }
    if (sync_phase) perf.Disable();
    // Read before the report is put together, so the copies made for printing do not count.
    const long peak = StatusKb("VmHWM:");
    const long after = StatusKb("VmRSS:");
    // Gives the remaining load steps time to be set and noted. The outcome is not used, and
    // without a sign-in the limit is 0.
    PumpUntil([&] { return dlg->IsAllLoaded(); }, signed_in ? 10000 : 0);

    for (const Timeline::Event& sent : timeline.SentPackets()) {
      const double ms = Ms(pressed, sent.at);
      // The lookup is reported from whichever link sent it, while a login is told apart by its
      // link. Past the continue below only packets of the second link remain.
      if (sent.code == MSG_USER_SERVERLOOKUP) std::printf("t lookup_sent %.3f\n", ms);
      if (sent.link != second_link && sent.code == MSG_USER_LOGIN) std::printf("t login_sent %.3f\n", ms);
      if (sent.link != second_link) continue;
      if (sent.code == MSG_USER_LOGIN) std::printf("t second_login_sent %.3f\n", ms);
      // The loader thread sends 2517 once the held-back lists are written.
      if (sent.code == MSG_USER_AFTERLOGIN) std::printf("t lists_written %.3f\n", ms);
      if (sent.code == MSG_USER_GETCONTACTDATA) std::printf("sync %.3f\n", ms);
    }
    for (const Timeline::Event& arrived : timeline.ArrivedPackets()) {
      if (arrived.link == second_link) {
        std::printf("arr2 %d %zu %.3f\n", arrived.code, arrived.bytes, Ms(pressed, arrived.at));
      } else {
        std::printf("arr %d %zu %.3f\n", arrived.code, arrived.bytes, Ms(pressed, arrived.at));
      }
    }
    for (const Timeline::Event& handled : timeline.HandledSets()) {
      std::printf("set %d %zu %.3f\n", handled.code, handled.bytes, Ms(pressed, handled.at));
    }
    const auto steps = timeline.Steps();
    for (int step = 0; step < Timeline::kSteps; ++step) {
      // A zero time point means the step was not seen, so it gets no line.
      if (steps[static_cast<size_t>(step)] != Clock::time_point()) {
        std::printf("step %d %.3f\n", step, Ms(pressed, steps[static_cast<size_t>(step)]));
      }
    }
    if (signed_in) std::printf("t main_shown %.3f\n", Ms(pressed, shown));
    std::printf("mem %ld %ld %ld\n", baseline, peak, after);
    std::printf("memshown %ld %ld\n", peak_shown, after_shown);
    std::printf("heap %ld %ld\n", heap_before, HeapInUseKb());
    // What of the rise is memory the heap has freed but kept.
    malloc_trim(0);
    std::printf("trimmed %ld\n", StatusKb("VmRSS:"));
    if (signed_in) std::printf("check sync_done %s\n", done ? "yes" : "no");
  }
  // The globals and the database are read while the dialog still exists and before FreeLoginData
  // runs.
  if (signed_in) {
    size_t group_members = 0;
    // An entry without a member list counts as 0: lists of 5 and 7 and a null one give 12.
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
  std::printf("result %s\n", signed_in && done ? "ok" : "failed");
  // The report is out before the teardown starts, so the driver has it even if closing hangs.
  std::fflush(stdout);

  // The client goes before the server it talks to. The main window factory refers to the local
  // timeline, so it must be taken out before this function returns.
  dlg->SendMessage(WM_CLOSE);
  dlg.reset();
  server.Stop();
  FreeLoginData();
  SetMainWndFactory(nullptr);
  SetLoginSessionFactory(nullptr);
  SetServerLinkFactory(nullptr);
  return signed_in && done ? 0 : 1;
}

// Shows the cost of handling alone: one packet is in flight at a time, so time and memory can be
// put down to its code.
int RunReplay(const ChildOptions& options) {
  const std::shared_ptr<const companydata::CompanyData> company = Company(options.seed);
  const companydata::Account* account = SignInAccount(*company);
  const ProgramFolder folder(options.folder);
  if (account == nullptr || !PrepareProgramFolder(folder.Path(), 1, kSuffix)) return 1;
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
  // The database is opened only when the folders could be made.
  bool ready = dlg->CreateUserFolders() && OpenLocalDb("tnkPerson.db");
  if (ready) {
    std::vector<CString> all = {CString("1")};
    ManageDb front(g_UserDb);
    ready = front.ExeOrders(SO_UpdataAllState, &all);
  }
  if (!ready) return 1;

  companydata::LoginCheck check = companydata::CheckLogin(*company, std::string(kBoss) + kSuffix, kEmployee, kPassword);
  std::vector<companydata::SetPacket> packets = {{6, companydata::LoginReplyBody(*company, check)}};
  // The login reply stays first and the sets follow in the order they are generated.
  for (companydata::SetPacket& set : companydata::LoginTimeSets(*company, *account)) packets.push_back(std::move(set));

  bool handled = true;
  ResetPeakMemory();
  // Taken with all bodies already built, so they are not counted as a rise.
  const long baseline = StatusKb("VmRSS:");
  for (const companydata::SetPacket& set : packets) {
    // Belongs to the dispatch thread once posted; only a failed post leaves it to be deleted here.
    auto* packet = new MsgPacket;
    char* buffer = packet->AllocBuffer(static_cast<int>(set.body.size()));
    if (!set.body.empty()) std::memcpy(buffer, set.body.data(), set.body.size());
    // Read after the packet is filled, so the copy of the body is not charged to the handling. The
    // difference can be negative when memory is given back.
    const long before = StatusKb("VmRSS:");
    // Must come before the post. A signal left from the previous packet would end the wait at
    // once, and a reset after the post could wipe out the answer.
    ResetEvent(dlg->GetReplyEvent());
    const Clock::time_point posted = Clock::now();
    if (!::PostThreadMessage(dispatch->m_nThreadID, WM_USER + set.code, reinterpret_cast<WPARAM>(packet), 0)) {
      delete packet;
      handled = false;
      break;
    }
    // An answer that stays out for 60 seconds ends the replay, and the later packets are not
    // posted.
    if (platform::ui::PumpingWait(dlg->GetReplyEvent(), 60000) != WAIT_OBJECT_0) {
      handled = false;
      break;
    }
    const double ms = Ms(posted, Clock::now());
    std::printf("h %u %zu %d %.3f %ld\n", static_cast<unsigned>(set.code), set.body.size(), Rows(set.body), ms,
                StatusKb("VmRSS:") - before);
  }
  std::printf("mem %ld %ld %ld\n", baseline, StatusKb("VmHWM:"), StatusKb("VmRSS:"));
  // Runs after the memory line is printed, so its own use does not show there.
  const bool floor = WriteFloor(packets, (folder.Path() / "floor.db").string());
  if (!floor) std::printf("msg the floor's direct inserts failed\n");
  const bool loaded = handled && floor && dlg->IsAllLoaded();
  std::printf("result %s\n", loaded ? "ok" : "failed");
  std::fflush(stdout);

  // The dialog is closed and destroyed before the login globals are freed.
  dlg->SendMessage(WM_CLOSE);
  dlg.reset();
  FreeLoginData();
  SetLoginSessionFactory(nullptr);
  return loaded ? 0 : 1;
}

}  // namespace signin_bench
