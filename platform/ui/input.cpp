/*
 * Keeps a stored cursor and the windows waiting for leave or hover reports behind one mutex, and a
 * synthetic pointer and keyboard behind another. Cursor calls ask the display first and use the
 * stored state only when it declines. The pointer helpers copy the hand's state under its lock,
 * find the top-level window, then hand the event to the router, whose moves and button events come
 * back through MouseAt to update the cursor and end tracking. ReportHovers later collects the
 * hover waits that have run out.
 */
#include "platform/ui/input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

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
  // Filled under the lock, posted to after it is released, so no message is posted while the mouse
  // state is locked.
  std::vector<HWND> left;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.cursor = POINT{x, y};
    // Dead windows go first: their rectangle would stay empty, contain no point and count as left.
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
  // Erasing before adding keeps a window in the list at most once, so arming it twice still yields
  // a single WM_MOUSELEAVE.
  std::erase(m.leave_tracked, track->hwndTrack);
  if ((track->dwFlags & TME_CANCEL) == 0 && (track->dwFlags & TME_LEAVE) != 0) {
    m.leave_tracked.push_back(track->hwndTrack);
  }
  if ((track->dwFlags & TME_HOVER) != 0) {
    std::erase_if(m.hover_tracked, [&](const HoverTrack& h) { return h.hwnd == track->hwndTrack; });
    if ((track->dwFlags & TME_CANCEL) == 0) {
      const DWORD ms = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->dwHoverTime;
      // The rest is measured from the stored cursor, so it starts at the last point that MouseAt
      // or the fallback in SetCursorPos recorded.
      m.hover_tracked.push_back(HoverTrack{track->hwndTrack, ms, m.cursor, std::chrono::steady_clock::now()});
    }
  }
  platform::ui::detail::Display().MouseTracked();
  return TRUE;
}

namespace platform::ui {

namespace detail {

// Unlike SetCursorPos, this compares windows, not rectangles: moving onto a child window is a
// leave for its parent. A null `under` ends all tracking.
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
    // A hover wait on a window the pointer has left ends without any message.
    std::erase_if(m.hover_tracked, [&](const HoverTrack& h) { return h.hwnd != under; });
    for (HoverTrack& h : m.hover_tracked) {
      // Each axis is checked alone against the anchor, not the previous point, so slow drift adds
      // up. From (100, 100), (104, 104) still rests, while (105, 100) restarts the wait.
      if (std::abs(screen.x - h.anchor.x) > kHoverDistance || std::abs(screen.y - h.anchor.y) > kHoverDistance) {
        h.anchor = screen;  // moved on: the rest starts again here
        h.since = std::chrono::steady_clock::now();
      }
    }
  }
  for (HWND h : left) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
}

// Posts the hovers that are due and returns the milliseconds until the next one, or INFINITE when
// none is waiting.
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
        // Erased before it is reported, which makes the hover one-shot; the window must arm it
        // again.
        it = m.hover_tracked.erase(it);
        continue;
      }
      // Rounded up: with 0.3 ms left, truncation would give 0 and a caller sleeping that long
      // would spin.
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

// ---- the synthetic hand ------------------------------------------------------------

