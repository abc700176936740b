/*
 * Turns the bytes of BMP, PNG and ICO files into a Canvas. The loaders read the whole file into
 * memory and choose a decoder by its leading bytes. BMP files and non-PNG icon entries meet in
 * DecodeDib, which reads header fields through a bounds-checked Reader and settles sizes before it
 * touches pixels; PNG data goes to DecodePngMemory. Decoders build a local Canvas and hand it to
 * the caller's only once decoding has succeeded. The icon paths then scale the result, with a
 * wanted side of 0 or less meaning the picture's own.
 */
#include "platform/gdi/image_files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/gdi/raster.h"

namespace platform::gdi {

namespace {

// Limit on either side of a bitmap, tested in DecodeDib next to the limit on total pixels, so a
// long thin picture is refused even when its area is small.
constexpr int kMaxSide = 16384;

// An empty file still counts as read and gives an empty vector; the signature tests check the
// length first and so turn it away later.
bool ReadFile(const std::string& path, std::vector<unsigned char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Little-endian readers over a byte range; out-of-range reads give 0 and mark
// the reader failed.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  // Testing offset first keeps size_ - offset from wrapping below zero, and nothing is added to
  // offset, so huge values taken from a file cannot overflow the test.
  bool Has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
  uint32_t U8(size_t o) { return Has(o, 1) ? data_[o] : Fail(); }
  uint32_t U16(size_t o) { return Has(o, 2) ? data_[o] | (data_[o + 1] << 8) : Fail(); }
  uint32_t U32(size_t o) {
    return Has(o, 4) ? static_cast<uint32_t>(data_[o]) | (data_[o + 1] << 8) |
                           (data_[o + 2] << 16) | (static_cast<uint32_t>(data_[o + 3]) << 24)
                     : Fail();
  }
  int32_t I32(size_t o) { return static_cast<int32_t>(U32(o)); }
  bool failed() const { return failed_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  // The failed mark is never cleared, so a caller may do a run of reads and test failed() once at
  // the end, as long as it uses none of the values before that.
  uint32_t Fail() {
    failed_ = true;
    return 0;
  }
  const unsigned char* data_;
  size_t size_;
  bool failed_ = false;
};

// Value of a bit-field mask within a pixel word, widened to 8 bits.
uint32_t MaskChannel(uint32_t word, uint32_t mask) {
  // An absent mask gives 0; it must return here, since the loop below would never find a set bit.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  const uint32_t v = (word & mask) >> shift;
  // Wide channels keep their top 8 bits. This branch also keeps a 32-bit mask away from the shift
  // below, which is undefined for a count of 32.
  if (bits >= 8) return v >> (bits - 8);
  const uint32_t max = (1u << bits) - 1;
  // Scales with rounding so that full stays full: for mask 0x7C00 (5 bits, max 31), 31 gives 255
  // and 16 gives (4080 + 15) / 31 = 132.
  return (v * 255 + max / 2) / max;
}

// Decodes a device-independent bitmap: its info header at `header`, pixels at
// `pixels` (0: right after the header, masks and palette). `height` overrides
// the header's height when above 0 (icon entries store twice the height).
// With `and_mask`, a 1-bit mask follows the pixels and `keep_alpha` decides
// whether a 32-bit picture's own alpha is used.
bool DecodeDib(Reader& r, size_t header, size_t pixels, int height, bool and_mask,
               bool keep_alpha, Canvas* out) {
  const uint32_t header_size = r.U32(header);
  if (r.failed() || header_size < 40) return false;
  const int32_t width = r.I32(header + 4);
  int32_t raw_height = r.I32(header + 8);
  const uint32_t bpp = r.U16(header + 14);
  const uint32_t compression = r.U32(header + 16);
  uint32_t colours_used = r.U32(header + 32);
  if (r.failed()) return false;
  // A negative height marks rows stored top first. Pictures with an AND mask are always read
  // bottom-up, whatever the sign.
  const bool top_down = raw_height < 0 && !and_mask;
  if (raw_height < 0) raw_height = -raw_height;
  const int h = height > 0 ? height : raw_height;
  // Must come before the stride arithmetic and the Canvas allocation, which trust these sizes. The
  // product is taken as long long so it cannot overflow.
  if (width <= 0 || width > kMaxSide || h <= 0 || h > kMaxSide ||
      static_cast<long long>(width) * h > kMaxPicturePixels) {
    return false;
  }
  if (compression != 0 && compression != 3) return false;  // no RLE or JPEG/PNG inside

  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t after = header + header_size;
  if (bpp == 16 || bpp == 32) {
    if (compression == 3) {
      // Headers of 52 bytes or more hold the colour masks themselves, and from 56 bytes an alpha
      // mask too. With a shorter header three masks follow it, so the palette or pixels start 12
      // bytes later.
      if (header_size >= 52) {
        masks[0] = r.U32(header + 40);
        masks[1] = r.U32(header + 44);
        masks[2] = r.U32(header + 48);
        if (header_size >= 56) masks[3] = r.U32(header + 52);
      } else {
        masks[0] = r.U32(after);
        masks[1] = r.U32(after + 4);
        masks[2] = r.U32(after + 8);
        after += 12;
      }
    } else if (bpp == 16) {
      masks[0] = 0x7C00;
      masks[1] = 0x03E0;
      masks[2] = 0x001F;
    } else {
      masks[0] = 0x00FF0000;
      masks[1] = 0x0000FF00;
      masks[2] = 0x000000FF;
      masks[3] = 0xFF000000;
    }
  } else if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
    return false;
  }

  std::vector<Pixel> palette;
  if (bpp <= 8) {
    // Zero means a full palette, and larger counts are cut to what the depth can index: 16 entries
    // for 4 bits. The palette therefore has at least one entry, which the size() - 1 below relies
    // on.
    if (colours_used == 0 || colours_used > (1u << bpp)) colours_used = 1u << bpp;
    for (uint32_t i = 0; i < colours_used; ++i) {
      const size_t o = after + 4 * i;
      // Entries are stored blue, green, red and an unused byte; the pixel is made opaque.
      palette.push_back(0xFF000000u | (r.U8(o + 2) << 16) | (r.U8(o + 1) << 8) | r.U8(o));
    }
    after += 4 * colours_used;
  }
  if (r.failed()) return false;
  if (pixels == 0) pixels = after;

  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  const size_t mask_stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  // This test covers every pixel byte, which lets the loops below read through the raw pointer
  // without further checks.
  if (!r.Has(pixels, stride * h)) return false;
  // A mask cut short is ignored instead of failing the picture; transparency then comes from the
  // pixels alone.
  if (and_mask && !r.Has(pixels + stride * h, mask_stride * h)) and_mask = false;

  Canvas img(width, h);
  bool any_alpha = false;
  const unsigned char* d = r.data();
  for (int row = 0; row < h; ++row) {
    const int y = top_down ? row : h - 1 - row;
    const unsigned char* src = d + pixels + stride * row;
    for (int x = 0; x < width; ++x) {
      Pixel p = 0xFF000000u;
      switch (bpp) {
        // The leftmost pixel is the highest bit. Here and for 4 and 8 bits, an index past a short
        // palette is clamped to its last entry.
        case 1: p = palette[std::min<size_t>((src[x / 8] >> (7 - x % 8)) & 1, palette.size() - 1)]; break;
        case 4: p = palette[std::min<size_t>((src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF, palette.size() - 1)]; break;
        case 8: p = palette[std::min<size_t>(src[x], palette.size() - 1)]; break;
        case 24: p = 0xFF000000u | (src[3 * x + 2] << 16) | (src[3 * x + 1] << 8) | src[3 * x]; break;
        case 16:
        case 32: {
          const uint32_t word = bpp == 16 ? (src[2 * x] | (src[2 * x + 1] << 8))
                                          : (static_cast<uint32_t>(src[4 * x]) | (src[4 * x + 1] << 8) |
                                             (src[4 * x + 2] << 16) |
                                             (static_cast<uint32_t>(src[4 * x + 3]) << 24));
          uint32_t a = 0xFF;
          if (keep_alpha && masks[3] != 0) {
            a = MaskChannel(word, masks[3]);
            if (a != 0) any_alpha = true;
          }
          p = (a << 24) | (MaskChannel(word, masks[0]) << 16) |
              (MaskChannel(word, masks[1]) << 8) | MaskChannel(word, masks[2]);
          break;
        }
      }
      img.Put(x, y, p);
    }
  }
  // A 32-bit picture whose alpha is zero throughout is taken to have none, so the AND mask is used
  // for it.
  const bool alpha_in_pixels = keep_alpha && bpp == 32 && any_alpha;
  if (and_mask && !alpha_in_pixels) {
    // The AND mask decides: a set bit is a transparent pixel.
    const size_t mask_at = pixels + stride * h;
    for (int row = 0; row < h; ++row) {
      const int y = h - 1 - row;
      const unsigned char* m = d + mask_at + mask_stride * row;
      for (int x = 0; x < width; ++x) {
        const bool clear = (m[x / 8] >> (7 - x % 8)) & 1;
        // Only the alpha is replaced; the colour stays as decoded.
        img.Put(x, y, (img.At(x, y) & 0x00FFFFFFu) | (clear ? 0u : 0xFF000000u));
      }
    }
  } else if (keep_alpha && bpp == 32 && !any_alpha) {
    // Reached when there is no usable mask and every alpha is zero; without this the picture would
    // be wholly invisible.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < width; ++x) img.Put(x, y, img.At(x, y) | 0xFF000000u);
    }
  }
  *out = std::move(img);
  return true;
}

bool IsPng(const unsigned char* d, size_t n) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::equal(sig, sig + 8, d);
}

bool IsBmp(const std::vector<unsigned char>& f) {
  return f.size() >= 2 && f[0] == 'B' && f[1] == 'M';
}

bool IsIco(const std::vector<unsigned char>& f) {
  return f.size() >= 6 && f[0] == 0 && f[1] == 0 && (f[2] == 1 || f[2] == 2) && f[3] == 0;
}

}  // namespace

