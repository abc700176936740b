/*
 * Turns GBK text into measured characters and blends their glyphs onto a canvas, using FreeType.
 * Font::Get finds or builds a FontImpl, whose constructor picks the installed faces and works out
 * the metrics. Laying out decodes each character, renders its glyph to learn the advance, and
 * keeps both, so drawing the same text later finds its glyphs ready. Draw paints the laid-out run
 * upright into a coverage mask and then places that mask on the target in one of four directions.
 * The opened faces and every font's glyph caches share a single lock, which the private helpers
 * expect to be held already.
 */
#include "platform/gdi/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "platform/text/gbk.h"

namespace platform::gdi {

namespace {

// FreeType faces are not safe for concurrent use: every font operation holds
// this lock.
std::mutex& FontLock() {
  // Not a recursive mutex: Resolve, LayoutSome and Draw take it once at the top, and the helpers
  // they call must not take it again or the thread would block on itself.
  static std::mutex lock;
  return lock;
}

bool FileExists(const char* path) {
  struct stat st;
  // stat follows symbolic links, so a link to a font file counts as installed, while a directory
  // of that name does not.
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

struct FaceFile {
  const char* path;
  int index;  // face within a collection
};

// The Chinese face: the monospaced member of a collection where there is one.
constexpr FaceFile kCjkFaces[] = {
    {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 1},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 1},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
    {"/usr/share/fonts/truetype/arphic/uming.ttc", 0},
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
};
constexpr FaceFile kLatinFaces[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/freefont/FreeSans.ttf", 0},
};
constexpr FaceFile kLatinBoldFaces[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/freefont/FreeSansBold.ttf", 0},
};

// List order is the order of preference. The answer points into a constant table, so it stays
// valid, but each call asks the file system again.
template <size_t N>
const FaceFile* FirstInstalled(const FaceFile (&list)[N]) {
  for (const FaceFile& f : list) {
    if (FileExists(f.path)) return &f;
  }
  return nullptr;
}

FT_Library Library() {
  // Set up once, on first use. A failure is kept as null and not tried again; OpenFace then
  // answers null for every file.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// Opened faces, one per file and index, kept for the life of the process.
FT_Face OpenFace(const FaceFile* file) {
  // This map has no lock of its own, so callers hold FontLock().
  static std::map<std::string, FT_Face> faces;
  if (!file || !Library()) return nullptr;
  const std::string key = std::string(file->path) + "#" + std::to_string(file->index);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file->path, file->index, &face) != 0) {
    face = nullptr;
    // A collection may lack the wanted member, so its first face is tried before giving up.
    if (file->index != 0 && FT_New_Face(Library(), file->path, 0, &face) != 0) face = nullptr;
  }
  // Failures are stored as well: a null entry stops a broken file from being opened again for each
  // new font.
  faces[key] = face;
  return face;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which UTF-8 bytes
  // above 0x7F would be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole name must match, whatever its case: "ARIAL" is Latin, but "Arial Black" is not in the
// list and so gets the Chinese face.
bool IsLatinFaceName(const std::string& utf8) {
  static const char* const kLatin[] = {
      "tahoma", "arial", "verdana", "ms sans serif", "ms shell dlg", "ms shell dlg 2",
      "microsoft sans serif", "segoe ui", "times new roman", "courier new", "courier",
      "system", "helvetica", "calibri", "georgia", "trebuchet ms", "lucida console",
  };
  const std::string name = Lower(utf8);
  return std::any_of(std::begin(kLatin), std::end(kLatin),
                     [&](const char* n) { return name == n; });
}

// Decodes UTF-8 into code points; malformed bytes become '?'.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length, 0 for a byte that cannot start one.
    // Bytes E4 B8 AD: n is 3, the mask 0x7F >> 3 keeps 4, and adding six bits twice gives 0x138
    // and then 0x4E2D.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(U'?');
      // Moving on by a single byte lets decoding pick up again at the next valid lead byte.
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Characters drawn upright in the vertical ('@') form: the full-width ones.
bool IsFullWidth(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// A rendered glyph: coverage rows with the bitmap's top-left at
// (pen + left, baseline - top).
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int advance = 0;
  // Rows are packed, width bytes each with no padding; 0 is empty and 255 fully covered.
  std::vector<unsigned char> coverage;
};

// Description, faces and metrics are fixed once the constructor ends; only the mutable caches
// change later, under the lock. That is what lets one const object be shared by many users and
// threads.
class FontImpl final : public Font {
 public:
  explicit FontImpl(const FontDescription& desc) : desc_(desc) { Resolve(); }

