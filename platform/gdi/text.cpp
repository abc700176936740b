// Text output and measuring: TextOut, ExtTextOut, DrawText, DrawState and the
// text extents.
//
// A text is walked in laid-out pieces of a bounded size, never laid out
// whole: a line is measured by summing advances as it is read, and only the
// characters that can show in the target are kept and drawn. Lines are
// drawn down to the bottom of what can show. Of the few long texts drawn or
// measured lately the size and marks along the text are kept, so that a
// long text drawn again (a view painting a long message, a window a long
// name, on every paint) is read from the mark before what shows. So drawing
// a text costs memory for what shows, and a text cut by its rectangle (a
// name of any length in its cell, a long message in its view) costs about
// what the part that shows costs, and reading the whole text once.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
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

// The most characters one drawn run keeps: far more than any rectangle
// shows, a bound only for characters that take no room.
constexpr size_t kMaxRunChars = 1 << 16;

// A character as it shows: laid out, and whether a prefix mark underlines it.
struct ShownChar {
  TextChar c;
  bool marked = false;
};

bool IsSpace(const ShownChar& c) { return c.c.code == U' '; }
bool IsLineBreak(const ShownChar& c) { return c.c.code == U'\r' || c.c.code == U'\n'; }

// Where a CharReader stands: at a character boundary of the text, with the
// pen of the tab stops since the last line break.
struct ReadPos {
  size_t byte = 0;
  long long tab_pen = 0;
};

// Reads a text's characters with their advances, a laid-out piece at a time.
// With prefix marks it takes them out as it goes: "&&" shows one '&', "&x"
// shows x underlined (unless the marks are hidden), a last lone '&' shows
// nothing. With tabs expanded a tab reaches the next stop of eight average
// character widths.
class CharReader {
 public:
  CharReader(const Font& font, std::string_view text, bool prefix, bool show_marks, bool expand_tabs)
      : font_(font),
        text_(text),
        prefix_(prefix),
        show_marks_(show_marks),
        expand_tabs_(expand_tabs),
        tab_stop_(std::max(1, 8 * font.metrics().ave_char_width)) {}

  const ReadPos& pos() const { return pos_; }

  void Seek(const ReadPos& p) {
    pos_ = p;
    // Within the piece laid out already: go on from there.
    const TextChar* begin = piece_;
    const TextChar* end = piece_ + piece_n_;
    const TextChar* at = std::lower_bound(begin, end, p.byte, [](const TextChar& c, size_t byte) {
      return c.offset < byte;
    });
    if (at != end && at->offset == p.byte) {
      piece_i_ = static_cast<size_t>(at - begin);
    } else {
      piece_n_ = piece_i_ = 0;
    }
  }

  bool Next(ShownChar* out) {
    before_ = pos_;
    before_i_ = piece_i_;
    before_pieces_ = pieces_;
    if (piece_i_ >= piece_n_ && !LayOutPiece()) return false;
    const TextChar& c = piece_[piece_i_];
    if (prefix_ && c.length == 1 && text_[c.offset] == '&') return NextAfterMark(out);
    out->c = c;
    out->marked = false;
    pos_.byte = c.offset + c.length;
    ++piece_i_;
    if (expand_tabs_) ExpandTab(out);
    return true;
  }

  // Puts back the character the last Next read.
  void Unread() {
    if (pieces_ == before_pieces_) {
      pos_ = before_;
      piece_i_ = before_i_;
    } else {
      Seek(before_);
    }
  }

 private:
  bool LayOutPiece() {
    if (pos_.byte >= text_.size()) return false;
    piece_n_ = font_.LayoutSome(text_, pos_.byte, piece_, std::size(piece_));
    piece_i_ = 0;
    ++pieces_;
    return piece_n_ > 0;
  }

  // A '&' under the read position: what it marks, or "&&" as one '&'.
  bool NextAfterMark(ShownChar* out) {
    pos_.byte = piece_[piece_i_].offset + 1;
    ++piece_i_;
    if (piece_i_ >= piece_n_ && !LayOutPiece()) return false;  // a last lone '&'
    const TextChar& c = piece_[piece_i_];
    out->c = c;
    out->marked = show_marks_ && text_[c.offset] != '&';
    pos_.byte = c.offset + c.length;
    ++piece_i_;
    if (expand_tabs_) ExpandTab(out);
    return true;
  }