bool DecodeBmp(const std::vector<unsigned char>& file, Canvas* out) {
  if (!IsBmp(file)) return false;
  Reader r(file.data(), file.size());
  const uint32_t offset = r.U32(10);
  if (r.failed() || offset >= file.size()) return false;
  Canvas img;
  // The info header follows the 14-byte file header. Passing height 0 keeps the header's own
  // height, and keep_alpha false makes each pixel opaque.
  if (!DecodeDib(r, 14, offset, 0, false, false, &img)) return false;
  *out = std::move(img);
  return true;
}

bool DecodeIco(const std::vector<unsigned char>& file, int want_w, int want_h, Canvas* out) {
  if (!IsIco(file)) return false;
  Reader r(file.data(), file.size());
  const int count = static_cast<int>(r.U16(4));
  struct Entry {
    int w, h, bpp;
    uint32_t size, offset;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    const size_t o = 6 + 16 * static_cast<size_t>(i);
    Entry e{static_cast<int>(r.U8(o)), static_cast<int>(r.U8(o + 1)),
            static_cast<int>(r.U16(o + 6)), r.U32(o + 8), r.U32(o + 12)};
    // A directory cut short fails the whole file, whereas an entry whose data lies outside the
    // file is merely left out below.
    if (r.failed()) return false;
    // The size is stored in one byte, so 256 is written as 0.
    if (e.w == 0) e.w = 256;
    if (e.h == 0) e.h = 256;
    if (r.Has(e.offset, e.size) && e.size > 0) entries.push_back(e);
  }
  if (entries.empty()) return false;
  auto better_depth = [](const Entry& a, const Entry& b) { return a.bpp > b.bpp; };
  // Points into entries, which must not grow from here on.
  const Entry* pick = nullptr;
  if (want_w > 0 && want_h > 0) {
    for (const Entry& e : entries) {
      if (e.w == want_w && e.h == want_h && (!pick || better_depth(e, *pick))) pick = &e;
    }
    if (!pick) {
      for (const Entry& e : entries) {
        // Both sides must be large enough, and the least area wins: for 32x32 among 16, 48 and
        // 256, the 48 is taken.
        if (e.w >= want_w && e.h >= want_h &&
            (!pick || e.w * e.h < pick->w * pick->h)) {
          pick = &e;
        }
      }
    }
  }
  // Reached when a wanted side is not positive or no entry is large enough. Equal areas are
  // settled by depth, then by file order.
  if (!pick) {
    for (const Entry& e : entries) {
      if (!pick || e.w * e.h > pick->w * pick->h ||
          (e.w * e.h == pick->w * pick->h && better_depth(e, *pick))) {
        pick = &e;
      }
    }
  }
  Canvas img;
  const unsigned char* data = file.data() + pick->offset;
  if (IsPng(data, pick->size)) {
    if (!DecodePngMemory(data, pick->size, &img)) return false;
  } else {
    // A reader over this entry alone, so offsets count from its header and cannot run into a
    // neighbouring entry.
    Reader er(data, pick->size);
    const int32_t dib_h = er.I32(8);
    if (er.failed()) return false;
    // The stored height covers picture and mask together: 64 means 32 rows. If half of it is not
    // positive, the directory's height is used.
    const int h = dib_h / 2 > 0 ? dib_h / 2 : pick->h;
    if (!DecodeDib(er, 0, 0, h, true, true, &img)) return false;
  }
  const int w = want_w > 0 ? want_w : img.Width();
  const int h = want_h > 0 ? want_h : img.Height();
  *out = ScaleCanvas(img, w, h);
  return !out->Empty();
}

