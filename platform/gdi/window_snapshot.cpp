#include "platform/gdi/window_snapshot.h"

#include "platform/gdi/canvas.h"
#include "platform/gdi/window_canvas.h"
#include "platform/ui/ui.h"

namespace platform::gdi {
namespace {

void Paint(HWND hwnd) {
  ::InvalidateRect(hwnd, nullptr, TRUE);
  ::UpdateWindow(hwnd);
}

// Draws hwnd's canvas at (dx, dy) of out, then its visible children over it.
void Compose(HWND hwnd, Canvas& out, int dx, int dy) {
  if (const Canvas* own = FindWindowCanvas(hwnd)) {
    for (int y = 0; y < own->Height(); ++y) {
      for (int x = 0; x < own->Width(); ++x) {
        if (out.Contains(dx + x, dy + y)) out.Put(dx + x, dy + y, own->At(x, y));
      }
    }
  }
  for (HWND child : platform::ui::AllWindows()) {
    if (::GetParent(child) != hwnd || !::IsWindowVisible(child)) continue;
    RECT place{};
    ::GetWindowRect(child, &place);
    POINT at{place.left, place.top};
    ::ScreenToClient(hwnd, &at);
    Compose(child, out, dx + at.x, dy + at.y);
  }
}

}  // namespace

bool SaveWindowTreePng(HWND hwnd, const std::string& path) {
  if (!::IsWindow(hwnd)) return false;
  Paint(hwnd);
  for (HWND child : platform::ui::AllWindows()) {
    if (::IsChild(hwnd, child) && ::IsWindowVisible(child)) Paint(child);
  }
  RECT client{};
  ::GetClientRect(hwnd, &client);
  if (client.right <= 0 || client.bottom <= 0) return false;
  Canvas picture(client.right, client.bottom);
  Compose(hwnd, picture, 0, 0);
  return SaveCanvasPng(picture, path);
}

}  // namespace platform::gdi
