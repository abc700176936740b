/*
 * Implements the tab, list box and button controls as thin methods over window messages: a public
 * call sends a TCM_ or LB_ message, and the class's DefWindowProc answers it from the stored
 * items. Setting a selection by message is silent, while a click or key goes through
 * SelectByClick, SelectByPerson or Click, which send a notice. Tab and list offer that notice to
 * their own OnChildNotify first and to the parent only if it is declined. Positions are worked out
 * on demand from stored sizes, the list's counted from top_, so code that changes rows has to keep
 * selected_ and top_ in range.
 */
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/winuser_ext.h"

namespace {

// Width of a text in the native controls' font ("宋体", 12 pixels).
int MeasureText(const std::string& text) {
  HDC dc = ::GetDC(nullptr);
  HFONT font = ::CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  SIZE size{0, 0};
  {
    // The inner block ends before DeleteObject so that use_font is gone by then: a font must not
    // be deleted while it is still selected into a DC.
    ScopedSelect use_font(dc, font);
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  }
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, dc);
  return size.cx;
}

// Copies with truncation; capacity counts the terminator, so "hello" into a capacity of 4 gives
// "hel". A null buffer or a capacity of 0 or less writes nothing.
void CopyText(const std::string& text, LPSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// ---- CTabCtrl ----------------------------------------------------------------

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "SysTabControl32", "", style | WS_CHILD, rect, parent, id);
}

LONG CTabCtrl::InsertItem(int index, LPCSTR text) {
  TCITEM item{};
  item.mask = TCIF_TEXT;
  // The cast is needed because TCITEM's text pointer is not const; TCM_INSERTITEM only reads
  // through it and stores a copy.
  item.pszText = const_cast<LPSTR>(text);
  return InsertItem(index, &item);
}
LONG CTabCtrl::InsertItem(int index, const TCITEM* item) {
  return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(item)));
}
BOOL CTabCtrl::DeleteItem(int index) {
  return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index), 0));
}
BOOL CTabCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
int CTabCtrl::GetItemCount() const {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT, 0, 0));
}
BOOL CTabCtrl::GetItem(int index, TCITEM* item) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEM, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(item)));
}
BOOL CTabCtrl::GetItemRect(int index, LPRECT rect) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(rect)));
}
int CTabCtrl::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURSEL, 0, 0)); }
int CTabCtrl::SetCurSel(int index) {
  return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index)));
}
int CTabCtrl::HitTest(TCHITTESTINFO* info) const {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
// Returns the previous size, which the TCM_SETITEMSIZE handler packs as width in the low word and
// height in the high word.
CSize CTabCtrl::SetItemSize(CSize size) {
  LRESULT old = SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
  return CSize(LOWORD(old), HIWORD(old));
}

// FALSE lets the notice go on to the parent window; an override that returns TRUE keeps it, and
// the parent hears nothing.
BOOL CTabCtrl::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// The tab's extent along the strip. The set width counts only with TCS_FIXEDWIDTH and when it is
// above 0; otherwise the text is measured on each call.
int CTabCtrl::ItemLength(const Item& item) const {
  if ((GetStyle() & TCS_FIXEDWIDTH) != 0 && item_size_.cx > 0) return item_size_.cx;
  return MeasureText(item.text) + kTextPadding;
}

// Adds up the lengths of the tabs before this one, starting 2 pixels in. With fixed tabs of 60 by
// 20, tab 2 starts at 2 + 60 + 60 = 122, which gives {122, 2, 182, 22}, or {2, 122, 22, 182} in a
// vertical strip on the left. The index must be valid, as it is used unchecked; the message
// handlers test it first.
RECT CTabCtrl::ItemRect(int index) const {
  const int thickness = item_size_.cy > 0 ? item_size_.cy : kItemHeight;
  int offset = 2;
  for (int i = 0; i < index; ++i) offset += ItemLength(items_[static_cast<size_t>(i)]);
  const int length = ItemLength(items_[static_cast<size_t>(index)]);
  const DWORD style = GetStyle();
  if ((style & TCS_VERTICAL) == 0) return RECT{offset, 2, offset + length, 2 + thickness};
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // A strip on the right is placed from the client area's right edge, so its tabs move when the
  // control's width changes.
  if ((style & TCS_RIGHT) != 0) {
    return RECT{client.right - 2 - thickness, offset, client.right - 2, offset + length};
  }
  return RECT{2, offset, 2 + thickness, offset + length};
}

// Selects the tab under a click. A miss or a click on the selected tab sends no notice.
void CTabCtrl::SelectByClick(POINT pt) {
  TCHITTESTINFO info{pt, 0};
  int hit = HitTest(&info);
  if (hit < 0 || hit == selected_) return;
  // Set before the notice goes out, so that a TCN_SELCHANGE handler calling GetCurSel already gets
  // the new tab.
  selected_ = hit;
  NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), TCN_SELCHANGE};
  LRESULT result = 0;
  if (OnChildNotify(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header), &result)) return;
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    ::SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  }
}