  const FontDescription& description() const override { return desc_; }
  const FontMetrics& metrics() const override { return metrics_; }

  std::vector<TextChar> Layout(std::string_view gbk) const override;
  size_t LayoutSome(std::string_view gbk, size_t from, TextChar* out, size_t max) const override;
  void Draw(Target& t, int x, int y, const std::vector<TextChar>& chars, Pixel colour,
            const std::vector<size_t>& underlined) const override;

 private:
  void Resolve();
  // A GBK character's code point and advance, known once it was first laid
  // out: kept by its bytes (one byte, or lead byte and second byte) in pages
  // of 256 made when first used, so laying out a long text looks each
  // character up in one step.
  struct CharInfo {
    char32_t code = 0;
    int advance = -1;  // -1: not known yet
  };
  using CharPage = std::array<CharInfo, 256>;

  // Under the lock.
  const CharInfo& InfoFor(std::string_view one) const;
  const Glyph& GlyphFor(char32_t code) const;
  Glyph Render(char32_t code) const;
  void RenderRun(std::vector<unsigned char>* mask, int mask_w, int ox, int oy,
                 const std::vector<TextChar>& chars,
                 const std::vector<size_t>& underlined) const;

  FontDescription desc_;
  FontMetrics metrics_;
  // Borrowed from OpenFace and shared with other fonts, so never freed here. Null when no usable
  // font file was found.
  FT_Face primary_ = nullptr;
  // Asked only for characters primary_ lacks; null when the Chinese face is itself the primary
  // one.
  FT_Face fallback_ = nullptr;
  FT_F26Dot6 em26_ = 12 * 64;  // character height in 1/64 pixel
  int em_ = 12;
  bool synthetic_bold_ = false;
  bool vertical_ = false;
  mutable std::map<char32_t, Glyph> glyphs_;
  // By lead byte, 0 for one-byte characters. GUARDED_BY(FontLock()), as glyphs_.
  mutable std::array<std::unique_ptr<CharPage>, 256> pages_;
};

// Atomic because LaidOutCharacters reads it without the font lock; only the total matters, so
// relaxed order is enough.
std::atomic<unsigned long long> g_laid_out{0};

// Runs from the constructor and holds the lock to its end, since the last lines render glyphs. The
// order is faces, then size, then metrics, each step using the one before.
void FontImpl::Resolve() {
  std::lock_guard<std::mutex> lock(FontLock());
  std::string name = platform::text::GbkToUtf8(desc_.face);
  if (!name.empty() && name[0] == '@') {
    vertical_ = true;
    name.erase(0, 1);
  }
  const bool bold = desc_.weight >= 600;
  const bool latin = IsLatinFaceName(name);
  FT_Face cjk = OpenFace(FirstInstalled(kCjkFaces));
  if (latin) {
    FT_Face bold_face = bold ? OpenFace(FirstInstalled(kLatinBoldFaces)) : nullptr;
    primary_ = bold_face ? bold_face : OpenFace(FirstInstalled(kLatinFaces));
    // Emboldening is a stand-by for when no bold Latin file could be opened.
    synthetic_bold_ = bold && !bold_face;
    fallback_ = cjk;
  } else {
    primary_ = cjk;
    synthetic_bold_ = bold;
  }
  if (!primary_) {
    primary_ = cjk ? cjk : OpenFace(FirstInstalled(kLatinFaces));
    fallback_ = nullptr;
  }
  if (fallback_ == primary_) fallback_ = nullptr;

  const int h = desc_.height;
  // These defaults remain when no face was found: the line is 12 pixels high (10 + 2) whatever
  // height was asked, and the character widths come out as 0.
  double em = 12;
  int ascent = 10;
  int descent = 2;
  if (primary_ && primary_ == cjk) {
    // The Chinese face keeps the system face's proportions: the cell is one
    // character high, ascent 220/256 of it.
    em = h > 0 ? h : h < 0 ? -h : 12;
    ascent = static_cast<int>(std::lround(em * 220.0 / 256.0));
    // Taking the remainder keeps ascent + descent equal to the character height. Height 12: 12 *
    // 220 / 256 = 10.3 gives 10 and 2; height -16: 13.75 gives 14 and 2.
    descent = static_cast<int>(em) - ascent;
  } else if (primary_) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(primary_, FT_SFNT_OS2));
    const double up = primary_->units_per_EM;
    double win_asc = os2 ? os2->usWinAscent : primary_->ascender;
    // FreeType gives the descender as a negative number below the baseline, while the OS/2 value
    // is already positive.
    double win_desc = os2 ? os2->usWinDescent : -primary_->descender;
    // Without usable values an 80/20 split of the em is taken, which also keeps the divisions
    // below from dividing by zero.
    if (win_asc + win_desc <= 0) {
      win_asc = up * 0.8;
      win_desc = up * 0.2;
    }
    // Example with 2048 units per em, ascent 1900 and descent 500. Height 24 is the whole cell: em
    // = 24 * 2048 / 2400 = 20.48, ascent 19, descent 5. Height -24 is the em itself: ascent 22,
    // descent 6, so the cell is 28 high.
    if (h > 0) {
      em = h * up / (win_asc + win_desc);
      ascent = static_cast<int>(std::lround(h * win_asc / (win_asc + win_desc)));
      descent = h - ascent;
    } else {
      em = h < 0 ? -h : 12;
      ascent = static_cast<int>(std::lround(win_asc * em / up));
      descent = static_cast<int>(std::lround(win_desc * em / up));
    }
  }
  em_ = std::max(1, static_cast<int>(std::lround(em)));
  // Keeps the fraction that em_ rounds away: 20.48 pixels becomes 1311 here but 20 in em_. The
  // lower bound of 64 is one pixel.
  em26_ = std::max<FT_F26Dot6>(64, std::lround(em * 64));
  metrics_.ascent = ascent;
  metrics_.descent = descent;
  metrics_.height = ascent + descent;
  metrics_.internal_leading = std::max(0, metrics_.height - em_);
  metrics_.external_leading = 0;
  // Must come after em26_, ascent and height are set: these glyphs stay in the cache, so rendering
  // them earlier would keep them at the wrong size, or wrongly turned in the vertical form.
  metrics_.ave_char_width = GlyphFor(U'x').advance;
  metrics_.max_char_width = std::max(GlyphFor(U'W').advance, GlyphFor(U'中').advance);
}

