// The my-groups panel with 1,000 groups of 40 members each, stored in the
// user's store (SQLCipher) and listed in g_Groups:
//
//   BM_FillPanel           making the panel: its list filled from g_Groups
//                          and painted once (goal: under 100 ms)
//   BM_MemberJoinsAndLeaves  one member joining a group (2353) and being
//                          removed again (2354) as the main window takes
//                          them: the store's rows, the group list; per
//                          change (goal: under 2 ms)
//   BM_OwnRoleChanged      the user's own role in a group changing (2355):
//                          store, g_Groups record, the panel's row repainted
//   BM_GroupLeavesAndReturns  a group leaving the panel (the user removed,
//                          2342) and coming back with its members (2332):
//                          store, g_Groups, panel, recent contacts; per
//                          change
//
// The handlers run on this (the user-interface) thread, as the main window
// runs them once a receive thread has handed them over.
//
// After the benchmarks, one membership change in wall time (50 joins and
// leaves) is printed beside its floor, one indexed update of a member row
// in a transaction of its own, and their ratio.
//
// With --member-index the store gets one more index on the member table's
// group and person columns (the store makes its own lookup index on opening
// the file, so this one now only adds its upkeep).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/main_window/panel_factory.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/session/bulk_rows.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kMembers = 40;
constexpr char kSelf[] = "80001#1000";
constexpr LONGLONG kSelfId = 4294967296LL + 1;

CString Text(long long value) {
  CString text;
  text.Format("%lld", value);
  return text;
}
CString GroupNumber(int g) { return Text(700000 + g); }
LONGLONG MemberId(int g, int m) { return 4294967296LL + 100 + static_cast<LONGLONG>(g) * kMembers + m; }

// Member m of group g as the store's group-member rows hold it (the user
// first, as the owner).
std::vector<CString> MemberRow(int g, int m) {
  const CString t = "2026-01-05 09:00:00";
  const LONGLONG id = m == 0 ? kSelfId : MemberId(g, m);
  return {kSelf, Text(id), "1", Text(id), Text(5000 + g), "1", m == 0 ? "0" : "2", GroupNumber(g),
          Text(id), Text(m), "demo", "1", t, t, t, "0"};
}

class BenchWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  using CMainWnd::DoGroupInfoRows;
  using CMainWnd::DoGroupMemberJoined;
  using CMainWnd::DoMembersRemoved;
  using CMainWnd::DoRemovedFromGroup;
  using CMainWnd::m_GroupJoinsAsked;
  using CMainWnd::m_Panels;
  using CMainWnd::OnMemberRoleChanged;
};

// A program folder with the user's store holding the groups and their
// members, and g_Groups listing the groups.
bool Prepare(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "private");
  platform::settings::SetValue("program_folder", folder.string());
  platform::settings::SetValue("private_folder", (folder / "private").string());
  platform::settings::SetValue("protect_key_file", (folder / "private" / "protect.key").string());
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : {"libMarlisk.so", "libQuintaro.so"}) {
    std::filesystem::create_symlink(bin / library, folder / library);
  }
  g_SelfInfo.account = kSelf;
  g_SelfInfo.employeeNumber = "1";
  g_SelfInfo.userId = kSelfId;
  g_SelfInfo.name = platform::text::Utf8ToGbk("张伟").c_str();
  std::filesystem::create_directories(platform::fs::ToNative((PerUserFolder() + "MessageImage").str()));
  if (!OpenLocalDb("SaveLoginInfoDb.db") || !OpenLocalDb("tnkPerson.db")) return false;
  std::vector<std::vector<CString>> groups;
  std::vector<std::vector<CString>> members;
  for (int g = 0; g < kGroups; ++g) {
    const CString name = CString(platform::text::Utf8ToGbk("项目组").c_str()) + Text(g);
    groups.push_back({GroupNumber(g), "1", name, "", Text(5000 + g), ""});
    for (int m = 0; m < kMembers; ++m) members.push_back(MemberRow(g, m));
    auto* group = new GroupItemInfo;
    group->groupId = 5000 + g;
    group->groupNumber = GroupNumber(g);
    group->name = name;
    group->kind = 1;
    g_Groups.push_back(group);
  }
  login_loaders::BulkRows(std::move(groups)).Write(g_UserDb, SO_LoginWriteGI);
  login_loaders::BulkRows(std::move(members)).Write(g_UserDb, SO_LoginWriteGM);
  return true;
}

