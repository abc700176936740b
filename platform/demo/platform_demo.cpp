// A small program that shows the platform layer at work, headless: a window
// on the user-interface thread, a worker that sends it texts across threads,
// a timer, GBK text, and the window painted and saved as a PNG picture.
//
//   platform_demo [picture.png]
#include <cstdio>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/window_canvas.h"

namespace {

constexpr UINT WM_DEMO_TEXT = WM_USER + 1;
constexpr UINT_PTR kTickTimer = 1;
constexpr int kTicks = 3;

class DemoWnd : public CWnd {
 public:
  DemoWnd() { OnMessage(WM_DEMO_TEXT, &DemoWnd::OnDemoText); }

  const std::vector<CString>& lines() const { return lines_; }

 protected:
  LRESULT OnDemoText(WPARAM, LPARAM text) {
    // Runs on the window's own thread although a worker sent it.
    lines_.push_back(reinterpret_cast<const char*>(text));
    Invalidate();
    return static_cast<LRESULT>(lines_.size());
  }

  void OnTimer(UINT_PTR id) override {
    if (id != kTickTimer) return;
    CString line;
    line.Format(GBK("时钟 %d: %u ms"), ++ticks_, static_cast<unsigned>(GetTickCount()));
    lines_.push_back(line);
    Invalidate();
    if (ticks_ == kTicks) {
      KillTimer(kTickTimer);
      PostMessage(WM_CLOSE);
    }
  }

  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(0xEE, 0xF3, 0xFA));
    dc.FillSolidRect(0, 0, client.Width(), 28, RGB(0x2B, 0x6C, 0xB0));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    CRect title(8, 0, client.Width(), 28);
    dc.DrawText(GBK("平台层演示"), &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc.SetTextColor(RGB(0x20, 0x20, 0x20));
    int y = 36;
    for (const CString& line : lines_) {
      dc.TextOut(10, y, line);
      y += 18;
    }
  }

  void OnClose() override {
    UpdateWindow();
    DestroyWindow();
    PostQuitMessage(0);
  }

 private:
  std::vector<CString> lines_;
  int ticks_ = 0;
};

DWORD WINAPI Worker(LPVOID param) {
  HWND target = static_cast<HWND>(param);
  const char* texts[] = {GBK("你好，平台层"), GBK("跨线程 SendMessage")};
  for (const char* text : texts) {
    LRESULT count = SendMessage(target, WM_DEMO_TEXT, 0, reinterpret_cast<LPARAM>(text));
    std::printf("worker: window holds %ld lines\n", static_cast<long>(count));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture = argc > 1 ? argv[1] : "platform_demo.png";
  DemoWnd wnd;
  if (!wnd.CreateEx(0, "DemoWnd", GBK("平台层演示"), WS_OVERLAPPEDWINDOW, 0, 0, 360, 160,
                    nullptr, 0)) {
    std::fprintf(stderr, "cannot create the window\n");
    return 1;
  }
  wnd.ShowWindow(SW_SHOW);
  HANDLE worker = CreateThread(nullptr, 0, Worker, wnd.GetSafeHwnd(), 0, nullptr);
  // The worker's sends are handled here while the main thread waits for it.
  platform::ui::PumpingWait(worker, INFINITE);
  CloseHandle(worker);
  wnd.SetTimer(kTickTimer, 50);

  MSG msg;
  bool saved = false;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // The last tick posts WM_CLOSE: save what the window shows just before.
    if (!saved && wnd.lines().size() == 2 + kTicks && IsWindow(wnd.GetSafeHwnd())) {
      wnd.UpdateWindow();
      saved = platform::gdi::SaveWindowPng(wnd.GetSafeHwnd(), picture);
    }
  }
  for (const CString& line : wnd.lines()) {
    std::printf("%s\n", platform::text::GbkToUtf8(line.GetString()).c_str());
  }
  std::printf(saved ? "saved the window as %s\n" : "could not save %s\n", picture.c_str());
  return saved ? 0 : 1;
}
