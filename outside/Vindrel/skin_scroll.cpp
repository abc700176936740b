/*
 * Draws a coloured scroll bar beside a list box and keeps the two in step. SkinWndScroll puts a
 * ScrollFrame where the list stands; the frame takes over the list's window procedure, narrows the
 * list by the bar's width and paints the bar in the strip left free. Control runs both ways: mouse
 * actions on the bar set the list's top row, and messages that may scroll the list repaint the
 * bar. The thumb is not stored but measured from the list's rows whenever it is needed.
 */
#include "outside/Vindrel/skin_scroll.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/winuser_ext.h"

namespace {

// The skins made so far, by handle value.
struct SkinTable {
  std::mutex mu;
  std::unordered_map<HANDLE, std::unique_ptr<ScrollSkinColours>> skins;
};

SkinTable& skins() {
  static SkinTable table;
  return table;
}

// Wrapped windows and their frames. Each pair belongs to one thread (its
// windows'); the lock keeps the map whole across threads.
struct FrameMap {
  std::mutex mu;
  std::unordered_map<HWND, ScrollFrame*> frames;  // GUARDED_BY(mu)
};

FrameMap& frame_map() {
  static FrameMap map;
  return map;
}

ScrollFrame* FrameOf(HWND wrapped) {
  FrameMap& m = frame_map();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.frames.find(wrapped);
  return it == m.frames.end() ? nullptr : it->second;
}

void SetFrameOf(HWND wrapped, ScrollFrame* frame) {
  FrameMap& m = frame_map();
  std::lock_guard<std::mutex> lock(m.mu);
  if (frame == nullptr) {
    m.frames.erase(wrapped);
  } else {
    m.frames[wrapped] = frame;
  }
}

// The least thumb height in pixels, so a very long list still leaves something to grab.
constexpr int kMinThumb = 8;

// Messages after which a list box may show other rows.
bool MayScroll(UINT message) {
  // Errs on the side of yes: a message that moves nothing costs one needless repaint, while a
  // missed one would leave the thumb in the old place.
  switch (message) {
    case LB_SETTOPINDEX:
    case LB_SETCURSEL:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_SETITEMHEIGHT:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_SIZE:
      return true;
    default:
      return false;
  }
}

}  // namespace

HANDLE LoadScrollSkin(const ScrollSkinColours& colours) {
  auto skin = std::make_unique<ScrollSkinColours>(colours);
  // The handle is the address of the colours, which stays the same when the unique_ptr moves into
  // the table. SkinWndScroll uses it only as a key to look up.
  HANDLE handle = reinterpret_cast<HANDLE>(skin.get());
  SkinTable& table = skins();
  std::lock_guard<std::mutex> lock(table.mu);
  table.skins.emplace(handle, std::move(skin));
  return handle;
}

void FreeScrollSkin(HANDLE skin) {
  SkinTable& table = skins();
  std::lock_guard<std::mutex> lock(table.mu);
  table.skins.erase(skin);
}

CWnd* SkinWndScroll(CWnd* wnd, HANDLE skin) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr || skin == nullptr) return nullptr;
  ScrollSkinColours colours;
  {
    SkinTable& table = skins();
    std::lock_guard<std::mutex> lock(table.mu);
    auto it = table.skins.find(skin);
    if (it == table.skins.end()) return nullptr;
    // A copy, so FreeScrollSkin may drop the skin while frames made with it live on.
    colours = *it->second;
  }
  HWND parent = ::GetParent(wnd->m_hWnd);
  CRect place;
  wnd->GetWindowRect(&place);
  if (parent != nullptr) {
    CPoint origin(0, 0);
    ::ClientToScreen(parent, &origin);
    // A child window is placed in its parent's client coordinates: a list at (120, 90) on the
    // screen, with the parent's client origin at (100, 50), goes to (20, 40).
    place.OffsetRect(-origin.x, -origin.y);
  }
  auto* frame = new ScrollFrame(wnd, colours);  // deletes itself with its window
  if (!frame->CreateEx(0, "ScrollFrame", "", WS_CHILD | WS_VISIBLE, place.left, place.top, place.Width(),
                       place.Height(), parent, 0)) {
    delete frame;
    return nullptr;
  }
  // Under the list: the list takes the clicks on its rows, the frame those
  // on the bar beside them.
  ::SetWindowPos(frame->m_hWnd, wnd->m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return frame;
}

