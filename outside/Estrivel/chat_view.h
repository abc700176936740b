// The message history of a chat window (ChatView), and the form in which a
// chat text refers to a picture.
//
// Pictures in chat texts. A picture travels apart from its text (the main
// window sends the file on the second link, and the receiving client keeps
// it in the user's "MessageImage" folder under its own file name); the text
// names it where it stands, as
//
//   "<IMG>" file name "</IMG>"
//
// A reference whose name is not a plain file name (empty, ".", "..", a path,
// a control character, longer than kMaxPictureName bytes) is shown as text.
// Only the base name is ever used, and only inside the picture folder.
//
// ChatView draws its items newest at the bottom: a message as a header line
// (sender and time; the user's own messages green, the others blue) over
// its text in the message's chat font (face, size, colour, bold, italic,
// underline) and its pictures, scaled down to fit; a note as a grey centred
// line. A picture whose file is not there yet shows a grey "[图片]" box; a
// received picture comes apart from its text and is put into the folder
// whole under its name, so while a box shows the view looks for its file
// every kPictureLookMs and paints itself again once one is there. A file
// that is there but does not decode (not a picture, cut, or larger than a
// picture may be) keeps its grey box, and is read again only once the file
// changed. A picture is kept at the largest size the view shows it, not as
// large as it came.
//
// The user-interface thread's work on pictures is bounded, however many a
// message names and however large they claim to be: a paint, a look of the
// timer or an added item looks for at most kLooksPerRound files not loaded
// yet (the others show their grey boxes until their turn), reads on that
// thread only small pictures (at most kDecodeHerePixels each and
// kPixelsPerRound in all, from files of at most kDecodeHereBytes), and
// hands every other file to its decoder thread (PictureDecoder), whose
// scaled-down picture shows once it is ready. The timer looks only for the
// grey boxes that show.
//
// The view scrolls by pixels, so every line of a message taller than the
// view can be reached: the wheel (three lines a notch), its scroll bar
// along the right margin (shown while the items are taller than the view:
// the thumb dragged, a click on the track above or below it a page), and,
// once a click gave the view the keyboard, Up and Down (a line), PageUp
// and PageDown (a page), Home and End (with or without Ctrl: the first and
// the last item). Every other key typed while the view has the keyboard
// goes to the input beside it (SetKeyTarget; by default the edit field
// among the view's siblings), which takes the keyboard, so that typing,
// Enter and Ctrl+Enter do there what they do when the input has it; a view
// without one keeps them. A message or note that comes while the newest
// shows (or one of the user's own) scrolls to it; one that comes while the
// person reads further up leaves the view where it is.
//
// What the view keeps is bounded, whatever its peers send: at most
// kMaxKeptItems items and about kMaxKeptBytes of them (their texts as kept,
// and each picture at the size the view keeps it); past either, the oldest
// items go (the newest always stays; the chat log keeps every message). A
// message shows at most kMaxItemPictures pictures, the others as their
// "[图片]" label; the view keeps the pictures of the items it keeps, and at
// most kMaxTextFonts fonts.
//
// Painting keeps what it measured: each item's height at the view's width
// (an item measured while a picture of it was not there is measured again
// once a picture came), and the text fonts. A paint draws only the items that cross the invalid
// rectangle. A message or note added while the newest item shows moves the
// picture already drawn up by the new item's height and invalidates only the
// strip at the bottom the new item takes (the strips of items added before
// the next paint join into one), so a run of texts costs one paint of the
// new rows, not a repaint of the whole view per text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "protocol/shared_records.h"
#include "outside/Estrivel/picture_decoder.h"
#include "platform/afx.h"

