// The native edit control (afxdlgext.h): text, caret and selection, the
// keys and the mouse of a person, the clipboard and the primary selection,
// single-line sideways scrolling and multi-line wrapping, painting.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/winuser_ext.h"
#include "platform/gdi/system_colours.h"

namespace {

using system_colours::edit::kSelectionBack;
using system_colours::edit::kSelectionText;
using system_colours::edit::kDisabledBack;
using system_colours::edit::kDisabledText;
// The limit EM_LIMITTEXT stores when it is asked for 0, so that Insert can use the same arithmetic
// with and without a limit.
constexpr UINT kNoLimit = 0x7FFFFFFE;

// The first byte of a two-byte GBK character. The second byte can fall in this range too, or among
// the ASCII letters, so a byte taken alone does not tell whether a character starts there: Snap
// and Previous walk from the start of the text for that reason.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Spaces, word characters and two-byte characters join into runs; WordStart and WordEnd take a
// kBreak or a kOther character as a unit of its own.
enum class Kind { kBreak, kSpace, kWord, kWide, kOther };

// What kind of character starts at `at` (a word is a run of one kind).
Kind KindAt(const CString& text, int at) {
  // `at` must be a valid index at the start of a character; on a second byte the answer would be
  // about the wrong thing.
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\r' || c == '\n') return Kind::kBreak;
  if (c == ' ' || c == '\t') return Kind::kSpace;
  // A lead byte that ends the text has no second byte, so it falls through to kOther, and Next
  // steps over it as one byte.
  if (IsLead(c) && at + 1 < text.GetLength()) return Kind::kWide;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return Kind::kWord;
  return Kind::kOther;
}

// Measures text in the edit's font.
class Measure {
 public:
  // Holds a window DC for the object's lifetime, so one Measure serves a whole loop over
  // characters. With a null font the DC keeps the font it came with.
  Measure(HWND hwnd, HFONT font) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {
    if (font != nullptr) old_ = ::SelectObject(dc_, font);
  }
  ~Measure() {
    // The font selected before goes back in while the DC is still held; the DC must not be
    // released with the edit's font selected.
    if (old_ != nullptr) ::SelectObject(dc_, old_);
    ::ReleaseDC(hwnd_, dc_);
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  int Width(const std::string& bytes) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32(dc_, bytes.data(), static_cast<int>(bytes.size()), &size);
    return size.cx;
  }
  int Height() const {
    TEXTMETRIC tm{};
    ::GetTextMetrics(dc_, &tm);
    // Never zero or negative, so that the rows laid out with this height do not fall on top of
    // each other.
    return tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 12;
  }

 private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

}  // namespace

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "EDIT", "", style | WS_CHILD, rect, parent, id);
}

