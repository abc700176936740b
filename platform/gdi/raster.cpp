/*
 * Draws lines, framed shapes, block transfers and scaled pictures into the pixel rows of a canvas.
 * A Target pairs the canvas with a clip box, cut to the canvas when the target is built; shapes
 * draw through its fill and plot calls, while transfers intersect their destination with the clip
 * and then write the rows themselves. Smooth scaling first works out weighted source positions for
 * each axis, then combines both axes per pixel. Block copies and stretches within one canvas order
 * their rows or read from a copy, so they never read a pixel already overwritten.
 */
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform::gdi {

// Boxes that do not meet give an inverted result: 0..3 with 5..9 gives left 5, right 3. Empty()
// accepts that, but Normalized() would turn it into a real box 3..5, so do not normalise an
// intersection.
Box Box::Intersect(const Box& o) const {
  return Box{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
             std::min(bottom, o.bottom)};
}

Box Box::Normalized() const {
  return Box{std::min(left, right), std::min(top, bottom), std::max(left, right),
             std::max(top, bottom)};
}

// The canvas must not be null, must outlive the target and must keep its size, which is read here
// once for the clip.
Target::Target(Canvas* canvas)
    : canvas_(canvas), clip_{0, 0, canvas->Width(), canvas->Height()} {}

Target::Target(Canvas* canvas, const Box& clip)
    : canvas_(canvas), clip_(clip.Intersect(Box{0, 0, canvas->Width(), canvas->Height()})) {}

// The pixel's own alpha byte plays no part: coverage alone sets the mix, and the result is opaque.
void Target::Blend(int x, int y, Pixel p, int coverage) {
  if (coverage <= 0 || !clip_.Contains(x, y)) return;
  if (coverage >= 255) {
    canvas_->Put(x, y, p | 0xFF000000u);
    return;
  }
  const Pixel d = canvas_->At(x, y);
  Pixel out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int sc = static_cast<int>((p >> shift) & 0xFF);
    const int dc = static_cast<int>((d >> shift) & 0xFF);
    // Adding 127 rounds to the nearest value. Blue at coverage 128 over white gives red (0 * 128 +
    // 255 * 127 + 127) / 255 = 127, while blue stays 255.
    const int v = (sc * coverage + dc * (255 - coverage) + 127) / 255;
    out |= static_cast<Pixel>(v) << shift;
  }
  canvas_->Put(x, y, out);
}

void Target::FillBox(const Box& box, Pixel p) {
  const Box b = box.Intersect(clip_);
  if (b.Empty()) return;
  for (int y = b.top; y < b.bottom; ++y) {
    std::fill(canvas_->Row(y) + b.left, canvas_->Row(y) + b.right, p);
  }
}

namespace {

void PlotPen(Target& t, int x, int y, const Stroke& s) {
  if (s.width <= 1) {
    t.Plot(x, y, s.pixel);
    return;
  }
  // The division truncates, so odd widths centre on the point and even ones lean right and down:
  // width 3 covers x - 1 .. x + 1, width 2 covers x .. x + 1.
  const int lo = -(s.width - 1) / 2;
  t.FillBox(Box{x + lo, y + lo, x + lo + s.width, y + lo + s.width}, s.pixel);
}

// Whether (x, y) lies in the rounded box: outside the four corner squares every
// point of the box counts; inside a corner square only the points within the
// corner ellipse (radii (cw-1)/2 and (ch-1)/2, centred that far in from the box's
// outer pixels).
struct RoundShape {
  Box box;
  double a = 0;
  double b = 0;

