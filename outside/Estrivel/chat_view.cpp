/*
 * Keeps a chat history as a list of items and paints it in a window with a scroll bar of its own.
 * Message text is split into runs of text and picture names when an item is added; measuring later
 * gives each item a height, cached until the width or a picture changes it. A paint measures
 * first, then draws the items that cross the invalid area. Pictures are read while measuring, here
 * or by a decoder, and a grey box stands in until one comes. Bar and keys speak in positions from
 * the top, while the view stores a distance from its anchored end.
 */
#include "outside/Estrivel/chat_view.h"


#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/fs/fs.h"
#include "protocol/wire_text.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

// The parts of a chat font block that the view reads.
constexpr DWORD kMaskBold = 0x00000001;
constexpr DWORD kMaskItalic = 0x00000002;
constexpr DWORD kMaskUnderline = 0x00000004;
constexpr DWORD kMaskStrikeOut = 0x00000008;
constexpr DWORD kMaskFace = 0x20000000;
constexpr DWORD kMaskColour = 0x40000000;
constexpr DWORD kMaskSize = 0x80000000;
constexpr DWORD kEffectBold = 0x00000001;
constexpr DWORD kEffectItalic = 0x00000002;
constexpr DWORD kEffectUnderline = 0x00000004;
constexpr DWORD kEffectStrikeOut = 0x00000008;
constexpr DWORD kEffectAutoColour = 0x40000000;
// An effects word with every bit set marks a font nobody filled in. IsUnsetFont tests for it
// first, since the separate bits would otherwise read as effects that are switched on.
constexpr DWORD kEffectsUnset = 0xFFFFFFFF;

constexpr UINT kMouseWheel = 0x020A;
constexpr int kWheelDelta = 120;
// The margin above the first item.
constexpr int kTopMargin = 4;

using skin::chat_view::kBackColour;
using skin::chat_view::kOwnHeaderColour;
using skin::chat_view::kPeerHeaderColour;
using skin::chat_view::kNoteColour;
using skin::chat_view::kNoteBackColour;
using skin::chat_view::kPictureFrameColour;
using skin::chat_view::kMissingPictureColour;
using skin::scroll::kTrack;
using skin::scroll::kThumb;

bool HasFace(const CHARFORMATA& font) {
  return (font.dwMask & kMaskFace) != 0 && font.szFaceName[0] != '\0';
}

CString FaceOf(const CHARFORMATA& font) {
  // The face name is a fixed array that may be filled to its last byte with no terminator, so the
  // length is bounded by the array.
  return CString(font.szFaceName, static_cast<int>(strnlen(font.szFaceName, sizeof font.szFaceName)));
}

}  // namespace

namespace estrivel {

namespace {

// Turns an account or number into one folder name: "a.b/c" becomes "a-b_c". As dots become dashes,
// ".." comes out as "--" and cannot name the parent folder.
CString FolderPart(const CString& text) {
  CString part = text;
  part.Replace(".", "-");
  for (int i = 0; i < part.GetLength(); ++i) {
    // Plain char may be signed; without the cast the bytes of a GBK character would be negative,
    // count as below 0x20 and be replaced.
    const unsigned char ch = static_cast<unsigned char>(part[i]);
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) part.SetAt(i, '_');
  }
  return part;
}

}  // namespace

// Puts the path together as program folder, then account~number, then MessageImage. It only builds
// the string; no folder is created here.
CString MessageImageFolder(const CString& account, const CString& employeeNumber) {
  CString folder(platform::fs::ProgramFolder());
  // By character: "誠" ends in the byte of '\'.
  if (folder.IsEmpty() || !platform::fs::SplitPath(folder.str()).back().empty()) folder += '\\';
  return folder + FolderPart(account) + "~" + FolderPart(employeeNumber) + "\\MessageImage";
}

// Any folder in the given name is dropped before the check. A name that PictureName refuses leaves
// the two marks with nothing between them, which SplitChatText shows as ordinary text.
CString PictureReference(const CString& fileName) {
  const CString base(platform::fs::SplitPath(fileName.str()).back());
  return CString(kPictureOpen) + PictureName(base) + kPictureClose;
}

// Returns the name unchanged when it may stand in a reference, and an empty string when not.
// AddMessage joins the result to the picture folder, so nothing that leads out of that folder may
// pass.
CString PictureName(const CString& name) {
  // Split by character: the second byte of a GBK character may be 0x5C.
  const std::vector<std::string_view> parts = platform::fs::SplitPath(name.str());
  const std::string base(parts.back());
  // The limit counts bytes, so a GBK character uses two of it.
  if (base.empty() || base == "." || base == ".." || base.size() > static_cast<size_t>(kMaxPictureName)) {
    return CString();
  }
  for (unsigned char c : base) {
    // A colon is refused because Windows reads it as a drive or a stream of a file, not as part of
    // a name.
    if (c < 0x20 || c == 0x7F || c == ':') return CString();
  }
  // A reference is a plain name: a name given with a path is no reference.
  return parts.size() == 1 ? CString(base) : CString();
}

// Scans left to right for an opening mark and the next closing mark. Text, a valid reference and
// more text give three parts in that order; empty text gives none. Text parts are converted only
// after the scan, so what the conversion yields is not searched for marks.
std::vector<TextPart> SplitChatText(const CString& text) {
  std::vector<TextPart> parts;
  auto addText = [&parts](const CString& piece) {
    if (piece.IsEmpty()) return;
    // Text that follows text is joined to it, so two text parts never stand side by side. Each
    // part is drawn from a new line, and a split run would show a break the sender did not type.
    if (!parts.empty() && !parts.back().picture) {
      parts.back().text += piece;
    } else {
      parts.push_back({false, piece});
    }
  };
  // The marks are char arrays, so sizeof counts the terminator, which is taken off again.
  const int openLength = static_cast<int>(sizeof kPictureOpen) - 1;
  const int closeLength = static_cast<int>(sizeof kPictureClose) - 1;
  int pos = 0;
  while (pos < text.GetLength()) {
    // '<' and '>' never occur inside a GBK double-byte character.
    const int open = text.Find(kPictureOpen, pos);
    if (open < 0) break;
    const int close = text.Find(kPictureClose, open + openLength);
    // An opening mark that is never closed ends the scan, and the rest goes out as text after the
    // loop.
    if (close < 0) break;
    addText(text.Mid(pos, open - pos));
    const CString name = PictureName(text.Mid(open + openLength, close - open - openLength));
    // A refused name does not lose anything: the whole markup, marks included, is put back into
    // the text.
    if (name.IsEmpty()) {
      addText(text.Mid(open, close + closeLength - open));
    } else {
      parts.push_back({true, name});
    }
    pos = close + closeLength;
  }
  addText(text.Mid(pos));
  // The typed runs came in their carried form (an older row or peer's text
  // holds no carry space and reads as it is); the markup found above is the
  // sender's own.
  for (TextPart& part : parts) {
    if (!part.picture) part.text = wire_text::ReadCarried(part.text);
  }
  return parts;
}

