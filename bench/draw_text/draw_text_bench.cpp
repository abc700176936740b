// DrawText with DT_END_ELLIPSIS into a name's cell (160 x 20 pixels, "宋体"
// 12), as the lists draw the names, signatures and notices peers and the
// server send: a short name, and names of 40,000 and 160,000 characters
// (Latin and Chinese).
//
// The floor is the short name: each long name prints its time over the
// floor's, taken in the same run, as `floor_ratio`, and its time beyond the
// floor in milliseconds as `over_floor_ms`. Laying out the characters is
// linear in the name's length; the cut itself adds nothing that grows
// faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/text/gbk.h"

namespace {

using Clock = std::chrono::steady_clock;

// A memory device context over a name's cell with the lists' font.
class NameCell {
 public:
  NameCell() : dc_(CreateCompatibleDC(nullptr)) {
    bitmap_ = CreateCompatibleBitmap(dc_, kWidth, kHeight);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    font_ = CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0,
                       platform::text::Utf8ToGbk("宋体").c_str());
    old_font_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~NameCell() {
    SelectObject(dc_, old_font_);
    SelectObject(dc_, old_bitmap_);
    DeleteObject(font_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  NameCell(const NameCell&) = delete;
  NameCell& operator=(const NameCell&) = delete;

  void Draw(const std::string& gbk) {
    RECT rc{0, 0, kWidth, kHeight};
    DrawText(dc_, gbk.c_str(), static_cast<int>(gbk.size()), &rc,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }

 private:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 20;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_bitmap_;
  HFONT font_;
  HGDIOBJ old_font_;
};

std::string ShortName() { return platform::text::Utf8ToGbk("张伟(80001)"); }

std::string LongName(size_t characters, bool chinese) {
  if (!chinese) return std::string(characters, 'a');
  const std::string one = platform::text::Utf8ToGbk("名");
  std::string name;
  name.reserve(characters * one.size());
  for (size_t i = 0; i < characters; ++i) name += one;
  return name;
}

double SecondsPerDraw(NameCell& cell, const std::string& name, int draws) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < draws; ++i) {
    cell.Draw(name);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / draws;
}

// The floor of this run: measured by BM_ShortName, or here when a filter
// left that benchmark out.
double g_floor_seconds = 0;

double FloorSeconds(NameCell& cell) {
  if (g_floor_seconds <= 0) g_floor_seconds = SecondsPerDraw(cell, ShortName(), 200);
  return g_floor_seconds;
}

void BM_ShortName(benchmark::State& state) {
  NameCell cell;
  const std::string name = ShortName();
  const Clock::time_point start = Clock::now();
  for (auto _ : state) cell.Draw(name);
  if (state.iterations() > 0) {
    g_floor_seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  }
}
BENCHMARK(BM_ShortName)->Unit(benchmark::kMicrosecond);

// range(0): characters; range(1): 1 for Chinese ones.
void BM_LongName(benchmark::State& state) {
  NameCell cell;
  const std::string name = LongName(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) cell.Draw(name);
  if (state.iterations() == 0) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  const double floor = FloorSeconds(cell);
  state.counters["floor_ratio"] = seconds / floor;
  state.counters["over_floor_ms"] = (seconds - floor) * 1000;
}
BENCHMARK(BM_LongName)
    ->Args({40000, 0})
    ->Args({160000, 0})
    ->Args({160000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
