#include "platform/ui/input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"

namespace {

struct HoverTrack {
  HWND hwnd;
  DWORD hover_ms;
  POINT anchor;  // where the pointer came to rest
  std::chrono::steady_clock::time_point since;
};

struct MouseState {
  std::mutex mu;
  POINT cursor{0, 0};
  std::vector<HWND> leave_tracked;
  std::vector<HoverTrack> hover_tracked;
};

constexpr DWORD kDefaultHoverMs = 400;
constexpr int kHoverDistance = 4;

MouseState& mouse() {
  static MouseState m;
  return m;
}

}  // namespace

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  if (platform::ui::detail::Display().QueryCursor(point)) return TRUE;
  MouseState& m = mouse();
  std::lock_guard<std::mutex> lock(m.mu);
  *point = m.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // On a live display the pointer moves, and its motion reports the leaves.
  if (platform::ui::detail::Display().WarpCursor(x, y)) return TRUE;
  MouseState& m = mouse();
  std::vector<HWND> left;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.cursor = POINT{x, y};
    std::erase_if(m.leave_tracked, [](HWND h) { return !::IsWindow(h); });
    for (HWND h : m.leave_tracked) {
      RECT r{};
      ::GetWindowRect(h, &r);
      if (!::PtInRect(&r, POINT{x, y})) left.push_back(h);
    }
    std::erase_if(m.leave_tracked, [&](HWND h) {
      return std::find(left.begin(), left.end(), h) != left.end();
    });
  }
  for (HWND h : left) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (track == nullptr || !::IsWindow(track->hwndTrack)) return FALSE;
  MouseState& m = mouse();
  std::lock_guard<std::mutex> lock(m.mu);
  std::erase(m.leave_tracked, track->hwndTrack);
  if ((track->dwFlags & TME_CANCEL) == 0 && (track->dwFlags & TME_LEAVE) != 0) {
    m.leave_tracked.push_back(track->hwndTrack);
  }
  if ((track->dwFlags & TME_HOVER) != 0) {
    std::erase_if(m.hover_tracked, [&](const HoverTrack& h) { return h.hwnd == track->hwndTrack; });
    if ((track->dwFlags & TME_CANCEL) == 0) {
      const DWORD ms = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->dwHoverTime;
      m.hover_tracked.push_back(HoverTrack{track->hwndTrack, ms, m.cursor, std::chrono::steady_clock::now()});
    }
  }
  platform::ui::detail::Display().MouseTracked();
  return TRUE;
}

namespace platform::ui {

namespace detail {

void MouseAt(POINT screen, HWND under) {
  MouseState& m = mouse();
  std::vector<HWND> left;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.cursor = screen;
    for (HWND h : m.leave_tracked) {
      if (h != under) left.push_back(h);
    }
    std::erase_if(m.leave_tracked, [&](HWND h) { return h != under; });
    std::erase_if(m.hover_tracked, [&](const HoverTrack& h) { return h.hwnd != under; });
    for (HoverTrack& h : m.hover_tracked) {
      if (std::abs(screen.x - h.anchor.x) > kHoverDistance || std::abs(screen.y - h.anchor.y) > kHoverDistance) {
        h.anchor = screen;  // moved on: the rest starts again here
        h.since = std::chrono::steady_clock::now();
      }
    }
  }
  for (HWND h : left) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
}

DWORD ReportHovers() {
  using Clock = std::chrono::steady_clock;
  MouseState& m = mouse();
  std::vector<std::pair<HWND, POINT>> rested;
  DWORD next = INFINITE;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    const Clock::time_point now = Clock::now();
    for (auto it = m.hover_tracked.begin(); it != m.hover_tracked.end();) {
      const Clock::time_point due = it->since + std::chrono::milliseconds(it->hover_ms);
      if (due <= now) {
        rested.emplace_back(it->hwnd, it->anchor);
        it = m.hover_tracked.erase(it);
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
      next = std::min<DWORD>(next, static_cast<DWORD>(left));
      ++it;
    }
  }
  for (auto& [hwnd, at] : rested) {
    POINT client = at;
    ::ScreenToClient(hwnd, &client);
    ::PostMessage(hwnd, WM_MOUSEHOVER, 0, MAKELPARAM(client.x, client.y));
  }
  return next;
}

}  // namespace detail

bool IsTrackingMouseLeave(HWND hwnd) {
  MouseState& m = mouse();
  std::lock_guard<std::mutex> lock(m.mu);
  return std::find(m.leave_tracked.begin(), m.leave_tracked.end(), hwnd) != m.leave_tracked.end();
}

void InjectMouseMove(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ::ClientToScreen(hwnd, &p);
  ::SetCursorPos(p.x, p.y);
  ::SendMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

void InjectClick(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ::ClientToScreen(hwnd, &p);
  ::SetCursorPos(p.x, p.y);
  ::SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  ::SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace platform::ui