CHARFORMATA DefaultChatFont() {
  CHARFORMATA font;
  // Clearing the block leaves all effects off and supplies the terminator that the copy of the
  // face name below does not write.
  std::memset(&font, 0, sizeof font);
  font.cbSize = sizeof(CHARFORMATA);
  font.dwMask = 0xE800000F;
  // Heights are in twips, 20 to a point: 180 is 9 points, which LogFontOf turns into 12 pixels.
  font.yHeight = 180;
  font.crTextColor = RGB(0, 0, 255);
  font.bCharSet = 134;
  font.bPitchAndFamily = 2;
  const CString face = GBK("宋体");
  std::memcpy(font.szFaceName, face.GetString(), static_cast<size_t>(face.GetLength()));
  return font;
}

bool IsUnsetFont(const CHARFORMATA& font) { return font.cbSize == 0 || font.dwEffects == kEffectsUnset; }

CString ChatTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return CString(text);
}

// Resolves a message's font in two steps: an unset font is replaced whole by the fallback, and a
// font that is set still borrows its size or face from the fallback where it gives none.
LOGFONT LogFontOf(const CHARFORMATA& given, const CHARFORMATA& fallback) {
  const CHARFORMATA& font = IsUnsetFont(given) ? fallback : given;
  LOGFONT lf;
  // TextFont uses the bytes of this structure as a key, so the unused ones, such as those after
  // the face name, must be zero for equal fonts to match.
  std::memset(&lf, 0, sizeof lf);
  LONG twips = (font.dwMask & kMaskSize) != 0 && font.yHeight > 0 ? font.yHeight : fallback.yHeight;
  if (twips <= 0) twips = 180;
  // At 96 dots an inch a pixel is 15 twips. 240 twips give 16 pixels, and 1000 give 66, held to
  // 48, so a sender can choose neither an unreadable nor a huge size. The minus sign asks for the
  // character height, not the cell height.
  lf.lfHeight = -std::clamp<LONG>(twips / 15, 9, 48);
  auto effect = [&font](DWORD mask, DWORD bit) {
    // An effect counts only when the mask says its bit is meaningful; a bit set without its mask
    // is ignored.
    return (font.dwMask & mask) != 0 && (font.dwEffects & bit) != 0;
  };
  lf.lfWeight = effect(kMaskBold, kEffectBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = effect(kMaskItalic, kEffectItalic) ? 1 : 0;
  lf.lfUnderline = effect(kMaskUnderline, kEffectUnderline) ? 1 : 0;
  lf.lfStrikeOut = effect(kMaskStrikeOut, kEffectStrikeOut) ? 1 : 0;
  lf.lfCharSet = font.bCharSet;
  const CString face = HasFace(font) ? FaceOf(font) : FaceOf(fallback);
  // At most one byte less than the field is copied, which keeps the zero at its end.
  std::memcpy(lf.lfFaceName, face.GetString(),
              std::min<size_t>(static_cast<size_t>(face.GetLength()), sizeof lf.lfFaceName - 1));
  return lf;
}

COLORREF TextColourOf(const CHARFORMATA& given, const CHARFORMATA& fallback) {
  const CHARFORMATA& font = IsUnsetFont(given) ? fallback : given;
  // The high byte of a COLORREF selects a palette form of the colour, so it is cleared and the
  // value is taken as plain RGB.
  if ((font.dwMask & kMaskColour) == 0) return fallback.crTextColor & 0x00FFFFFF;
  if ((font.dwEffects & kEffectAutoColour) != 0) return RGB(0, 0, 0);
  return font.crTextColor & 0x00FFFFFF;
}

}  // namespace estrivel

// ---- ChatScrollBar -------------------------------------------------------------

int ChatScrollBar::PositionForKey(WPARAM key, int position, int page) {
  // The sum is made in 64 bits and held to 0 or more, so a scrolling key never yields a negative
  // number, which is kept for keys that do not scroll.
  auto by = [position](int pixels) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(position) + pixels, 0, INT_MAX));
  };
  switch (key) {
    case VK_UP: return by(-kLine);
    case VK_DOWN: return by(kLine);
    case VK_PRIOR: return by(-page);
    case VK_NEXT: return by(page);
    case VK_HOME: return 0;
    // The end is not known here; ScrollTo brings this down to the last position there is.
    case VK_END: return INT_MAX;
    // The answer for a foreign key. OnKeyDown then does nothing, and PreTranslateMessage may hand
    // the key to the input.
    default: return -1;
  }
}

// The bar does not move anything itself. It asks for a position through scrollTo, and the view
// answers through SetSpan with the position that came of it.
ChatScrollBar::ChatScrollBar(CWnd& owner, std::function<void(int position)> scrollTo)
    : m_Owner(owner), m_ScrollTo(std::move(scrollTo)) {
  // A second click in a row on the track pages again.
  OnMessage(WM_LBUTTONDOWN, &ChatScrollBar::OnLButtonDown);
  OnMessage(WM_LBUTTONDBLCLK, &ChatScrollBar::OnLButtonDown);
  OnMessage(WM_MOUSEMOVE, &ChatScrollBar::OnMouseMove);
  OnMessage(WM_LBUTTONUP, &ChatScrollBar::OnLButtonUp);
  // The wheel turned over the bar scrolls the view just as it does over the messages.
  OnMessage(kMouseWheel, [this](WPARAM wParam, LPARAM lParam) {
    return m_Owner.SendMessage(kMouseWheel, wParam, lParam);
  });
  // OnPaint fills the whole client area, so erasing it first would only flicker.
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT{1}; });
}

// Made hidden and with a dummy size; the first SetSpan with more content than fits places and
// shows it.
BOOL ChatScrollBar::Create() { return CreateEx(0, "", "", WS_CHILD, CRect(0, 0, kWidth, 1), &m_Owner, 0); }

