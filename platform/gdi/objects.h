// The drawing objects behind the GDI handles: pens, brushes, fonts, bitmaps,
// icons and device contexts. The system's code sees only the handles
// (HPEN, HBRUSH, HFONT, HBITMAP, HGDIOBJ, HICON, HDC) and the functions of
// platform/gdi/gdi.h; these classes are the layer's own.
#pragma once

#include <atomic>
#include <memory>

#include "platform/gdi/canvas.h"
#include "platform/gdi/font_engine.h"
#include "platform/ui/geometry.h"

namespace platform::gdi {

class DeviceContext;

// Common part of pens, brushes, fonts and bitmaps. An object selected into a
// device context and deleted meanwhile lives on until it is deselected, so a
// device context never draws with a freed object.
class GdiObject {
 public:
  enum class Kind { kPen, kBrush, kFont, kBitmap };

  // Something that lives exactly as long as the object (the MFC layer hangs
  // its temporary wrappers here).
  class Attachment {
   public:
    virtual ~Attachment() = default;
  };

  explicit GdiObject(Kind kind) : kind_(kind) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  Kind kind() const { return kind_; }
  bool stock() const { return stock_; }
  void MarkStock() { stock_ = true; }

  // Selection bookkeeping, used by DeviceContext and DeleteObject. The stock
  // objects are shared by every thread's device contexts (the tray's tip is
  // drawn on the display's event thread while the UI thread paints), so the
  // count is atomic.
  int selections() const { return selections_.load(); }
  void AddSelection() { selections_.fetch_add(1); }
  // Returns true when the object was deleted meanwhile and must now be freed.
  bool RemoveSelection() { return selections_.fetch_sub(1) == 1 && delete_pending_; }
  void MarkDeletePending() { delete_pending_ = true; }

  Attachment* attachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<Attachment> a) { attachment_ = std::move(a); }

 private:
  Kind kind_;
  bool stock_ = false;
  bool delete_pending_ = false;
  std::atomic<int> selections_{0};
  std::unique_ptr<Attachment> attachment_;
};

class Pen final : public GdiObject {
 public:
  Pen(int style, int width, COLORREF colour)
      : GdiObject(Kind::kPen), style_(style), width_(width), colour_(colour) {}
  int style() const { return style_; }
  int width() const { return width_; }
  COLORREF colour() const { return colour_; }

 private:
  int style_;
  int width_;
  COLORREF colour_;
};

class Brush final : public GdiObject {
 public:
  // A hollow brush paints nothing.
  Brush(bool hollow, COLORREF colour) : GdiObject(Kind::kBrush), hollow_(hollow), colour_(colour) {}
  bool hollow() const { return hollow_; }
  COLORREF colour() const { return colour_; }

 private:
  bool hollow_;
  COLORREF colour_;
};

class FontObject final : public GdiObject {
 public:
  explicit FontObject(std::shared_ptr<const Font> font)
      : GdiObject(Kind::kFont), font_(std::move(font)) {}
  const Font& font() const { return *font_; }

 private:
  std::shared_ptr<const Font> font_;
};

class Bitmap final : public GdiObject {
 public:
  explicit Bitmap(Canvas canvas) : GdiObject(Kind::kBitmap), canvas_(std::move(canvas)) {}
  Canvas& canvas() { return canvas_; }
  const Canvas& canvas() const { return canvas_; }
  // The memory device context it is selected into, if any (at most one).
  DeviceContext* selected_into() const { return selected_into_; }
  void set_selected_into(DeviceContext* dc) { selected_into_ = dc; }

 private:
  Canvas canvas_;
  DeviceContext* selected_into_ = nullptr;
};

// An icon: a picture with its transparency.
class Icon {
 public:
  explicit Icon(Canvas image) : image_(std::move(image)) {}
  const Canvas& image() const { return image_; }

 private:
  Canvas image_;
};

}  // namespace platform::gdi

using HGDIOBJ = platform::gdi::GdiObject*;
using HPEN = platform::gdi::Pen*;
using HBRUSH = platform::gdi::Brush*;
using HFONT = platform::gdi::FontObject*;
using HBITMAP = platform::gdi::Bitmap*;
using HICON = platform::gdi::Icon*;
using HCURSOR = HICON;
using HDC = platform::gdi::DeviceContext*;