bool LoadBitmapFile(const std::string& path, Canvas* out) {
  std::vector<unsigned char> file;
  return ReadFile(path, &file) && DecodeBitmapImage(file, out);
}

bool DecodeBitmapImage(const std::vector<unsigned char>& file, Canvas* out) {
  if (IsPng(file.data(), file.size())) {
    Canvas img;
    if (!DecodePngMemory(file.data(), file.size(), &img)) return false;
    // A bitmap is opaque: transparent PNG pixels show their own colour.
    for (int y = 0; y < img.Height(); ++y) {
      for (int x = 0; x < img.Width(); ++x) img.Put(x, y, img.At(x, y) | 0xFF000000u);
    }
    *out = std::move(img);
    return true;
  }
  return DecodeBmp(file, out);
}

bool LoadIconFile(const std::string& path, int want_w, int want_h, Canvas* out) {
  std::vector<unsigned char> file;
  if (!ReadFile(path, &file)) return false;
  // ICO is tested first because only it offers a choice of entries; a PNG keeps its alpha here,
  // unlike in DecodeBitmapImage, while a BMP comes out opaque.
  if (IsIco(file)) return DecodeIco(file, want_w, want_h, out);
  Canvas img;
  if (IsPng(file.data(), file.size())) {
    if (!DecodePngMemory(file.data(), file.size(), &img)) return false;
  } else if (!DecodeBmp(file, &img)) {
    return false;
  }
  *out = ScaleCanvas(img, want_w > 0 ? want_w : img.Width(), want_h > 0 ? want_h : img.Height());
  return !out->Empty();
}

}  // namespace platform::gdi