// Goes through messages like the other wrappers here, so the rules for negative and overlong
// offsets live in the EM_SETSEL case alone: SetSel(0, -1) selects everything, SetSel(-1, 0) puts
// the caret at the end.
void CEdit::SetSel(int start, int end, BOOL noScroll) {
  ::SendMessage(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
  if (!noScroll) ::SendMessage(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD from = 0;
  DWORD to = 0;
  ::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  start = static_cast<int>(from);
  end = static_cast<int>(to);
}

// Start in the low word, end in the high word, each capped at 65535; the overload with two
// references gives the full offsets.
DWORD CEdit::GetSel() const { return static_cast<DWORD>(::SendMessage(m_hWnd, EM_GETSEL, 0, 0)); }

void CEdit::ReplaceSel(LPCSTR text, BOOL canUndo) {
  ::SendMessage(m_hWnd, EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
}

void CEdit::SetLimitText(UINT max) { ::SendMessage(m_hWnd, EM_LIMITTEXT, max, 0); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(::SendMessage(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
void CEdit::SetPasswordChar(char ch) {
  ::SendMessage(m_hWnd, EM_SETPASSWORDCHAR, static_cast<unsigned char>(ch), 0);
}
BOOL CEdit::SetReadOnly(BOOL readOnly) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0));
}
int CEdit::GetLineCount() const { return static_cast<int>(::SendMessage(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

CString CEdit::Text() const {
  CString text;
  GetWindowText(text);
  return text;
}

// The text as it is drawn: in a password edit this is the mask, not the content.
CString CEdit::GetShownText() const {
  const CString text = Text();
  return CString(Shown(text, 0, text.GetLength()));
}

// `start` and `end` are byte offsets into the real text and must lie on character starts. A
// password yields one mask character for each character, not each byte, so four bytes holding two
// GBK characters show as two masks. Measuring and drawing both use this, which keeps caret
// positions in step with what is seen.
std::string CEdit::Shown(const CString& text, int start, int end) const {
  if (!Password()) return std::string(text.GetString() + start, static_cast<size_t>(end - start));
  std::string shown;
  for (int i = start; i < end; i = Next(text, i)) shown += PasswordChar();
  return shown;
}

// ---- characters and words ---------------------------------------------------------

int CEdit::Next(const CString& text, int at) const {
  // Steps over one character as the caret sees it: "\r\n" and a two-byte character each count as
  // one. In "a\r\nb" the stops are 0, 1, 3, 4. The end of the text answers itself, so loops over
  // `at < length` finish.
  const int length = text.GetLength();
  if (at >= length) return length;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\r' && at + 1 < length && text[at + 1] == '\n') return at + 2;
  return IsLead(c) && at + 1 < length ? at + 2 : at + 1;
}

// Rounds an offset down to a character start, limited to the text: in "a\r\nb", 2 lies inside the
// break and becomes 1. The walk starts at 0 because only there is a character start certain, so
// the cost grows with the offset.
int CEdit::Snap(const CString& text, int at) const {
  if (at <= 0) return 0;
  if (at >= text.GetLength()) return text.GetLength();
  int i = 0;
  while (true) {
    const int next = Next(text, i);
    if (next > at) return i;
    i = next;
  }
}

// The start of the character that ends at `at` or contains it. It walks forward from 0 like Snap,
// since stepping back a byte could land in the middle of a character.
int CEdit::Previous(const CString& text, int at) const {
  if (at <= 0) return 0;
  int i = 0;
  while (true) {
    const int next = Next(text, i);
    if (next >= at) return i;
    i = next;
  }
}

int CEdit::WordStart(const CString& text, int at) const {
  if (text.IsEmpty()) return 0;
  // At the end of the text there is no character to classify, so the last one decides; a double
  // click past the end thus picks the last word.
  if (at >= text.GetLength()) at = Previous(text, text.GetLength());
  const Kind kind = KindAt(text, at);
  if (kind == Kind::kBreak || kind == Kind::kOther) return at;
  while (at > 0) {
    const int before = Previous(text, at);
    // Stops at the first character of another kind: in "foo bar", offset 5 goes back to 4, where
    // the space before ends the run.
    if (KindAt(text, before) != kind) break;
    at = before;
  }
  return at;
}

int CEdit::WordEnd(const CString& text, int at) const {
  const int length = text.GetLength();
  if (at >= length) return length;
  const Kind kind = KindAt(text, at);
  // Always moves at least one character on when not at the end, here by a single character and
  // below by a run.
  if (kind == Kind::kBreak || kind == Kind::kOther) return Next(text, at);
  while (at < length && KindAt(text, at) == kind) at = Next(text, at);
  return at;
}

// ---- layout -------------------------------------------------------------------

CRect CEdit::FormatRect() const {
  // A rectangle set with EM_SETRECT wins and does not follow the window's size; without one the
  // layout uses the client area less a pixel on each side.
  if (has_format_rect_) return CRect(format_rect_);
  CRect client;
  GetClientRect(&client);
  client.DeflateRect(1, 1);
  return client;
}

int CEdit::LineHeight() const {
  Measure measure(m_hWnd, font_);
  return measure.Height();
}

// Lines are byte ranges [start, end) without their break characters, and there is always at least
// one, even for empty text, so callers may use lines[0] and size() - 1. Wrapped neighbours share
// an offset (one's end is the next one's start), while a real break leaves a gap of one or two
// bytes. The layout is worked out afresh on each call and nothing is cached.
std::vector<CEdit::Line> CEdit::Lines(const CString& text) const {
  const int length = text.GetLength();
  if (!Multiline()) return {Line{0, length}};
  std::vector<Line> lines;
  // Without ES_AUTOHSCROLL a multi-line edit wraps at the format rectangle's width.
  const bool wrap = (GetStyle() & ES_AUTOHSCROLL) == 0;
  const int width = std::max(1, FormatRect().Width());
  Measure measure(m_hWnd, font_);
  int start = 0;
  while (true) {
    int end = start;
    while (end < length && text[end] != '\r' && text[end] != '\n') end = Next(text, end);
    if (!wrap) {
      lines.push_back(Line{start, end});
    } else {
      // Breaks after the last space that still fits, else before the
      // character that does not fit (every line holds one at least).
      int line = start;
      int x = 0;
      int after_space = -1;
      for (int i = start; i < end;) {
        const int next = Next(text, i);
        const int w = measure.Width(Shown(text, i, next));
        // With 10-pixel characters and a width of 40, "ab cdef" overflows at the 'd' (40 + 10).
        // The last space ended at 3, so the line {0, 3} is stored and 'c' moves down with the
        // rest. `i > line` lets a character wider than the whole line stand alone; without it the
        // loop would cut empty lines for ever.
        if (x + w > width && i > line) {
          const int cut = after_space > line ? after_space : i;
          lines.push_back(Line{line, cut});
          line = cut;
          // The characters between the cut and `i` already belong to the new line, so their width
          // is its starting x; `continue` then tests character `i` again against that line.
          x = measure.Width(Shown(text, line, i));
          after_space = -1;
          continue;
        }
        x += w;
        if (text[i] == ' ') after_space = next;
        i = next;
      }
      lines.push_back(Line{line, end});
    }
    if (end >= length) break;
    start = Next(text, end);  // past "\r\n" or "\n"
    if (start >= length && end < length) {
      lines.push_back(Line{length, length});  // the empty line after a last break
      break;
    }
  }
  return lines;
}

// The line the caret at `at` is drawn on. With wrapped lines {0, 3} and {3, 7}, offset 3 belongs
// to the second and 7, the end of the text, to the second as well.
int CEdit::LineOf(const std::vector<Line>& lines, int at) const {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (at < l.start) continue;
    if (at < l.end) return static_cast<int>(i);
    // The end of a line, unless the next line (a wrapped one) starts there.
    if (at == l.end && (i + 1 == lines.size() || lines[i + 1].start != at)) return static_cast<int>(i);
  }
  return static_cast<int>(lines.size()) - 1;
}

// Pixels from the line's left edge to `at`, which is held within the line; add Origin's x for a
// client coordinate.
int CEdit::XOf(const CString& text, const Line& line, int at) const {
  Measure measure(m_hWnd, font_);
  return measure.Width(Shown(text, line.start, std::clamp(at, line.start, line.end)));
}

CPoint CEdit::Origin(const CString&, const std::vector<Line>&) const {
  const CRect format = FormatRect();
  const int height = LineHeight();
  if (!Multiline()) return CPoint(format.left + 1 - scroll_x_, format.top + (format.Height() - height) / 2);
  return CPoint(format.left, format.top - first_line_ * height);
}

// The inverse of Origin and XOf: a client point to a character start. Points above or below the
// text take the first or last line, points beyond a line's ends take those ends, so the answer is
// valid wherever the mouse is.
int CEdit::OffsetAt(const CString& text, CPoint point) const {
  const std::vector<Line> lines = Lines(text);
  const CPoint origin = Origin(text, lines);
  const int height = LineHeight();
  int index = 0;
  if (Multiline()) index = std::clamp((point.y - origin.y) / std::max(1, height), 0, static_cast<int>(lines.size()) - 1);
  if (Multiline() && point.y < origin.y) index = 0;
  const Line& line = lines[static_cast<size_t>(index)];
  Measure measure(m_hWnd, font_);
  int x = origin.x;
  for (int i = line.start; i < line.end;) {
    const int next = Next(text, i);
    const int w = measure.Width(Shown(text, i, next));
    // The nearer edge wins: for a character from x 20 to 30, a point at 24 gives the offset before
    // it and one at 25 goes on to the next.
    if (point.x < x + w / 2) return i;
    x += w;
    i = next;
  }
  return line.end;
}

// Call it after the text, the caret or the size changed: it works from active_ and the current
// layout, and repaints only if the scroll position moved.
void CEdit::ScrollToCaret() {
  const CString text = Text();
  const CRect format = FormatRect();
  const std::vector<Line> lines = Lines(text);
  if (!Multiline()) {
    const int caret = XOf(text, lines[0], active_);
    const int total = XOf(text, lines[0], text.GetLength());
    const int room = std::max(1, format.Width() - 2);
    int scroll = scroll_x_;
    // A caret out of view is brought a third of the width inside instead of to the very edge, so
    // typing on does not scroll at every character. With room 90, scroll 0 and the caret at 300,
    // scroll becomes 240 and the caret shows at 60.
    if (caret < scroll) scroll = std::max(0, caret - room / 3);
    if (caret > scroll + room) scroll = caret - room + room / 3;
    // Keeps the view from running past the end, so after a deletion the remaining text moves back
    // in instead of leaving blank space.
    scroll = std::max(0, std::min(scroll, std::max(0, total - room + 1)));
    if (caret > scroll + room) scroll = caret - room;
    if (scroll != scroll_x_) {
      scroll_x_ = scroll;
      Invalidate(FALSE);
    }
    return;
  }
  const int line = LineOf(lines, active_);
  const int shown = std::max(1, format.Height() / std::max(1, LineHeight()));
  int first = first_line_;
  if (line < first) first = line;
  if (line >= first + shown) first = line - shown + 1;
  first = std::max(0, std::min(first, std::max(0, static_cast<int>(lines.size()) - shown)));
  if (line < first) first = line;
  if (first != first_line_) {
    first_line_ = first;
    Invalidate(FALSE);
  }
}

// ---- changes ------------------------------------------------------------------

void CEdit::Notify(WORD code) {
  // SendMessage runs the parent's handler before this returns, and that handler may read or change
  // the edit. Text, caret and scroll must be consistent before it is called.
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
  }
}

// active_ is the end with the caret and anchor_ the fixed end; they are equal when nothing is
// selected, and either may be the smaller. goal_x_ is left alone here, so callers that move
// sideways reset it themselves.
void CEdit::MoveCaret(int to, bool extend) {
  const CString text = Text();
  to = Snap(text, to);
  if (!extend) anchor_ = to;
  active_ = to;
  ScrollToCaret();
  Invalidate(FALSE);
  // A selection made with the keys (or Shift and a click) is the desktop's
  // primary selection at once; one dragged with the mouse once released.
  if (extend && !dragging_ && anchor_ != active_ && !Password()) {
    const int from = std::min(anchor_, active_);
    const int end = std::min(std::max(anchor_, active_), text.GetLength());
    platform::ui::SetPrimarySelection(std::string(text.GetString() + from, static_cast<size_t>(end - from)));
  }
}

void CEdit::Changed() {
  // The notification comes last, so that the parent finds the new text and caret in place.
  ScrollToCaret();
  Invalidate(FALSE);
  Notify(EN_CHANGE);
}

// Puts bytes in place of the selection, or at the caret, for both typing and pasting. Read-only is
// checked here, so a caller that forgets it still changes nothing.
void CEdit::Insert(const std::string& bytes) {
  if ((GetStyle() & ES_READONLY) != 0) return;
  CString text = Text();
  const int from = Snap(text, std::min(anchor_, active_));
  const int to = Snap(text, std::max(anchor_, active_));
  std::string insert = bytes;
  // The limit counts bytes, and the selection about to be replaced does not count: limit 10, 8
  // bytes of text and 3 selected leave room for 5. The comparison comes first because the
  // subtraction is unsigned and text already over the limit would wrap round to a huge room.
  const size_t room = limit_ > static_cast<UINT>(text.GetLength() - (to - from))
                          ? limit_ - static_cast<UINT>(text.GetLength() - (to - from))
                          : 0;
  const bool cut = insert.size() > room;
  if (cut) {
    // Whole characters only.
    size_t keep = 0;
    // With room for 3 bytes, two GBK characters (4 bytes) are cut to the first one, 2 bytes.
    for (size_t i = 0; i < insert.size();) {
      const size_t n = IsLead(static_cast<unsigned char>(insert[i])) && i + 1 < insert.size() ? 2 : 1;
      if (i + n > room) break;
      i += n;
      keep = i;
    }
    insert.resize(keep);
  }
  // Nothing to add or remove: the parent hears of the full edit, if that was the reason, but gets
  // no EN_CHANGE.
  if (insert.empty() && from == to) {
    if (cut) Notify(EN_MAXTEXT);
    return;
  }
  text.Delete(from, to - from);
  std::string whole(text.GetString(), static_cast<size_t>(text.GetLength()));
  whole.insert(static_cast<size_t>(from), insert);
  // Straight to the base class: the edit's own WM_SETTEXT case would reset the scroll position and
  // jump the view at every key.
  CWnd::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(whole.c_str()));
  anchor_ = active_ = from + static_cast<int>(insert.size());
  // Negative means no remembered column; the next Up or Down takes it from the caret.
  goal_x_ = -1;
  Changed();
  if (cut) Notify(EN_MAXTEXT);
}

// Both offsets must be character starts within the text. An empty range returns early, so Delete
// or Backspace with nothing to remove sends no EN_CHANGE.
void CEdit::DeleteRange(int from, int to) {
  if ((GetStyle() & ES_READONLY) != 0 || from >= to) return;
  CString text = Text();
  text.Delete(from, to - from);
  CWnd::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
  anchor_ = active_ = from;
  goal_x_ = -1;
  Changed();
}

void CEdit::CopySelection() const {
  const int from = std::min(anchor_, active_);
  const int to = std::max(anchor_, active_);
  if (from == to || Password()) return;  // a password is never copied
  const CString text = Text();
  // Copies nothing if the selection reaches past the present text, rather than reading beyond its
  // end.
  if (to > text.GetLength()) return;
  const std::string bytes(text.GetString() + from, static_cast<size_t>(to - from));
  if (!::OpenClipboard(m_hWnd)) return;
  ::EmptyClipboard();
  // CF_TEXT ends with a zero byte, hence the extra one. Once handed to SetClipboardData the block
  // belongs to the clipboard and must not be freed here.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
  std::memcpy(::GlobalLock(block), bytes.c_str(), bytes.size() + 1);
  ::GlobalUnlock(block);
  ::SetClipboardData(CF_TEXT, block);
  ::CloseClipboard();
}

void CEdit::PasteText(const std::string& pasted) {
  std::string text;
  for (size_t i = 0; i < pasted.size(); ++i) {
    const char c = pasted[i];
    if (!Multiline() && (c == '\r' || c == '\n')) break;  // one line: what comes before the break
    // A lone "\n" becomes the "\r\n" that Next treats as one break: "a\nb" goes in as "a\r\nb",
    // and a "\r\n" already there is not doubled.
    if (Multiline() && c == '\n' && (i == 0 || pasted[i - 1] != '\r')) {
      text += "\r\n";
      continue;
    }
    text += c;
  }
  if (!text.empty()) Insert(text);
}

void CEdit::TypeChar(unsigned char ch) {
  // WM_CHAR brings one byte at a time, so a lead byte waits in lead_ for its partner. This test
  // precedes everything else because the second byte may look like an ordinary letter or another
  // lead byte. Insert then gets the pair whole and its limit cannot split it.
  if (lead_ != 0) {
    const std::string pair{static_cast<char>(lead_), static_cast<char>(ch)};
    lead_ = 0;
    Insert(pair);
    return;
  }
  if (IsLead(ch)) {
    lead_ = ch;  // the second byte comes next
    return;
  }
  const CString text = Text();
  switch (ch) {
    case 0x08: {  // Backspace: the selection, or the character before the caret
      const int from = std::min(anchor_, active_);
      const int to = std::max(anchor_, active_);
      if (from != to) {
        DeleteRange(from, to);
      } else if (active_ > 0) {
        DeleteRange(Previous(text, active_), active_);
      }
      return;
    }
    case 0x01:  // Ctrl+A
      // Set directly, with the caret at the end; the primary selection is then published here,
      // since MoveCaret is not involved.
      anchor_ = 0;
      active_ = text.GetLength();
      ScrollToCaret();
      Invalidate(FALSE);
      platform::ui::SetPrimarySelection(Password() ? std::string() : std::string(text.GetString()));
      return;
    case 0x03:  // Ctrl+C
      CopySelection();
      return;
    case 0x18:  // Ctrl+X
      if (Password() || (GetStyle() & ES_READONLY) != 0) return;
      CopySelection();
      DeleteRange(std::min(anchor_, active_), std::max(anchor_, active_));
      return;
    case 0x16:  // Ctrl+V
      // Sent as a message, so Ctrl+V, Shift+Insert and a WM_PASTE from outside take the same path.
      SendMessage(WM_PASTE);
      return;
    case '\r':
    case '\n':  // Ctrl+Enter
      if (Multiline()) Insert("\r\n");
      return;
    case '\t':
      if (Multiline()) Insert("\t");
      return;
    default:
      // Control characters without a case above, such as Escape, are not text.
      if (ch < 0x20 || ch == 0x7F) return;
      Insert(std::string(1, static_cast<char>(ch)));
      return;
  }
}

void CEdit::OnKey(UINT key) {
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const CString text = Text();
  const int length = text.GetLength();
  const int from = std::min(anchor_, active_);
  const int to = std::max(anchor_, active_);
  // The layout and the offsets above are taken before any change; each key below makes its change
  // and returns, so they are not used once the text is different.
  const std::vector<Line> lines = Lines(text);
  const int line = LineOf(lines, active_);
  // Passes the spaces before the caret, then goes to the start of the word there: in "foo bar  "
  // from 9 to 4.
  auto word_left = [&](int at) {
    while (at > 0 && KindAt(text, Previous(text, at)) == Kind::kSpace) at = Previous(text, at);
    return at > 0 ? WordStart(text, Previous(text, at)) : 0;
  };
  // Ends at the start of the next word, not at the end of this one: in "foo bar" from 0 to 4.
  auto word_right = [&](int at) {
    at = WordEnd(text, at);
    while (at < length && KindAt(text, at) == Kind::kSpace) at = Next(text, at);
    return at;
  };
  auto vertical = [&](int rows) {
    if (goal_x_ < 0) goal_x_ = XOf(text, lines[static_cast<size_t>(line)], active_);
    const int target = std::clamp(line + rows, 0, static_cast<int>(lines.size()) - 1);
    const Line& l = lines[static_cast<size_t>(target)];
    const CPoint origin = Origin(text, lines);
    const int height = LineHeight();
    const int keep = goal_x_;
    // Aims at the middle of the target row, so OffsetAt's division finds that row: with height 16
    // and row 2 the distance is 40, and 40 / 16 is 2.
    MoveCaret(OffsetAt(text, CPoint(origin.x + keep, origin.y + target * height + height / 2)), shift);
    if (l.start == l.end) MoveCaret(l.start, shift);
    goal_x_ = keep;
  };
  const int page = std::max(1, FormatRect().Height() / std::max(1, LineHeight()));
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      if (key == VK_UP && Multiline()) {
        vertical(-1);
        return;
      }
      goal_x_ = -1;
      // A plain arrow first drops the selection at the edge it points to: with 2 to 5 selected,
      // Left goes to 2 and Right to 5, whichever end had the caret.
      if (!shift && from != to && !control) {
        MoveCaret(from, false);
      } else {
        MoveCaret(control ? word_left(active_) : Previous(text, active_), shift);
      }
      return;
    case VK_RIGHT:
    case VK_DOWN:
      if (key == VK_DOWN && Multiline()) {
        vertical(1);
        return;
      }
      goal_x_ = -1;
      if (!shift && from != to && !control) {
        MoveCaret(to, false);
      } else {
        MoveCaret(control ? word_right(active_) : Next(text, active_), shift);
      }
      return;
    case VK_PRIOR:
    case VK_NEXT:
      if (Multiline()) vertical(key == VK_PRIOR ? -page : page);
      return;
    case VK_HOME:
      goal_x_ = -1;
      MoveCaret(control || !Multiline() ? 0 : lines[static_cast<size_t>(line)].start, shift);
      return;
    case VK_END:
      goal_x_ = -1;
      MoveCaret(control || !Multiline() ? length : lines[static_cast<size_t>(line)].end, shift);
      return;
    case VK_DELETE:
      // Shift+Delete, Ctrl+Insert and Shift+Insert are the older keys for cut, copy and paste.
      if (shift) {
        SendMessage(WM_CUT);
      } else if (from != to) {
        DeleteRange(from, to);
      } else if (active_ < length) {
        DeleteRange(active_, Next(text, active_));
      }
      return;
    case VK_INSERT:
      if (control) CopySelection();
      if (shift) SendMessage(WM_PASTE);
      return;
    default:
      return;
  }
}

// ---- messages -----------------------------------------------------------------

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
      // Offsets, scroll and a waiting lead byte all refer to the old text and might lie beyond the
      // new one, so they start again from zero.
      anchor_ = active_ = 0;
      scroll_x_ = 0;
      first_line_ = 0;
      goal_x_ = -1;
      lead_ = 0;
      Invalidate(FALSE);
      return result;
    }
    case WM_CHAR:
      TypeChar(static_cast<unsigned char>(wParam));
      return 0;
    case WM_KEYDOWN:
      OnKey(static_cast<UINT>(wParam));
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus();
      const CString text = Text();
      goal_x_ = -1;
      MoveCaret(OffsetAt(text, CPoint(lParam)), (wParam & MK_SHIFT) != 0);
      // Set after MoveCaret, which publishes a Shift+click selection only while no drag is on.
      dragging_ = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_ && (wParam & MK_LBUTTON) != 0) {
        MoveCaret(OffsetAt(Text(), CPoint(lParam)), true);
      } else {
        // A move without the left button ends a drag whose release never arrived; otherwise the
        // selection would go on following the pointer.
        dragging_ = false;
      }
      return 0;
    case WM_LBUTTONUP:
      // MoveCaret published nothing during the drag, so the finished selection is published once
      // here.
      if (dragging_ && anchor_ != active_ && !Password()) {
        const CString text = Text();
        const int from = std::min(anchor_, active_);
        const int to = std::min(std::max(anchor_, active_), text.GetLength());
        platform::ui::SetPrimarySelection(std::string(text.GetString() + from, static_cast<size_t>(to - from)));
      }
      dragging_ = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      SetFocus();
      const CString text = Text();
      const int at = OffsetAt(text, CPoint(lParam));
      anchor_ = WordStart(text, at);
      active_ = WordEnd(text, at);
      // Moves after the double click must not stretch or drop the word just selected.
      dragging_ = false;
      ScrollToCaret();
      Invalidate(FALSE);
      if (!Password() && active_ > anchor_) {
        platform::ui::SetPrimarySelection(
            std::string(text.GetString() + anchor_, static_cast<size_t>(active_ - anchor_)));
      }
      return 0;
    }
    case WM_MBUTTONDOWN:
      // The X desktop's paste: the primary selection at the pointer.
      SetFocus();
      // Drops the selection first, so the paste goes in at the pointer and replaces nothing.
      MoveCaret(OffsetAt(Text(), CPoint(lParam)), false);
      PasteText(platform::ui::PrimarySelection());
      return 0;
    case WM_SETFOCUS:
      // The caret is drawn by OnPaint and only with the focus, so gaining or losing it needs a
      // repaint.
      Invalidate(FALSE);
      Notify(EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      dragging_ = false;
      lead_ = 0;
      Invalidate(FALSE);
      Notify(EN_KILLFOCUS);
      return 0;
    case WM_SIZE:
      // A new size can change the wrapping and the room, and leave the caret out of view.
      ScrollToCaret();
      return CWnd::DefWindowProc(message, wParam, lParam);
    case WM_SETFONT:
      // Only the handle is kept, and the edit does not delete the font: whoever set it must keep
      // it alive while the edit uses it.
      font_ = reinterpret_cast<HFONT>(wParam);
      if (lParam != 0) Invalidate();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
      // Reports the background as done without drawing: OnPaint fills the whole client area
      // itself.
      return TRUE;
    case WM_GETDLGCODE: {
      UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      // Enter is the multi-line edit's when it asks for it (or with Ctrl).
      if (Multiline() && msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
          ((GetStyle() & ES_WANTRETURN) != 0 || (::GetKeyState(VK_CONTROL) & 0x8000) != 0)) {
        // Keeps the dialog from taking Enter for its default button.
        code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case EM_SETSEL: {
      const CString text = Text();
      // The cast to LONG turns a 32-bit -1 that arrives as 0xFFFFFFFF in a wider WPARAM back into
      // a negative number.
      int start = static_cast<int>(static_cast<LONG>(wParam));
      int end = static_cast<int>(static_cast<LONG>(lParam));
      if (start < 0) {
        start = end = text.GetLength();  // no selection: the caret at the end
      }
      if (end < 0 || end > text.GetLength()) end = text.GetLength();
      // The start may be greater than the end: the caret then sits at the smaller offset. The view
      // does not scroll; that takes EM_SCROLLCARET.
      anchor_ = Snap(text, std::min(start, text.GetLength()));
      active_ = Snap(text, end);
      goal_x_ = -1;
      Invalidate(FALSE);
      return 0;
    }
    case EM_GETSEL: {
      const DWORD from = static_cast<DWORD>(std::min(anchor_, active_));
      const DWORD to = static_cast<DWORD>(std::max(anchor_, active_));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = to;
      return MAKELONG(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF));
    }
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<LPCSTR>(lParam);
      if (text == nullptr) return 0;
      const DWORD style = GetStyle();
      if ((style & ES_READONLY) != 0) return 0;
      PasteText(text);
      return 0;
    }
    case EM_SCROLLCARET:
      ScrollToCaret();
      return TRUE;
    case EM_LIMITTEXT:
      // Text already longer than the new limit stays; only later insertions are held to it.
      limit_ = wParam == 0 ? kNoLimit : static_cast<UINT>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return limit_;
    case EM_SETPASSWORDCHAR:
      password_ = static_cast<char>(wParam);
      password_set_ = true;
      Invalidate(FALSE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return static_cast<unsigned char>(Password() ? PasswordChar() : 0);
    case EM_SETREADONLY:
      // The style bit is the only record of read-only, and the editing code reads it each time, so
      // the change takes effect at once.
      ModifyStyle(wParam != 0 ? 0 : ES_READONLY, wParam != 0 ? ES_READONLY : 0);
      Invalidate(FALSE);
      return TRUE;
    case EM_GETLINECOUNT:
      // Counts wrapped lines as laid out at the present width, so it can change with the size or
      // font.
      return static_cast<LRESULT>(Lines(Text()).size());
    case EM_SETRECT:
    case EM_SETRECTNP: {
      const RECT* rect = reinterpret_cast<const RECT*>(lParam);
      // A null rectangle returns to the one derived from the client area. EM_SETRECTNP differs
      // only in not repainting.
      has_format_rect_ = rect != nullptr;
      if (rect != nullptr) format_rect_ = *rect;
      if (message == EM_SETRECT) Invalidate(FALSE);
      return 0;
    }
    case EM_GETRECT:
      if (lParam != 0) *reinterpret_cast<RECT*>(lParam) = FormatRect();
      return 0;
    case WM_COPY:
      CopySelection();
      return 0;
    case WM_CUT:
      // Checked before copying, since a password is not copied and must not be deleted as if it
      // were.
      if (Password() || (GetStyle() & ES_READONLY) != 0) return 0;
      CopySelection();
      DeleteRange(std::min(anchor_, active_), std::max(anchor_, active_));
      return 0;
    case WM_CLEAR:
      DeleteRange(std::min(anchor_, active_), std::max(anchor_, active_));
      return 0;
    case WM_PASTE: {
      if ((GetStyle() & ES_READONLY) != 0 || !::OpenClipboard(m_hWnd)) return 0;
      std::string pasted;
      if (HGLOBAL block = ::GetClipboardData(CF_TEXT)) pasted = static_cast<const char*>(::GlobalLock(block));
      ::CloseClipboard();
      // The clipboard is closed by now: pasting notifies the parent, whose handler may want to
      // open it.
      PasteText(pasted);
      return 0;
    }
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

// ---- painting -----------------------------------------------------------------

void CEdit::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const bool enabled = IsWindowEnabled() != FALSE;
  COLORREF text_colour = system_colours::kWindowText;
  HBRUSH back = nullptr;
  if (HWND parent = ::GetParent(m_hWnd)) {
    // The default goes into the DC before the parent is asked, so reading it back gives the
    // parent's choice, or the default if the parent set none.
    dc.SetTextColor(text_colour);
    const UINT ask = enabled && (GetStyle() & ES_READONLY) == 0 ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    back = reinterpret_cast<HBRUSH>(
        ::SendMessage(parent, ask, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
    text_colour = dc.GetTextColor();
  }
  // The disabled colours override whatever the parent answered.
  if (!enabled) {
    dc.FillSolidRect(&client, kDisabledBack);
    text_colour = kDisabledText;
  } else if (back != nullptr) {
    ::FillRect(dc.GetSafeHdc(), &client, back);
  } else {
    dc.FillSolidRect(&client, system_colours::kWindow);
  }
  ScopedSelect use_font(dc, static_cast<HGDIOBJ>(font_));
  dc.SetBkMode(TRANSPARENT);
  const CString text = Text();
  const std::vector<Line> lines = Lines(text);
  const CPoint origin = Origin(text, lines);
  const CRect format = FormatRect();
  const int height = LineHeight();
  const bool focused = ::GetFocus() == m_hWnd;
  const bool show_selection = focused || (GetStyle() & ES_NOHIDESEL) != 0;
  const int from = std::min(anchor_, active_);
  const int to = std::max(anchor_, active_);
  auto draw = [&](int x, int y, const std::string& shown, COLORREF colour) {
    dc.SetTextColor(colour);
    ::ExtTextOut(dc.GetSafeHdc(), x, y, ETO_CLIPPED, &format, shown.data(), static_cast<UINT>(shown.size()), nullptr);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const int y = origin.y + static_cast<int>(i) * height;
    // Skips lines wholly outside the format rectangle; one partly inside is drawn and clipped.
    if (y + height <= format.top || y >= format.bottom) continue;
    const Line& l = lines[i];
    // Each line is drawn in up to three pieces: before, within and after the selection. With 2 to
    // 5 selected, the line {4, 9} gets a = 4 and b = 5. When the selection is not shown both are
    // the line's start, and the last piece is the whole line.
    const int a = show_selection ? std::clamp(from, l.start, l.end) : l.start;
    const int b = show_selection ? std::clamp(to, l.start, l.end) : l.start;
    const int xa = origin.x + XOf(text, l, a);
    const int xb = origin.x + XOf(text, l, b);
    draw(origin.x, y, Shown(text, l.start, a), text_colour);
    if (b > a) {
      CRect band(xa, y, xb, y + height);
      band.IntersectRect(&band, &format);
      dc.FillSolidRect(&band, kSelectionBack);
      draw(xa, y, Shown(text, a, b), kSelectionText);
    }
    draw(xb, y, Shown(text, b, l.end), text_colour);
  }
  if (focused) {
    const int line = LineOf(lines, active_);
    const int x = origin.x + XOf(text, lines[static_cast<size_t>(line)], active_);
    const int y = origin.y + line * height;
    // The caret is a one-pixel bar painted with the text, so every change of active_ needs an
    // Invalidate to show.
    CRect caret(x, y, x + 1, y + height);
    caret.IntersectRect(&caret, &format);
    if (!caret.IsRectEmpty()) dc.FillSolidRect(&caret, text_colour);
  }
}
