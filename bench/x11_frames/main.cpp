// Frames of the live display: the time from an invalidation of the main
// window to its pixels on the X server (the window paints, the picture is
// composed and put, and the server has taken it), for the whole window and
// for a hover-sized rectangle, and the X traffic each frame takes, with
// MIT-SHM and without it; then what a person waits for with the mouse: a
// pop-up menu's first frame (from the call to its pixels on the server) and
// one wheel step of a 200-row list (from the notch to the moved rows on
// the server), each against its goal of 4 ms. A driver, not a test:
// nothing here asserts a speed.
//
//   bench_x11_frames [--frames N] [--display NAME]
//   bench_x11_frames --quick   (a smoke run: 10 frames each)
//
// Without --display it starts an Xvfb of its own (1024x768x24). The window
// stands in for the main window: 280 x 600 pixels, a header band, a tab
// bar, 11 contact rows of avatar, name and signature, and a button row,
// each its own child window as the panels are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/tests/xvfb.h"
#include "platform/x11/x11_display.h"

namespace {

using Clock = std::chrono::steady_clock;

// A child that paints a row of the contact list.
class RowWnd : public CWnd {
 public:
  explicit RowWnd(int index) : index_(index) {}
  void OnPaint() override {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, index_ % 2 == 0 ? RGB(255, 255, 255) : RGB(246, 249, 252));
    dc.FillSolidRect(6, 4, 32, 32, RGB(80 + index_ * 5, 140, 200));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(20, 20, 20));
    const std::string name = "联系人 " + std::to_string(1000 + index_);
    dc.TextOut(46, 5, CString(platform::text::Utf8ToGbk(name).c_str()));
    dc.SetTextColor(RGB(120, 120, 120));
    dc.TextOut(46, 22, CString(GBK("今天的签名写在这里")));
  }

 private:
  int index_;
};

// The main window's own painting: background, header gradient and text.
class MainWnd : public CWnd {
 public:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(235, 242, 249));
    for (int y = 0; y < 90; ++y) dc.FillSolidRect(0, y, r.Width(), 1, RGB(28 + y, 81 + y, 128 + y));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.TextOut(12, 12, CString(GBK("小明 (1001) 在线")));
    dc.TextOut(12, 34, CString(GBK("签名：一切顺利")));
    ++paints;
  }
  int paints = 0;
};

class BarWnd : public CWnd {
 public:
  explicit BarWnd(COLORREF colour) : colour_(colour) {}
  void OnPaint() override {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, colour_);
  }

 private:
  COLORREF colour_;
};

// A list of contacts drawn as the panels' lists draw theirs: from its top
// row down, each row an avatar, a name and a signature.
class ContactList : public CListBox {
 public:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    for (int i = GetTopIndex(); i < GetCount(); ++i) {
      CRect row;
      GetItemRect(i, &row);
      if (row.top >= r.bottom) break;
      dc.FillSolidRect(&row, i % 2 == 0 ? RGB(255, 255, 255) : RGB(246, 249, 252));
      dc.FillSolidRect(row.left + 6, row.top + 4, 32, 32, RGB(80 + i % 30 * 5, 140, 200));
      CString name;
      GetText(i, name);
      dc.SetTextColor(RGB(20, 20, 20));
      dc.TextOut(row.left + 46, row.top + 5, name);
      dc.SetTextColor(RGB(120, 120, 120));
      dc.TextOut(row.left + 46, row.top + 22, CString(GBK("今天的签名写在这里")));
    }
  }
};

struct Result {
  double median_ms, p90_ms, max_ms;
  double bytes_per_frame;
  double puts_per_frame;
};

Result Measure(MainWnd& main, const RECT* area, int frames) {
  std::vector<double> ms;
  const platform::x11::FrameStats before = platform::x11::CurrentFrameStats();
  for (int i = 0; i < frames; ++i) {
    const Clock::time_point start = Clock::now();
    ::InvalidateRect(main, area, TRUE);
    ::UpdateWindow(main);  // paints, composes, puts, and waits for the server
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const platform::x11::FrameStats after = platform::x11::CurrentFrameStats();
  std::sort(ms.begin(), ms.end());
  Result r{};
  r.median_ms = ms[ms.size() / 2];
  r.p90_ms = ms[ms.size() * 9 / 10];
  r.max_ms = ms.back();
  r.bytes_per_frame = static_cast<double>(after.bytes_sent - before.bytes_sent) / frames;
  r.puts_per_frame = static_cast<double>(after.puts - before.puts) / frames;
  return r;
}

constexpr double kGoalMs = 4.0;

std::vector<double> Sorted(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms;
}

void PrintStep(const char* kind, const char* what, const std::vector<double>& sorted) {
  const double median = sorted[sorted.size() / 2];
  std::printf("%-10s %-22s %7.3f ms %7.3f ms %7.3f ms   goal %.0f ms, median/goal %.2f\n", kind, what, median,
              sorted[sorted.size() * 9 / 10], sorted.back(), kGoalMs, median / kGoalMs);
}

// A pop-up menu of the size of a contact's menu (eight items, a separator
// and a sub-menu), from the call to its first frame on the server; the
// menu is closed again at once.
std::vector<double> MenuFrames(HWND owner, int frames) {
  auto item = [](const char* utf8) {
    platform::ui::MenuItem m;
    m.text = platform::text::Utf8ToGbk(utf8);
    return m;
  };
  std::vector<platform::ui::MenuItem> items;
  for (const char* text : {"发送即时消息", "发送文件", "查看消息记录", "修改备注名称", "删除"}) items.push_back(item(text));
  platform::ui::MenuItem separator;
  separator.separator = true;
  items.push_back(separator);
  platform::ui::MenuItem move = item("移动到");
  move.items = {item("同事"), item("客户")};
  items.push_back(move);
  items.push_back(item("查看详细信息"));
  for (size_t i = 0; i < items.size(); ++i) items[i].id = items[i].separator ? 0 : static_cast<UINT>(100 + i);
  std::vector<double> ms;
  Clock::time_point start;
  platform::ui::SetMenuHook([&](HWND menu) {
    ::UpdateWindow(menu);  // paints, composes, puts, and waits for the server
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ::ReleaseCapture();  // closes it
  });
  for (int i = 0; i < frames; ++i) {
    start = Clock::now();
    platform::ui::TrackMenu(items, TPM_RETURNCMD, 200, 200, owner);
  }
  platform::ui::SetMenuHook(nullptr);
  return ms;
}

// One notch of the wheel over a list of 200 rows, down and up in turn,
// until the moved rows are on the server.
std::vector<double> WheelSteps(CListBox& list, int frames) {
  const platform::x11::FrameStats before = platform::x11::CurrentFrameStats();
  std::vector<double> ms;
  const LPARAM at = MAKELPARAM(150, 300);
  for (int i = 0; i < frames; ++i) {
    const int top = list.GetTopIndex();
    const short delta = (i / 20) % 2 == 0 ? -WHEEL_DELTA : WHEEL_DELTA;
    const Clock::time_point start = Clock::now();
    ::SendMessage(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), at);
    ::UpdateWindow(list);  // paints, composes, puts, and waits for the server
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (list.GetTopIndex() == top) ms.pop_back();  // at an end: nothing moved
  }
  if (platform::x11::CurrentFrameStats().puts == before.puts) ms.clear();  // nothing reached the server
  return ms;
}

