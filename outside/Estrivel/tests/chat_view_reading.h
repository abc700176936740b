// A person reading a view of messages (a ChatView, the system messages'
// window) to its end and back, with the synthetic pointer and keyboard: the
// wheel over the messages, the scroll bar's track and thumb, and the keys
// once a click gave the view the keyboard. Each way answers the positions
// the view showed, so that a test sees that no stretch of the messages was
// skipped. A view answers GetShownRect (where its messages show, in its
// client coordinates), GetContentHeight, GetScrollPosition and
// GetScrollBar.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/Estrivel/chat_view.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_canvas.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace chat_view_reading {

enum class Way { kWheel, kBarPages, kBarDrag, kKeys };

inline const char* WayName(Way way) {
  switch (way) {
    case Way::kWheel: return "the wheel";
    case Way::kBarPages: return "clicks on the scroll bar's track";
    case Way::kBarDrag: return "the scroll bar's thumb dragged";
    default: return "the keys";
  }
}

template <typename View>
int ViewHeight(View& view) {
  return view.GetShownRect().Height();
}

// Whether the view's canvas has a pixel of `colour` in rows [top, bottom).
template <typename View>
bool ShowsColour(View& view, COLORREF colour, int top, int bottom) {
  view.UpdateWindow();
  const platform::gdi::Canvas* canvas = platform::gdi::FindWindowCanvas(view.GetSafeHwnd());
  if (canvas == nullptr) return false;
  const platform::gdi::Pixel wanted = platform::gdi::PixelFromColour(colour);
  for (int y = std::max(0, top); y < std::min(bottom, canvas->Height()); ++y) {
    const platform::gdi::Pixel* row = canvas->Row(y);
    if (std::find(row, row + canvas->Width(), wanted) != row + canvas->Width()) return true;
  }
  return false;
}

// One gesture of the way towards the end (down) or the start.
template <typename View>
void Step(View& view, Way way, bool down) {
  const HWND hwnd = view.GetSafeHwnd();
  const CRect shown = view.GetShownRect();
  ChatScrollBar& bar = view.GetScrollBar();
  switch (way) {
    case Way::kWheel:
      platform::ui::person::Wheel(hwnd, shown.left + 40, shown.CenterPoint().y, down ? -1 : 1);
      break;
    case Way::kBarPages: {
      const CRect track = bar.GetTrackRect();
      const CRect thumb = bar.GetThumbRect();
      const int y = down ? (thumb.bottom + track.bottom) / 2 : (track.top + thumb.top) / 2;
      platform::ui::person::Click(bar.GetSafeHwnd(), track.CenterPoint().x, y);
      break;
    }
    case Way::kBarDrag: {
      // A thumb's length at a time.
      const CRect thumb = bar.GetThumbRect();
      const CPoint from = thumb.CenterPoint();
      platform::ui::person::Drag(bar.GetSafeHwnd(), from.x, from.y, from.x,
                                 from.y + (down ? thumb.Height() : -thumb.Height()));
      break;
    }
    default:
      platform::ui::person::Press(down ? VK_NEXT : VK_PRIOR);
      break;
  }
  view.UpdateWindow();
}

// Goes to one end in one gesture where the way has one.
template <typename View>
void ToEnd(View& view, Way way, bool down) {
  ChatScrollBar& bar = view.GetScrollBar();
  switch (way) {
    case Way::kBarDrag: {
      const CPoint from = bar.GetThumbRect().CenterPoint();
      platform::ui::person::Drag(bar.GetSafeHwnd(), from.x, from.y, from.x, down ? 2000 : -2000);
      break;
    }
    case Way::kKeys:
      platform::ui::person::Click(view.GetSafeHwnd(), view.GetShownRect().left + 40,
                                  view.GetShownRect().top + 10);  // the keyboard to the view
      platform::ui::person::Press(down ? VK_END : VK_HOME, MOD_CONTROL);
      break;
    default:
      for (int i = 0; i < 10000 && view.GetScrollPosition() != (down ? view.GetContentHeight() - ViewHeight(view) : 0);
           ++i) {
        Step(view, way, down);
      }
      break;
  }
  view.UpdateWindow();
}

// Reads the view from its start to its end the way given: every position
// on the way is answered, and no step skips more than the view shows.
template <typename View>
std::vector<int> ReadThrough(View& view, Way way) {
  SCOPED_TRACE(WayName(way));
  const int height = ViewHeight(view);
  const int end = view.GetContentHeight() - height;
  EXPECT_GT(end, 0) << "the items fit the view";
  EXPECT_TRUE(view.GetScrollBar().IsWindowVisible());
  ToEnd(view, way, false);
  std::vector<int> seen = {view.GetScrollPosition()};
  EXPECT_EQ(seen.back(), 0);
  for (int i = 0; i < 100000 && seen.back() < end; ++i) {
    Step(view, way, true);
    const int now = view.GetScrollPosition();
    EXPECT_GT(now, seen.back()) << "a step down did not move";
    EXPECT_LE(now - seen.back(), height) << "a step skipped lines";
    if (now <= seen.back()) break;
    seen.push_back(now);
  }
  EXPECT_EQ(seen.back(), end);
  return seen;
}

}  // namespace chat_view_reading
