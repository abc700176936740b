// Fonts through FreeType, and drawing and measuring the system's GBK text.
//
// Face names map to the installed faces:
// - "宋体"/"SimSun" and the other Chinese faces, an empty or unknown name:
//   the CJK face (WenQuanYi Zen Hei Mono: full-width Chinese, half-width
//   Latin, as the system's Chinese face); its cell height equals its character
//   height, so "宋体" of height 12 draws 12-pixel characters in a 12-pixel cell.
// - Latin faces ("Tahoma", "Arial", "Verdana", "MS Sans Serif", ...): DejaVu
//   Sans, with the CJK face for characters it lacks.
// A leading '@' asks for the vertical form: Chinese characters stand upright
// in text that runs at 270 degrees.
// Heights follow the Windows rule: above 0 the cell height (ascent +
// descent), below 0 the character height, 0 a default of 12 pixels.
// Weight 600 and above is bold. A width other than 0 is not honoured:
// characters keep their own proportions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/raster.h"

namespace platform::gdi {

struct FontDescription {
  int height = 0;
  int width = 0;
  int escapement = 0;  // tenths of a degree, counter-clockwise
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  std::string face;  // GBK bytes, as the system names it

  bool operator==(const FontDescription&) const = default;
};

struct FontMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int external_leading = 0;
  int ave_char_width = 0;
  int max_char_width = 0;
};

// One character of a GBK text: where it sits in the bytes and its advance.
struct TextChar {
  size_t offset = 0;
  size_t length = 0;
  char32_t code = 0;
  int advance = 0;
};

class Font {
 public:
  // The font for a description; fonts are shared and kept while used.
  static std::shared_ptr<const Font> Get(const FontDescription& desc);

  virtual ~Font() = default;
  virtual const FontDescription& description() const = 0;
  virtual const FontMetrics& metrics() const = 0;

  // Splits GBK text into characters with their advances.
  virtual std::vector<TextChar> Layout(std::string_view gbk) const = 0;

  // Lays out at most `max` characters of `gbk` from byte `from` (a character
  // boundary) into `out`, with their offsets in `gbk`; answers how many. A
  // text of any length is walked in pieces of a bounded size this way.
  // Splitting at character boundaries gives the characters Layout gives.
  virtual size_t LayoutSome(std::string_view gbk, size_t from, TextChar* out, size_t max) const = 0;

  // Draws laid-out characters with the top-left of their cell at (x, y),
  // turned by the font's escapement about that point. Characters whose index
  // is in `underlined` get an underline (prefix marks).
  virtual void Draw(Target& t, int x, int y, const std::vector<TextChar>& chars, Pixel colour,
                    const std::vector<size_t>& underlined) const = 0;
};

// Width of laid-out characters.
int RunWidth(const std::vector<TextChar>& chars);

// Quarter turns (0-3, counter-clockwise) a font of this escapement draws its
// text in: the escapement rounded to the nearest quarter.
int QuarterTurns(int escapement);

// Characters laid out so far by every font of the process (tests and
// benchmarks read it to see how much of a text was laid out).
unsigned long long LaidOutCharacters();

// The paths of the installed faces used (empty when none was found).
std::string CjkFontPath();
std::string LatinFontPath();

}  // namespace platform::gdi