void ChatScrollBar::SetSpan(const CRect& place, int total, int shown, int position) {
  if (m_hWnd == nullptr) return;
  // Compared before the fields are overwritten, or a change could no longer be seen.
  const bool changed = total != m_nTotal || shown != m_nShown || position != m_nPosition;
  m_nTotal = total;
  m_nShown = shown;
  m_nPosition = position;
  // Everything fits: the bar hides, and a drag under way ends because there is nothing left to
  // move through.
  if (total <= shown) {
    m_bDragging = false;
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
    return;
  }
  CRect now;
  GetWindowRect(&now);
  m_Owner.ScreenToClient(&now);
  // Moved without a repaint, since the Invalidate at the end covers both a move and a new span.
  if (now != place) MoveWindow(place.left, place.top, place.Width(), place.Height(), FALSE);
  if (!IsWindowVisible()) {
    ShowWindow(SW_SHOWNA);
  } else if (!changed && now == place) {
    // The view calls this on each of its paints, so an unchanged bar is left alone and not painted
    // again.
    return;
  }
  Invalidate();
}

CRect ChatScrollBar::GetTrackRect() const {
  CRect client;
  GetClientRect(&client);
  client.DeflateRect(1, 1);
  return client;
}

// Thumb length is to track as shown is to total. With a track of 200, a total of 1000 and 250
// shown, it is 50 long, if kMinThumb allows; at position 375 of 750 it starts 75 below the top of
// the track.
CRect ChatScrollBar::GetThumbRect() const {
  const CRect track = GetTrackRect();
  if (m_nTotal <= m_nShown || m_nShown <= 0 || track.Height() <= 0) return track;
  // The track's height is the outer limit, so kMinThumb cannot make the thumb longer than a very
  // short track. The product is taken in 64 bits because a long history would overflow an int.
  const int length = std::min<int>(
      track.Height(), std::max<long long>(kMinThumb, static_cast<long long>(track.Height()) * m_nShown / m_nTotal));
  const int travel = track.Height() - length;
  // Greater than zero after the check above, so the division below holds.
  const int room = m_nTotal - m_nShown;
  const int top =
      track.top + static_cast<int>(static_cast<long long>(travel) * std::clamp(m_nPosition, 0, room) / room);
  return CRect(track.left, top, track.right, top + length);
}

LRESULT ChatScrollBar::OnLButtonDown(WPARAM, LPARAM lParam) {
  const CPoint point(lParam);
  // The keyboard goes to the view, so its scrolling keys work after a click on the bar.
  m_Owner.SetFocus();
  const CRect thumb = GetThumbRect();
  if (point.y >= thumb.top && point.y < thumb.bottom) {
    m_bDragging = true;
    // Where in the thumb it was gripped. OnMouseMove subtracts this, so the thumb does not jump to
    // put its top under the pointer.
    m_nDragFrom = point.y - thumb.top;
    return 0;
  }
  // Above or below the thumb: a page up or down.
  const int page = std::max(kLine, m_nShown - kLine);
  // A page is one line short of what shows, so a line is carried over for the reader, and never
  // less than a line however low the window is.
  const long long to = static_cast<long long>(m_nPosition) + (point.y < thumb.top ? -page : page);
  m_ScrollTo(static_cast<int>(std::clamp<long long>(to, 0, INT_MAX)));
  return 0;
}

LRESULT ChatScrollBar::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  if (!m_bDragging) return 0;
  // The button came up where the bar did not see it, so the drag ends at the next move without
  // scrolling.
  if ((wParam & MK_LBUTTON) == 0) {
    m_bDragging = false;
    return 0;
  }
  const CRect track = GetTrackRect();
  const int travel = track.Height() - GetThumbRect().Height();
  // A thumb that fills the track has nowhere to go, and the division below would be by zero.
  if (travel <= 0) return 0;
  const int top = std::clamp(static_cast<int>(CPoint(lParam).y) - m_nDragFrom, static_cast<int>(track.top),
                             static_cast<int>(track.top) + travel);
  // The reverse of GetThumbRect: 75 down a travel of 150 with 750 hidden gives position 375.
  m_ScrollTo(static_cast<int>(static_cast<long long>(top - track.top) * (m_nTotal - m_nShown) / travel));
  return 0;
}

LRESULT ChatScrollBar::OnLButtonUp(WPARAM, LPARAM) {
  m_bDragging = false;
  return 0;
}

void ChatScrollBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kTrack);
  const CRect thumb = GetThumbRect();
  dc.FillSolidRect(&thumb, kThumb);
}

// ---- ChatView -----------------------------------------------------------------

ChatView::ChatView() : m_Bar(*this, [this](int position) { ScrollTo(position); }) {
  m_HeaderFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_NoteFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(kMouseWheel, &ChatView::OnMouseWheel);
  OnMessage(WM_KEYDOWN, &ChatView::OnKeyDown);
  OnMessage(kDecodedMessage, &ChatView::OnDecoded);
  OnMessage(WM_LBUTTONDOWN, &ChatView::OnLButtonDown);
  OnMessage(WM_LBUTTONDBLCLK, &ChatView::OnLButtonDown);
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT{1}; });
}

ChatView::~ChatView() = default;