  void ExpandTab(ShownChar* c) {
    if (IsLineBreak(*c)) pos_.tab_pen = 0;
    if (c->c.code == U'\t') c->c.advance = static_cast<int>(tab_stop_ - pos_.tab_pen % tab_stop_);
    pos_.tab_pen += c->c.advance;
  }

  const Font& font_;
  std::string_view text_;
  bool prefix_;
  bool show_marks_;
  bool expand_tabs_;
  long long tab_stop_;
  ReadPos pos_;
  TextChar piece_[256];
  size_t piece_n_ = 0;
  size_t piece_i_ = 0;
  unsigned long long pieces_ = 0;  // pieces laid out
  // Where the last Next started, for Unread.
  ReadPos before_;
  size_t before_i_ = 0;
  unsigned long long before_pieces_ = 0;
};

// One line of a text: its characters run from `start` to `end` (bytes).
struct LineSpan {
  ReadPos start;
  size_t end = 0;
  long long width = 0;
};

// Splits a text into lines as it is read: at line breaks unless single-line,
// and with word breaking where a character passes `width` (after the last
// space, whose run of spaces ends the line, or before the character that
// does not fit). A line after a line break starts at its first word. Only
// where the last space of the line being filled was is kept, so a line of
// any length costs one pass (the characters after that space are read
// again for the next line).
class LineBreaker {
 public:
  LineBreaker(CharReader& reader, UINT format, int width)
      : r_(reader),
        single_(format & DT_SINGLELINE),
        word_break_(!single_ && (format & DT_WORDBREAK)),
        width_(width) {}

  // Where the breaker stands between two lines, to go on from there later.
  struct Place {
    ReadPos pos;
    size_t carried = SIZE_MAX;
    bool first = true;
  };
  Place Where() const { return Place{r_.pos(), carried_, first_}; }
  void Resume(const Place& place) {
    r_.Seek(place.pos);
    carried_ = place.carried;
    first_ = place.first;
    done_ = false;
  }

  // The next line; false once the text is used up (an empty text has one
  // empty line, and a text that ends with a line break an empty last one).
  bool Next(LineSpan* line) {
    if (done_) return false;
    ShownChar c;
    if (word_break_ && !first_) {
      while (r_.Next(&c)) {
        if (!IsSpace(c)) {
          r_.Unread();
          break;
        }
      }
    }
    first_ = false;
    line->start = r_.pos();
    long long w = 0;
    size_t count = 0;
    size_t end = line->start.byte;
    bool in_spaces = false;
    bool any_space = false;
    ReadPos after_space;           // just after the line's last space
    size_t spaces_from = 0;        // where that space's run of spaces starts
    long long spaces_from_w = 0;   // and the line's width there
    while (r_.Next(&c)) {
      if (!single_ && IsLineBreak(c)) {
        if (c.c.code == U'\r' && r_.Next(&c) && c.c.code != U'\n') r_.Unread();
        line->end = end;
        line->width = w;
        return true;
      }
      if (word_break_ && count > 0 && !IsSpace(c) && w + c.c.advance > width_ && end != carried_) {
        if (any_space) {
          line->end = spaces_from;
          line->width = spaces_from_w;
          // The word after the space goes to the next line, and this
          // character after it whether it fits there or not.
          carried_ = end;
          r_.Seek(after_space);
        } else {
          r_.Unread();
          line->end = end;
          line->width = w;
        }
        return true;
      }
      if (IsSpace(c)) {
        if (!in_spaces) {
          spaces_from = end;
          spaces_from_w = w;
        }
        in_spaces = true;
        any_space = true;
        after_space = r_.pos();
      } else {
        in_spaces = false;
      }
      w += c.c.advance;
      ++count;
      end = r_.pos().byte;
    }
    line->end = end;
    line->width = w;
    done_ = true;
    return true;
  }

 private:
  CharReader& r_;
  bool single_;
  bool word_break_;
  int width_;
  bool first_ = true;
  bool done_ = false;
  size_t carried_ = SIZE_MAX;  // where the character that broke the last line starts
};

