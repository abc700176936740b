// Choosing the display, and the headless display's reports.
#include "platform/ui/display.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process/process.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/x11/x11_display.h"

namespace platform::ui::detail {
namespace {

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "none";
  }
}

std::string Utf8(const std::string& gbk) { return platform::text::GbkToUtf8(gbk); }

// Nothing on a screen: a person running the program learns from standard
// error which message boxes and modal dialogs came up.
class HeadlessDisplay final : public DisplayBackend {
 public:
  DisplayKind kind() const override { return DisplayKind::kHeadless; }

  void MessageBoxAnswered(const MessageBoxRequest& box, int answer) override {
    std::fprintf(stderr, "[message box] %s: %s -> %s\n", Utf8(box.caption).c_str(),
                 Utf8(box.text).c_str(), AnswerName(answer));
    std::fflush(stderr);
  }

  void ModalLoopStarted(HWND hwnd) override {
    const int length = ::GetWindowTextLength(hwnd);
    std::string caption(static_cast<size_t>(length) + 1, '\0');
    caption.resize(static_cast<size_t>(::GetWindowText(hwnd, caption.data(), length + 1)));
    std::fprintf(stderr, "[modal dialog] %s\n",
                 caption.empty() ? "(no caption)" : Utf8(caption).c_str());
    std::fflush(stderr);
  }
};

HeadlessDisplay& Headless() {
  static NoDestructor<HeadlessDisplay> headless;
  return *headless.get();
}

std::atomic<DisplayBackend*> g_current{nullptr};

// Live displays stay allocated until the process ends: a thread may still be
// inside one of their calls when another display becomes current.
struct Retired {
  std::mutex mu;
  std::vector<std::unique_ptr<DisplayBackend>> displays;  // GUARDED_BY(mu)
};

Retired& retired() {
  static NoDestructor<Retired> r;
  return *r.get();
}

}  // namespace

DisplayBackend& Display() {
  DisplayBackend* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : Headless();
}

void SetDisplay(DisplayBackend* display) {
  DisplayBackend* previous = g_current.exchange(display, std::memory_order_acq_rel);
  if (previous != nullptr && previous != display) previous->Close();
}

}  // namespace platform::ui::detail

namespace platform::ui {

using detail::Display;

DisplayKind CurrentDisplayKind() { return Display().kind(); }

bool UseLiveDisplay(const std::string& name, std::string* error) {
  std::unique_ptr<detail::DisplayBackend> live = platform::x11::OpenX11Display(name, error);
  if (!live) return false;
  detail::DisplayBackend* raw = live.get();
  {
    detail::Retired& r = detail::retired();
    std::lock_guard<std::mutex> lock(r.mu);
    r.displays.push_back(std::move(live));
  }
  detail::SetDisplay(raw);
  return true;
}

void UseHeadlessDisplay() { detail::SetDisplay(nullptr); }

void ChooseDisplayAtStartup() {
  if (platform::settings::Value("display", "") == "headless") return;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  std::string error;
  if (!UseLiveDisplay(name, &error)) {
    std::fprintf(stderr, "display %s cannot be used (%s): the windows stay off the screen\n", name,
                 error.c_str());
    std::fflush(stderr);
    return;
  }
  // A person at the screen: web addresses open in the desktop's browser.
  platform::process::EnableDesktopOpening(true);
}

void SyncDisplay() { Display().Sync(); }

}  // namespace platform::ui
