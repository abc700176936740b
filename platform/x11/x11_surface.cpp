/*
 * Keeps one XImage whose pixels lie either in a System V segment shared with the server or in heap
 * memory the XImage owns; shm_attached_ records which, and decides how Release frees and how Put
 * sends. Ensure must have succeeded before pixels() or stride() is used, as neither checks for a
 * missing image. When sharing fails, Ensure falls back to the heap within the same call.
 */
#include "platform/x11/x11_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_connection.h"

namespace platform::x11 {

// A shared image needs its connection still open here, because Release sends requests on it.
Surface::~Surface() { Release(); }

void Surface::Release() {
  if (image_ == nullptr) return;
  if (shm_attached_) {
    XShmDetach(display_, &shm_);
    // Waits until the server has handled the detach, and with it the earlier puts that read the
    // segment.
    XSync(display_, False);
    image_->data = nullptr;  // the segment's, not the XImage's to free
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    shm_attached_ = false;
  } else {
    XDestroyImage(image_);  // frees the pixels too (malloc'd below)
  }
  image_ = nullptr;
  width_ = height_ = 0;
  painted = false;
}

bool Surface::Ensure(::Display* display, Visual* visual, int depth, bool use_shm, int width,
                     int height) {
  if (width <= 0 || height <= 0) return false;
  // Only the size is compared, so the pixels and painted survive a call that asks for the same
  // size.
  if (image_ != nullptr && width == width_ && height == height_) return true;
  Release();
  display_ = display;
  if (use_shm) {
    image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ != nullptr) {
      const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(height);
      shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        // XShmAttach only queues its request; a server that cannot reach the segment, such as one
        // on another machine, refuses later with an error, which Failed waits for.
        ErrorTrap trap(display);
        const bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm_) != 0;
        const bool failed = trap.Failed();
        // Must follow Failed, when the server has already attached or refused. Marking the segment
        // this early means a killed process leaves none behind.
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes when both sides detach
        if (attached && !failed) {
          shm_attached_ = true;
        } else if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
          shmdt(shm_.shmaddr);
        }
      }
      if (!shm_attached_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
  }
  if (image_ == nullptr) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    char* data = static_cast<char*>(std::calloc(bytes, 1));  // owned by the XImage
    if (data == nullptr) return false;
    image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                          static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    // The XImage owns the pixels only once it exists, so on failure they are freed here.
    if (image_ == nullptr) {
      std::free(data);
      return false;
    }
  }
  std::memset(image_->data, 0, static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(height));
  width_ = width;
  height_ = height;
  painted = false;
  return true;
}

std::uint64_t Surface::Put(::Display* display, Window window, GC gc, const RECT& area) {
  if (image_ == nullptr) return 0;
  // Clips to the image: at width 40, left -10 and right 50 give x 0 and w 40, while left 50 gives
  // w -10 and nothing is sent.
  const int x = std::max<int>(area.left, 0);
  const int y = std::max<int>(area.top, 0);
  const int w = std::min<int>(area.right, width_) - x;
  const int h = std::min<int>(area.bottom, height_) - y;
  if (w <= 0 || h <= 0) return 0;
  if (shm_attached_) {
    XShmPutImage(display, window, gc, image_, x, y, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
    return 40;  // the request alone
  }
  XPutImage(display, window, gc, image_, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  // Computed, not measured: a 10 by 10 part counts as 24 + 400 = 424 bytes.
  return 24 + static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
}

}  // namespace platform::x11
