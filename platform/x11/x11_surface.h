// The picture of one top-level window as the client keeps it for the X
// server: a 32-bit image the window's canvases are composed into, put on
// the window a rectangle at a time. Through MIT-SHM when the server shares
// memory with us (the pixels are not copied into the request stream), else
// with plain XPutImage.
//
// Not thread-safe: the live display guards each surface with a lock and the
// connection with another.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "platform/gdi/canvas.h"
#include "platform/ui/geometry.h"

namespace platform::x11 {

class Surface {
 public:
  Surface() = default;
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Makes the image width x height (kept when it already is); its pixels
  // are black after a change. False when no image can be made.
  bool Ensure(::Display* display, Visual* visual, int depth, bool use_shm, int width, int height);
  void Release();

  bool empty() const { return image_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  platform::gdi::Pixel* pixels() { return reinterpret_cast<platform::gdi::Pixel*>(image_->data); }
  int stride() const { return image_->bytes_per_line / 4; }
  bool shared() const { return shm_attached_; }
  // Whether anything was composed into it since it was made.
  bool painted = false;

  // Puts the part `area` on the window; answers the bytes of request it took.
  std::uint64_t Put(::Display* display, Window window, GC gc, const RECT& area);

 private:
  ::Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shm_attached_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace platform::x11
