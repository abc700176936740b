// Text output and measuring: TextOut, ExtTextOut, DrawText, DrawState and the
// text extents.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gdi/device_context.h"

using platform::gdi::Box;
using platform::gdi::DeviceContext;
using platform::gdi::Font;
using platform::gdi::PixelFromColour;
using platform::gdi::Target;
using platform::gdi::TextChar;

namespace {

const Font& DcFont(HDC dc) { return dc->font()->font(); }

std::string_view TextOf(LPCSTR text, int length) {
  if (!text) return {};
  if (length < 0) return std::string_view(text);
  return std::string_view(text, static_cast<size_t>(length));
}

// Text with its prefix marks taken out: "&&" shows one '&', "&x" shows x
// underlined (unless hidden), a last lone '&' shows nothing.
struct Prefixed {
  std::string text;
  std::vector<size_t> underlined_offsets;  // byte offsets in `text`
};

Prefixed StripPrefix(std::string_view in, bool show_marks) {
  Prefixed out;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '&') {
      if (i + 1 >= in.size()) break;
      if (in[i + 1] == '&') {
        out.text.push_back('&');
        i += 2;
        continue;
      }
      if (show_marks) out.underlined_offsets.push_back(out.text.size());
      ++i;
      continue;
    }
    const size_t n = (c >= 0x81 && c <= 0xFE && i + 1 < in.size()) ? 2 : 1;
    out.text.append(in.substr(i, n));
    i += n;
  }
  return out;
}

// The indexes of the characters at `offsets` (both in increasing order), in
// one pass over the two.
std::vector<size_t> CharIndexes(const std::vector<TextChar>& chars,
                                const std::vector<size_t>& offsets) {
  std::vector<size_t> indexes;
  size_t next = 0;
  for (size_t k = 0; k < chars.size() && next < offsets.size(); ++k) {
    while (next < offsets.size() && offsets[next] < chars[k].offset) ++next;
    if (next < offsets.size() && offsets[next] == chars[k].offset) indexes.push_back(k);
  }
  return indexes;
}

// One line of DrawText: its characters (already laid out) and prefix marks.
struct Line {
  std::vector<TextChar> chars;
  std::vector<size_t> underlined;
};

bool IsSpace(const TextChar& c) { return c.code == U' '; }

// Cuts a line to fit `width` with "..." at its end: the longest start of
// the line that leaves room for the dots stays. One pass over the line,
// whatever its length.
void EndEllipsis(const Font& font, Line* line, int width) {
  if (platform::gdi::RunWidth(line->chars) <= width) return;
  const std::vector<TextChar> dots = font.Layout("...");
  const int room = width - platform::gdi::RunWidth(dots);
  size_t keep = 0;
  int pen = 0;
  while (keep < line->chars.size() && pen + line->chars[keep].advance <= room) {
    pen += line->chars[keep].advance;
    ++keep;
  }
  line->chars.resize(keep);
  line->underlined.erase(std::remove_if(line->underlined.begin(), line->underlined.end(),
                                        [&](size_t k) { return k >= keep; }),
                         line->underlined.end());
  line->chars.insert(line->chars.end(), dots.begin(), dots.end());
}