bool AddMemberIndex() {
  return g_UserDb.GetSqliteDb().ExeSql("CREATE INDEX IF NOT EXISTS BENCH_LMCB_GROUP ON LMCB (LMH, LWBBZ, YGID)",
                                       EXE_SQL_WAY_CREATE) == 0;
}

BenchWnd* g_Wnd = nullptr;

void BM_FillPanel(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CWnd> panel = panel_factory::MakeGroupPanel(*g_Wnd);
    panel->MoveWindow(CRect(0, 0, 280, 560));
    panel->ShowWindow(SW_SHOW);
    static_cast<CGroupWnd*>(panel.get())->GetList().UpdateWindow();
    benchmark::DoNotOptimize(static_cast<CGroupWnd*>(panel.get())->GetList().GetCount());
    state.PauseTiming();
    panel->DestroyWindow();
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = kGroups + 1;
}
BENCHMARK(BM_FillPanel)->Unit(benchmark::kMillisecond);

// The group in the middle of the list.
const int kGroup = kGroups / 2;

void BM_MemberJoinsAndLeaves(benchmark::State& state) {
  const CString number = GroupNumber(kGroup);
  const CString account = kSelf;
  const CString id = Text(4294967296LL + 9999999);
  const CString joined = "1?" + g_Groups.front()->name + "?" + number + "?x?" +
                         CString(platform::text::Utf8ToGbk("新成员").c_str()) + "?1?demo?" + account + "?" + id +
                         "?99?m?s";
  const CString removed = "1?" + number + "?1?" + account + "?" + id;
  for (auto _ : state) {
    g_Wnd->DoGroupMemberJoined(joined, account, 7, 2);
    g_Wnd->DoMembersRemoved(removed);
  }
  state.counters["changes"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
  state.counters["per_change_us"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemberJoinsAndLeaves)->Unit(benchmark::kMicrosecond);

void BM_OwnRoleChanged(benchmark::State& state) {
  const CString sep = kFieldSeparator;
  int type = 1;
  CGroupWnd* panel = g_Wnd->Panels().GroupPanel();
  for (auto _ : state) {
    const CString body = "1" + sep + GroupNumber(1) + sep + Text(type) + sep + kSelf + sep + Text(kSelfId) + sep;
    g_Wnd->OnMemberRoleChanged(body);
    panel->GetList().Invalidate();
    panel->GetList().UpdateWindow();
    type = type == 1 ? 2 : 1;
  }
}
BENCHMARK(BM_OwnRoleChanged)->Unit(benchmark::kMicrosecond);

void BM_GroupLeavesAndReturns(benchmark::State& state) {
  const CString number = GroupNumber(kGroup);
  const CString sep = kFieldSeparator;
  // The group's data as the server sends it when the user is back in it:
  // the group and its members.
  CString data = CString("nCount=1|Ret1=") + number + sep + "1" + sep + "back" + sep + sep + Text(5000 + kGroup) +
                 sep + sep + kRecordEnd + kRowSeparator + "x" + "nCount=" + Text(kMembers) + "|";
  for (int m = 0; m < kMembers; ++m) {
    data += "Ret" + Text(m + 1) + "=";
    for (const CString& field : MemberRow(kGroup, m)) data += field + sep;
    data += kRecordEnd;
  }
  CGroupWnd* panel = g_Wnd->Panels().GroupPanel();
  for (auto _ : state) {
    g_Wnd->DoRemovedFromGroup(number + "?1", kSelf, 7, true, true);
    g_Wnd->m_GroupJoinsAsked.Agreed(number, 1);  // invited back, he agreed
    g_Wnd->DoGroupInfoRows(data);
    panel->GetList().UpdateWindow();
  }
  state.counters["per_change_us"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GroupLeavesAndReturns)->Unit(benchmark::kMicrosecond);

// The floor of a membership change: one indexed update of a member row in
// a transaction of its own, as one store command writes it.
double FloorUpdateMs() {
  CSqliteDb& db = g_UserDb.GetSqliteDb();
  sqlite3_stmt* stmt = nullptr;
  if (db.ComplieSql("UPDATE LMCB SET CYLX = ? WHERE LMH = ? AND LWBBZ = 1 AND YGID = ?", stmt) != SQLITE_OK) return -1;
  const std::string number = GroupNumber(kGroup).GetString();
  const std::string member = Text(MemberId(kGroup, 1)).GetString();
  const auto begin = std::chrono::steady_clock::now();
  constexpr int kUpdates = 50;
  for (int i = 0; i < kUpdates; ++i) {
    db.ExeSql("begin transaction;", EXE_SQL_WAY_TRANSACTION);
    db.ResetVm(stmt);
    db.BindValue(1, static_cast<long long>(i % 2 == 0 ? 1 : 2), stmt);
    db.BindValue(2, number, stmt);
    db.BindValue(3, member, stmt);
    db.StepStmt(stmt);
    db.ResetVm(stmt);
    db.ExeSql("commit transaction;", EXE_SQL_WAY_TRANSACTION);
  }
  const auto end = std::chrono::steady_clock::now();
  db.FinalizeStmt(stmt);
  return std::chrono::duration<double, std::milli>(end - begin).count() / kUpdates;
}

int GroupRowCount() {
  return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMCB WHERE LMH = '" +
                                               std::string(GroupNumber(kGroup).GetString()) + "'");
}

// One membership change (a join, then a leave) against its floor, in wall
// time, in the same run; with `rounds` 1 it only checks that the change
// happens. False when the member rows are not as the changes leave them.
bool PrintChangeAgainstFloor(int rounds) {
  const CString number = GroupNumber(kGroup);
  const CString account = kSelf;
  const CString id = Text(4294967296LL + 9999998);
  const CString joined = "1?" + g_Groups.front()->name + "?" + number + "?x?" +
                         CString(platform::text::Utf8ToGbk("新成员").c_str()) + "?1?demo?" + account + "?" + id +
                         "?99?m?s";
  const CString removed = "1?" + number + "?1?" + account + "?" + id;
  double changeMs = 0;
  bool counted = true;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < rounds; ++i) {
    Clock::time_point begin = Clock::now();
    g_Wnd->DoGroupMemberJoined(joined, account, 7, 2);
    changeMs += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    counted = counted && GroupRowCount() == kMembers + 1;
    begin = Clock::now();
    g_Wnd->DoMembersRemoved(removed);
    changeMs += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    counted = counted && GroupRowCount() == kMembers;
  }
  const double floorMs = FloorUpdateMs();
  const double perChange = changeMs / (2.0 * rounds);
  std::printf("membership change (wall, %d joins and leaves): %.3f ms per change; floor (one indexed update, "
              "its own transaction): %.3f ms; ratio %.2f (goal: 2 ms a change)\n",
              rounds, perChange, floorMs, floorMs > 0 ? perChange / floorMs : 0.0);
  if (!counted) std::fprintf(stderr, "bench_groups: the member rows are not as the changes leave them\n");
  return counted && floorMs > 0;
}

}  // namespace