void Settle() {
  for (int round = 0; round < 50; ++round) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    platform::ui::SyncDisplay();
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  std::string display;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(10, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--display") == 0 && i + 1 < argc) display = argv[++i];
    if (std::strcmp(argv[i], "--quick") == 0) frames = 10;
  }
  platform::x11::testing::Xvfb xvfb;
  if (display.empty()) {
    std::string why;
    if (!xvfb.Start(&why)) {
      std::fprintf(stderr, "bench_x11_frames: %s\n", why.c_str());
      return 1;
    }
    display = xvfb.name();
  }
  std::printf("live display frames on %s, %d frames each; window 280 x 600, 14 windows\n", display.c_str(), frames);
  std::printf("%-10s %-22s %9s %9s %9s %12s %10s\n", "pictures", "frame", "median", "p90", "max", "X bytes/frame",
              "puts/frame");
  for (const char* shm : {"on", "off"}) {
    platform::settings::SetValue("display_shm", shm);
    std::string error;
    if (!platform::ui::UseLiveDisplay(display, &error)) {
      std::fprintf(stderr, "bench_x11_frames: %s\n", error.c_str());
      return 1;
    }
    const bool shared = platform::x11::CurrentFrameStats().shared_memory;
    MainWnd main;
    main.CreateEx(0, "main", "main", WS_POPUP, 100, 60, 280, 600, nullptr, 0);
    BarWnd tabs(RGB(210, 225, 240));
    tabs.CreateEx(0, "tabs", "", WS_CHILD | WS_VISIBLE, 0, 90, 280, 30, main, 1);
    std::vector<std::unique_ptr<RowWnd>> rows;
    for (int i = 0; i < 11; ++i) {
      rows.push_back(std::make_unique<RowWnd>(i));
      rows.back()->CreateEx(0, "row", "", WS_CHILD | WS_VISIBLE, 0, 120 + i * 40, 280, 40, main, 100 + i);
    }
    BarWnd buttons(RGB(200, 215, 230));
    buttons.CreateEx(0, "buttons", "", WS_CHILD | WS_VISIBLE, 0, 570, 280, 30, main, 2);
    main.ShowWindow(SW_SHOW);
    Settle();
    Measure(main, nullptr, 20);  // warm-up
    const Result full = Measure(main, nullptr, frames);
    const RECT hover{10, 200, 270, 224};  // one contact row
    const Result row = Measure(main, &hover, frames);
    const char* kind = shared ? "MIT-SHM" : "XPutImage";
    std::printf("%-10s %-22s %7.3f ms %7.3f ms %7.3f ms %12.0f %10.1f\n", kind, "full (280x600)", full.median_ms,
                full.p90_ms, full.max_ms, full.bytes_per_frame, full.puts_per_frame);
    std::printf("%-10s %-22s %7.3f ms %7.3f ms %7.3f ms %12.0f %10.1f\n", kind, "hover (260x24)", row.median_ms,
                row.p90_ms, row.max_ms, row.bytes_per_frame, row.puts_per_frame);
    const char* menuKind = kind;
    const std::vector<double> menus = Sorted(MenuFrames(main, frames / 3));
    for (auto& row : rows) row->DestroyWindow();
    ContactList list;
    list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, CRect(0, 120, 280, 570), &main, 300);
    for (int i = 0; i < 200; ++i) {
      list.AddString(CString(platform::text::Utf8ToGbk("联系人 " + std::to_string(1000 + i)).c_str()));
      list.SetItemHeight(i, 40);
    }
    Settle();
    const std::vector<double> steps = Sorted(WheelSteps(list, frames));
    PrintStep(menuKind, "menu first frame", menus);
    if (steps.empty()) {
      std::printf("%-10s %-22s nothing reached the server\n", menuKind, "200-row list wheel step");
    } else {
      PrintStep(menuKind, "200-row list wheel step", steps);
    }
    main.DestroyWindow();
    platform::ui::UseHeadlessDisplay();
  }
  std::printf("(X bytes: the picture requests; each frame also waits for the server once: one request and its reply)\n");
  return 0;
}