  bool Inside(int x, int y) const {
    if (!box.Contains(x, y)) return false;
    // A corner size of 0 or 1 gives a radius of -0.5 or 0; such corners are square, and the
    // division below never sees a zero.
    if (a <= 0 || b <= 0) return true;
    const double left_c = box.left + a;
    const double right_c = box.right - 1 - a;
    const double top_c = box.top + b;
    const double bottom_c = box.bottom - 1 - b;
    double dx = 0;
    double dy = 0;
    if (x < left_c) dx = left_c - x;
    else if (x > right_c) dx = x - right_c;
    if (y < top_c) dy = top_c - y;
    else if (y > bottom_c) dy = y - bottom_c;
    if (dx == 0 || dy == 0) return true;
    return (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1.0 + 1e-9;
  }
};

// The shape's pixels on row y, left <= x < right (the shape is convex, so
// each row is one run); an empty run on the rows outside the box.
struct Run {
  int left = 0;
  int right = 0;
};

Run RowRun(const RoundShape& shape, int y) {
  const Box& box = shape.box;
  // The empty run is inverted, not zero: DrawShape takes the largest left and the smallest right
  // over neighbouring rows, so a row outside the box leaves its neighbours no inside and they
  // become outline.
  if (y < box.top || y >= box.bottom) return Run{box.right, box.left};
  Run run{box.left, box.right};
  while (run.left < run.right && !shape.Inside(run.left, y)) ++run.left;
  while (run.right > run.left && !shape.Inside(run.right - 1, y)) --run.right;
  if (run.left == run.right) return Run{box.right, box.left};
  return run;
}

// A pixel of the shape is on the outline when a neighbour within the pen's
// width lies outside (for a 1-pixel pen only the four direct neighbours
// count, which keeps the outline one pixel wide). Row by row, the outline
// is then the run's ends: what lies left of `inner.left` or from
// `inner.right` on, taken over the neighbouring rows' runs.
void DrawShape(Target& t, const RoundShape& shape, const Stroke& s, const Paint& f) {
  const Box& box = shape.box;
  const int w = std::max(s.width, 1);
  // Rows outside the clip are left out, so a tall shape costs its visible rows plus w above and
  // below, which the outline test still needs.
  const int top = std::max(box.top, t.clip().top);
  const int bottom = std::min(box.bottom, t.clip().bottom);
  if (top >= bottom) return;
  // Runs of the rows top - w .. bottom - 1 + w.
  std::vector<Run> runs;
  runs.reserve(static_cast<size_t>(bottom - top + 2 * w));
  for (int y = top - w; y < bottom + w; ++y) runs.push_back(RowRun(shape, y));
  const auto run_of = [&](int y) -> const Run& { return runs[static_cast<size_t>(y - (top - w))]; };
  for (int y = top; y < bottom; ++y) {
    const Run& run = run_of(y);
    if (run.left >= run.right) continue;
    Run inner = run;
    if (s.visible) {
      // A pixel is inside when its left, right, upper and lower neighbours all belong to the
      // shape. On the box's top row the row above is empty, so that whole row becomes outline.
      if (w == 1) {
        inner.left = std::max({run.left + 1, run_of(y - 1).left, run_of(y + 1).left});
        inner.right = std::min({run.right - 1, run_of(y - 1).right, run_of(y + 1).right});
      } else {
        // A wider pen checks w rows and columns each way. With w = 3, row box.top + 2 still
        // reaches the empty row box.top - 1 and is outline; box.top + 3 is the first row that can
        // be filled.
        for (int oy = -w; oy <= w; ++oy) {
          inner.left = std::max(inner.left, run_of(y + oy).left + w);
          inner.right = std::min(inner.right, run_of(y + oy).right - w);
        }
      }
    }
    if (inner.left >= inner.right) {  // the whole row is outline
      t.FillBox(Box{run.left, y, run.right, y + 1}, s.pixel);
      continue;
    }
    if (s.visible) {
      t.FillBox(Box{run.left, y, std::min(inner.left, run.right), y + 1}, s.pixel);
      t.FillBox(Box{std::max(inner.right, run.left), y, run.right, y + 1}, s.pixel);
    }
    if (f.visible) t.FillBox(Box{inner.left, y, inner.right, y + 1}, f.pixel);
  }
}

}  // namespace

// Bresenham's algorithm; equal start and end draw nothing. From (0, 0) to (3, 1), dx = 3, dy = -1
// and err starts at 2: it plots (0, 0), (1, 0) and (2, 1), then stops on reaching (3, 1).
void DrawLine(Target& t, int x0, int y0, int x1, int y1, const Stroke& s) {
  if (!s.visible) return;
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0;
  int y = y0;
  while (x != x1 || y != y1) {
    PlotPen(t, x, y, s);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawRectangle(Target& t, Box box, const Stroke& s, const Paint& f) {
  box = box.Normalized();
  if (!s.visible) {
    if (f.visible) t.FillBox(Box{box.left, box.top, box.right - 1, box.bottom - 1}, f.pixel);
    return;
  }
  if (box.Empty()) return;
  const int w = std::max(s.width, 1);
  if (f.visible) {
    t.FillBox(Box{box.left + w, box.top + w, box.right - w, box.bottom - w}, f.pixel);
  }
  // The bars are cut to the box when the pen is thicker than it: a box 2 high with a pen of 5
  // starts the lower bar at box.top, not 3 rows above.
  const int inner_bottom = std::max(box.top, box.bottom - w);
  t.FillBox(Box{box.left, box.top, box.right, std::min(box.top + w, box.bottom)}, s.pixel);
  t.FillBox(Box{box.left, inner_bottom, box.right, box.bottom}, s.pixel);
  t.FillBox(Box{box.left, box.top, std::min(box.left + w, box.right), box.bottom}, s.pixel);
  t.FillBox(Box{std::max(box.left, box.right - w), box.top, box.right, box.bottom}, s.pixel);
}

void DrawRoundRect(Target& t, Box box, int corner_w, int corner_h, const Stroke& s,
                   const Paint& f) {
  box = box.Normalized();
  if (!s.visible) {
    box.right -= 1;
    box.bottom -= 1;
  }
  if (box.Empty()) return;
  RoundShape shape;
  shape.box = box;
  const int cw = std::min(std::abs(corner_w), box.right - box.left);
  const int ch = std::min(std::abs(corner_h), box.bottom - box.top);
  // Radii run between pixel centres, hence the minus 1: a corner of 8 gives 3.5. Corners larger
  // than the box were cut to its size above.
  shape.a = (cw - 1) / 2.0;
  shape.b = (ch - 1) / 2.0;
  DrawShape(t, shape, s, f);
}

namespace {

// XOR of two opaque pixels would leave alpha 0, so each operation sets the alpha again.
Pixel ApplyOp(Pixel d, Pixel s, RasterOp op) {
  switch (op) {
    case RasterOp::kCopy: return s | 0xFF000000u;
    case RasterOp::kAnd: return (d & s) | 0xFF000000u;
    case RasterOp::kPaint: return (d | s) | 0xFF000000u;
    case RasterOp::kInvert: return (d ^ s) | 0xFF000000u;
    case RasterOp::kBlack: return 0xFF000000u;
    case RasterOp::kWhite: return 0xFFFFFFFFu;
  }
  return d;
}

Pixel SourceAt(const Canvas& src, int x, int y) {
  return src.Contains(x, y) ? src.At(x, y) : 0xFF000000u;
}

}  // namespace

namespace {

// A plain copy whose source lies wholly on its surface, row by row; within
// one surface the rows are taken in the order that reads each before it is
// overwritten. False (nothing done) when it does not apply.
bool CopyRows(Target& t, int dx, int dy, int w, int h, const Canvas& src, int sx, int sy) {
  const Box b = Box{dx, dy, dx + w, dy + h}.Intersect(t.clip());
  if (b.Empty()) return true;
  // What the clip cut off at the left and top is skipped in the source too: dx = -2 with sx = 5
  // and a clip from 0 starts at source column 7.
  const int fromLeft = sx + (b.left - dx);
  const int fromTop = sy + (b.top - dy);
  const int width = b.right - b.left;
  const int rows = b.bottom - b.top;
  if (fromLeft < 0 || fromTop < 0 || fromLeft + width > src.Width() || fromTop + rows > src.Height()) return false;
  const bool same = &src == t.canvas();
  // Copying left to right would read pixels already written when the block moves right, so
  // sideways moves are left to CopyBlock's copy of the surface.
  if (same && dy == sy && dx != sx) return false;  // rows overlapping themselves
  // A block moving down must start with its last row: 7 rows from row 0 to row 3 fill row 9 from
  // row 6 before row 6 itself is overwritten.
  const bool upwards = !same || dy <= sy;
  for (int i = 0; i < rows; ++i) {
    const int r = upwards ? i : rows - 1 - i;
    Pixel* to = t.canvas()->Row(b.top + r) + b.left;
    const Pixel* from = src.Row(fromTop + r) + fromLeft;
    for (int x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
  }
  return true;
}

}  // namespace

void CopyBlock(Target& t, int dx, int dy, int w, int h, const Canvas& src, int sx, int sy,
               RasterOp op) {
  if (w <= 0 || h <= 0) return;
  if (op == RasterOp::kCopy && CopyRows(t, dx, dy, w, h, src, sx, sy)) return;
  const Canvas* from = &src;
  Canvas copy;
  if (from == t.canvas()) {  // overlapping copy within one surface
    copy = src;
    from = &copy;
  }
  const Box b = Box{dx, dy, dx + w, dy + h}.Intersect(t.clip());
  for (int y = b.top; y < b.bottom; ++y) {
    Pixel* row = t.canvas()->Row(y);
    for (int x = b.left; x < b.right; ++x) {
      row[x] = ApplyOp(row[x], SourceAt(*from, sx + (x - dx), sy + (y - dy)), op);
    }
  }
}

namespace {

// Source spans (index and weight in 1/65536) covering each target position.
struct Tap {
  int index;
  int weight;
};

// Works on one axis; the weights of each target position add up to 65536.
std::vector<std::vector<Tap>> AreaTaps(int dst, int src_start, int src_len) {
  std::vector<std::vector<Tap>> taps(dst);
  const double scale = static_cast<double>(src_len) / dst;
  for (int i = 0; i < dst; ++i) {
    double a = i * scale;
    double b = (i + 1) * scale;
    if (b - a < 1.0) {  // enlarging: take the one source pixel under the centre
      // Enlarging 2 pixels to 4, position 1 spans 0.5..1.0, has its centre at 0.75 and takes
      // source 0; position 2 takes source 1.
      const int c = static_cast<int>(std::floor((a + b) / 2));
      taps[i].push_back({src_start + std::min(c, src_len - 1), 65536});
      continue;
    }
    const double total = b - a;
    int sum = 0;
    for (int k = static_cast<int>(std::floor(a)); k < b && k < src_len; ++k) {
      const double cover = std::min<double>(k + 1, b) - std::max<double>(k, a);
      if (cover <= 0) continue;
      const int wgt = static_cast<int>(cover / total * 65536.0 + 0.5);
      taps[i].push_back({src_start + k, wgt});
      sum += wgt;
    }
    // The last weight absorbs the rounding: 3 pixels into 1 give 21845 each, 65535 in all, so the
    // last becomes 21846. StretchBlock's shift by 32 relies on the exact sum.
    if (!taps[i].empty()) taps[i].back().weight += 65536 - sum;
  }
  return taps;
}

}  // namespace

void StretchBlock(Target& t, int dx, int dy, int dw, int dh, const Canvas& src, int sx,
                  int sy, int sw, int sh, RasterOp op, bool smooth) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (dw == sw && dh == sh) {
    CopyBlock(t, dx, dy, dw, dh, src, sx, sy, op);
    return;
  }
  const Canvas* from = &src;
  Canvas copy;
  if (from == t.canvas()) {
    copy = src;
    from = &copy;
  }
  const Box b = Box{dx, dy, dx + dw, dy + dh}.Intersect(t.clip());
  if (b.Empty()) return;
  if (!smooth) {
    for (int y = b.top; y < b.bottom; ++y) {
      // Samples under the target pixel's centre, in 64 bits against overflow: with sh = 2 and dh =
      // 4, offset 1 gives 3 * 2 / 8 = 0 and offset 2 gives 5 * 2 / 8 = 1.
      const int syy = sy + static_cast<int>((2LL * (y - dy) + 1) * sh / (2LL * dh));
      Pixel* row = t.canvas()->Row(y);
      for (int x = b.left; x < b.right; ++x) {
        const int sxx = sx + static_cast<int>((2LL * (x - dx) + 1) * sw / (2LL * dw));
        row[x] = ApplyOp(row[x], SourceAt(*from, sxx, syy), op);
      }
    }
    return;
  }
  // The tables span the unclipped destination, so they are indexed from dx and dy, not from the
  // clip.
  const auto xt = AreaTaps(dw, sx, sw);
  const auto yt = AreaTaps(dh, sy, sh);
  for (int y = b.top; y < b.bottom; ++y) {
    Pixel* row = t.canvas()->Row(y);
    for (int x = b.left; x < b.right; ++x) {
      long long acc[3] = {0, 0, 0};
      for (const Tap& ty : yt[y - dy]) {
        for (const Tap& tx : xt[x - dx]) {
          const long long wgt = static_cast<long long>(tx.weight) * ty.weight;
          const Pixel p = SourceAt(*from, tx.index, ty.index);
          acc[0] += wgt * (p & 0xFF);
          acc[1] += wgt * ((p >> 8) & 0xFF);
          acc[2] += wgt * ((p >> 16) & 0xFF);
        }
      }
      // Two weights of 65536 multiply to 2^32, so the sums carry 32 fraction bits and adding 2^31
      // rounds them. Values 200, 0, 0 and 100 at 2^30 each give 75.
      const long long round = 1LL << 31;
      const Pixel s = static_cast<Pixel>((acc[0] + round) >> 32) |
                      (static_cast<Pixel>((acc[1] + round) >> 32) << 8) |
                      (static_cast<Pixel>((acc[2] + round) >> 32) << 16);
      row[x] = ApplyOp(row[x], s, op);
    }
  }
}

Canvas ScaleCanvas(const Canvas& src, int w, int h) {
  if (w <= 0 || h <= 0 || src.Empty()) return Canvas();
  if (w == src.Width() && h == src.Height()) return src;
  const auto xt = AreaTaps(w, 0, src.Width());
  const auto yt = AreaTaps(h, 0, src.Height());
  Canvas out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Weighting colour by alpha keeps transparent pixels from tinting the edges: opaque red
      // averaged equally with a fully transparent pixel stays red 255, at alpha 128.
      long long acc[4] = {0, 0, 0, 0};  // premultiplied b, g, r and alpha
      for (const Tap& ty : yt[y]) {
        for (const Tap& tx : xt[x]) {
          const long long wgt = static_cast<long long>(tx.weight) * ty.weight;
          const Pixel p = src.At(tx.index, ty.index);
          const long long a = PixelAlpha(p);
          acc[0] += wgt * a * (p & 0xFF);
          acc[1] += wgt * a * ((p >> 8) & 0xFF);
          acc[2] += wgt * a * ((p >> 16) & 0xFF);
          acc[3] += wgt * a;
        }
      }
      Pixel p = 0;
      // A wholly transparent result stays 0, which also avoids dividing by a zero alpha sum.
      if (acc[3] > 0) {
        for (int c = 0; c < 3; ++c) {
          p |= static_cast<Pixel>(std::min<long long>(255, (acc[c] + acc[3] / 2) / acc[3]))
               << (8 * c);
        }
        p |= static_cast<Pixel>((acc[3] + (1LL << 31)) >> 32) << 24;
      }
      out.Put(x, y, p);
    }
  }
  return out;
}

void BlendImage(Target& t, int dx, int dy, int dw, int dh, const Canvas& src) {
  if (dw <= 0 || dh <= 0 || src.Empty()) return;
  const Box b = Box{dx, dy, dx + dw, dy + dh}.Intersect(t.clip());
  for (int y = b.top; y < b.bottom; ++y) {
    // The offset is below dh, so sy stays below src.Height() and At() needs no bounds test; the
    // same holds for sx.
    const int sy = static_cast<int>((2LL * (y - dy) + 1) * src.Height() / (2LL * dh));
    for (int x = b.left; x < b.right; ++x) {
      const int sx = static_cast<int>((2LL * (x - dx) + 1) * src.Width() / (2LL * dw));
      const Pixel p = src.At(sx, sy);
      t.Blend(x, y, p, PixelAlpha(p));
    }
  }
}

}  // namespace platform::gdi
