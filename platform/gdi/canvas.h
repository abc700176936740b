// Canvas: an off-screen 32-bit picture, the surface every device context
// draws on (a window's client area, a memory bitmap, a loaded image, an icon).
//
// Each pixel is one 32-bit value 0xAARRGGBB (blue in the low byte, as a
// 32-bit Windows DIB keeps it in memory). Drawing operations write opaque
// pixels (alpha 0xFF); only pictures loaded from files with transparency
// (icons, PNG) carry other alpha values. A new or resized area is black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/colour.h"

namespace platform::gdi {

using Pixel = std::uint32_t;  // 0xAARRGGBB

constexpr Pixel PixelFromColour(COLORREF c) {
  return 0xFF000000u | (static_cast<Pixel>(GetRValue(c)) << 16) |
         (static_cast<Pixel>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF ColourFromPixel(Pixel p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
constexpr BYTE PixelAlpha(Pixel p) { return static_cast<BYTE>(p >> 24); }

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  bool Contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  // Resizes to width x height; the overlapping area keeps its pixels and the
  // rest is black. Negative sizes count as 0.
  void Resize(int width, int height);

  // Raw pixels; the caller checks bounds (Contains).
  Pixel At(int x, int y) const { return pixels_[Index(x, y)]; }
  void Put(int x, int y, Pixel p) { pixels_[Index(x, y)] = p; }
  Pixel* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const Pixel* Row(int y) const {
    return pixels_.data() + static_cast<size_t>(y) * width_;
  }

  // Colour access clipped to the surface: GetColour answers CLR_INVALID
  // outside it; SetColour ignores points outside it.
  COLORREF GetColour(int x, int y) const;
  void SetColour(int x, int y, COLORREF c);

  // Fills the whole surface with one pixel value.
  void Fill(Pixel p);

  bool operator==(const Canvas& other) const = default;

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * width_ + static_cast<size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

// The most pixels a picture read from a file may have (4096 x 4096, 64 MiB
// as a canvas): the readers refuse a larger one from its header, before
// they decode or allocate any of it.
constexpr long long kMaxPicturePixels = 4096LL * 4096;

// Writes the canvas as an 8-bit RGB PNG file (alpha is left out: a window or
// bitmap canvas is opaque). Returns false when the file cannot be written.
bool SaveCanvasPng(const Canvas& canvas, const std::string& path);

// Reads a PNG file into a canvas with its alpha. Returns false when the file
// is missing, is not a readable PNG or has more than kMaxPicturePixels.
bool LoadCanvasPng(const std::string& path, Canvas* canvas);

}  // namespace platform::gdi