namespace {

struct Hand {
  std::mutex mu;
  POINT at{0, 0};     // GUARDED_BY(mu)
  WPARAM buttons = 0;  // GUARDED_BY(mu)
  // 0 means no press yet; the first one seeds it from GetTickCount.
  DWORD clock = 0;     // GUARDED_BY(mu): the time of the last press
};

Hand& hand() {
  static detail::NoDestructor<Hand> h;
  return *h.get();
}

WPARAM Flag(int button) { return button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : button == 3 ? MK_RBUTTON : 0; }

// The modifiers held, as MK_ flags.
WPARAM HeldKeys() {
  WPARAM keys = 0;
  if (detail::IsKeyDown(VK_SHIFT)) keys |= MK_SHIFT;
  if (detail::IsKeyDown(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

// The top-level window under the hand and the point in its client area.
HWND Under(POINT screen, POINT* pt) {
  const HWND top = detail::TopLevelAt(screen);
  *pt = screen;
  // With no window, pt keeps screen coordinates, which the router ignores when top is null.
  if (top != nullptr) ::ScreenToClient(top, pt);
  return top;
}

// The text a key types with the modifiers held (UTF-8).
std::string TextOfKey(UINT vk) {
  const bool shift = detail::IsKeyDown(VK_SHIFT);
  const bool control = detail::IsKeyDown(VK_CONTROL);
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 'C' - 'A' + 1 = 3; Ctrl takes precedence over Shift.
    if (control) return std::string(1, static_cast<char>(vk - 'A' + 1));
    return std::string(1, static_cast<char>(shift ? vk : vk - 'A' + 'a'));
  }
  if (control) return std::string();
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  switch (vk) {
    case VK_RETURN: return "\r";
    case VK_TAB: return "\t";
    case VK_ESCAPE: return "\x1B";
    case VK_BACK: return "\b";
    case VK_SPACE: return " ";
    default: return std::string();
  }
}

// The key of a typed ASCII character (0: none, it comes as text only).
UINT KeyOfChar(char c) {
  // Capitals are not mapped here, since TypeText handles them itself by holding Shift.
  if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return static_cast<UINT>(c);
  if (c == ' ') return VK_SPACE;
  return 0;
}

}  // namespace

void PointerMoveTo(int x, int y) {
  WPARAM buttons = 0;
  {
    Hand& h = hand();
    std::lock_guard<std::mutex> lock(h.mu);
    h.at = POINT{x, y};
    buttons = h.buttons;
  }
  POINT pt{};
  const HWND top = Under(POINT{x, y}, &pt);
  detail::PointerMoved(top, pt, POINT{x, y}, buttons | HeldKeys());
}

void PointerPress(int button, bool quick) {
  POINT at{};
  WPARAM buttons = 0;
  DWORD time = 0;
  {
    Hand& h = hand();
    std::lock_guard<std::mutex> lock(h.mu);
    if (h.clock == 0) h.clock = GetTickCount();
    // The router allows 500 ms for a double click: a quick press 50 after the last can pair with
    // it, one 1000 later cannot.
    h.clock += quick ? 50 : 1000;
    time = h.clock;
    at = h.at;
    // Copied before the new flag is added; the router adds it to the message itself.
    buttons = h.buttons;
    h.buttons |= Flag(button);
  }
  POINT pt{};
  const HWND top = Under(at, &pt);
  detail::PointerButton(top, pt, at, button, true, buttons | HeldKeys(), time);
}

void PointerRelease(int button) {
  POINT at{};
  WPARAM buttons = 0;
  DWORD time = 0;
  {
    Hand& h = hand();
    std::lock_guard<std::mutex> lock(h.mu);
    at = h.at;
    buttons = h.buttons;
    // The time of the last press; the router reads the time only for presses.
    time = h.clock;
    h.buttons &= ~Flag(button);
  }
  POINT pt{};
  const HWND top = Under(at, &pt);
  detail::PointerButton(top, pt, at, button, false, buttons | HeldKeys(), time);
}

void PointerWheel(int notches) {
  POINT at{};
  WPARAM buttons = 0;
  {
    Hand& h = hand();
    std::lock_guard<std::mutex> lock(h.mu);
    at = h.at;
    buttons = h.buttons;
  }
  POINT pt{};
  const HWND top = Under(at, &pt);
  // The router narrows the delta to a SHORT, so notches must stay within 273 either way (273 * 120
  // = 32760).
  detail::PointerWheel(top, pt, at, notches * WHEEL_DELTA, buttons | HeldKeys());
}

// A second press without ReleaseKey counts as a repeat: the router finds the key already down and
// sets bit 30 of lParam.
void PressKey(UINT vk) {
  const std::string text = TextOfKey(vk);
  detail::KeyChanged(::GetForegroundWindow(), vk, true, text, 0);
}

void ReleaseKey(UINT vk) { detail::KeyChanged(::GetForegroundWindow(), vk, false, std::string(), 0); }

void TypeText(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 0xE4 starts three bytes. A stray continuation byte counts as
    // one, so the loop still advances.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string character = utf8.substr(i, length);
    i += length;
    // Characters without a key get 0, which the router posts as a text-only VK_PACKET key.
    const UINT vk = length == 1 ? KeyOfChar(character[0]) : 0;
    const bool shift = length == 1 && character[0] >= 'A' && character[0] <= 'Z';
    if (shift) PressKey(VK_SHIFT);
    const UINT key = shift ? static_cast<UINT>(character[0]) : vk;
    // The character itself is passed as the text, so punctuation that TextOfKey does not cover is
    // typed too.
    detail::KeyChanged(::GetForegroundWindow(), key, true, character, 0);
    if (key != 0) ReleaseKey(key);
    if (shift) ReleaseKey(VK_SHIFT);
  }
}

}  // namespace platform::ui