// bench_groups [--member-index] [--quick] [benchmark flags]
// --quick: no timed benchmarks; one join and leave and the floor, checking
// the member rows (a smoke run).
int main(int argc, char** argv) {
  bool memberIndex = false;
  bool quick = false;
  for (int i = 1; i < argc;) {
    const std::string arg = argv[i];
    if (arg == "--member-index" || arg == "--quick") {
      (arg == "--quick" ? quick : memberIndex) = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
    } else {
      ++i;
    }
  }
  benchmark::Initialize(&argc, argv);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnex-bench-groups-" + std::to_string(::getpid()));
  if (!Prepare(folder)) {
    std::fprintf(stderr, "bench_groups: cannot prepare the store in %s\n", folder.string().c_str());
    return 1;
  }
  if (memberIndex && !AddMemberIndex()) std::fprintf(stderr, "bench_groups: the member index was not made\n");
  InstallVrtClientFactory();
  bool ok = false;
  {
    auto wnd = std::make_unique<BenchWnd>();
    if (!wnd->Create(CMainWnd::kTemplateId, nullptr)) return 1;
    wnd->MoveWindow(CRect(0, 0, 280, 600));
    wnd->m_Panels.groups = panel_factory::MakeGroupPanel(*wnd);
    wnd->m_Panels.groups->MoveWindow(CRect(0, 30, 280, 560));
    wnd->m_Panels.groups->ShowWindow(SW_SHOW);
    g_Wnd = wnd.get();
    if (!quick) benchmark::RunSpecifiedBenchmarks();
    ok = PrintChangeAgainstFloor(quick ? 1 : 50);
    g_Wnd = nullptr;
    wnd->m_Panels.groups.reset();
    wnd->StopWorkerThreads();
    wnd->DestroyWindow();
  }
  for (GroupItemInfo* group : g_Groups) delete group;
  g_Groups.clear();
  g_UserDb.GetSqliteDb().CloseDatabase();
  g_LogInfoDb.GetSqliteDb().CloseDatabase();
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