// The width of the characters from `start` to `end`, read only until it
// passes `limit`: past it the answer is only known to be above `limit`.
long long RunWidthUpTo(CharReader& r, const ReadPos& start, size_t end, long long limit) {
  r.Seek(start);
  long long w = 0;
  ShownChar c;
  while (w <= limit && r.pos().byte < end && r.Next(&c)) w += c.c.advance;
  return w;
}

// What is known of a long text once it was read through, kept for the few
// long texts drawn or measured lately: drawing or measuring one again (a
// view that paints a long message, a window a long name, on every paint)
// then takes its size from here and reads from the mark nearest to what
// shows, not the whole text again.
struct TextMarks {
  struct LineMark {
    long long line;
    LineBreaker::Place place;
  };
  struct PenMark {
    long long pen;
    ReadPos at;
  };
  long long lines = 0;
  long long widest = 0;               // the widest line (a single line's width)
  std::vector<LineMark> line_marks;   // before every kLinesPerMark-th line
  std::vector<PenMark> pen_marks;     // one line: before every kCharsPerMark-th character
};

constexpr size_t kLongText = 16 * 1024;  // bytes from which a text's marks are kept
constexpr long long kLinesPerMark = 64;
constexpr long long kCharsPerMark = 1024;
constexpr size_t kTextsMarked = 16;

// The bits of a format that decide a text's lines and advances.
constexpr UINT kLayoutBits = DT_SINGLELINE | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;

struct MarksKey {
  platform::gdi::FontDescription font;
  UINT format = 0;
  int width = 0;  // the wrapping width of word-broken lines, else 0
  size_t length = 0;
  // SHA-256 of the text: two texts that differ never share their marks
  // (a hash that is no digest lets a peer make texts whose hashes are
  // alike, and a text would be drawn with another's lines).
  std::array<unsigned char, 32> digest{};
  bool operator==(const MarksKey&) const = default;
};

// The text's digest into *digest; false when it could not be made.
bool DigestOf(std::string_view text, std::array<unsigned char, 32>* digest) {
  unsigned int size = 0;
  return EVP_Digest(text.data(), text.size(), digest->data(), &size, EVP_sha256(), nullptr) == 1 &&
         size == digest->size();
}

class MarksMemo {
 public:
  std::shared_ptr<const TextMarks> Find(const MarksKey& key) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first == key) {
        std::rotate(kept_.begin(), it, it + 1);  // the latest first
        return kept_.front().second;
      }
    }
    return nullptr;
  }
  void Keep(const MarksKey& key, std::shared_ptr<const TextMarks> marks) {
    std::lock_guard<std::mutex> guard(lock_);
    kept_.insert(kept_.begin(), {key, std::move(marks)});
    if (kept_.size() > kTextsMarked) kept_.pop_back();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<MarksKey, std::shared_ptr<const TextMarks>>> kept_;  // GUARDED_BY(lock_), latest first
};

MarksMemo& Memo() {
  static MarksMemo memo;
  return memo;
}

// The marks of a long text in a format (read through once, then kept).
std::shared_ptr<const TextMarks> MarksOf(const Font& font, std::string_view text, UINT format, int width) {
  format &= kLayoutBits;
  if (format & DT_SINGLELINE) format &= ~static_cast<UINT>(DT_WORDBREAK);
  MarksKey key{font.description(), format, (format & DT_WORDBREAK) ? width : 0, text.size(), {}};
  // Without a digest the marks are read for this drawing only.
  const bool keyed = DigestOf(text, &key.digest);
  if (keyed) {
    if (std::shared_ptr<const TextMarks> kept = Memo().Find(key)) return kept;
  }
  auto marks = std::make_shared<TextMarks>();
  CharReader r(font, text, !(format & DT_NOPREFIX), false, format & DT_EXPANDTABS);
  if (format & DT_SINGLELINE) {
    long long pen = 0;
    ShownChar c;
    for (long long k = 0;; ++k) {
      if (k % kCharsPerMark == 0) marks->pen_marks.push_back({pen, r.pos()});
      if (!r.Next(&c)) break;
      pen += c.c.advance;
    }
    marks->lines = 1;
    marks->widest = pen;
  } else {
    LineBreaker lines(r, format, width);
    LineSpan line;
    for (;;) {
      if (marks->lines % kLinesPerMark == 0) marks->line_marks.push_back({marks->lines, lines.Where()});
      if (!lines.Next(&line)) break;
      ++marks->lines;
      marks->widest = std::max(marks->widest, line.width);
    }
  }
  if (keyed) Memo().Keep(key, marks);
  return marks;
}

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// What of a run drawn from (x, y) can show in a clip box: the stretch along
// the run and across it (down the cell), in pixels from (x, y), by the
// quarter turns of the font.
struct RunWindow {
  long long along_from, along_to;
  long long across_from, across_to;
};

