// The local organisation tree with the large company: building the tree
// from the login-time lists in memory (and the memory it then holds), one
// pushed change (an employee moved) and one presence change, each applied
// and repainted. The generated company's ten top departments are hung
// below the first, so all 20,000 employees and 2,000 departments are in
// the tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/org_tree/tests/org_lists.h"
#include "client/session/client_globals.h"
#include "platform/ui/ui.h"

namespace {

// Resident memory in kilobytes.
long ResidentKb() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * 4;
}

void FillLargeCompany() {
  companydata::CompanyData data = companydata::GenerateLargeCompany(7);
  for (size_t i = 1; i < data.departments.size(); ++i) {
    if (data.departments[i].parentId == -1) data.departments[i].parentId = data.departments[0].id;
  }
  org_tree_test::FillOrgLists(data);
  g_SelfInfo.orgRootName = org_tree_test::Gbk(data.OwnCompany()->name);
  g_SelfInfo.SetRightsText("100");
}

struct Host {
  Host() { host.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 280, 600, nullptr, 0); }
  ~Host() {
    if (::IsWindow(host.m_hWnd)) host.DestroyWindow();
  }
  CWnd host;
};

void BM_FillTree(benchmark::State& state) {
  FillLargeCompany();
  Host host;
  // The memory of the first tree, on fresh pages (later ones reuse them).
  static long heldKb = 0;
  if (heldKb == 0) {
    const long before = ResidentKb();
    auto first = std::make_unique<CLocalFrameWnd>();
    first->Create(CLocalFrameWnd::kTemplateId, &host.host);
    heldKb = ResidentKb() - before;
    first->DestroyWindow();
  }
  size_t nodes = 0;
  for (auto _ : state) {
    auto panel = std::make_unique<CLocalFrameWnd>();
    panel->Create(CLocalFrameWnd::kTemplateId, &host.host);
    nodes = panel->GetTreeCtrl().GetCount();
    state.PauseTiming();
    panel->DestroyWindow();
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["held_kb"] = static_cast<double>(heldKb);
  org_tree_test::FreeOrgLists();
}
BENCHMARK(BM_FillTree)->Unit(benchmark::kMillisecond);

// A panel on screen with the first department open.
struct ShownTree {
  ShownTree() {
    FillLargeCompany();
    panel.Create(CLocalFrameWnd::kTemplateId, &host.host);
    panel.MoveWindow(0, 0, 280, 600);
    panel.ShowWindow(SW_SHOW);
    ZqAchTree& tree = panel.GetTreeCtrl();
    tree.Expand(tree.GetChildItem(tree.GetRootItem()), TVE_EXPAND);
    tree.UpdateWindow();
  }
  ~ShownTree() {
    panel.DestroyWindow();
    org_tree_test::FreeOrgLists();
  }
  Host host;
  CLocalFrameWnd panel;
};

void BM_PushedMoveApplied(benchmark::State& state) {
  ShownTree shown;
  // The first employee between two departments, as 2142 names them.
  const std::vector<CString> there = {"", "1001", "100000"};
  const std::vector<CString> back = {"", "1000", "100000"};
  bool out = true;
  for (auto _ : state) {
    shown.panel.MovePerson(out ? there : back);
    shown.panel.GetTreeCtrl().UpdateWindow();
    out = !out;
  }
}
BENCHMARK(BM_PushedMoveApplied)->Unit(benchmark::kMicrosecond);

void BM_PushedDepartmentAddedAndDeleted(benchmark::State& state) {
  ShownTree shown;
  const std::vector<CString> added = {"99999", "", "1000", "new", ""};
  const std::vector<CString> deleted = {"", "99999"};
  for (auto _ : state) {
    shown.panel.AddDepartment(added);
    shown.panel.GetTreeCtrl().UpdateWindow();
    shown.panel.DeleteDepartment(deleted);
    shown.panel.GetTreeCtrl().UpdateWindow();
  }
  state.counters["changes_per_iteration"] = 2;
}
BENCHMARK(BM_PushedDepartmentAddedAndDeleted)->Unit(benchmark::kMicrosecond);

void BM_PresenceChangeApplied(benchmark::State& state) {
  ShownTree shown;
  int next = 1;
  for (auto _ : state) {
    shown.panel.UpdateLineState(100000, next);
    shown.panel.GetTreeCtrl().UpdateWindow();
    next = next == 1 ? 5 : 1;
  }
}
BENCHMARK(BM_PresenceChangeApplied)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