const Glyph& FontImpl::GlyphFor(char32_t code) const {
  auto it = glyphs_.find(code);
  if (it != glyphs_.end()) return it->second;
  // Map entries do not move when others are added and none are erased, so the reference lasts as
  // long as the font. A glyph that failed to render is kept too, as an empty one.
  return glyphs_.emplace(code, Render(code)).first->second;
}

Glyph FontImpl::Render(char32_t code) const {
  Glyph g;
  // Control characters, and any failure below, give an empty glyph of advance 0: nothing is drawn
  // and the pen stays put.
  if (code < 0x20 || !primary_) return g;
  FT_Face face = primary_;
  FT_UInt index = FT_Get_Char_Index(face, code);
  // When neither face has the character, index 0 is kept and the primary face's missing-glyph
  // shape is drawn.
  if (index == 0 && fallback_) {
    const FT_UInt other = FT_Get_Char_Index(fallback_, code);
    if (other != 0) {
      face = fallback_;
      index = other;
    }
  }
  // Set before every load, because a face is shared by fonts of different sizes. At 72 dots per
  // inch a point is a pixel, so em26_ counts 1/64 pixels.
  if (FT_Set_Char_Size(face, 0, em26_, 72, 72) != 0) return g;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  // A bold Latin face has no Chinese: characters taken from the Chinese face
  // are made bold here.
  if (synthetic_bold_ || (face != primary_ && desc_.weight >= 600)) FT_GlyphSlot_Embolden(slot);
  // Slanting and emboldening reshape the loaded outline, so both must precede FT_Render_Glyph.
  if (desc_.italic) FT_GlyphSlot_Oblique(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_Bitmap& bm = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  // Rounds 1/64 pixels to the nearest whole one: 416 (6.5) gives 7, 415 gives 6. Read after
  // emboldening, which can widen the advance.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  for (int r = 0; r < g.height; ++r) {
    // Rows lie pitch bytes apart, which may be more than the width, so they are copied one by one
    // into the packed form.
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    for (int c = 0; c < g.width; ++c) {
      unsigned char v = 0;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit per pixel, leftmost in the highest bit: column 10 is bit 5 of byte 1.
        v = ((row[c / 8] >> (7 - c % 8)) & 1) ? 255 : 0;
      } else {
        v = row[c];
      }
      g.coverage[static_cast<size_t>(r) * g.width + c] = v;
    }
  }
  if (vertical_ && IsFullWidth(code) && g.width > 0) {
    // Turn the glyph a quarter counter-clockwise within its cell, so that it
    // stands upright once the whole line is turned clockwise.
    const int x0 = g.left;
    const int y0 = metrics_.ascent - g.top;
    Glyph r;
    r.advance = g.advance;
    r.width = g.height;
    r.height = g.width;
    // The glyph's box turns about the centre of its cell. With advance 16, height 16 and ascent
    // 14, a 14 x 10 glyph at left 1, top 12 has y0 = 2; it becomes 10 x 14 at nx0 = 2, ny0 = 16 -
    // 1 - 14 = 1, so its new top is 13.
    const int nx0 = y0 + (g.advance - metrics_.height) / 2;
    const int ny0 = (g.advance + metrics_.height) / 2 - x0 - g.width;
    r.left = nx0;
    r.top = metrics_.ascent - ny0;
    r.coverage.resize(g.coverage.size());
    for (int j = 0; j < g.height; ++j) {
      for (int i = 0; i < g.width; ++i) {
        // Source column i becomes row width - 1 - i, so the right edge ends up on top.
        r.coverage[static_cast<size_t>(g.width - 1 - i) * r.width + j] =
            g.coverage[static_cast<size_t>(j) * g.width + i];
      }
    }
    return r;
  }
  return g;
}

