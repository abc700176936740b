/*
 * Keeps a process-wide table from window handle to shared canvas, built on first use and guarded
 * by one mutex. Asking for a canvas with a size creates or resizes the entry, while lookup and
 * saving leave the table alone. Dropping a window releases just the table's share.
 */
#include "platform/gdi/window_canvas.h"

#include <mutex>
#include <unordered_map>

namespace platform::gdi {

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Canvas>> canvases;
};

Registry& Windows() {
  static Registry registry;
  return registry;
}

}  // namespace

std::shared_ptr<Canvas> SharedWindowCanvas(HWND hwnd, int width, int height) {
  Registry& r = Windows();
  std::lock_guard<std::mutex> guard(r.lock);
  // For an unknown window, operator[] inserts an empty pointer, which the next line fills before
  // the lock is released.
  std::shared_ptr<Canvas>& canvas = r.canvases[hwnd];
  if (!canvas) canvas = std::make_shared<Canvas>();
  canvas->Resize(width, height);
  return canvas;
}

Canvas& WindowCanvas(HWND hwnd, int width, int height) {
  return *SharedWindowCanvas(hwnd, width, height);
}

Canvas* FindWindowCanvas(HWND hwnd) {
  Registry& r = Windows();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.canvases.find(hwnd);
  return it == r.canvases.end() ? nullptr : it->second.get();
}

void DropWindowCanvas(HWND hwnd) {
  Registry& r = Windows();
  std::lock_guard<std::mutex> guard(r.lock);
  r.canvases.erase(hwnd);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  const Canvas* canvas = FindWindowCanvas(hwnd);
  return canvas != nullptr && SaveCanvasPng(*canvas, path);
}

}  // namespace platform::gdi