ScrollFrame::ScrollFrame(CWnd* wrapped, const ScrollSkinColours& colours)
    : m_hWrapped(wrapped->GetSafeHwnd()), m_colours(colours) {
  OnMessage(WM_MOVE, &ScrollFrame::OnMove);
  OnMessage(WM_LBUTTONDOWN, &ScrollFrame::OnLButtonDown);
  // The second of two quick clicks arrives as a double click; handled as a press, it pages or
  // grabs the thumb too.
  OnMessage(WM_LBUTTONDBLCLK, &ScrollFrame::OnLButtonDown);
  OnMessage(WM_MOUSEMOVE, &ScrollFrame::OnMouseMove);
  OnMessage(WM_LBUTTONUP, &ScrollFrame::OnLButtonUp);
  OnMessage(WM_MOUSEWHEEL, &ScrollFrame::OnMouseWheel);
  OnMessage(WM_ERASEBKGND, &ScrollFrame::OnEraseBkgnd);
  // Shown and hidden, the frame takes its list along.
  OnMessage(WM_SHOWWINDOW, [this](WPARAM show, LPARAM) {
    if (::IsWindow(m_hWrapped)) ::ShowWindow(m_hWrapped, show != 0 ? SW_SHOWNA : SW_HIDE);
    return LRESULT{0};
  });
  OnMessage(WM_CREATE, [this](WPARAM, LPARAM) {
    Subclass();
    return LRESULT{0};
  });
}

void ScrollFrame::PostNcDestroy() {
  // Still mapped means the list has not been destroyed and runs through WrappedProc. Its own
  // procedure must come back, or without a map entry its messages would fall through to
  // DefWindowProc. If the list went first, WrappedProc has already done both.
  if (FrameOf(m_hWrapped) == this) {
    if (::IsWindow(m_hWrapped)) ::SetWindowLongPtr(m_hWrapped, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_wrappedProc));
    SetFrameOf(m_hWrapped, nullptr);
  }
  delete this;
}

void ScrollFrame::Subclass() {
  // A list that already has a frame is left alone: its current procedure is WrappedProc, and
  // storing that as its own would make WrappedProc call itself without end.
  if (!::IsWindow(m_hWrapped) || FrameOf(m_hWrapped) != nullptr) return;
  m_wrappedProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(m_hWrapped, GWLP_WNDPROC));
  // Mapped before the procedure is replaced, because WrappedProc finds its frame through the map.
  SetFrameOf(m_hWrapped, this);
  ::SetWindowLongPtr(m_hWrapped, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScrollFrame::WrappedProc));
}

// The wrapped window's procedure: its own, then the bar follows.
LRESULT ScrollFrame::WrappedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ScrollFrame* frame = FrameOf(hwnd);
  if (frame == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  const WNDPROC own = frame->m_wrappedProc;
  // The list is going away: its procedure is restored and the entry dropped first, so the frame's
  // PostNcDestroy will not touch it later. The frame lives until its own window is destroyed.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    SetFrameOf(hwnd, nullptr);
    return ::CallWindowProc(own, hwnd, message, wParam, lParam);
  }
  const LRESULT result = ::CallWindowProc(own, hwnd, message, wParam, lParam);
  if (MayScroll(message) && ::IsWindow(frame->m_hWnd)) {
    // The thumb moves only within the track; the border around it never changes and needs no
    // repaint.
    const CRect track = frame->GetTrackRect();
    ::InvalidateRect(frame->m_hWnd, &track, FALSE);
  }
  return result;
}

// Null when the handle has no permanent CWnd or that object is no list box; Measure then gives
// zeros and ScrollToOffset does nothing.
CListBox* ScrollFrame::List() const { return dynamic_cast<CListBox*>(CWnd::FromHandlePermanent(m_hWrapped)); }

void ScrollFrame::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  LayOut();
}

LRESULT ScrollFrame::OnMove(WPARAM, LPARAM) {
  // The list is the frame's sibling, not its child, so it does not move along by itself.
  LayOut();
  return 0;
}

void ScrollFrame::LayOut() {
  if (!::IsWindow(m_hWrapped)) return;
  CRect place;
  GetWindowRect(&place);
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    CPoint origin(0, 0);
    ::ClientToScreen(parent, &origin);
    place.OffsetRect(-origin.x, -origin.y);
  }
  ::MoveWindow(m_hWrapped, place.left, place.top, std::max<int>(place.Width() - m_colours.width, 1),
               std::max<int>(place.Height(), 1), TRUE);
  Invalidate();
}

// ---- the bar ---------------------------------------------------------------------

ScrollFrame::Span ScrollFrame::Measure() const {
  Span span;
  CListBox* list = List();
  if (list == nullptr) return span;
  CRect client;
  list->GetClientRect(&client);
  span.shown = client.Height();
  const int top = list->GetTopIndex();
  // Heights are summed row by row, as they may differ in an owner-drawn list. The total covers all
  // rows, the offset those above the top row, both in pixels like the height shown.
  for (int i = 0; i < list->GetCount(); ++i) {
    const int height = list->GetItemHeight(i);
    span.total += height;
    if (i < top) span.offset += height;
  }
  return span;
}