// Takes one character of one or two bytes, never an empty view, and fills its entry on first
// sight.
const FontImpl::CharInfo& FontImpl::InfoFor(std::string_view one) const {
  const unsigned char first = static_cast<unsigned char>(one[0]);
  // Page 0 is free for single bytes because lead bytes of pairs start at 0x81.
  const size_t page_index = one.size() == 2 ? first : 0;
  const unsigned char slot = one.size() == 2 ? static_cast<unsigned char>(one[1]) : first;
  std::unique_ptr<CharPage>& page = pages_[page_index];
  if (!page) page = std::make_unique<CharPage>();
  CharInfo& info = (*page)[slot];
  if (info.advance < 0) {
    // A character that is no GBK one, or a lone lead byte, shows as '?'.
    const std::vector<char32_t> decoded = DecodeUtf8(platform::text::GbkToUtf8(one));
    info.code = decoded.size() == 1 ? decoded[0] : U'?';
    info.advance = GlyphFor(info.code).advance;
  }
  return info;
}

// The common path reads the page directly and calls InfoFor only for a character not yet known.
// The lock is held for one piece at a time, so a long text does not shut out other threads
// throughout.
size_t FontImpl::LayoutSome(std::string_view gbk, size_t from, TextChar* out, size_t max) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  const size_t size = gbk.size();
  size_t n = 0;
  std::lock_guard<std::mutex> lock(FontLock());
  for (size_t i = from; i < size && n < max; ++n) {
    const unsigned char c = bytes[i];
    // A lead byte at the very end has no partner and counts as one byte. The bytes 41 D6 D0 give
    // one character at offset 0, length 1, and one at offset 1, length 2.
    const bool pair = c >= 0x81 && c <= 0xFE && i + 1 < size;
    const CharPage* page = pages_[pair ? c : 0].get();
    const CharInfo* info = page != nullptr ? &(*page)[pair ? bytes[i + 1] : c] : nullptr;
    if (info == nullptr || info->advance < 0) info = &InfoFor(gbk.substr(i, pair ? 2 : 1));
    out[n] = TextChar{i, pair ? 2u : 1u, info->code, info->advance};
    i += pair ? 2 : 1;
  }
  g_laid_out.fetch_add(n, std::memory_order_relaxed);
  return n;
}