LRESULT CTabCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(items_.size());
  const int index = static_cast<int>(wParam);
  switch (message) {
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_INSERTITEM: {
      const auto* item = reinterpret_cast<const TCITEM*>(lParam);
      if (item == nullptr || index < 0) return -1;
      Item entry;
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr) entry.text = item->pszText;
      if ((item->mask & TCIF_PARAM) != 0) entry.param = item->lParam;
      // An index past the end appends: 5 with two tabs gives position 2. The position really used
      // is returned.
      const int at = std::min(index, count);
      items_.insert(items_.begin() + at, entry);
      // With nothing selected, an insertion selects tab 0. Otherwise a tab put at or before the
      // selected one pushes it up by one, so the same tab stays selected: with tab 0 selected,
      // inserting at 0 makes it 1.
      if (selected_ < 0) {
        selected_ = 0;
      } else if (at <= selected_) {
        ++selected_;
      }
      return at;
    }
    case TCM_SETITEM:
    case TCM_GETITEM: {
      auto* item = reinterpret_cast<TCITEM*>(lParam);
      if (item == nullptr || index < 0 || index >= count) return FALSE;
      Item& entry = items_[static_cast<size_t>(index)];
      if (message == TCM_SETITEM) {
        if ((item->mask & TCIF_TEXT) != 0) entry.text = item->pszText ? item->pszText : "";
        if ((item->mask & TCIF_PARAM) != 0) entry.param = item->lParam;
        return TRUE;
      }
      // For text the caller must have set pszText and cchTextMax beforehand; only the parts named
      // in the mask are filled in.
      if ((item->mask & TCIF_TEXT) != 0) CopyText(entry.text, item->pszText, item->cchTextMax);
      if ((item->mask & TCIF_PARAM) != 0) item->lParam = entry.param;
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (index < 0 || index >= count) return FALSE;
      items_.erase(items_.begin() + index);
      // Deleting the selected tab leaves none selected, and no neighbour takes over. Deleting an
      // earlier one shifts the index: with 3 selected, deleting 1 leaves 2. Neither case sends a
      // notice.
      if (selected_ == index) {
        selected_ = -1;
      } else if (selected_ > index) {
        --selected_;
      }
      return TRUE;
    case TCM_DELETEALLITEMS:
      items_.clear();
      selected_ = -1;
      return TRUE;
    case TCM_GETITEMRECT: {
      auto* rect = reinterpret_cast<LPRECT>(lParam);
      if (rect == nullptr || index < 0 || index >= count) return FALSE;
      *rect = ItemRect(index);
      return TRUE;
    }
    case TCM_GETCURSEL:
      return selected_;
    // Returns the earlier selection, which is -1 if there was none. An index out of range also
    // gives -1 and leaves the selection alone.
    case TCM_SETCURSEL: {
      if (index < 0 || index >= count) return -1;
      const int previous = selected_;
      selected_ = index;
      return previous;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
      if (info == nullptr) return -1;
      // PtInRect leaves out the right and bottom edges, so a point on the border of two adjoining
      // tabs belongs to the later one.
      for (int i = 0; i < count; ++i) {
        RECT r = ItemRect(i);
        if (::PtInRect(&r, info->pt)) {
          info->flags = TCHT_ONITEM;
          return i;
        }
      }
      info->flags = TCHT_NOWHERE;
      return -1;
    }
    case TCM_SETITEMSIZE: {
      const CSize old = item_size_;
      item_size_ = CSize(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return MAKELONG(old.cx, old.cy);
    }
    case WM_LBUTTONDOWN:
      SelectByClick(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

// ---- CListBox ----------------------------------------------------------------

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "LISTBOX", "", style | WS_CHILD, rect, parent, id);
}

int CListBox::AddString(LPCSTR text) {
  return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CListBox::InsertString(int index, LPCSTR text) {
  return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(text)));
}
int CListBox::DeleteString(UINT index) {
  return static_cast<int>(SendMessage(LB_DELETESTRING, index));
}
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
int CListBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0)); }
int CListBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCURSEL, 0, 0)); }
int CListBox::SetCurSel(int index) {
  return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
}
// Asks for the length first to size the buffer, since LB_GETTEXT is given no capacity. An invalid
// index empties the text and returns LB_ERR.
int CListBox::GetText(int index, CString& text) const {
  int length = static_cast<int>(::SendMessage(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
  if (length == LB_ERR) {
    text.Empty();
    return LB_ERR;
  }
  // One byte more than the length, because LB_GETTEXT copies the terminator too.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  ::SendMessage(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  text = CString(buffer.data(), length);
  return length;
}
DWORD_PTR CListBox::GetItemData(int index) const {
  return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int CListBox::SetItemData(int index, DWORD_PTR data) {
  return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index),
                                      static_cast<LPARAM>(data)));
}
int CListBox::GetItemHeight(int index) const {
  return static_cast<int>(::SendMessage(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
}
int CListBox::SetItemHeight(int index, UINT height) {
  return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
}
int CListBox::GetItemRect(int index, LPRECT rect) const {
  return static_cast<int>(::SendMessage(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(rect)));
}
int CListBox::GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETTOPINDEX, 0, 0)); }
int CListBox::SetTopIndex(int index) {
  return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index)));
}
// The low word holds the row and the high word tells whether the point missed the rows; on a miss
// the row is the last one, or 0 in an empty list.
UINT CListBox::ItemFromPoint(CPoint pt, BOOL& outside) const {
  LRESULT r = ::SendMessage(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
  outside = HIWORD(r) != 0;
  return LOWORD(r);
}

BOOL CListBox::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Walks down from the top row, adding heights, as rows may differ in height. With 18-pixel rows
// and top_ at 3, y = 40 lies past 18 and 36 but before 54, so the answer is row 5. Points beside
// the list, above it or below the last row give -1.
int CListBox::RowAt(POINT pt) const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (pt.x < client.left || pt.x >= client.right || pt.y < 0) return -1;
  int y = 0;
  for (size_t i = static_cast<size_t>(std::max(top_, 0)); i < rows_.size(); ++i) {
    if (pt.y < y + rows_[i].height) return static_cast<int>(i);
    y += rows_[i].height;
  }
  return -1;
}