namespace estrivel {

constexpr char kPictureOpen[] = "<IMG>";
constexpr char kPictureClose[] = "</IMG>";
constexpr int kMaxPictureName = 200;

// The reference of a picture file (its base name is used).
CString PictureReference(const CString& fileName);
// The plain base name of a picture reference, or empty when it is refused.
CString PictureName(const CString& name);

// The user's picture folder ('\' form, no trailing separator): the program
// folder, the account and the employee number (each "." as "-", separators
// and control characters as "_") joined by "~", and "MessageImage".
CString MessageImageFolder(const CString& account, const CString& employeeNumber);

// One part of a chat text: text, or the name of a referenced picture.
struct TextPart {
  bool picture = false;
  CString text;
};
// The parts of a chat text as it travelled and is kept (wire_text.h): the
// sender's picture markup gives the pictures, and each text part is read
// back from its carried form into what the person typed.
std::vector<TextPart> SplitChatText(const CString& text);

// The font a chat font block describes: face, character height in pixels
// (twips / 15, kept between 9 and 48), weight, italic, underline and
// strike-out as the mask and effects say. `fallback` stands in for a block
// without a size or face, or whose effects word is all ones (font unset).
LOGFONT LogFontOf(const CHARFORMATA& font, const CHARFORMATA& fallback);
// The text colour of a block (black for an automatic colour).
COLORREF TextColourOf(const CHARFORMATA& font, const CHARFORMATA& fallback);
// The default chat font: 宋体, 9 points (height 180), blue.
CHARFORMATA DefaultChatFont();
// True when the block carries no font of its own.
bool IsUnsetFont(const CHARFORMATA& font);
// The time now (local), as a chat line shows it: "%Y-%m-%d %H:%M:%S".
CString ChatTimeNow();

}  // namespace estrivel

// One shown entry of the history.
struct ChatItem {
  enum Kind { kMessage, kNote };
  Kind kind = kMessage;
  bool own = false;          // the user's own message
  CString sender;            // the name shown
  CString time;
  CString text;              // the text as it came, picture references included
  CString shownText;         // the text with each picture as "[图片]"
  std::vector<estrivel::TextPart> parts;  // the text split as it shows, kept for the paints
  std::vector<CString> pictures;  // full paths of the referenced pictures
  CHARFORMATA font{};        // the font the text is drawn in
};

class ChatView;

// The scroll bar of a view of messages (a ChatView, the system messages):
// a child of the window it scrolls, in a place that window gives it, shown
// while the messages are taller than where they show. The thumb dragged,
// or a click on the track above or below it (a page), asks the window to
// scroll to a position; a press gives the window the keyboard, and the
// wheel over the bar turns as over the window.
class ChatScrollBar : public CWnd {
 public:
  static constexpr int kWidth = 8;
  static constexpr int kMinThumb = 16;
  static constexpr int kLine = 16;  // pixels a line of scrolling moves

  // `scrollTo` scrolls `owner` to a position (it keeps it within range).
  ChatScrollBar(CWnd& owner, std::function<void(int position)> scrollTo);
  BOOL Create();
  // Where the bar goes (the owner's client coordinates), the messages'
  // whole height, the height they show in and the position (pixels of them
  // above the top); shows or hides the bar as it needs.
  void SetSpan(const CRect& place, int total, int shown, int position);
  // The track and the thumb, in the bar's client coordinates.
  CRect GetTrackRect() const;
  CRect GetThumbRect() const;
  // Where a key scrolls a view of pages of `page` pixels that stands at
  // `position`: Up and Down a line, PageUp and PageDown a page, Home the
  // start and End the end (INT_MAX; the view keeps it within range). -1 for
  // a key that does not scroll.
  static int PositionForKey(WPARAM key, int position, int page);

 protected:
  void OnPaint() override;

 private:
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnLButtonUp(WPARAM, LPARAM);

  CWnd& m_Owner;
  const std::function<void(int)> m_ScrollTo;
  int m_nTotal = 0;
  int m_nShown = 0;
  int m_nPosition = 0;
  bool m_bDragging = false;
  int m_nDragFrom = 0;  // the press's distance from the thumb's top
};