// Splits laid-out characters into lines: at line breaks unless single-line,
// and where they pass `width` with word breaking (after the last space, or
// before the character that does not fit). The width of the line being
// filled is kept as it grows, so a long line costs one pass.
std::vector<Line> BreakLines(const std::vector<TextChar>& chars,
                             const std::vector<size_t>& underlined, UINT format, int width) {
  std::vector<Line> lines(1);
  int line_w = 0;  // width of lines.back()
  size_t next_mark = 0;  // first of `underlined` (increasing) not yet passed
  auto push = [&](size_t k) {
    Line& l = lines.back();
    while (next_mark < underlined.size() && underlined[next_mark] < k) ++next_mark;
    if (next_mark < underlined.size() && underlined[next_mark] == k) {
      l.underlined.push_back(l.chars.size());
    }
    l.chars.push_back(chars[k]);
    line_w += chars[k].advance;
  };
  const bool single = format & DT_SINGLELINE;
  for (size_t k = 0; k < chars.size(); ++k) {
    const char32_t code = chars[k].code;
    if (!single && (code == U'\r' || code == U'\n')) {
      if (code == U'\r' && k + 1 < chars.size() && chars[k + 1].code == U'\n') ++k;
      lines.emplace_back();
      line_w = 0;
      continue;
    }
    if (!single && (format & DT_WORDBREAK) && !lines.back().chars.empty() &&
        !IsSpace(chars[k]) && line_w + chars[k].advance > width) {
      Line& l = lines.back();
      size_t cut = l.chars.size();
      for (size_t j = l.chars.size(); j > 0; --j) {
        if (IsSpace(l.chars[j - 1])) {
          cut = j;
          break;
        }
      }
      Line next;
      for (size_t j = cut; j < l.chars.size(); ++j) {
        if (std::find(l.underlined.begin(), l.underlined.end(), j) != l.underlined.end()) {
          next.underlined.push_back(next.chars.size());
        }
        next.chars.push_back(l.chars[j]);
      }
      l.chars.resize(cut);
      l.underlined.erase(std::remove_if(l.underlined.begin(), l.underlined.end(),
                                        [&](size_t j) { return j >= cut; }),
                         l.underlined.end());
      while (!l.chars.empty() && IsSpace(l.chars.back())) l.chars.pop_back();
      line_w = platform::gdi::RunWidth(next.chars);
      lines.push_back(std::move(next));
    }
    if ((format & DT_WORDBREAK) && lines.back().chars.empty() && IsSpace(chars[k]) &&
        lines.size() > 1) {
      continue;  // a wrapped line starts at its first word
    }
    push(k);
  }
  return lines;
}

// Expands tabs to the next stop of eight average character widths.
void ExpandTabs(std::vector<TextChar>* chars, int ave_width) {
  const int stop = std::max(1, 8 * ave_width);
  int pen = 0;
  for (TextChar& c : *chars) {
    if (c.code == U'\n' || c.code == U'\r') pen = 0;
    if (c.code == U'\t') c.advance = stop - pen % stop;
    pen += c.advance;
  }
}

// The byte offset of the first character that starts at or after `bytes`.
size_t CharBoundary(std::string_view gbk, size_t bytes) {
  size_t i = 0;
  while (i < bytes && i < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    i += (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
  }
  return std::min(i, gbk.size());
}

// The characters of one line that is cut at `width` with an ellipsis: what
// lies past the width never shows, so only the start of the text is laid
// out, in growing pieces until it is wider than `width` or whole. The cut
// made on it is the cut made on the whole line, and a name of any length
// costs about what a short one does.
std::vector<TextChar> LayoutShownStart(const Font& font, std::string_view gbk, int width,
                                       bool expand_tabs) {
  for (size_t bytes = 256;; bytes *= 4) {
    const size_t cut = bytes >= gbk.size() ? gbk.size() : CharBoundary(gbk, bytes);
    std::vector<TextChar> chars = font.Layout(gbk.substr(0, cut));
    if (expand_tabs) ExpandTabs(&chars, font.metrics().ave_char_width);
    if (cut == gbk.size() || platform::gdi::RunWidth(chars) > width) return chars;
  }
}

void FillBackground(DeviceContext* dc, Target& t, int x, int y, int w, int h) {
  if (dc->bk_mode == OPAQUE && DcFont(dc).description().escapement == 0) {
    t.FillBox({x, y, x + w, y + h}, PixelFromColour(dc->bk_colour));
  }
}

}  // namespace

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
  if (!dc || !text || length < 0) return FALSE;
  const Font& font = DcFont(dc);
  const std::vector<TextChar> chars = font.Layout(TextOf(text, length));
  Target t = dc->target();
  FillBackground(dc, t, x, y, platform::gdi::RunWidth(chars), font.metrics().height);
  font.Draw(t, x, y, chars, PixelFromColour(dc->text_colour), {});
  return TRUE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                const INT*) {
  if (!dc) return FALSE;
  Target whole = dc->target();
  if ((options & ETO_OPAQUE) && rect) {
    // The opaque box is taken with its corners in either order.
    whole.FillBox(Box{rect->left, rect->top, rect->right, rect->bottom}.Normalized(),
                  PixelFromColour(dc->bk_colour));
  }
  if (!text || length == 0) return TRUE;
  const Font& font = DcFont(dc);
  const std::vector<TextChar> chars = font.Layout(std::string_view(text, length));
  Target t = ((options & ETO_CLIPPED) && rect)
                 ? dc->target(Box{rect->left, rect->top, rect->right, rect->bottom})
                 : dc->target();
  if (!(options & ETO_OPAQUE)) {
    FillBackground(dc, t, x, y, platform::gdi::RunWidth(chars), font.metrics().height);
  }
  font.Draw(t, x, y, chars, PixelFromColour(dc->text_colour), {});
  return TRUE;
}