int CListBox::MaxTop() const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The first row from which the rest fits the client area: scrolling ends
  // when the last row shows whole.
  int below = 0;
  // Adds heights from the last row upwards. With ten rows of 18 and a client height of 100, five
  // rows take 90 and the sixth makes 108 at i = 4, so the answer is 5. The min covers a last row
  // taller than the client area, which then becomes the top row itself.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    below += rows_[static_cast<size_t>(i)].height;
    if (below > client.bottom) return std::min(i + 1, static_cast<int>(rows_.size()) - 1);
  }
  return 0;
}

// Clamps to 0..MaxTop() and repaints only if the top row really changes, so callers may pass
// values out of range, as the wheel does.
void CListBox::ScrollTo(int top) {
  top = std::max(0, std::min(top, MaxTop()));
  if (top == top_) return;
  top_ = top;
  Invalidate();
}

void CListBox::ShowRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  if (index < top_) {
    ScrollTo(index);
    return;
  }
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Down just far enough for the row to show whole.
  int top = top_;
  // Distance from the top of row `from` to the bottom of the wanted row. With 18-pixel rows, a
  // client height of 90 and row 6 wanted, top 0 gives 126, 1 gives 108 and 2 gives 90, so the list
  // scrolls to 2.
  auto bottom_of = [&](int from) {
    int y = 0;
    for (int i = from; i <= index; ++i) y += rows_[static_cast<size_t>(i)].height;
    return y;
  };
  while (top < index && bottom_of(top) > client.bottom) ++top;
  ScrollTo(top);
}