class ChatView : public CWnd {
 public:
  static constexpr int kMargin = 8;
  static constexpr int kIndent = 14;
  static constexpr int kHeaderHeight = 18;
  static constexpr int kItemGap = 8;
  static constexpr int kNoteHeight = 22;
  static constexpr int kMaxPictureWidth = 240;
  static constexpr int kMaxPictureHeight = 160;
  static constexpr UINT_PTR kPictureTimer = 1;
  static constexpr UINT kPictureLookMs = 250;
  static constexpr int kScrollLine = ChatScrollBar::kLine;
  static constexpr int kWheelLines = 3;    // lines a notch of the wheel moves
  static constexpr int kLooksPerRound = 64;
  static constexpr long long kDecodeHerePixels = 1024LL * 1024;
  static constexpr long long kPixelsPerRound = 2 * kDecodeHerePixels;
  static constexpr long long kDecodeHereBytes = 1024LL * 1024;
  static constexpr UINT kDecodedMessage = WM_USER + 0x41;  // the decoder has results
  static constexpr size_t kMarkedParts = 16;  // an item of more parts marks where they stand
  static constexpr size_t kMaxKeptItems = 1000;
  static constexpr size_t kMaxKeptBytes = 16u << 20;
  static constexpr size_t kMaxItemPictures = 32;
  // What a picture of an item counts: its bitmap at the largest size shown.
  static constexpr size_t kPictureKeptBytes = size_t{kMaxPictureWidth} * kMaxPictureHeight * 4;
  static constexpr size_t kMaxTextFonts = 64;

  ChatView();
  ~ChatView() override;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  // The input the keys the view does not use go to (null: the edit field
  // beside the view, if any).
  void SetKeyTarget(CWnd* input) { m_pKeyTarget = input; }
  BOOL PreTranslateMessage(MSG* msg) override;

  // The folder ('\' form, no trailing separator) the pictures lie in.
  void SetPictureFolder(const CString& folder) { m_strPictureFolder = folder; }
  const CString& GetPictureFolder() const { return m_strPictureFolder; }

  // A message (sender, time, text in `font`) or a note; the view scrolls to
  // the newest item.
  void AddMessage(const CString& sender, const CString& time, const CString& text,
                  const CHARFORMATA& font, bool own);
  void AddNote(const CString& text);
  void Clear();

  const std::vector<ChatItem>& GetItems() const { return m_Items; }
  // Top-anchored: the first item at the top (a page of history); by default
  // the newest item sits at the bottom (a conversation).
  void SetTopAnchored(bool top) { m_bTopAnchored = top; }
  // Pixels scrolled over: hidden below the view (bottom-anchored, 0 when the
  // newest shows whole) or above it (top-anchored, 0 when the first shows).
  int GetScrollBack() const { return m_nScrollBack; }
  // The items' whole height (with the margin above the first) and the
  // position: the pixels of it above the view's top, 0 up to
  // GetContentHeight() less the view's height.
  int GetContentHeight();
  int GetScrollPosition();
  // Scrolls to a position (kept within its range), or by pixels (+ down).
  void ScrollTo(int position);
  void ScrollBy(int pixels);
  // The top of m_Items[index] as a position (where ScrollTo shows it first).
  int GetItemTop(size_t index);
  // Where the items show: the client area.
  CRect GetShownRect() const {
    CRect client;
    GetClientRect(&client);
    return client;
  }
  ChatScrollBar& GetScrollBar() { return m_Bar; }
  // Pictures drawn from their files by the last paint.
  int GetDrawnPictures() const { return m_nDrawnPictures; }
  // Pictures handed to the decoder thread whose results were not taken yet.
  size_t GetDecodingPictures() const { return m_Decoding.size(); }
  // What the view keeps: the items' bytes as counted against
  // kMaxKeptBytes, the pictures loaded and the fonts made.
  size_t GetKeptBytes() const { return m_nKeptBytes; }
  size_t GetLoadedPictures() const { return m_Pictures.size(); }
  size_t GetTextFonts() const { return m_TextFonts.size(); }

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;

