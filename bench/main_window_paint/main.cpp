// Painting the main window: a full repaint (the window and the page panel
// shown in it) and a hover repaint (one tab's hover flag flipped and its
// rectangle invalidated, as the mouse handler does), with the memory the
// window's pictures take (the canvases of the window tree and the two own
// logo bitmaps) as counters. Headless; the pictures come from the
// installed "res" and "Image" folders, linked into a program folder of the
// run's own, so the per-user folder the window makes is removed with it.
//
// The floor is one blit of the window's canvas onto the window (what the
// last step of every paint costs); each repaint prints its time over the
// floor's, taken in the same run, as `floor_ratio`.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/dialog_controls.h"
#include "outside/Grenmo/trans_file.h"
#include "platform/gdi/scoped_select.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace {

// A program folder of this run's own, with the installed pictures and
// libraries linked in, set for the program's life and removed at its end.
class OwnProgramFolder {
 public:
  OwnProgramFolder() : folder_(std::filesystem::temp_directory_path() /
                               ("tarnex-paint-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(bin)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() || name.ends_with(".so")) std::filesystem::create_symlink(entry.path(), folder_ / name);
    }
    platform::settings::SetValue("program_folder", folder_.string());
  }
  ~OwnProgramFolder() {
    platform::settings::SetValue("program_folder", "");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OwnProgramFolder(const OwnProgramFolder&) = delete;
  OwnProgramFolder& operator=(const OwnProgramFolder&) = delete;

  // Whether a native path lies in this folder.
  bool Holds(const std::string& path) const {
    const std::string own = std::filesystem::weakly_canonical(folder_).string() + "/";
    return std::filesystem::weakly_canonical(path).string().starts_with(own);
  }

 private:
  std::filesystem::path folder_;
};

const OwnProgramFolder* g_folder = nullptr;

// The main window with its shell only (no link, no worker thread).
class PaintWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    ZqBaseDlg::OnInitDialog();
    m_Header.boldFont.CreateFont(14, 0, 0, 0, 700, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Tahoma");
    ReadTabSize();
    CreatePanels();
    LayoutPages();
    SendMessage(WM_SIZE, 0, 0);
    return TRUE;
  }
  void FlipTabHover(int index) {
    m_PageTabs.items[index].hover = !m_PageTabs.items[index].hover;
    InvalidateRect(&m_PageTabs.items[index].rect, FALSE);
  }
  size_t LogoBytes() {
    size_t bytes = 0;
    for (CBitmap* bitmap : {&m_Header.ownLogoBmp, &m_Header.ownLogoGrayBmp}) {
      BITMAP info{};
      if (bitmap->GetSafeHandle() != nullptr && bitmap->GetBitmap(&info) != 0) {
        bytes += static_cast<size_t>(info.bmWidth) * info.bmHeight * 4;
      }
    }
    return bytes;
  }
};

// Bytes of a window's canvas (4 per pixel of its client area).
size_t CanvasBytes(const CWnd* wnd) {
  RECT r{};
  if (wnd == nullptr || !::GetClientRect(wnd->GetSafeHwnd(), &r)) return 0;
  return static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 4;
}

// The main window's and its panels' canvases.
size_t TreeBytes(PaintWnd& wnd) {
  size_t bytes = CanvasBytes(&wnd) + CanvasBytes(wnd.GetHomePage()) + CanvasBytes(wnd.GetPlatformLinksPanel());
  for (int i = 0; i < wnd.Pages().Count(); ++i) bytes += CanvasBytes(wnd.Pages().items[i].window);
  return bytes;
}

std::unique_ptr<PaintWnd> OpenWindow() {
  g_SelfInfo.name = GBK("张三");
  g_SelfInfo.employeeNumber = "7";
  g_SelfInfo.companyName = GBK("远景贸易有限公司");
  g_SelfInfo.status = 1;
  g_SelfInfo.signedIn = true;
  auto wnd = std::make_unique<PaintWnd>();
  wnd->SetBusinessLevel(1);
  if (!wnd->Create(CMainWnd::kTemplateId, nullptr)) return nullptr;
  // The window's receive folder, made as it opens, stays in the run's folder.
  if (g_folder == nullptr || !g_folder->Holds(ManageTransFile::Instance()->GetReceiveDir())) {
    wnd->DestroyWindow();
    return nullptr;
  }
  wnd->MoveWindow(40, 40, startup_ui::DluX(210), startup_ui::DluY(423));
  wnd->ShowWindow(SW_SHOW);
  wnd->UpdateWindow();
  return wnd;
}

using Clock = std::chrono::steady_clock;

// Seconds of one blit of the window's whole canvas from a memory bitmap of
// the same size onto the window's device context.
double BlitSeconds(CWnd& wnd, int blits) {
  CRect client;
  wnd.GetClientRect(&client);
  CClientDC window_dc(&wnd);
  CDC memory;
  memory.CreateCompatibleDC(&window_dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&window_dc, client.Width(), client.Height());
  ScopedSelect use_canvas(memory, canvas);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < blits; ++i) {
    CClientDC dc(&wnd);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / blits;
  return seconds;
}

// The floor of this run: measured by BM_CanvasBlit, or here when a filter
// left that benchmark out.
double g_floor_seconds = 0;

double FloorSeconds(CWnd& wnd) {
  if (g_floor_seconds <= 0) g_floor_seconds = BlitSeconds(wnd, 200);
  return g_floor_seconds;
}

void SetFloorRatio(benchmark::State& state, CWnd& wnd, Clock::time_point start) {
  if (state.iterations() == 0) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  state.counters["floor_ratio"] = seconds / FloorSeconds(wnd);
}

void SetMemoryCounters(benchmark::State& state, PaintWnd& wnd) {
  state.counters["canvas_bytes"] = static_cast<double>(TreeBytes(wnd));
  state.counters["logo_bytes"] = static_cast<double>(wnd.LogoBytes());
}

void BM_CanvasBlit(benchmark::State& state) {
  std::unique_ptr<PaintWnd> wnd = OpenWindow();
  if (wnd == nullptr) {
    state.SkipWithError("the main window could not be made in the run's own folder");
    return;
  }
  double total = 0;
  for (auto _ : state) total += BlitSeconds(*wnd, 1);
  if (state.iterations() > 0) g_floor_seconds = total / state.iterations();
  wnd->DestroyWindow();
}
BENCHMARK(BM_CanvasBlit)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
  std::unique_ptr<PaintWnd> wnd = OpenWindow();
  if (wnd == nullptr) {
    state.SkipWithError("the main window could not be made in the run's own folder");
    return;
  }
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    // The window and the page shown in it.
    CWnd* page = wnd->Pages().items[wnd->Pages().current].window;
    wnd->Invalidate(FALSE);
    page->Invalidate(FALSE);
    wnd->UpdateWindow();
    page->UpdateWindow();
  }
  SetFloorRatio(state, *wnd, start);
  SetMemoryCounters(state, *wnd);
  wnd->DestroyWindow();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_HoverRepaint(benchmark::State& state) {
  std::unique_ptr<PaintWnd> wnd = OpenWindow();
  if (wnd == nullptr) {
    state.SkipWithError("the main window could not be made in the run's own folder");
    return;
  }
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    wnd->FlipTabHover(1);
    wnd->UpdateWindow();
  }
  SetFloorRatio(state, *wnd, start);
  SetMemoryCounters(state, *wnd);
  wnd->DestroyWindow();
}
BENCHMARK(BM_HoverRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const OwnProgramFolder folder;
  g_folder = &folder;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
