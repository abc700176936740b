/*
 * Builds one picture of a window and its visible children by copying pixels out of their separate
 * canvases. Composing just reads what the canvases hold, in the order the visible tree gives, so
 * later windows overwrite earlier ones. Saving therefore repaints the window and its visible
 * children first.
 */
#include "platform/gdi/window_snapshot.h"

#include <algorithm>

#include "platform/gdi/window_canvas.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/ui.h"

namespace platform::gdi {
namespace {

void PaintNow(HWND hwnd) {
  ::InvalidateRect(hwnd, nullptr, TRUE);
  ::UpdateWindow(hwnd);
}

}  // namespace

void ComposeWindowArea(HWND hwnd, const RECT& area, Pixel* pixels, int width, int height,
                       int stride) {
  const RECT bounds{0, 0, width, height};
  RECT wanted{};
  if (!::IntersectRect(&wanted, &area, &bounds)) return;
  for (const platform::ui::detail::PaintedWindow& w : platform::ui::detail::VisibleTree(hwnd)) {
    RECT part{};
    if (!::IntersectRect(&part, &w.visible, &wanted)) continue;
    const Canvas* own = FindWindowCanvas(w.hwnd);
    if (own == nullptr) continue;
    // The canvas may lag behind the window's size until its next paint.
    const int right = std::min<LONG>(part.right, w.area.left + own->Width());
    const int bottom = std::min<LONG>(part.bottom, w.area.top + own->Height());
    // With a canvas 50 wide at left 10, a part from 30 to 80 is cut to 60, so 30 pixels per row
    // are copied. A bottom at or above part.top needs no check, as the loop then does not run.
    if (right <= part.left) continue;
    for (int y = part.top; y < bottom; ++y) {
      const Pixel* from = own->Row(y - w.area.top) + (part.left - w.area.left);
      std::copy_n(from, right - part.left, pixels + static_cast<size_t>(y) * stride + part.left);
    }
  }
}

bool ComposeWindowTree(HWND hwnd, Canvas* out) {
  RECT client{};
  // Failure returns here, before out is touched.
  if (!::GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return false;
  Canvas picture(client.right, client.bottom);
  ComposeWindowArea(hwnd, client, picture.Row(0), picture.Width(), picture.Height(), picture.Width());
  *out = std::move(picture);
  return true;
}

bool SaveWindowTreePng(HWND hwnd, const std::string& path) {
  if (!::IsWindow(hwnd)) return false;
  PaintNow(hwnd);
  for (HWND child : platform::ui::AllWindows()) {
    if (::IsChild(hwnd, child) && ::IsWindowVisible(child)) PaintNow(child);
  }
  Canvas picture;
  return ComposeWindowTree(hwnd, &picture) && SaveCanvasPng(picture, path);
}

}  // namespace platform::gdi