CRect ScrollFrame::GetTrackRect() const {
  CRect client;
  GetClientRect(&client);
  CRect track(client.right - m_colours.width, client.top, client.right, client.bottom);
  track.DeflateRect(2, 2);
  return track;
}

CRect ScrollFrame::GetThumbRect() const {
  CRect track = GetTrackRect();
  const Span span = Measure();
  // When all rows fit, the thumb fills the track; returning here also keeps the divisors below
  // above zero.
  if (span.total <= span.shown || span.shown <= 0 || track.Height() <= 0) return track;
  // With a track of 100, 120 pixels shown of 600 and an offset of 240, the thumb is 20 long and
  // has 80 to travel; 480 pixels are hidden, so it starts 40 below the track's top.
  const int length = std::max(kMinThumb, track.Height() * span.shown / span.total);
  const int travel = track.Height() - length;
  const int room = span.total - span.shown;
  // The offset is capped at the hidden height so the thumb cannot leave the track, and the product
  // is taken in long long so it cannot overflow an int.
  const int top = track.top + static_cast<int>(static_cast<long long>(travel) * std::min(span.offset, room) / room);
  return CRect(track.left, top, track.right, top + length);
}

void ScrollFrame::ScrollToOffset(int offset) {
  CListBox* list = List();
  if (list == nullptr) return;
  // The row whose top is nearest the offset.
  int y = 0;
  int row = 0;
  for (; row < list->GetCount(); ++row) {
    const int height = list->GetItemHeight(row);
    // A row is passed once the offset reaches its middle: with rows 20 high, offset 29 gives row 1
    // and offset 30 gives row 2.
    if (y + height / 2 > offset) break;
    y += height;
  }
  // An offset past the end leaves the row one beyond the last; an empty list gives 0.
  row = std::min(row, std::max(list->GetCount() - 1, 0));
  if (row != list->GetTopIndex()) list->SetTopIndex(row);
}

LRESULT ScrollFrame::OnLButtonDown(WPARAM, LPARAM lParam) {
  const CPoint point(lParam);
  const CRect track = GetTrackRect();
  // The track is inset by 2, so this lets in the whole width of the bar, border included.
  if (point.x < track.left - 2 || List() == nullptr) return 0;
  const CRect thumb = GetThumbRect();
  const Span span = Measure();
  if (thumb.PtInRect(point)) {
    m_bDragging = true;
    // Where in the thumb it was grabbed; without this the thumb's top would jump to the mouse on
    // the first move.
    m_nDragFrom = point.y - thumb.top;
    return 0;
  }
  // Above or below the thumb: a page up or down.
  if (point.y < thumb.top) ScrollToOffset(std::max(0, span.offset - span.shown));
  if (point.y >= thumb.bottom) ScrollToOffset(span.offset + span.shown);
  return 0;
}

LRESULT ScrollFrame::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  if (!m_bDragging) return 0;
  // The release may have gone to another window, so a move without the button ends the drag.
  if ((wParam & MK_LBUTTON) == 0) {
    m_bDragging = false;
    return 0;
  }
  const CRect track = GetTrackRect();
  const CRect thumb = GetThumbRect();
  const Span span = Measure();
  const int travel = track.Height() - thumb.Height();
  // A thumb that fills the track has nowhere to go, and the division below needs a travel above
  // zero.
  if (travel <= 0) return 0;
  const int top = std::clamp(CPoint(lParam).y - m_nDragFrom, track.top, track.top + travel);
  // The reverse of GetThumbRect: 40 of 80 pixels of travel with 480 hidden gives offset 240, which
  // is row 12 when rows are 20 high.
  ScrollToOffset(static_cast<int>(static_cast<long long>(top - track.top) * (span.total - span.shown) / travel));
  return 0;
}

LRESULT ScrollFrame::OnLButtonUp(WPARAM, LPARAM) {
  m_bDragging = false;
  return 0;
}

LRESULT ScrollFrame::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
  // The list scrolls itself, and WrappedProc then repaints the bar.
  if (::IsWindow(m_hWrapped)) ::SendMessage(m_hWrapped, WM_MOUSEWHEEL, wParam, lParam);
  return 0;
}

void ScrollFrame::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Only the strip beside the list is painted; the list covers the rest of the frame.
  CRect bar(client.right - m_colours.width, client.top, client.right, client.bottom);
  dc.FillSolidRect(&bar, m_colours.track);
  CRect thumb = GetThumbRect();
  dc.FillSolidRect(&thumb, m_colours.thumb);
  CBrush border(m_colours.border);
  // Drawn last, over the fill. The border is one pixel and the track is inset by two, which leaves
  // a one-pixel gap around the thumb.
  dc.FrameRect(&bar, &border);
}