RunWindow VisibleWindow(const Box& clip, int x, int y, int turn) {
  const long long l = clip.left, t = clip.top, r = clip.right, b = clip.bottom;
  switch (turn) {
    case 1: return {y - b, y - t, l - x, r - x};  // runs upwards
    case 2: return {x - r, x - l, y - b, y - t};  // upside down
    case 3: return {t - y, b - y, x - r, x - l};  // runs downwards
    default: return {l - x, r - x, t - y, b - y};
  }
}

// The point a run starts from once `pen` pixels of it are left out.
POINT AlongRun(int x, int y, int turn, int pen) {
  switch (turn) {
    case 1: return {x, y - pen};
    case 2: return {x - pen, y};
    case 3: return {x, y + pen};
    default: return {x + pen, y};
  }
}

// How far a glyph's ink may reach beyond its cell.
long long InkReach(const Font& font) {
  const auto& m = font.metrics();
  return 2LL * std::max(m.height, m.max_char_width) + 2;
}

void FillBackground(DeviceContext* dc, Target& t, int x, int y, long long w, int h) {
  if (dc->bk_mode == OPAQUE && DcFont(dc).description().escapement == 0) {
    t.FillBox({x, y, ClampToInt(x + w), y + h}, PixelFromColour(dc->bk_colour));
  }
}

// The width of the start of a line that fits in `room`, read only that far.
long long FittingWidth(CharReader& r, const ReadPos& start, size_t end, long long room) {
  r.Seek(start);
  long long w = 0;
  ShownChar c;
  while (r.pos().byte < end && r.Next(&c) && w + c.c.advance <= room) w += c.c.advance;
  return w;
}

// Draws one line of characters (from `start` to `end`) with the top-left of
// its cell at (x, y), on its background box `line_h` high when `fill`. Only
// the characters whose ink can reach the target are laid out and drawn; the
// background box reaches as far as the line's width (`width`, or below 0
// when not measured: as far as the characters read). With `cut` at 0 or
// above the line is cut there with "...": the characters that fit before
// the dots, then the dots. With the marks of a one-line text the reading
// starts at the mark nearest before what shows.
void DrawLine(DeviceContext* dc, Target& t, CharReader& r, const ReadPos& start, size_t end, int x,
              int y, int line_h, long long width, int cut, bool fill, const TextMarks* marks = nullptr) {
  const Font& font = DcFont(dc);
  const int turn = platform::gdi::QuarterTurns(font.description().escapement);
  const RunWindow window = VisibleWindow(t.clip(), x, y, turn);
  const long long reach = InkReach(font);
  const std::vector<TextChar> dots = cut >= 0 ? font.Layout("...") : std::vector<TextChar>();
  const long long room = cut - platform::gdi::RunWidth(dots);

  std::vector<TextChar> run;
  std::vector<size_t> marked;
  long long run_pen = 0;  // where the run starts on the line
  long long pen = 0;
  r.Seek(start);
  if (marks != nullptr && cut < 0) {
    const auto after = std::upper_bound(
        marks->pen_marks.begin(), marks->pen_marks.end(), window.along_from - reach,
        [](long long from, const TextMarks::PenMark& mark) { return from < mark.pen; });
    if (after != marks->pen_marks.begin()) {
      r.Seek(std::prev(after)->at);
      pen = std::prev(after)->pen;
    }
  }
  ShownChar c;
  while (r.pos().byte < end && r.Next(&c)) {
    if (cut >= 0 && pen + c.c.advance > room) break;
    const long long next = pen + c.c.advance;
    // Control characters that take no room show nothing.
    if (next > window.along_from - reach && pen < window.along_to + reach &&
        run.size() < kMaxRunChars && (c.c.code >= 0x20 || c.c.advance > 0)) {
      if (run.empty()) run_pen = pen;
      if (c.marked) marked.push_back(run.size());
      run.push_back(c.c);
    }
    pen = next;
    // Past what shows only the place of the dots is wanted.
    if (cut < 0 && pen >= window.along_to + reach) break;
  }
  long long shown_w = width >= 0 ? width : pen;
  if (cut >= 0) {
    if (run.empty()) run_pen = pen;
    const long long gap = pen - run_pen - platform::gdi::RunWidth(run);
    if (gap > 0) run.push_back(TextChar{0, 0, 0, ClampToInt(gap)});
    run.insert(run.end(), dots.begin(), dots.end());
    shown_w = pen + platform::gdi::RunWidth(dots);
  }
  if (fill) FillBackground(dc, t, x, y, shown_w, line_h);
  if (run.empty()) return;
  const POINT from = AlongRun(x, y, turn, ClampToInt(run_pen));
  font.Draw(t, from.x, from.y, run, PixelFromColour(dc->text_colour), marked);
}