std::vector<TextChar> FontImpl::Layout(std::string_view gbk) const {
  std::vector<TextChar> chars;
  TextChar piece[256];
  size_t at = 0;
  while (at < gbk.size()) {
    const size_t n = LayoutSome(gbk, at, piece, std::size(piece));
    chars.insert(chars.end(), piece, piece + n);
    // The next piece starts where the last character ended, so a pair is never split. n is at
    // least 1 here because bytes were left: 300 ASCII characters come as 256 and then 44.
    at = piece[n - 1].offset + piece[n - 1].length;
  }
  return chars;
}

// Paints the run unturned, with the top-left of its first cell at (ox, oy) of the mask. The caller
// holds the lock.
void FontImpl::RenderRun(std::vector<unsigned char>* mask, int mask_w, int ox, int oy,
                         const std::vector<TextChar>& chars,
                         const std::vector<size_t>& underlined) const {
  const int mask_h = static_cast<int>(mask->size() / std::max(mask_w, 1));
  auto put = [&](int x, int y, unsigned char v) {
    if (x < 0 || y < 0 || x >= mask_w || y >= mask_h) return;
    unsigned char& m = (*mask)[static_cast<size_t>(y) * mask_w + x];
    // Where neighbouring glyphs overlap, the stronger coverage wins, so a later faint edge cannot
    // wipe out an earlier solid pixel.
    m = std::max(m, v);
  };
  const int baseline = oy + metrics_.ascent;
  std::vector<bool> marked(chars.size(), false);
  for (size_t k : underlined) {
    if (k < marked.size()) marked[k] = true;
  }
  int pen = ox;
  for (size_t k = 0; k < chars.size(); ++k) {
    const Glyph& g = GlyphFor(chars[k].code);
    for (int r = 0; r < g.height; ++r) {
      for (int c = 0; c < g.width; ++c) {
        const unsigned char v = g.coverage[static_cast<size_t>(r) * g.width + c];
        if (v) put(pen + g.left + c, baseline - g.top + r, v);
      }
    }
    const bool under = desc_.underline || marked[k];
    if (under) {
      // Drawn over the full advance rather than the ink, so the line runs on unbroken through
      // spaces and between characters.
      for (int c = 0; c < chars[k].advance; ++c) put(pen + c, baseline + 1, 255);
    }
    if (desc_.strikeout) {
      for (int c = 0; c < chars[k].advance; ++c) put(pen + c, baseline - em_ / 3, 255);
    }
    pen += chars[k].advance;
  }
}

