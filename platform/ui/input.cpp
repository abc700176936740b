#include "platform/ui/input.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct MouseState {
  std::mutex mu;
  POINT cursor{0, 0};
  std::vector<HWND> leave_tracked;
};

MouseState& mouse() {
  static MouseState m;
  return m;
}

}  // namespace

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  MouseState& m = mouse();
  std::lock_guard<std::mutex> lock(m.mu);
  *point = m.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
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
  return TRUE;
}

namespace platform::ui {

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