// Whether a line of unturned text drawn at height y can show in the target.
bool LineCanShow(const Target& t, const Font& font, int y, int line_h) {
  const long long reach = InkReach(font);
  return y + line_h + reach > t.clip().top && y - reach < t.clip().bottom;
}

// Draws a one-line text at (x, y) as TextOut and its kin do.
void DrawRunAt(DeviceContext* dc, Target& t, std::string_view text, bool prefix, int x, int y,
               bool fill) {
  const Font& font = DcFont(dc);
  CharReader r(font, text, prefix, true, false);
  DrawLine(dc, t, r, ReadPos{}, text.size(), x, y, font.metrics().height, -1, -1, fill);
}

}  // namespace

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
  if (!dc || !text || length < 0) return FALSE;
  Target t = dc->target();
  DrawRunAt(dc, t, TextOf(text, length), false, x, y, true);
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
  Target t = ((options & ETO_CLIPPED) && rect)
                 ? dc->target(Box{rect->left, rect->top, rect->right, rect->bottom})
                 : dc->target();
  // With ETO_OPAQUE the box is the background.
  DrawRunAt(dc, t, std::string_view(text, length), false, x, y, !(options & ETO_OPAQUE));
  return TRUE;
}

int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  if (!dc || !rect) return 0;
  const Font& font = DcFont(dc);
  const auto& m = font.metrics();
  const int line_h = m.height + ((format & DT_EXTERNALLEADING) ? m.external_leading : 0);
  const std::string_view raw = TextOf(text, length);
  const bool prefix = !(format & DT_NOPREFIX);
  CharReader r(font, raw, prefix, !(format & DT_HIDEPREFIX), format & DT_EXPANDTABS);
  const int rect_w = rect->right - rect->left;
  const bool single = format & DT_SINGLELINE;
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);

  const bool long_text = raw.size() >= kLongText;
  if (format & DT_CALCRECT) {
    long long widest = 0;
    long long count = 0;
    if (long_text) {
      const std::shared_ptr<const TextMarks> marks = MarksOf(font, raw, format, rect_w);
      widest = marks->widest;
      count = marks->lines;
    } else {
      LineBreaker lines(r, format, rect_w);
      LineSpan line;
      while (lines.Next(&line)) {
        widest = std::max(widest, line.width);
        ++count;
      }
    }
    const int total_h = ClampToInt(line_h * count);
    rect->right = ClampToInt(rect->left + widest);
    rect->bottom = ClampToInt(static_cast<long long>(rect->top) + total_h);
    return total_h;
  }

  Target t = (format & DT_NOCLIP)
                 ? dc->target()
                 : dc->target(Box{rect->left, rect->top, rect->right, rect->bottom});
  const bool centre = format & DT_CENTER;
  const bool right = !centre && (format & DT_RIGHT);
  const bool turned = font.description().escapement != 0;
  const std::vector<TextChar> dots = ellipsis ? font.Layout("...") : std::vector<TextChar>();
  // Draws a line at height y, placed as the format says. A line's width is
  // read only as far as its place needs: a line cut with the dots up to the
  // cut, a line aligned left not at all.
  std::shared_ptr<const TextMarks> marks;  // of a long one-line text, when its width is wanted
  auto draw = [&](const LineSpan& line, int y) {
    long long w = line.width;
    int cut = -1;
    if (ellipsis) {
      const long long up_to = w >= 0 ? w : RunWidthUpTo(r, line.start, line.end, rect_w);
      if (up_to > rect_w) {
        cut = rect_w;
        w = -1;
        if (centre || right) {
          w = FittingWidth(r, line.start, line.end, rect_w - platform::gdi::RunWidth(dots)) +
              platform::gdi::RunWidth(dots);
        }
      } else {
        w = up_to;
      }
    }
    int x = rect->left;
    if (centre || right) {
      if (w < 0 && single && long_text) {
        marks = MarksOf(font, raw, format, rect_w);
        w = marks->widest;
      }
      if (w < 0) w = RunWidthUpTo(r, line.start, line.end, LLONG_MAX);
      x = ClampToInt(centre ? rect->left + (rect_w - w) / 2 : rect->right - w);
    }
    DrawLine(dc, t, r, line.start, line.end, x, y, line_h, cut >= 0 ? -1 : w, cut, true, marks.get());
  };

  if (single) {
    int y = rect->top;
    if (format & DT_VCENTER) {
      y = rect->top + (rect->bottom - rect->top - line_h) / 2;
    } else if (format & DT_BOTTOM) {
      y = rect->bottom - line_h;
    }
    if (turned || LineCanShow(t, font, y, line_h)) draw(LineSpan{ReadPos{}, raw.size(), -1}, y);
    if (format & (DT_VCENTER | DT_BOTTOM)) return y - rect->top + line_h;
    return line_h;
  }

  // Lines are drawn down to the bottom of what can show; the text past it
  // is not read (the height answered then counts the lines read, or all of
  // a long text's). A long text whose first lines do not show is read from
  // the mark before the first line that shows.
  LineBreaker lines(r, format, rect_w);
  LineSpan line;
  long long y = rect->top;
  long long count = 0;
  std::shared_ptr<const TextMarks> text_marks;
  const long long first = line_h > 0 ? (t.clip().top - InkReach(font) - line_h - y) / line_h : 0;
  if (long_text && !turned && first >= kLinesPerMark) {
    text_marks = MarksOf(font, raw, format, rect_w);
    const auto after = std::upper_bound(
        text_marks->line_marks.begin(), text_marks->line_marks.end(), first,
        [](long long line, const TextMarks::LineMark& mark) { return line < mark.line; });
    if (after != text_marks->line_marks.begin()) {
      lines.Resume(std::prev(after)->place);
      count = std::prev(after)->line;
      y += count * line_h;
    }
  }
  while (lines.Next(&line)) {
    ++count;
    if (!turned && y - InkReach(font) >= t.clip().bottom) break;
    if (turned || LineCanShow(t, font, ClampToInt(y), line_h)) {
      const ReadPos after = r.pos();
      draw(line, ClampToInt(y));
      r.Seek(after);
    }
    y += line_h;
  }
  return ClampToInt(line_h * (text_marks ? text_marks->lines : count));
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size) {
  if (!dc || !size || length < 0) return FALSE;
  const Font& font = DcFont(dc);
  const std::string_view gbk = TextOf(text, length);
  if (gbk.size() >= kLongText) {
    size->cx = ClampToInt(MarksOf(font, gbk, DT_SINGLELINE | DT_NOPREFIX, 0)->widest);
  } else {
    CharReader r(font, gbk, false, false, false);
    size->cx = ClampToInt(RunWidthUpTo(r, ReadPos{}, gbk.size(), LLONG_MAX));
  }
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
  Target t = dc->target();
  DrawRunAt(dc, t, raw, kind == DST_PREFIXTEXT, x, y, false);
  return TRUE;
}