BOOL ChatView::Create(const RECT& rect, CWnd* parent, UINT id) {
  if (!CreateEx(0, "", "", WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  // The bar is a child of the view, so the view's window must exist first. Should the bar fail to
  // be made, SetSpan does nothing and the view still scrolls by wheel and keys.
  m_Bar.Create();
  return TRUE;
}

void ChatView::AddMessage(const CString& sender, const CString& time, const CString& text,
                          const CHARFORMATA& font, bool own) {
  ChatItem item;
  item.kind = ChatItem::kMessage;
  item.own = own;
  item.sender = sender;
  item.time = time;
  item.text = text;
  item.font = font;
  const CString label = GBK("[图片]");
  for (estrivel::TextPart& part : estrivel::SplitChatText(text)) {
    // Past kMaxItemPictures a reference becomes its label in the text, which bounds how many files
    // one message can make the view read.
    if (part.picture && item.pictures.size() < kMaxItemPictures) {
      item.shownText += label;
      // The paths stand in the order of the picture parts, and LayoutItem pairs the two by
      // counting. The path is built before the part is moved away below.
      item.pictures.push_back(m_strPictureFolder + "\\" + part.text);
      item.parts.push_back(std::move(part));
      continue;
    }
    // Text, or a picture past those a message shows: its label.
    const CString& shown = part.picture ? label : part.text;
    item.shownText += shown;
    if (!item.parts.empty() && !item.parts.back().picture) {
      item.parts.back().text += shown;
    } else {
      item.parts.push_back({false, shown});
    }
  }
  AddItem(std::move(item), own);
}

// An estimate that AddItem adds and KeepWithinBounds takes off, so an item's strings and paths
// must not change in between or the sum drifts. A picture counts a fixed amount, as its real size
// is not known when the item is added.
size_t ChatView::KeptBytes(const ChatItem& item) {
  size_t bytes = sizeof item + static_cast<size_t>(item.sender.GetLength() + item.time.GetLength() +
                                                   item.text.GetLength() + item.shownText.GetLength());
  for (const estrivel::TextPart& part : item.parts) bytes += sizeof part + static_cast<size_t>(part.text.GetLength());
  for (const CString& path : item.pictures) {
    bytes += sizeof path + static_cast<size_t>(path.GetLength()) + kPictureKeptBytes;
  }
  return bytes;
}

void ChatView::KeepWithinBounds() {
  size_t drop = 0;
  // The loop only counts what is to go, from the oldest on, and the erasing is done once
  // afterwards. The last item stays even when it alone is over the byte limit.
  while (m_Items.size() - drop > 1 && (m_Items.size() - drop > kMaxKeptItems || m_nKeptBytes > kMaxKeptBytes)) {
    const ChatItem& gone = m_Items[drop];
    m_nKeptBytes -= KeptBytes(gone);
    for (const CString& path : gone.pictures) {
      // A picture no item shows any more goes with the last that did.
      auto ref = m_PictureRefs.find(path.str());
      // While another item still shows the same file, only the count goes down.
      if (ref == m_PictureRefs.end() || --ref->second > 0) continue;
      m_PictureRefs.erase(ref);
      m_Pictures.erase(path.str());
      m_Undecodable.erase(path.str());
      std::erase(m_MissingShown, path);
    }
    ++drop;
  }
  if (drop == 0) return;
  long long droppedHeight = 0;
  // Heights may be fewer than items, because new items are measured late; the same holds for the
  // part marks, hence the limits on what is erased.
  for (size_t i = 0; i < drop && i < m_Heights.size(); ++i) droppedHeight += m_Heights[i];
  m_Items.erase(m_Items.begin(), m_Items.begin() + static_cast<long>(drop));
  m_Heights.erase(m_Heights.begin(), m_Heights.begin() + static_cast<long>(std::min(drop, m_Heights.size())));
  m_PartMarks.erase(m_PartMarks.begin(), m_PartMarks.begin() + static_cast<long>(std::min(drop, m_PartMarks.size())));
  // These are item numbers, so they shift with the list: after two items go, 1 and 5 become just
  // 3.
  std::vector<size_t> provisional;
  for (size_t i : m_Provisional) {
    if (i >= drop) provisional.push_back(i - drop);
  }
  m_Provisional.swap(provisional);
  if (m_hWnd == nullptr) return;
  if (m_bTopAnchored) {
    // What shows stays where it is, unless it was among what went.
    m_nScrollBack = static_cast<int>(std::max<long long>(0, m_nScrollBack - droppedHeight));
    Invalidate();
    return;
  }
  // Bottom-anchored, what went was above the view unless the items left are
  // less tall than it: only then does what shows move.
  long long left = kTopMargin;
  for (int height : m_Heights) left += height;
  CRect client;
  GetClientRect(&client);
  // The items left reach left - m_nScrollBack above the bottom of the view; if that is less than
  // its height, or a height is still unknown, all is painted again. Otherwise only the bar has
  // changed.
  if (m_Heights.size() < m_Items.size() || left - m_nScrollBack < client.Height()) {
    Invalidate();
  } else {
    UpdateBar(static_cast<int>(std::min<long long>(left, INT_MAX)));
  }
}

void ChatView::AddNote(const CString& text) {
  ChatItem item;
  item.kind = ChatItem::kNote;
  item.text = text;
  item.shownText = text;
  AddItem(std::move(item), false);
}

void ChatView::AddItem(ChatItem item, bool own) {
  // Showing the item may measure it and so read pictures, which needs a fresh allowance.
  BeginRound();
  // Taken before anything moves: it says whether the reader was at the newest end when the item
  // came.
  const bool newestShown = m_nScrollBack == 0;
  // Bytes and references are counted before ShowAdded, since FindPicture does not read a file that
  // no item refers to.
  m_nKeptBytes += KeptBytes(item);
  for (const CString& path : item.pictures) ++m_PictureRefs[path.str()];
  m_Items.push_back(std::move(item));
  ShowAdded(newestShown, own);
  // The oldest items go once the view keeps more than it may (the chat
  // log keeps them all).
  KeepWithinBounds();
}

void ChatView::ShowAdded(bool newestShown, bool own) {
  // Counted from the top, the scroll distance is not changed by an item added at the end.
  if (m_bTopAnchored) {
    if (m_hWnd != nullptr) Invalidate();
    return;
  }
  if (newestShown || own || m_hWnd == nullptr) {
    m_nScrollBack = 0;
    // Already at the end, the old picture can be shifted up. For an own message sent while reading
    // further up the view jumps, so nothing on screen can be reused.
    if (newestShown) {
      InvalidateNewest();
    } else if (m_hWnd != nullptr) {
      Invalidate();
    }
    return;
  }
  // The person reads further up: what shows stays where it is.
  CClientDC dc(this);
  // The distance counts from the end, so it grows by what was added there: 300 back and a new item
  // of 60 make 360. The pixels do not change, and only the bar needs an update.
  m_nScrollBack += ItemHeight(dc, m_Items.size() - 1);
  UpdateBar(MeasureAll(dc));
}

void ChatView::Clear() {
  m_Items.clear();
  m_nKeptBytes = 0;
  // m_Decoding is left as it is: those results still arrive, and OnDecoded drops the ones that no
  // item refers to by then.
  m_PictureRefs.clear();
  m_Pictures.clear();
  m_Undecodable.clear();
  m_MissingShown.clear();
  m_Heights.clear();
  m_Provisional.clear();
  m_PartMarks.clear();
  m_nScrollBack = 0;
  if (m_hWnd != nullptr) Invalidate();
}

int ChatView::MaxPosition(int total) const {
  CRect client;
  GetClientRect(&client);
  return std::max(0, total - client.Height());
}

int ChatView::GetContentHeight() {
  if (m_hWnd == nullptr) return 0;
  CClientDC dc(this);
  return MeasureAll(dc);
}

// With a height of 1000 in a view of 400 the last position is 600; a bottom-anchored view that is
// 0 back stands at 600, and one 100 back at 500. The stored distance is limited for the answer but
// not changed.
int ChatView::GetScrollPosition() {
  const int limit = MaxPosition(GetContentHeight());
  const int back = std::clamp(m_nScrollBack, 0, limit);
  return m_bTopAnchored ? back : limit - back;
}

void ChatView::ScrollTo(int position) {
  if (m_hWnd == nullptr) return;
  const int total = GetContentHeight();
  const int limit = MaxPosition(total);
  position = std::clamp(position, 0, limit);
  const int back = m_bTopAnchored ? position : limit - position;
  if (back != m_nScrollBack) {
    m_nScrollBack = back;
    Invalidate();
  }
  // Done even when nothing moved, as the measuring above may have given a new total.
  UpdateBar(total);
}

void ChatView::ScrollBy(int pixels) {
  const long long to = static_cast<long long>(GetScrollPosition()) + pixels;
  ScrollTo(static_cast<int>(std::clamp<long long>(to, 0, INT_MAX)));
}

// Gives a distance in the content, not on the screen, with the top margin included. An index past
// the end gives the full height.
int ChatView::GetItemTop(size_t index) {
  if (m_hWnd == nullptr) return 0;
  CClientDC dc(this);
  MeasureAll(dc);
  long long top = kTopMargin;
  for (size_t i = 0; i < index && i < m_Heights.size(); ++i) top += m_Heights[i];
  return static_cast<int>(std::min<long long>(top, INT_MAX));
}

void ChatView::UpdateBar(int total) {
  CRect client;
  GetClientRect(&client);
  const int limit = MaxPosition(total);
  const int back = std::clamp(m_nScrollBack, 0, limit);
  const CRect place(client.right - ChatScrollBar::kWidth, client.top, client.right, client.bottom);
  m_Bar.SetSpan(place, total, client.Height(), m_bTopAnchored ? back : limit - back);
}

LRESULT ChatView::OnMouseWheel(WPARAM wParam, LPARAM) {
  // The high word is signed: 0xFF88 must be read as -120, one notch towards the user, which then
  // scrolls down.
  const int notches = static_cast<short>(HIWORD(wParam)) / kWheelDelta;
  // Away from the user: up, towards the first item.
  ScrollBy(-notches * kWheelLines * kScrollLine);
  return 0;
}

LRESULT ChatView::OnKeyDown(WPARAM key, LPARAM) {
  CRect client;
  GetClientRect(&client);
  const int page = std::max(kScrollLine, static_cast<int>(client.Height()) - kScrollLine);
  const int to = ChatScrollBar::PositionForKey(key, GetScrollPosition(), page);
  if (to >= 0) ScrollTo(to);
  return 0;
}

LRESULT ChatView::OnLButtonDown(WPARAM, LPARAM) {
  SetFocus();
  return 0;
}

namespace {

// Keys that only change what the others do: they leave the keyboard where
// it is (Shift or Ctrl held for a key of the view's own).
bool IsModifierKey(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_CAPITAL; }

// Whether a window can take typing: there, shown and enabled.
bool TakesTyping(HWND hwnd) { return hwnd != nullptr && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd); }

}  // namespace

HWND ChatView::KeyTarget() const {
  if (m_hWnd == nullptr) return nullptr;
  // A target that was set is the only choice: while it cannot take typing there is none, and no
  // other field is searched for.
  if (m_pKeyTarget != nullptr) return TakesTyping(m_pKeyTarget->m_hWnd) ? m_pKeyTarget->m_hWnd : nullptr;
  // The edit field beside the view, when its window has one.
  const HWND parent = ::GetParent(m_hWnd);
  for (HWND h : platform::ui::AllWindows()) {
    if (h == m_hWnd || ::GetParent(h) != parent || !TakesTyping(h)) continue;
    // Edit controls answer this query with DLGC_HASSETSEL, so the field is found by what it can do
    // and not by its class name.
    if ((::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) return h;
  }
  return nullptr;
}

BOOL ChatView::PreTranslateMessage(MSG* msg) {
  // A key the view has no use for, while it has the keyboard, goes to the
  // input, which takes the keyboard: the characters the key types follow
  // it there, and the window treats the key as the input's (Enter sends).
  if (msg->hwnd != m_hWnd) return FALSE;
  // Position and page are dummies here; only whether the key scrolls at all matters, and each
  // scrolling key gives 0 or more.
  const bool own = msg->message == WM_KEYDOWN &&
                   (IsModifierKey(msg->wParam) || ChatScrollBar::PositionForKey(msg->wParam, 0, 0) >= 0);
  if ((msg->message != WM_KEYDOWN && msg->message != WM_CHAR) || own) return FALSE;
  const HWND target = KeyTarget();
  if (target == nullptr) return FALSE;
  ::SetFocus(target);
  // With the new window in the message, returning FALSE lets the message loop deliver this same
  // key to the input, so the first one typed is not lost.
  msg->hwnd = target;
  return FALSE;
}

// Limits what one paint, timer tick or added item may spend on files in the window's own thread.
// With no looks left, FindPicture puts a picture off; with too few pixels left, it passes it to
// the decoder.
void ChatView::BeginRound() {
  m_nLooksLeft = kLooksPerRound;
  m_nPixelsLeft = kPixelsPerRound;
}

LRESULT ChatView::OnDecoded(WPARAM, LPARAM) {
  if (m_pDecoder == nullptr) return 0;
  bool came = false;
  for (estrivel::PictureDecoder::Result& result : m_pDecoder->TakeResults()) {
    const std::string path = result.path.str();
    // Removed before any of the exits below, or FindPicture would take the path as still on its
    // way and never ask again.
    m_Decoding.erase(path);
    if (m_PictureRefs.count(path) == 0) continue;  // its items went meanwhile
    if (result.bitmap == nullptr) {
      // Read again only once the file changed (or once it is there).
      if (result.there) m_Undecodable[path] = result.stamp;
      continue;
    }
    m_Undecodable.erase(path);
    auto picture = std::make_unique<Picture>();
    // The handle changes owner, so the result's own object no longer deletes the bitmap.
    picture->bitmap.Attach(result.bitmap->Detach());
    picture->size = result.size;
    picture->shown = result.shown;
    m_Pictures[path] = std::move(picture);
    // The count tells MeasureAll that heights measured with a grey box are out of date.
    ++m_nLoads;
    came = true;
  }
  // The items move: all is painted again.
  if (came) Invalidate();
  return 0;
}

// Returns the picture if loaded and otherwise tries to get it: read at once when small, handed to
// the decoder when large. Null means a grey box for now. The map owns the picture, so the pointer
// holds only until its entry is erased or replaced.
ChatView::Picture* ChatView::FindPicture(const CString& path) {
  auto found = m_Pictures.find(path.str());
  if (found != m_Pictures.end()) return found->second.get();
  // On its way from the decoder, or left for a later round; a picture of
  // no item kept is not read.
  if (m_Decoding.count(path.str()) != 0 || m_nLooksLeft <= 0 || m_PictureRefs.count(path.str()) == 0) return nullptr;
  // Spent only when the disk is about to be asked; a picture already loaded costs no look.
  --m_nLooksLeft;
  // The file as it is before it is read: one not there yet may still come
  // before LoadImage looks (another thread saves received pictures).
  const std::string native = platform::fs::ToNative(path.str());
  FileStamp stamp;
  const bool there = estrivel::PictureDecoder::StampOf(native, &stamp);
  auto undecodable = m_Undecodable.find(path.str());
  // The same file failed before and has not changed since, so it would only fail again.
  if (there && undecodable != m_Undecodable.end() && undecodable->second == stamp) return nullptr;
  // A large picture (or a file too large for this thread to read) goes to
  // the decoder thread; its grey box shows until it is ready.
  CSize claimed;
  const bool sized = there && estrivel::PictureFileSize(native, &claimed);
  // Multiplied in 64 bits: a header may claim 60000 by 60000, which does not fit an int.
  const long long pixels = sized ? static_cast<long long>(claimed.cx) * claimed.cy : 0;
  // The decoder reports to the window, so without one the picture is read here whatever its size.
  // A file that is not there counts as 0 pixels and goes on to LoadImage.
  if (there && m_hWnd != nullptr &&
      (stamp.bytes > kDecodeHereBytes || pixels > kDecodeHerePixels || pixels > m_nPixelsLeft)) {
    if (m_pDecoder == nullptr) {
      m_pDecoder = std::make_unique<estrivel::PictureDecoder>(m_hWnd, kDecodedMessage, kMaxPictureWidth,
                                                              kMaxPictureHeight);
    }
    m_Decoding.insert(path.str());
    m_pDecoder->Request(path, sized ? claimed : CSize(0, 0));
    return nullptr;
  }
  m_nPixelsLeft -= pixels;
  HANDLE image = ::LoadImage(nullptr, path.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (image == nullptr) {
    // A file that is there but does not decode is read again only once it
    // changed; one not there yet is looked for again.
    if (there) m_Undecodable[path.str()] = stamp;
    return nullptr;
  }
  if (undecodable != m_Undecodable.end()) m_Undecodable.erase(undecodable);
  CBitmap whole;
  whole.Attach(reinterpret_cast<HBITMAP>(image));
  BITMAP info{};
  whole.GetBitmap(&info);
  auto picture = std::make_unique<Picture>();
  picture->size = CSize(info.bmWidth, info.bmHeight);
  // The full size is kept beside the scaled bitmap, because LayoutItem works out the drawn size
  // from it again when the view is narrow.
  picture->shown = ShownSize(picture->size, kMaxPictureWidth);
  if (picture->shown == picture->size) {
    picture->bitmap.Attach(whole.Detach());
  } else {
    CClientDC screen(nullptr);
    CDC from;
    CDC to;
    from.CreateCompatibleDC(&screen);
    to.CreateCompatibleDC(&screen);
    picture->bitmap.CreateCompatibleBitmap(&screen, picture->shown.cx, picture->shown.cy);
    // A bitmap can be in only one device context at a time, so both must be selected out again
    // before LayoutItem can select the kept one for drawing.
    ScopedSelect use_whole(from, whole);
    ScopedSelect use_shown(to, picture->bitmap);
    to.SetStretchBltMode(HALFTONE);
    to.StretchBlt(0, 0, picture->shown.cx, picture->shown.cy, &from, 0, 0, picture->size.cx, picture->size.cy,
                  SRCCOPY);
  }
  // Taken before the pointer is moved into the map, which leaves the local one empty.
  Picture* kept = picture.get();
  m_Pictures[path.str()] = std::move(picture);
  ++m_nLoads;
  return kept;
}

// Looks only at what is in memory and never at the disk, so drawing and checking cannot change
// what was measured.
ChatView::Picture* ChatView::LoadedPicture(const CString& path) const {
  auto found = m_Pictures.find(path.str());
  return found != m_Pictures.end() ? found->second.get() : nullptr;
}

// Shrinks to fit and never enlarges, keeping the proportions: 1000 by 500 at a width limit of 250
// becomes 250 by 125, if kMaxPictureHeight allows that.
CSize ChatView::ShownSize(CSize size, int width) const {
  if (size.cx <= 0 || size.cy <= 0) return CSize(0, 0);
  const int maxWidth = std::max(16, std::min(kMaxPictureWidth, width));
  double scale = 1.0;
  if (size.cx > maxWidth) scale = static_cast<double>(maxWidth) / size.cx;
  // Tested at the scaled height. If that is still too tall, the new scale is smaller than the
  // first, so the width keeps within its limit too.
  if (size.cy * scale > kMaxPictureHeight) scale = static_cast<double>(kMaxPictureHeight) / size.cy;
  // A line of 4000 by 1 would round to a height of 0; one pixel is kept so that there is something
  // to draw.
  return CSize(std::max(1, static_cast<int>(size.cx * scale)), std::max(1, static_cast<int>(size.cy * scale)));
}

// One routine both measures and draws, so the two agree on every gap and line break. When drawing
// it may start late and stop early, so the height it returns is to be used only after measuring.
int ChatView::LayoutItem(CDC& dc, size_t index, int top, bool draw) {
  const ChatItem& item = m_Items[index];
  CRect client;
  GetClientRect(&client);
  const int left = kMargin;
  const int right = client.right - kMargin;

  if (item.kind == ChatItem::kNote) {
    ScopedSelect use_note_font(dc, m_NoteFont);
    CRect text(left + 8, top, right - 8, top);
    dc.DrawText(item.text, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    const int height = std::max(kNoteHeight, text.Height() + 8);
    if (draw) {
      const int width = std::min(right - left, text.Width() + 24);
      CRect box((left + right - width) / 2, top, (left + right + width) / 2, top + height);
      CPen pen(PS_SOLID, 1, kNoteBackColour);
      CBrush brush(kNoteBackColour);
      {
        ScopedSelect use_pen(dc, pen);
        ScopedSelect use_brush(dc, brush);
        dc.RoundRect(&box, CPoint(10, 10));
      }
      dc.SetTextColor(kNoteColour);
      CRect line(left + 8, top + (height - text.Height()) / 2, right - 8, top + height);
      dc.DrawText(item.text, &line, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    return height + kItemGap;
  }

  // Header: sender and time.
  int y = top;
  // The header has a fixed height, so measuring needs neither its font nor its text.
  if (draw) {
    ScopedSelect use_header_font(dc, m_HeaderFont);
    dc.SetTextColor(item.own ? kOwnHeaderColour : kPeerHeaderColour);
    CRect header(left, y, right, y + kHeaderHeight);
    dc.DrawText(item.sender + "  " + item.time, &header, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  y += kHeaderHeight + 2;

  // Body: text parts in the message's font, pictures as they stand.
  const CHARFORMATA fallback = estrivel::DefaultChatFont();
  // A later TextFont call may empty the font cache, so the font must not stay selected beyond this
  // item; one call is made for each item.
  ScopedSelect use_font(dc, TextFont(item.font));
  dc.SetTextColor(estrivel::TextColourOf(item.font, fallback));
  const int bodyLeft = left + kIndent;
  size_t picture = 0;
  size_t first = 0;
  const bool marked = item.parts.size() > kMarkedParts;
  // Resized before the pointer below is taken, as growing the outer vector may move the lists
  // inside it.
  if (marked) m_PartMarks.resize(m_Items.size());
  std::vector<PartMark>* marks = marked ? &m_PartMarks[index] : nullptr;
  if (marks != nullptr && !draw) marks->clear();
  // Marks are used only when there is one for each part; otherwise drawing walks from the first
  // part.
  if (marks != nullptr && draw && marks->size() == item.parts.size()) {
    // From the last part that starts above what the paint draws.
    const int from = m_rcPainting.top - top;
    // With marks at 30, 50 and 70 and the paint starting at 60, this finds 70. The step back to 50
    // takes the part that begins above the area and may reach into it.
    auto after = std::upper_bound(marks->begin(), marks->end(), from,
                                  [](int at, const PartMark& mark) { return at < mark.top; });
    if (after != marks->begin()) {
      --after;
      first = static_cast<size_t>(after - marks->begin());
      y = top + after->top;
      // The pictures in the skipped parts must be counted as passed, or the next part would show
      // the wrong file.
      picture = after->picture;
    }
  }
  for (size_t k = first; k < item.parts.size(); ++k) {
    const estrivel::TextPart& part = item.parts[k];
    // Offsets are from the item's top, so they stay right wherever the item is scrolled to.
    if (marks != nullptr && !draw) marks->push_back({y - top, picture});
    // Drawing stops below what the paint draws.
    if (draw && y >= m_rcPainting.bottom) break;
    if (!part.picture) {
      CRect text(bodyLeft, y, right, y);
      dc.DrawText(part.text, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
      if (draw) {
        CRect out(bodyLeft, y, right, y + text.Height());
        dc.DrawText(part.text, &out, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
      }
      y += text.Height() + 2;
      continue;
    }
    const CString path = picture < item.pictures.size() ? item.pictures[picture] : CString();
    ++picture;
    // A paint draws the item as it measured it: a picture whose file came in
    // between (saved by another thread) keeps its grey box until the next.
    Picture* found = path.IsEmpty() ? nullptr : draw ? LoadedPicture(path) : FindPicture(path);
    if (found == nullptr) {
      const CSize box(120, 80);
      // A box wholly above the area is not drawn, but its height still counts for what follows.
      if (draw && y + box.cy > m_rcPainting.top) {
        // Keeps InvalidateNewest from shifting the old picture while a grey box may be in it.
        m_bPictureMissing = true;
        if (!path.IsEmpty() && std::find(m_MissingShown.begin(), m_MissingShown.end(), path) == m_MissingShown.end()) {
          m_MissingShown.push_back(path);
        }
        CRect rect(bodyLeft, y, bodyLeft + box.cx, y + box.cy);
        dc.FillSolidRect(&rect, kMissingPictureColour);
        CBrush frame(kPictureFrameColour);
        dc.FrameRect(&rect, &frame);
        ScopedSelect use_note_font_2(dc, m_NoteFont);
        // The colour is put back after the label, since the message's next text part relies on it.
        COLORREF colour = dc.SetTextColor(kNoteColour);
        dc.DrawText(CString(GBK("[图片]")), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        dc.SetTextColor(colour);
      }
      y += box.cy + 4;
      continue;
    }
    // The view may be narrower than when the picture was scaled for keeping, so the drawn size is
    // worked out anew for the body's width.
    const CSize shown = ShownSize(found->size, right - bodyLeft);
    if (draw && y + shown.cy + 1 > m_rcPainting.top) {
      CDC memory;
      memory.CreateCompatibleDC(&dc);
      {
        ScopedSelect use_bitmap(memory, found->bitmap);
        dc.SetStretchBltMode(HALFTONE);
        dc.StretchBlt(bodyLeft, y, shown.cx, shown.cy, &memory, 0, 0, found->shown.cx, found->shown.cy, SRCCOPY);
      }
      CRect rect(bodyLeft - 1, y - 1, bodyLeft + shown.cx + 1, y + shown.cy + 1);
      CBrush frame(kPictureFrameColour);
      dc.FrameRect(&rect, &frame);
      ++m_nDrawnPictures;
    }
    y += shown.cy + 4;
  }
  return y - top + kItemGap;
}

// With look set, missing pictures may be read now; without it, only memory is asked. An item with
// no pictures counts as loaded, and the search ends at the first one missing.
bool ChatView::PicturesLoaded(const ChatItem& item, bool look) {
  for (const CString& path : item.pictures) {
    if (path.IsEmpty() || (look ? FindPicture(path) : LoadedPicture(path)) == nullptr) return false;
  }
  return true;
}

int ChatView::ItemHeight(CDC& dc, size_t index) {
  CRect client;
  GetClientRect(&client);
  // Text wraps differently at a new width, so no height survives. Zero stands for not measured.
  if (client.Width() != m_nLayoutWidth) {
    m_Heights.assign(m_Items.size(), 0);
    m_Provisional.clear();
    m_nLayoutWidth = client.Width();
  }
  m_Heights.resize(m_Items.size(), 0);
  if (m_Heights[index] != 0) return m_Heights[index];
  const ChatItem& item = m_Items[index];
  const int height = LayoutItem(dc, index, 0, false);
  m_Heights[index] = height;
  // A picture not there yet is measured as its grey box, until a picture
  // comes. Not looked for again here: one that came since would keep that
  // height.
  if (!PicturesLoaded(item, false)) m_Provisional.push_back(index);
  return height;
}

// Fills in the heights that are missing and returns the sum with the top margin. Call it before
// using m_Heights for positions.
int ChatView::MeasureAll(CDC& dc) {
  long long total = 0;
  // Measuring looks for the pictures not loaded yet; one that loads may
  // belong to an item measured before it as its grey box.
  do {
    // A picture that loaded since makes the grey-box heights wrong, so those items are set to 0
    // and measured again. The loop ends with a pass in which nothing loads, and the looks left
    // bound how often it can repeat.
    if (m_nLoads != m_nLoadsMeasured) {
      for (size_t i : m_Provisional) {
        if (i < m_Heights.size()) m_Heights[i] = 0;
      }
      m_Provisional.clear();
      m_nLoadsMeasured = m_nLoads;
    }
    total = kTopMargin;
    if (!m_Items.empty()) total += ItemHeight(dc, 0);  // at the view's width now
    // The list can be read directly here because the call for item 0 has already fitted it to the
    // items and cleared it on a new width.
    for (size_t i = 1; i < m_Items.size(); ++i) total += m_Heights[i] != 0 ? m_Heights[i] : ItemHeight(dc, i);
  } while (m_nLoads != m_nLoadsMeasured);
  return static_cast<int>(std::min<long long>(total, INT_MAX));
}

CFont& ChatView::TextFont(const CHARFORMATA& font) {
  const LOGFONT lf = estrivel::LogFontOf(font, estrivel::DefaultChatFont());
  std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
  // Peers choose their fonts: the view keeps a bounded number, made again
  // when one of those let go is needed again.
  if (m_TextFonts.size() >= kMaxTextFonts && m_TextFonts.count(key) == 0) m_TextFonts.clear();
  // A new key makes an empty entry, which is filled just below; messages that ask for the same
  // look share one font.
  std::unique_ptr<CFont>& kept = m_TextFonts[key];
  if (kept == nullptr) {
    kept = std::make_unique<CFont>();
    kept->CreateFontIndirect(&lf);
  }
  return *kept;
}

// Saves a full paint for each new item: the pixels on screen are copied up by its height and only
// the strip this frees is painted.
void ChatView::InvalidateNewest() {
  if (m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  CRect pending;
  const bool anyPending = ::GetUpdateRect(m_hWnd, &pending, FALSE) != FALSE;
  // What is already invalid must be a strip at the bottom, which moves up
  // with the picture; anything else is painted whole.
  const bool bottomStrip = anyPending && pending.left <= client.left && pending.right >= client.right &&
                           pending.bottom >= client.bottom && pending.top > client.top;
  // Shifting needs a correct picture to start from: already painted, without grey boxes, and
  // bottom-anchored so that the items do move up. A new item whose own pictures are missing is
  // painted whole too.
  if (m_bTopAnchored || !m_bDrawn || m_bPictureMissing || (anyPending && !bottomStrip) ||
      !PicturesLoaded(m_Items.back())) {
    Invalidate();
    return;
  }
  CClientDC dc(this);
  const int height = ItemHeight(dc, m_Items.size() - 1);
  // In a view of 400 an item of 60 leaves a strip from 340. If one of 40 follows before the paint,
  // the pending strip moves up with the pixels, so the new one starts at 300 and covers both.
  const int stripTop = (anyPending ? pending.top : client.bottom) - height;
  // The strip would cover the whole view, so there is nothing worth copying.
  if (stripTop <= client.top) {
    Invalidate();
    return;
  }
  dc.BitBlt(0, 0, client.Width(), client.bottom - height, &dc, 0, height, SRCCOPY);
  CRect strip(client.left, stripTop, client.right, client.bottom);
  InvalidateRect(&strip, FALSE);
}

void ChatView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const CRect area = dc.m_ps.rcPaint;
  dc.FillSolidRect(&area, kBackColour);
  dc.SetBkMode(TRANSPARENT);
  m_nDrawnPictures = 0;
  // Only a paint over the full height may forget the missing pictures; after a partial one, grey
  // boxes outside the area still show.
  const bool whole = area.top <= client.top && area.bottom >= client.bottom;
  if (whole) {
    m_bPictureMissing = false;
    m_MissingShown.clear();
  }
  m_bDrawn = true;
  // LayoutItem reads this to skip parts outside the area, so it is set before any item is drawn.
  m_rcPainting = area;
  BeginRound();
  const int total = MeasureAll(dc);
  const int limit = MaxPosition(total);
  // Here the limited distance is stored, so one left too large by a taller window or shorter
  // content is put right.
  m_nScrollBack = std::clamp(m_nScrollBack, 0, limit);
  const int position = m_bTopAnchored ? m_nScrollBack : limit - m_nScrollBack;
  // Items less tall than a bottom-anchored view end at its bottom.
  const int below = !m_bTopAnchored && total < client.Height() ? client.Height() - total : 0;
  // With a total of 1000 in a view of 400 at the newest end, position is 600 and the first item
  // starts at -596. The items add up to 996, so the last ends exactly at 400.
  long long top = static_cast<long long>(kTopMargin) - position + below;
  for (size_t i = 0; i < m_Items.size() && top < area.bottom; ++i) {
    const int height = m_Heights[i];
    if (top + height > area.top) LayoutItem(dc, i, static_cast<int>(top), true);
    top += height;
  }
  UpdateBar(total);
  // One timer serves all grey boxes. If it cannot be set, m_bLooking stays false and the next
  // paint tries again.
  if (!m_MissingShown.empty() && !m_bLooking) m_bLooking = SetTimer(kPictureTimer, kPictureLookMs) != 0;
}

void ChatView::OnTimer(UINT_PTR id) {
  if (id != kPictureTimer) {
    CWnd::OnTimer(id);
    return;
  }
  // A grey box's file that is there now: the items move, so all is painted
  // again (and looks again for what is still missing). Only the grey boxes
  // that show are looked for.
  BeginRound();
  for (const CString& path : m_MissingShown) {
    // One find is enough, as the full paint looks for the others. The loop must be left at once,
    // because the list it walks has just been emptied.
    if (FindPicture(path) != nullptr) {
      Invalidate();
      m_MissingShown.clear();
      break;
    }
  }
  // Also true after a find: the timer stops, and the paint that follows starts it again if
  // something is still missing.
  if (m_MissingShown.empty()) {
    KillTimer(kPictureTimer);
    m_bLooking = false;
  }
}