// Without LBS_NOTIFY the list tells nobody. The notice is a WM_COMMAND with the control id in the
// low word and the code in the high word.
void CListBox::NotifyParent(WORD code) {
  if ((GetStyle() & LBS_NOTIFY) == 0) return;
  WPARAM w = MAKEWPARAM(GetDlgCtrlID(), code);
  LRESULT result = 0;
  if (OnChildNotify(WM_COMMAND, w, reinterpret_cast<LPARAM>(m_hWnd), &result)) return;
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) ::SendMessage(parent, WM_COMMAND, w, reinterpret_cast<LPARAM>(m_hWnd));
}

// The path for mouse and keyboard choices. The selection and scroll position are updated before
// the notice, so a handler sees the final state. Row -1, a click past the rows, changes nothing.
void CListBox::SelectByPerson(int row) {
  if (row < 0) return;
  if (row != selected_) {
    selected_ = row;
    Invalidate();
  }
  ShowRow(row);
  // Also when the row was selected already: the owner hears of every
  // choice (a group row that opens and closes on each click).
  NotifyParent(LBN_SELCHANGE);
}

// The row a key moves the selection to; -1: none.
CPoint CListBox::KeyboardMenuPoint() const {
  // Picks where a menu asked for by keyboard should appear: at mid-height of the selected row and
  // at most 20 pixels in. With no selection it lies 4 pixels under the last row counted, but no
  // further than one pixel past the client area.
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  RECT row{};
  const int count = static_cast<int>(rows_.size());
  // GetItemRect returns 0 on success here, unlike the tab control's, which returns TRUE.
  if (selected_ >= 0 && selected_ < count && GetItemRect(selected_, &row) == 0)
    return CPoint(std::min(20, (row.right - row.left) / 2), (row.top + row.bottom) / 2);
  int bottom = 0;
  for (int i = top_; i < count && bottom <= client.bottom; ++i) bottom += rows_[static_cast<size_t>(i)].height;
  return CPoint(std::min(20, static_cast<int>(client.right / 2)), std::min(bottom + 4, static_cast<int>(client.bottom) + 1));
}

// Maps a navigation key to a row within 0..count - 1. An empty list or another key gives -1, which
// makes WM_KEYDOWN pass the key on to CWnd.
int CListBox::RowForKey(UINT key) const {
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return -1;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // With nothing selected, paging starts from the top row in sight, while Up and Down both go to
  // row 0.
  const int current = selected_ >= 0 ? selected_ : top_;
  auto page = [&](int from, int step) {
    int row = from;
    int height = 0;
    // A page: the rows the list shows, less one to keep in sight.
    while (row + step >= 0 && row + step < count) {
      height += rows_[static_cast<size_t>(row + step)].height;
      // The test on `from` lets at least one step through, even if the next row is taller than the
      // list. With 18-pixel rows and a client height of 90, Page Down from row 0 adds up to 72 at
      // row 4 and stops when row 5 makes 90.
      if (height >= client.bottom && row != from) break;
      row += step;
    }
    return row;
  };
  switch (key) {
    case VK_UP: return std::max(0, selected_ < 0 ? 0 : current - 1);
    case VK_DOWN: return std::min(count - 1, selected_ < 0 ? 0 : current + 1);
    case VK_PRIOR: return page(current, -1);
    case VK_NEXT: return page(current, 1);
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    default: return -1;
  }
}