 private:
  struct Picture {
    CBitmap bitmap;  // the picture at the largest size the view shows it
    CSize shown;     // that size
    CSize size;      // the picture's own size
  };
  using FileStamp = estrivel::PictureDecoder::Stamp;
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM);
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  LRESULT OnDecoded(WPARAM, LPARAM);
  // A new round of work on pictures: the looks and pixels allowed again.
  void BeginRound();
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  // Where the keys the view does not use go; null when nowhere.
  HWND KeyTarget() const;
  // Measures every item not measured yet at the view's width; answers the
  // items' whole height.
  int MeasureAll(CDC& dc);
  // The largest position at the whole height `total`.
  int MaxPosition(int total) const;
  // Hands the bar where the view is.
  void UpdateBar(int total);
  // Appends an item; `own`: one of the user's, which scrolls to it.
  void AddItem(ChatItem item, bool own);
  // Shows the item just appended (newestShown: the newest showed before).
  void ShowAdded(bool newestShown, bool own);
  // What an item counts against kMaxKeptBytes.
  static size_t KeptBytes(const ChatItem& item);
  // Lets the oldest items go while the view keeps more than it may.
  void KeepWithinBounds();
  // Height of m_Items[index] at the view's width; draws it with its top at
  // `top` when dc draws (measuring only otherwise). Measuring looks for the
  // files of pictures not loaded yet and marks where the parts of an item
  // of many stand; drawing shows only the pictures loaded, from the part
  // that reaches what the paint draws.
  int LayoutItem(CDC& dc, size_t index, int top, bool draw);
  Picture* FindPicture(const CString& path);
  // A picture already loaded, or NULL: its file is not looked for.
  Picture* LoadedPicture(const CString& path) const;
  CSize ShownSize(CSize size, int width) const;
  // The height of m_Items[index], measured once at the current width.
  int ItemHeight(CDC& dc, size_t index);
  // Whether every picture of the item is loaded (its height is final);
  // with `look`, a picture not loaded yet is looked for.
  bool PicturesLoaded(const ChatItem& item, bool look = true);
  // The font a message's text is drawn in, made once per described font.
  CFont& TextFont(const CHARFORMATA& font);
  // After an item was appended: the bottom strip it takes, or all.
  void InvalidateNewest();

  std::vector<ChatItem> m_Items;
  size_t m_nKeptBytes = 0;  // KeptBytes of m_Items
  std::map<std::string, int> m_PictureRefs;  // the kept items' pictures: path, references
  CString m_strPictureFolder;
  int m_nScrollBack = 0;
  bool m_bTopAnchored = false;
  int m_nDrawnPictures = 0;
  std::map<std::string, std::unique_ptr<Picture>> m_Pictures;  // loaded pictures by path
  std::map<std::string, FileStamp> m_Undecodable;  // files there that did not decode, by path
  std::unique_ptr<estrivel::PictureDecoder> m_pDecoder;  // made with the first file it reads
  std::set<std::string> m_Decoding;  // paths handed to the decoder, results not taken yet
  int m_nLooksLeft = kLooksPerRound;
  long long m_nPixelsLeft = kPixelsPerRound;
  std::vector<int> m_Heights;  // by item: its height at m_nLayoutWidth, 0 when not measured
  std::vector<size_t> m_Provisional;  // items measured while a picture of theirs was not loaded
  struct PartMark {
    int top;         // the part's top below the item's
    size_t picture;  // the pictures before it
  };
  std::vector<std::vector<PartMark>> m_PartMarks;  // by item of many parts, as last measured
  long long m_nLoads = 0;             // pictures loaded so far
  long long m_nLoadsMeasured = 0;     // m_nLoads when the provisional heights were last good
  int m_nLayoutWidth = -1;
  bool m_bDrawn = false;           // a paint has drawn the view
  CRect m_rcPainting;              // what the paint under way draws
  bool m_bPictureMissing = false;  // a drawn item shows a picture's grey box
  std::vector<CString> m_MissingShown;  // the files of the grey boxes drawn
  bool m_bLooking = false;              // kPictureTimer runs
  std::map<std::string, std::unique_ptr<CFont>> m_TextFonts;  // by LOGFONT bytes
  CFont m_HeaderFont;
  CFont m_NoteFont;
  CWnd* m_pKeyTarget = nullptr;
  ChatScrollBar m_Bar;
};
