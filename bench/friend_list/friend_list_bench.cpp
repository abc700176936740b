// The friend list panel with 5,000 friends in 50 groups: filling the panel
// from the friends in memory (and the memory the list then holds), and one
// friend's state change repainted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/session/client_globals.h"
#include "platform/ui/ui.h"

namespace {

// Friends are dealt out by remainder, so each group gets 5000 / 50 = 100 of them.
constexpr int kGroups = 50;
constexpr int kFriends = 5000;

// Resident memory in kilobytes.
long ResidentKb() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  // statm counts in pages, and the factor takes a page as 4 KB.
  return resident * 4;
}

// The global lists hold raw pointers that FreeLists must delete. Friend 57, for example, lands in
// group 1007 with state 3 and, as 57 divides by 3, a remark.
void FillLists() {
  for (int g = 0; g < kGroups; ++g) {
    auto* group = new define_by_wmk::UserGroupInfo;
    group->groupId = 1000 + g;
    group->name.Format("group %d", g);
    g_FriendGroups.push_back(group);
  }
  for (int i = 0; i < kFriends; ++i) {
    auto* f = new FriendInfo;
    // The ids start at 2 to the power 32, so they do not fit in 32 bits.
    f->personId = 4294967296LL + i;
    f->name.Format("friend %d", i);
    f->remark = i % 3 == 0 ? CString("remark") : CString();
    f->enterpriseNumber = "80001";
    f->friendGroupId = 1000 + i % kGroups;
    f->state = 1 + i % 5;
    g_Friends.push_back(f);
  }
}

// Call it after the panel is destroyed. Clearing matters too: the next benchmark appends to these
// same lists.
void FreeLists() {
  for (FriendInfo* f : g_Friends) delete f;
  g_Friends.clear();
  for (auto* g : g_FriendGroups) delete g;
  g_FriendGroups.clear();
}

struct Host {
  Host() { host.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 280, 600, nullptr, 0); }
  ~Host() {
    if (::IsWindow(host.m_hWnd)) host.DestroyWindow();
  }
  CWnd host;
};

void BM_FillPanel(benchmark::State& state) {
  FillLists();
  Host host;
  long heldKb = 0;
  for (auto _ : state) {
    const long before = ResidentKb();
    auto panel = std::make_unique<CUserFriendWnd>();
    panel->Create(CUserFriendWnd::kTemplateId, &host.host);
    benchmark::DoNotOptimize(panel->GetList().GetCount());
    // Overwritten each round, so the counter reports the last one; pages kept from earlier panels
    // can make it smaller than a first fill.
    heldKb = ResidentKb() - before;
    // Tearing the panel down is kept out of the timed part.
    state.PauseTiming();
    panel->DestroyWindow();
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = kGroups + kFriends;
  state.counters["held_kb"] = static_cast<double>(heldKb);
  FreeLists();
}
BENCHMARK(BM_FillPanel)->Unit(benchmark::kMillisecond);

void BM_OneStateChangeRepainted(benchmark::State& state) {
  FillLists();
  Host host;
  CUserFriendWnd panel;
  panel.Create(CUserFriendWnd::kTemplateId, &host.host);
  panel.MoveWindow(0, 0, 280, 600);
  panel.ShowWindow(SW_SHOW);
  // Paints the whole list before timing, so the rounds do not carry that first paint.
  panel.GetList().UpdateWindow();
  // A friend in the first group, on screen.
  const LONGLONG id = 4294967296LL;
  int next = 1;
  for (auto _ : state) {
    panel.ItemStateChg("80001", id, next);
    // Paints at once, inside the timing; no message loop runs here to deliver the paint later.
    panel.GetList().UpdateWindow();
    // Switches between 1 and 5, so consecutive rounds pass different states.
    next = next == 1 ? 5 : 1;
  }
  panel.DestroyWindow();
  FreeLists();
}
BENCHMARK(BM_OneStateChangeRepainted)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
