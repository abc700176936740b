/*
 * Pixel storage behind drawing, together with its PNG reading and writing. Pixels lie row by row
 * in one vector, so point y, x sits at y * width + x, and resizing has to copy rows into a fresh
 * buffer. Both PNG readers begin a png_image from their own source, a file or memory, and hand it
 * to one shared finishing step that checks the size, decodes and replaces the caller's canvas only
 * on success. Writing goes the other way, through a packed RGB copy.
 */
#include "platform/gdi/canvas.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace platform::gdi {

Canvas::Canvas(int width, int height) { Resize(width, height); }

// Pointers obtained from Row before a size change are dangling afterwards, because the pixel
// buffer is replaced. When the size stays the same, the buffer and its pixels are left alone.
void Canvas::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<Pixel> next(static_cast<size_t>(width) * height, 0xFF000000u);
  const int w = std::min(width, width_);
  const int h = std::min(height, height_);
  // Row still uses the old width_ here, so the members change only after the copy. Going from 4 x
  // 3 to 6 x 2 copies two rows of four pixels; row 1 moves from index 4 to index 6.
  for (int y = 0; y < h; ++y) {
    std::copy_n(Row(y), w, next.data() + static_cast<size_t>(y) * width);
  }
  pixels_.swap(next);
  width_ = width;
  height_ = height;
}

COLORREF Canvas::GetColour(int x, int y) const {
  if (!Contains(x, y)) return CLR_INVALID;
  return ColourFromPixel(At(x, y));
}

void Canvas::SetColour(int x, int y, COLORREF c) {
  if (Contains(x, y)) Put(x, y, PixelFromColour(c));
}

void Canvas::Fill(Pixel p) { std::fill(pixels_.begin(), pixels_.end(), p); }

bool SaveCanvasPng(const Canvas& canvas, const std::string& path) {
  if (canvas.Empty()) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.Width());
  image.height = static_cast<png_uint_32>(canvas.Height());
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(static_cast<size_t>(canvas.Width()) * canvas.Height() * 3);
  // The index runs on without row padding, matching the row stride of 0 given to libpng. Pixel
  // 0xFF102030 becomes the bytes 10, 20, 30 in hexadecimal.
  size_t i = 0;
  for (int y = 0; y < canvas.Height(); ++y) {
    const Pixel* row = canvas.Row(y);
    for (int x = 0; x < canvas.Width(); ++x) {
      rgb[i++] = static_cast<png_byte>(row[x] >> 16);
      rgb[i++] = static_cast<png_byte>(row[x] >> 8);
      rgb[i++] = static_cast<png_byte>(row[x]);
    }
  }
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

namespace {

// Decodes a PNG held by an already begun png_image into a canvas: straight
// into the canvas's pixels, after its size was checked from the header.
bool FinishPngRead(png_image* image, Canvas* canvas) {
  image->format = PNG_FORMAT_BGRA;  // bytes B, G, R, A == 0xAARRGGBB little-endian
  // Both limits apply: 16384 x 1024 is exactly kMaxPicturePixels and passes, while 16384 x 1025 is
  // refused although each side is within its range.
  if (image->width == 0 || image->height == 0 || image->width > 16384 ||
      image->height > 16384 ||
      static_cast<long long>(image->width) * image->height > kMaxPicturePixels) {
    png_image_free(image);
    return false;
  }
  Canvas out(static_cast<int>(image->width), static_cast<int>(image->height));
  auto* bytes = reinterpret_cast<png_byte*>(out.Row(0));
  if (!png_image_finish_read(image, nullptr, bytes, 0, nullptr)) {
    png_image_free(image);
    return false;
  }
  // Each pixel's four bytes B, G, R, A made its value, in place.
  for (int y = 0; y < out.Height(); ++y) {
    Pixel* row = out.Row(y);
    for (int x = 0; x < out.Width(); ++x) {
      // All four bytes are read before the pixel is overwritten. Bytes 30, 20, 10, FF give
      // 0xFF102030 whatever the machine's byte order; on a little-endian one the value does not
      // change.
      const png_byte* b = reinterpret_cast<const png_byte*>(row + x);
      row[x] = static_cast<Pixel>(b[0]) | (static_cast<Pixel>(b[1]) << 8) |
               (static_cast<Pixel>(b[2]) << 16) | (static_cast<Pixel>(b[3]) << 24);
    }
  }
  *canvas = std::move(out);
  png_image_free(image);
  return true;
}

}  // namespace

bool LoadCanvasPng(const std::string& path, Canvas* canvas) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    png_image_free(&image);
    return false;
  }
  return FinishPngRead(&image, canvas);
}

// Used by the icon reader for PNG-compressed icon images.
bool DecodePngMemory(const unsigned char* data, size_t size, Canvas* canvas) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    png_image_free(&image);
    return false;
  }
  return FinishPngRead(&image, canvas);
}

}  // namespace platform::gdi