void FontImpl::Draw(Target& t, int x, int y, const std::vector<TextChar>& chars, Pixel colour,
                    const std::vector<size_t>& underlined) const {
  if (chars.empty()) return;
  std::lock_guard<std::mutex> lock(FontLock());
  // Glyphs may reach past their cell: render with a margin, then place.
  const int margin = em_;
  const int width = RunWidth(chars);
  // One em of room on each side holds slanted or overhanging strokes; anything reaching further is
  // cut off by RenderRun.
  const int mask_w = width + 2 * margin;
  const int mask_h = metrics_.height + 2 * margin;
  std::vector<unsigned char> mask(static_cast<size_t>(mask_w) * mask_h, 0);
  RenderRun(&mask, mask_w, margin, margin, chars, underlined);
  const int turn = QuarterTurns(desc_.escapement);
  for (int v = 0; v < mask_h; ++v) {
    for (int u = 0; u < mask_w; ++u) {
      const unsigned char cov = mask[static_cast<size_t>(v) * mask_w + u];
      if (!cov) continue;
      const int cu = u - margin;  // along the baseline from the reference point
      const int cv = v - margin;  // down the cell from its top
      int px = x + cu;
      int py = y + cv;
      // The -1 terms make the turned cell border on the reference point. For (100, 50) with cu =
      // 3, cv = 2: a quarter turn gives (102, 46), three quarters (97, 53), where the cell lies
      // wholly left of x = 100.
      switch (turn) {
        case 1: px = x + cv; py = y - 1 - cu; break;      // 90: text runs upwards
        case 2: px = x - 1 - cu; py = y - 1 - cv; break;  // 180: upside down
        case 3: px = x - 1 - cv; py = y + cu; break;      // 270: text runs downwards
        default: break;
      }
      // Overlaps were already merged in the mask, so each target pixel is blended at most once per
      // call.
      t.Blend(px, py, colour, cov);
    }
  }
}

// Guarded by the lock inside Font::Get, its only user.
std::vector<std::shared_ptr<const Font>>& FontCache() {
  static std::vector<std::shared_ptr<const Font>> cache;
  return cache;
}

}  // namespace

// Every field of the description must match, so the same face with another escapement or underline
// is a separate font with its own glyphs. The FontImpl constructor takes FontLock() while
// cache_lock is held; code holding FontLock() must therefore not call this.
std::shared_ptr<const Font> Font::Get(const FontDescription& desc) {
  static std::mutex cache_lock;
  std::lock_guard<std::mutex> lock(cache_lock);
  auto& cache = FontCache();
  for (const auto& f : cache) {
    if (f->description() == desc) return f;
  }
  // A use count of 1 means the cache alone holds the font. Those in use stay, so the cache can
  // grow past 256.
  if (cache.size() >= 256) {
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [](const auto& f) { return f.use_count() == 1; }),
                cache.end());
  }
  auto font = std::make_shared<const FontImpl>(desc);
  cache.push_back(font);
  return font;
}

// Sums the advances, not the ink; an empty run is 0 wide.
int RunWidth(const std::vector<TextChar>& chars) {
  int w = 0;
  for (const TextChar& c : chars) w += c.advance;
  return w;
}

// Adding 3600 brings negative angles into range before rounding: -900 becomes 2700 and gives 3.
// 449 gives 0, 450 gives 1, and 3500 rounds up to 4, which wraps to 0.
int QuarterTurns(int escapement) { return (((escapement % 3600) + 3600) % 3600 + 450) / 900 % 4; }

unsigned long long LaidOutCharacters() { return g_laid_out.load(std::memory_order_relaxed); }

// Tells which file is present now, without opening it.
std::string CjkFontPath() {
  const FaceFile* f = FirstInstalled(kCjkFaces);
  return f ? f->path : "";
}

// Names the regular face, even though bold fonts may use a file from the bold list.
std::string LatinFontPath() {
  const FaceFile* f = FirstInstalled(kLatinFaces);
  return f ? f->path : "";
}

}  // namespace platform::gdi