int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  if (!dc || !rect) return 0;
  const Font& font = DcFont(dc);
  const auto& m = font.metrics();
  const int line_h = m.height + ((format & DT_EXTERNALLEADING) ? m.external_leading : 0);
  const std::string_view raw = TextOf(text, length);

  Prefixed shown;
  if (format & DT_NOPREFIX) {
    shown.text.assign(raw);
  } else {
    shown = StripPrefix(raw, !(format & DT_HIDEPREFIX));
  }
  const int rect_w = rect->right - rect->left;
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  std::vector<TextChar> chars;
  if (ellipsis && (format & DT_SINGLELINE) && !(format & DT_CALCRECT)) {
    chars = LayoutShownStart(font, shown.text, rect_w, format & DT_EXPANDTABS);
  } else {
    chars = font.Layout(shown.text);
    if (format & DT_EXPANDTABS) ExpandTabs(&chars, m.ave_char_width);
  }
  const std::vector<size_t> underlined = CharIndexes(chars, shown.underlined_offsets);

  std::vector<Line> lines = BreakLines(chars, underlined, format, rect_w);
  if (ellipsis && !(format & DT_CALCRECT)) {
    for (Line& l : lines) EndEllipsis(font, &l, rect_w);
  }
  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, platform::gdi::RunWidth(l.chars));
  const int total_h = line_h * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total_h;
    return total_h;
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      y = rect->top + (rect->bottom - rect->top - line_h) / 2;
    } else if (format & DT_BOTTOM) {
      y = rect->bottom - line_h;
    }
  }
  const int first_y = y;
  Target t = (format & DT_NOCLIP)
                 ? dc->target()
                 : dc->target(Box{rect->left, rect->top, rect->right, rect->bottom});
  for (const Line& l : lines) {
    const int w = platform::gdi::RunWidth(l.chars);
    int x = rect->left;
    if (format & DT_CENTER) {
      x = rect->left + (rect_w - w) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - w;
    }
    FillBackground(dc, t, x, y, w, line_h);
    font.Draw(t, x, y, l.chars, PixelFromColour(dc->text_colour), l.underlined);
    y += line_h;
  }
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) {
    return first_y - rect->top + total_h;
  }
  return total_h;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size) {
  if (!dc || !size || length < 0) return FALSE;
  const Font& font = DcFont(dc);
  size->cx = platform::gdi::RunWidth(font.Layout(TextOf(text, length)));
  size->cy = font.metrics().height;
  return TRUE;
}

BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int length, LPSIZE size) {
  return GetTextExtentPoint32(dc, text, length, size);
}

BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC tm) {
  if (!dc || !tm) return FALSE;
  const Font& font = DcFont(dc);
  const auto& m = font.metrics();
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internal_leading;
  tm->tmExternalLeading = m.external_leading;
  tm->tmAveCharWidth = m.ave_char_width;
  tm->tmMaxCharWidth = m.max_char_width;
  tm->tmWeight = font.description().weight == 0 ? FW_NORMAL : font.description().weight;
  tm->tmItalic = font.description().italic;
  tm->tmUnderlined = font.description().underline;
  tm->tmStruckOut = font.description().strikeout;
  tm->tmCharSet = GB2312_CHARSET;
  return TRUE;
}

BOOL DrawState(HDC dc, HBRUSH, DRAWSTATEPROC, LPARAM lData, WPARAM wData, int x, int y, int,
               int, UINT flags) {
  const UINT kind = flags & 0x000F;
  if (!dc || (kind != DST_TEXT && kind != DST_PREFIXTEXT) || lData == 0) return FALSE;
  const char* text = reinterpret_cast<const char*>(lData);
  const std::string_view raw =
      wData == 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(wData));
  Prefixed shown;
  if (kind == DST_PREFIXTEXT) {
    shown = StripPrefix(raw, true);
  } else {
    shown.text.assign(raw);
  }
  const Font& font = DcFont(dc);
  const std::vector<TextChar> chars = font.Layout(shown.text);
  Target t = dc->target();
  font.Draw(t, x, y, chars, PixelFromColour(dc->text_colour),
            CharIndexes(chars, shown.underlined_offsets));
  return TRUE;
}
