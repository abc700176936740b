// Raster rules of the device contexts, on a canvas and within a clip box.
//
// These are the pixel rules the system's painting relies on:
// - a box (left, top, right, bottom) covers left <= x < right, top <= y < bottom;
// - a line covers every point from its start up to, not including, its end;
// - a framed shape (rectangle, rounded rectangle) draws its 1-pixel outline
//   on the box's own outer pixels and fills the inside with the brush; with
//   no outline (null pen) the filled shape is one pixel narrower and lower.
#pragma once

#include "platform/gdi/canvas.h"

namespace platform::gdi {

struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  Box Intersect(const Box& o) const;
  Box Normalized() const;
};

// A canvas with the box that drawing may touch (never beyond the canvas).
class Target {
 public:
  explicit Target(Canvas* canvas);
  Target(Canvas* canvas, const Box& clip);

  Canvas* canvas() const { return canvas_; }
  const Box& clip() const { return clip_; }

  void Plot(int x, int y, Pixel p) {
    if (clip_.Contains(x, y)) canvas_->Put(x, y, p);
  }
  // Blends a colour over the pixel by coverage 0..255 (text edges, icons).
  void Blend(int x, int y, Pixel p, int coverage);

  // Fills the box (already in this target's coordinates).
  void FillBox(const Box& box, Pixel p);

 private:
  Canvas* canvas_;
  Box clip_;
};

// Outline of a shape: none, or a solid pen of a colour and width.
struct Stroke {
  bool visible = true;
  Pixel pixel = 0xFF000000u;
  int width = 1;
};

// Fill of a shape: none (hollow), or a solid colour.
struct Paint {
  bool visible = true;
  Pixel pixel = 0xFFFFFFFFu;
};

// Line from (x0, y0) to (x1, y1), end point left out.
void DrawLine(Target& t, int x0, int y0, int x1, int y1, const Stroke& s);

// Rectangle(left, top, right, bottom): normalised box, outline and fill.
void DrawRectangle(Target& t, Box box, const Stroke& s, const Paint& f);

// RoundRect with an ellipse of corner_w x corner_h at each corner.
void DrawRoundRect(Target& t, Box box, int corner_w, int corner_h,
                   const Stroke& s, const Paint& f);

// Raster operations of the block transfers.
enum class RasterOp { kCopy, kAnd, kPaint, kInvert, kBlack, kWhite };

// Copies w x h pixels from src (sx, sy) to the target at (dx, dy). Pixels of
// the source outside its surface read as black.
void CopyBlock(Target& t, int dx, int dy, int w, int h, const Canvas& src,
               int sx, int sy, RasterOp op);

// Stretches src's (sx, sy, sw, sh) onto (dx, dy, dw, dh). `smooth` averages the
// source pixels each target pixel covers (halftone); otherwise the nearest
// source pixel is taken. A size of 0 or below draws nothing.
void StretchBlock(Target& t, int dx, int dy, int dw, int dh, const Canvas& src,
                  int sx, int sy, int sw, int sh, RasterOp op, bool smooth);

// Draws src (with its alpha) scaled to (dx, dy, dw, dh) by the nearest source
// pixel, blending it over the target.
void BlendImage(Target& t, int dx, int dy, int dw, int dh, const Canvas& src);

// Returns src scaled to w x h with its alpha: each target pixel averages the
// source pixels it covers (alpha-weighted), or takes the one under its centre
// when enlarging.
Canvas ScaleCanvas(const Canvas& src, int w, int h);

}  // namespace platform::gdi