LRESULT CListBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(rows_.size());
  const int index = static_cast<int>(wParam);
  const bool valid = index >= 0 && index < count;
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      Row row;
      if (lParam != 0) row.text = reinterpret_cast<LPCSTR>(lParam);
      // LB_ADDSTRING appends, and so does LB_INSERTSTRING with an index below 0 or past the end.
      int at = message == LB_ADDSTRING || index < 0 || index > count ? count : index;
      rows_.insert(rows_.begin() + at, row);
      // Keeps the same row selected when one is put in at or before it. No selection, -1, stays as
      // it is because `at` is never negative.
      if (selected_ >= at) ++selected_;
      Invalidate();
      return at;
    }
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      rows_.erase(rows_.begin() + index);
      if (selected_ == index) {
        selected_ = -1;
      } else if (selected_ > index) {
        --selected_;
      }
      // Fewer rows can lower MaxTop(), so the top row is pulled back; otherwise it could point
      // past the end or leave blank space below the last row.
      top_ = std::max(0, std::min(top_, MaxTop()));
      Invalidate();
      // count was taken before the erase, so this is the number of rows left.
      return count - 1;
    case LB_RESETCONTENT:
      rows_.clear();
      selected_ = -1;
      top_ = 0;
      Invalidate();
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      return selected_;
    case LB_SETCURSEL:
      // An invalid index, -1 included, clears the selection and returns LB_ERR. A valid row is
      // also scrolled into sight; no notice is sent in either case.
      if ((valid ? index : -1) != selected_) Invalidate();
      selected_ = valid ? index : -1;
      if (valid) ShowRow(index);
      return valid ? index : LB_ERR;
    case LB_GETTEXTLEN:
      return valid ? static_cast<LRESULT>(rows_[static_cast<size_t>(index)].text.size()) : LB_ERR;
    case LB_GETTEXT: {
      if (!valid || lParam == 0) return LB_ERR;
      const std::string& text = rows_[static_cast<size_t>(index)].text;
      // Copies the terminator as well and checks no size: the caller's buffer needs LB_GETTEXTLEN
      // + 1 bytes.
      std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
      return valid ? static_cast<LRESULT>(rows_[static_cast<size_t>(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      rows_[static_cast<size_t>(index)].data = static_cast<DWORD_PTR>(lParam);
      return 0;
    case LB_GETITEMHEIGHT:
      // An empty list answers with the default height whatever the index, so a caller can ask
      // before adding rows.
      if (count == 0) return kDefaultItemHeight;
      return valid ? rows_[static_cast<size_t>(index)].height : LB_ERR;
    case LB_SETITEMHEIGHT:
      if (!valid) return LB_ERR;
      rows_[static_cast<size_t>(index)].height = static_cast<int>(LOWORD(lParam));
      Invalidate();
      return 0;
    case LB_GETTOPINDEX:
      return top_;
    case LB_SETTOPINDEX:
      // As far as the rows go: the last row never scrolls above the bottom.
      if (!valid) return LB_ERR;
      ScrollTo(index);
      return 0;
    case LB_GETITEMRECT: {
      auto* rect = reinterpret_cast<LPRECT>(lParam);
      if (!valid || rect == nullptr) return LB_ERR;
      RECT client{};
      ::GetClientRect(m_hWnd, &client);
      int y = 0;
      // Coordinates are relative to the top row, so rows scrolled out above get negative ones:
      // with top_ at 3 and 18-pixel rows, row 1 starts at -36.
      if (index >= top_) {
        for (int i = top_; i < index; ++i) y += rows_[static_cast<size_t>(i)].height;
      } else {
        for (int i = index; i < top_; ++i) y -= rows_[static_cast<size_t>(i)].height;
      }
      *rect = RECT{0, y, client.right, y + rows_[static_cast<size_t>(index)].height};
      return 0;
    }
    case LB_ITEMFROMPOINT: {
      int row = RowAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (row >= 0) return MAKELONG(row, 0);
      return MAKELONG(count > 0 ? count - 1 : 0, 1);
    }
    case WM_LBUTTONDOWN:
      SetFocus();
      SelectByPerson(RowAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      return 0;
    case WM_LBUTTONDBLCLK: {
      SetFocus();
      const int row = RowAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // A row that is already selected is not announced again with LBN_SELCHANGE; the double click
      // then sends only LBN_DBLCLK.
      if (row >= 0 && row != selected_) SelectByPerson(row);
      NotifyParent(LBN_DBLCLK);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Three rows a notch, as the desktop scrolls lists.
      wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
      // Fine-grained wheels send parts of a notch, so the remainder stays in wheel_: three deltas
      // of 40 scroll once, on the third. Division truncates towards zero, so -130 gives one notch
      // down and keeps -10.
      const int notches = wheel_ / WHEEL_DELTA;
      wheel_ -= notches * WHEEL_DELTA;
      if (notches != 0) ScrollTo(top_ - 3 * notches);
      return 0;
    }
    case WM_KEYDOWN: {
      const int row = RowForKey(static_cast<UINT>(wParam));
      if (row < 0) return CWnd::DefWindowProc(message, wParam, lParam);
      SelectByPerson(row);
      return 0;
    }
    case WM_SIZE:
      // A taller client area shows more rows and lowers MaxTop(), so the top row is clamped again.
      top_ = std::max(0, std::min(top_, MaxTop()));
      return CWnd::DefWindowProc(message, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Invalidate();
      return 0;
    case WM_GETDLGCODE:
      // Asks for arrows and characters but not for Tab, so IsDialogMessage still moves the focus
      // out of the list with Tab.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

// Passes a mouse message to another window, turning the point from the client area of `from` into
// that of `to` by way of the screen. A target that is no longer a window gives 0.
LRESULT SendMouseTo(HWND to, HWND from, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!::IsWindow(to)) return 0;
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(from, &at);
  ::ScreenToClient(to, &at);
  return ::SendMessage(to, message, wParam, MAKELPARAM(at.x, at.y));
}

bool SendKeyboardMenuTo(HWND to, const CListBox& list, LPARAM lParam) {
  // WM_CONTEXTMENU carries -1 as its position when it comes from the keyboard. For another value
  // the function returns false and sends nothing, leaving the request to the caller.
  if (lParam != -1) return false;
  const CPoint at = list.KeyboardMenuPoint();
  // A right press and release at the list's menu point, so the target's ordinary right-click
  // handling serves the keyboard as well.
  SendMouseTo(to, list.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
  SendMouseTo(to, list.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  return true;
}

// ---- CButton -----------------------------------------------------------------

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "BUTTON", caption, style | WS_CHILD, rect, parent, id);
}

// The common end of mouse, Space and BM_CLICK. A disabled button or one without a parent sends
// nothing.
void CButton::Click() {
  if (!::IsWindowEnabled(m_hWnd)) return;
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) return;
  ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; treating it as a press lets both
    // clicks count.
    case WM_LBUTTONDBLCLK:
      SetFocus();
      pressed_ = true;
      return 0;
    case WM_LBUTTONUP: {
      const bool was_pressed = pressed_;
      pressed_ = false;
      RECT client{};
      ::GetClientRect(m_hWnd, &client);
      // A click needs both the press and the release on the button; releasing outside its client
      // area cancels it. pressed_ is cleared before Click, so a handler finds the button already
      // released.
      if (was_pressed && ::PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
        Click();
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) pressed_ = true;
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && pressed_) {
        pressed_ = false;
        Click();
      }
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus drops a press under way, so a later release of Space or the mouse button
      // does not click.
      pressed_ = false;
      return 0;
    case BM_CLICK:
      Click();
      return 0;
    case WM_GETDLGCODE: {
      // The low four bits of the style hold the button kind. The codes returned here are what
      // IsDialogMessage checks to let Enter press the focused button.
      const DWORD kind = GetStyle() & 0x0F;
      if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}
