// DeviceContext: the state behind an HDC (the layer's own; the system's code
// uses the functions of platform/gdi/gdi.h).
#pragma once

#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/system_colours.h"

namespace platform::gdi {

class DeviceContext {
 public:
  // A memory device context with its own 1 x 1 default bitmap selected.
  DeviceContext();
  // A window's device context over the window's canvas.
  DeviceContext(HWND hwnd, std::shared_ptr<Canvas> canvas);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  bool is_memory() const { return window_canvas_ == nullptr; }
  HWND window() const { return hwnd_; }
  Canvas& canvas() { return is_memory() ? bitmap_->canvas() : *window_canvas_; }
  // Where drawing may go: the canvas, within the paint box when one is set.
  Target target() { return has_paint_box_ ? Target(&canvas(), paint_box_) : Target(&canvas()); }
  Target target(const Box& within) {
    return Target(&canvas(), has_paint_box_ ? within.Intersect(paint_box_) : within);
  }
  // BeginPaint's update rectangle, when the display keeps the picture outside it.
  void SetPaintBox(const Box& box) {
    paint_box_ = box;
    has_paint_box_ = true;
  }
  // The paint box, or null when drawing may go anywhere on the canvas.
  const Box* paint_box() const { return has_paint_box_ ? &paint_box_ : nullptr; }

  // Selects a pen, brush, font or bitmap; answers the one replaced, or NULL
  // when the object cannot be selected here.
  GdiObject* Select(GdiObject* object);
  Pen* pen() const { return pen_; }
  Brush* brush() const { return brush_; }
  FontObject* font() const { return font_; }
  Bitmap* bitmap() const { return bitmap_; }

  // Lives as long as the device context (the MFC layer's temporary CDC).
  GdiObject::Attachment* attachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<GdiObject::Attachment> a) { attachment_ = std::move(a); }

  Stroke stroke() const;
  Paint paint() const;

  COLORREF text_colour = system_colours::kWindowText;
  COLORREF bk_colour = system_colours::kWindow;
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  POINT position{0, 0};

 private:
  // Puts `next` in `slot`, keeping the selection counts; answers the old object.
  template <class T>
  GdiObject* Swap(T*& slot, T* next);

  HWND hwnd_ = nullptr;
  std::shared_ptr<Canvas> window_canvas_;
  std::unique_ptr<Bitmap> default_bitmap_;
  Pen* pen_ = nullptr;
  Brush* brush_ = nullptr;
  FontObject* font_ = nullptr;
  Bitmap* bitmap_ = nullptr;
  std::unique_ptr<GdiObject::Attachment> attachment_;
  Box paint_box_;
  bool has_paint_box_ = false;
};

// Frees an object whose last selection ended after DeleteObject asked for it.
void FreeObject(GdiObject* object);

}  // namespace platform::gdi
