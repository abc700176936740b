/*
 * Keeps a tree of items in linked lists, flattens the open part into a list of rows, and paints
 * and hit-tests by row number. Items live in pool slots whose addresses serve as handles, hung
 * under a hidden root. A change to the shown rows goes through Changed, which marks the row list
 * stale; Rows builds it again at the next use, and scrolling, keys, mouse and painting read it
 * from there. ClampTop keeps the top row within that list and has to run after the list shrinks.
 * User actions go to the parent window through Notify, which waits for the answer.
 */
#include "outside/Morvant/zq_ach_tree.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::ach_tree::kBackground;
using skin::ach_tree::kText;
using skin::ach_tree::kAbsentText;
using skin::ach_tree::kSelectedBand;
using skin::ach_tree::kSelectedText;
using skin::ach_tree::kLine;
using skin::ach_tree::kButtonFrame;
using skin::ach_tree::kFolderEdge;
using skin::ach_tree::kFolderTab;
using skin::ach_tree::kFolder;
using skin::ach_tree::kFolderLid;
using skin::ach_tree::kFolderInside;
using skin::ach_tree::kWomanBody;
using skin::ach_tree::kManBody;
using skin::ach_tree::kWomanHead;
using skin::ach_tree::kManHead;
using skin::ach_tree::kAbsentWomanBody;
using skin::ach_tree::kAbsentManBody;
using skin::ach_tree::kAbsentHead;
using skin::ach_tree::kHeadOutline;
using skin::ach_tree::kPresentMark;
using skin::ach_tree::kStoppedCross;
using skin::ach_tree::kExpandBox;
using skin::ach_tree::kExpandSign;

bool IsSpecial(HTREEITEM item) { return item == TVI_ROOT || item == TVI_FIRST || item == TVI_LAST; }

// Pictures that stand for an absent or stopped person (grey caption).
bool IsAbsentImage(int image) { return image == 1 || image == 3 || image == 9 || image == 11; }

}  // namespace

ZqAchTree::ZqAchTree() {
  m_Root.alive = true;
  // InsertItem marks the rows stale only under an open owner, so the hidden root has to be open
  // for top-level items to appear.
  m_Root.expanded = true;
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_LBUTTONDOWN, &ZqAchTree::OnLButtonDown);
  OnMessage(WM_LBUTTONDBLCLK, &ZqAchTree::OnLButtonDblClk);
  OnMessage(WM_RBUTTONDOWN, &ZqAchTree::OnRButtonDown);
  OnMessage(WM_MOUSEMOVE, &ZqAchTree::OnMouseMove);
  OnMessage(WM_MOUSEWHEEL, &ZqAchTree::OnMouseWheel);
  OnMessage(WM_ERASEBKGND, &ZqAchTree::OnEraseBkgnd);
  OnMessage(WM_KEYDOWN, &ZqAchTree::OnKeyDown);
  OnMessage(WM_CONTEXTMENU, &ZqAchTree::OnContextMenu);
  OnMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_WANTARROWS; });
}

ZqAchTree::~ZqAchTree() = default;

BOOL ZqAchTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("SysTreeView32", "", style | WS_CHILD, rect, parent, id);
}

BOOL ZqAchTree::CreateImageList() {
  m_bImageList = true;
  return TRUE;
}

// ---- items -------------------------------------------------------------------

_TREEITEM* ZqAchTree::Alloc() {
  _TREEITEM* item = nullptr;
  if (!m_Free.empty()) {
    // The slot freed last goes out first, and an old handle to it then names the new item.
    item = m_Free.back();
    m_Free.pop_back();
    *item = _TREEITEM();
  } else {
    // A deque does not move its elements when it grows at the end, so the handles given out
    // earlier stay good; a vector would break them.
    item = &m_Pool.emplace_back();
  }
  item->alive = true;
  return item;
}

// The order of the tests matters: alive is read from the slot, so null and the special insert
// places must be ruled out first. A deleted item's slot stays in the pool, which is why its old
// handle can still be read here.
bool ZqAchTree::IsItem(HTREEITEM item) const { return item != nullptr && !IsSpecial(item) && item->alive; }

HTREEITEM ZqAchTree::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  _TREEITEM* owner = parent == TVI_ROOT || parent == nullptr ? &m_Root : parent;
  // The parent and the place are both checked before Alloc, so a refused call changes nothing.
  if (owner != &m_Root && !IsItem(owner)) return nullptr;
  _TREEITEM* before = nullptr;  // the new item goes right after this sibling
  if (after == TVI_FIRST) {
    before = nullptr;
  } else if (after == TVI_LAST || after == nullptr || after == TVI_ROOT) {
    before = owner->last;
  } else {
    if (!IsItem(after) || after->parent != owner) return nullptr;
    before = after;
  }
  _TREEITEM* item = Alloc();
  item->text = text != nullptr ? text : "";
  item->image = image;
  item->selectedImage = selectedImage;
  item->parent = owner;
  item->prev = before;
  // With children a, b and before = a, the new item gets prev a and next b, then both neighbours
  // are pointed at it. With before null it takes the place of the old first child.
  item->next = before != nullptr ? before->next : owner->first;
  if (item->prev != nullptr) {
    item->prev->next = item;
  } else {
    owner->first = item;
  }
  if (item->next != nullptr) {
    item->next->prev = item;
  } else {
    owner->last = item;
  }
  ++m_nCount;
  if (owner->expanded) Changed();
  return item;
}

// Closes the gap among the siblings and moves the owner's first or last when the item stood at an
// end. A top-level item has m_Root as its owner, so owner is not null. The subtree stays attached
// for FreeSubtree to walk.
void ZqAchTree::Unlink(_TREEITEM* item) {
  _TREEITEM* owner = item->parent;
  if (item->prev != nullptr) {
    item->prev->next = item->next;
  } else {
    owner->first = item->next;
  }
  if (item->next != nullptr) {
    item->next->prev = item->prev;
  } else {
    owner->last = item->prev;
  }
  item->prev = item->next = nullptr;
}

void ZqAchTree::FreeSubtree(_TREEITEM* top) {
  std::vector<_TREEITEM*> stack{top};
  while (!stack.empty()) {
    _TREEITEM* item = stack.back();
    stack.pop_back();
    // The children are put on the stack while first and the next links are still whole; first is
    // cleared below.
    for (_TREEITEM* child = item->first; child != nullptr; child = child->next) stack.push_back(child);
    if (item == m_pSelected) m_pSelected = nullptr;
    item->alive = false;
    item->text = CString();
    item->first = item->last = item->parent = nullptr;
    // m_Rows may still point to this slot, so the caller has to call Changed before the rows are
    // read again.
    m_Free.push_back(item);
    --m_nCount;
  }
}

BOOL ZqAchTree::DeleteItem(HTREEITEM item) {
  if (item == TVI_ROOT) {
    while (m_Root.first != nullptr) DeleteItem(m_Root.first);
    return TRUE;
  }
  if (!IsItem(item)) return FALSE;
  Unlink(item);
  FreeSubtree(item);
  Changed();
  return TRUE;
}

HTREEITEM ZqAchTree::GetChildItem(HTREEITEM item) const {
  if (item == TVI_ROOT || item == nullptr) return m_Root.first;
  return IsItem(item) ? item->first : nullptr;
}

HTREEITEM ZqAchTree::GetNextSiblingItem(HTREEITEM item) const { return IsItem(item) ? item->next : nullptr; }

HTREEITEM ZqAchTree::GetPrevSiblingItem(HTREEITEM item) const { return IsItem(item) ? item->prev : nullptr; }

HTREEITEM ZqAchTree::GetParentItem(HTREEITEM item) const {
  if (!IsItem(item) || item->parent == &m_Root) return nullptr;
  return item->parent;
}

CString ZqAchTree::GetItemText(HTREEITEM item) const { return IsItem(item) ? item->text : CString(); }

BOOL ZqAchTree::SetItemText(HTREEITEM item, LPCTSTR text) {
  if (!IsItem(item)) return FALSE;
  item->text = text != nullptr ? text : "";
  Changed();
  return TRUE;
}

BOOL ZqAchTree::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (!IsItem(item)) return FALSE;
  image = item->image;
  selectedImage = item->selectedImage;
  return TRUE;
}

BOOL ZqAchTree::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (!IsItem(item)) return FALSE;
  item->image = image;
  item->selectedImage = selectedImage;
  Changed();
  return TRUE;
}

DWORD_PTR ZqAchTree::GetItemData(HTREEITEM item) const { return IsItem(item) ? item->data : 0; }

BOOL ZqAchTree::SetItemData(HTREEITEM item, DWORD_PTR data) {
  if (!IsItem(item)) return FALSE;
  item->data = data;
  return TRUE;
}

UINT ZqAchTree::GetItemState(HTREEITEM item, UINT mask) const {
  if (!IsItem(item)) return 0;
  UINT state = 0;
  if (item->expanded) state |= TVIS_EXPANDED;
  if (item == m_pSelected) state |= TVIS_SELECTED;
  return state & mask;
}

BOOL ZqAchTree::Expand(HTREEITEM item, UINT code) {
  if (!IsItem(item)) return FALSE;
  switch (code) {
    case TVE_EXPAND:
      item->expanded = true;
      break;
    case TVE_COLLAPSE:
      item->expanded = false;
      break;
    case TVE_TOGGLE:
      item->expanded = !item->expanded;
      break;
    default:
      return FALSE;
  }
  // A selection hidden by the collapse moves up to the collapsed item.
  if (!item->expanded && m_pSelected != nullptr) {
    // The walk starts above the selection, so closing the selected item itself changes nothing,
    // and it ends after m_Root, whose parent is null.
    for (const _TREEITEM* up = m_pSelected->parent; up != nullptr; up = up->parent) {
      if (up == item) {
        m_pSelected = item;
        break;
      }
    }
  }
  Changed();
  return TRUE;
}

BOOL ZqAchTree::SelectItem(HTREEITEM item) {
  if (item != nullptr && !IsItem(item)) return FALSE;
  m_pSelected = item;
  if (item != nullptr) EnsureVisible(item);
  if (m_hWnd != nullptr) Invalidate(FALSE);
  return TRUE;
}

int ZqAchTree::Depth(const _TREEITEM* item) const {
  int depth = 0;
  for (const _TREEITEM* up = item->parent; up != nullptr && up != &m_Root; up = up->parent) ++depth;
  return depth;
}

// ---- rows ----------------------------------------------------------------------

void ZqAchTree::Changed() {
  // Rebuilding is put off until Rows is called, so a long run of inserts costs one rebuild. The
  // window test lets the tree be filled before Create.
  m_bRowsDirty = true;
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

const std::vector<_TREEITEM*>& ZqAchTree::Rows() const {
  if (!m_bRowsDirty) return m_Rows;
  m_Rows.clear();
  std::vector<_TREEITEM*> stack;
  // Walks the tree in display order with a stack of its own. Siblings go on from last to first so
  // that the first comes off first: for a, c, b the pushes are b, c, a. The returned reference
  // shows other rows once a later call rebuilds the list.
  for (_TREEITEM* top = m_Root.last; top != nullptr; top = top->prev) stack.push_back(top);
  while (!stack.empty()) {
    _TREEITEM* item = stack.back();
    stack.pop_back();
    m_Rows.push_back(item);
    if (!item->expanded) continue;
    for (_TREEITEM* child = item->last; child != nullptr; child = child->prev) stack.push_back(child);
  }
  m_bRowsDirty = false;
  return m_Rows;
}

std::vector<HTREEITEM> ZqAchTree::VisibleItems() const { return Rows(); }

// A linear search through the shown rows; -1 stands for an item under a closed ancestor, for null
// and for a deleted one.
int ZqAchTree::RowOf(const _TREEITEM* item) const {
  const std::vector<_TREEITEM*>& rows = Rows();
  const auto it = std::find(rows.begin(), rows.end(), item);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

void ZqAchTree::ClampTop() {
  CRect client;
  if (m_hWnd != nullptr) GetClientRect(&client);
  const int shown = std::max(1, client.Height() / kRowHeight);
  const int rows = static_cast<int>(Rows().size());
  // The outer max must come last: 41 rows with 15 shown limit the top to 26, while 3 rows give 3 -
  // 15 = -12, which becomes 0.
  m_nTopRow = std::max(0, std::min(m_nTopRow, rows - shown));
}

BOOL ZqAchTree::EnsureVisible(HTREEITEM item) {
  if (!IsItem(item)) return FALSE;
  bool opened = false;
  for (_TREEITEM* up = item->parent; up != nullptr && up != &m_Root; up = up->parent) {
    if (!up->expanded) {
      up->expanded = true;
      opened = true;
    }
  }
  // Opening ancestors shifts the row numbers, so the list must be marked stale before RowOf looks.
  if (opened) Changed();
  const int row = RowOf(item);
  CRect client;
  if (m_hWnd != nullptr) GetClientRect(&client);
  const int shown = std::max(1, client.Height() / kRowHeight);
  if (row < m_nTopRow) m_nTopRow = row;
  if (row >= m_nTopRow + shown) m_nTopRow = row - shown + 1;
  ClampTop();
  if (m_hWnd != nullptr) Invalidate(FALSE);
  return TRUE;
}

HTREEITEM ZqAchTree::GetFirstVisibleItem() const {
  const std::vector<_TREEITEM*>& rows = Rows();
  return m_nTopRow < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(m_nTopRow)] : nullptr;
}

BOOL ZqAchTree::SelectSetFirstVisible(HTREEITEM item) {
  const int row = RowOf(item);
  if (row < 0) return FALSE;
  // Unlike EnsureVisible this opens nothing. Near the end of the list ClampTop lowers the value,
  // so of 41 rows with 15 shown, row 35 ends up below top row 26.
  m_nTopRow = row;
  ClampTop();
  Invalidate(FALSE);
  return TRUE;
}

HTREEITEM ZqAchTree::HitTest(CPoint point, UINT* flags) const {
  if (flags != nullptr) *flags = TVHT_NOWHERE;
  // Division rounds toward zero, so without this test y = -5 would count as the top row.
  if (point.y < 0) return nullptr;
  const int row = m_nTopRow + point.y / kRowHeight;
  const std::vector<_TREEITEM*>& rows = Rows();
  if (row >= static_cast<int>(rows.size())) return nullptr;
  _TREEITEM* item = rows[static_cast<size_t>(row)];
  // At depth 1 this is 22: the button zone is 22 to 33, the picture 34 to 51, and the rest of the
  // row is label, past the end of the caption too.
  const int x0 = 4 + Depth(item) * kIndent;
  if (flags != nullptr) {
    if (point.x < x0) {
      *flags = TVHT_ONITEMINDENT;
    } else if (point.x < x0 + 12) {
      *flags = item->first != nullptr ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    } else if (point.x < x0 + 14 + kImageSize) {
      *flags = TVHT_ONITEMICON;
    } else {
      *flags = TVHT_ONITEMLABEL;
    }
  }
  return item;
}

BOOL ZqAchTree::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
  if (rect == nullptr || !IsItem(item)) return FALSE;
  const int row = RowOf(item);
  if (row < 0) return FALSE;
  CRect client;
  if (m_hWnd != nullptr) GetClientRect(&client);
  rect->top = (row - m_nTopRow) * kRowHeight;
  rect->bottom = rect->top + kRowHeight;
  rect->left = 0;
  rect->right = client.right;
  if (textOnly) {
    // The same sum as the caption's left edge in OnPaint, so both must change together; at depth 1
    // it is 56.
    rect->left = 4 + Depth(item) * kIndent + 14 + kImageSize + 4;
    CClientDC dc(const_cast<ZqAchTree*>(this));
    ScopedSelect use_c_font(dc, const_cast<CFont*>(&m_Font));
    rect->right = rect->left + dc.GetTextExtent(item->text).cx + 4;
  }
  return TRUE;
}

// ---- input -----------------------------------------------------------------------

LRESULT ZqAchTree::Notify(UINT code) {
  // The header can live on the stack since SendMessage returns after the parent has handled it.
  // Without a parent the answer is 0, which lets a double click toggle.
  NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), code};
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) return 0;
  return ::SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT ZqAchTree::OnLButtonDown(WPARAM, LPARAM lParam) {
  SetFocus();
  UINT flags = 0;
  HTREEITEM item = HitTest(CPoint(lParam), &flags);
  if (item != nullptr && (flags & TVHT_ONITEMBUTTON) != 0) {
    Expand(item, TVE_TOGGLE);
    // Closing an item can leave the top row past the end of the shorter list.
    ClampTop();
    return 0;
  }
  // Selecting comes before the notice, so the parent's handler already sees the new selection. A
  // click below the last row keeps the old selection and is still reported.
  if (item != nullptr) SelectItem(item);
  Notify(NM_CLICK);
  return 0;
}

LRESULT ZqAchTree::OnLButtonDblClk(WPARAM, LPARAM lParam) {
  HTREEITEM item = HitTest(CPoint(lParam));
  if (item != nullptr) SelectItem(item);
  // The slot is read after the parent has answered. If the parent deleted the item, its first is
  // null by then and nothing is toggled, as long as the slot has not been reused.
  if (Notify(NM_DBLCLK) == 0 && item != nullptr && item->first != nullptr) {
    Expand(item, TVE_TOGGLE);
    ClampTop();
  }
  return 0;
}

LRESULT ZqAchTree::OnKeyDown(WPARAM key, LPARAM lParam) {
  const std::vector<_TREEITEM*>& rows = Rows();
  if (rows.empty()) return Default();
  // With no selection the row is -1, so Down gives row 0, and Up gives max(0, -2), also row 0.
  const int row = m_pSelected != nullptr ? RowOf(m_pSelected) : -1;
  _TREEITEM* next = nullptr;
  switch (key) {
    case VK_UP: next = rows[static_cast<size_t>(std::max(0, row - 1))]; break;
    case VK_DOWN: next = rows[static_cast<size_t>(std::min(static_cast<int>(rows.size()) - 1, row + 1))]; break;
    case VK_HOME: next = rows.front(); break;
    case VK_END: next = rows.back(); break;
    case VK_RIGHT:
      if (m_pSelected == nullptr) break;
      if (m_pSelected->first != nullptr && !m_pSelected->expanded) {
        Expand(m_pSelected, TVE_EXPAND);
        ClampTop();
      } else {
        next = m_pSelected->first;
      }
      break;
    case VK_LEFT:
      if (m_pSelected == nullptr) break;
      if (m_pSelected->first != nullptr && m_pSelected->expanded) {
        Expand(m_pSelected, TVE_COLLAPSE);
        ClampTop();
      } else if (m_pSelected->parent != &m_Root) {
        next = m_pSelected->parent;
      }
      break;
    default:
      return CWnd::DefWindowProc(WM_KEYDOWN, key, lParam);
  }
  if (next != nullptr) SelectItem(next);
  return 0;
}

bool ZqAchTree::KeyboardMenuPoint(CPoint* screen) const {
  CRect row;
  // The flag is set only while OnContextMenu waits in Notify, so a right click handled at another
  // time gets false here.
  if (!m_bKeyboardMenu || m_pSelected == nullptr || !GetItemRect(m_pSelected, &row, TRUE)) return false;
  *screen = CPoint(row.left + 4, row.CenterPoint().y);
  ClientToScreen(screen);
  return true;
}

LRESULT ZqAchTree::OnContextMenu(WPARAM wParam, LPARAM lParam) {
  if (lParam != -1) return CWnd::DefWindowProc(WM_CONTEXTMENU, wParam, lParam);
  if (m_pSelected == nullptr) return 0;  // no item: no menu
  m_bKeyboardMenu = true;
  Notify(NM_RCLICK);
  m_bKeyboardMenu = false;
  return 0;
}

LRESULT ZqAchTree::OnRButtonDown(WPARAM, LPARAM) {
  Notify(NM_RCLICK);
  return 0;
}

LRESULT ZqAchTree::OnMouseMove(WPARAM flags, LPARAM lParam) {
  // The owner's window can be gone while the pointer is still set; the CWnd object itself must
  // outlive its use here.
  if (m_pOwner != nullptr && ::IsWindow(m_pOwner->GetSafeHwnd())) {
    CPoint point(lParam);
    ClientToScreen(&point);
    m_pOwner->ScreenToClient(&point);
    m_pOwner->SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y));
  }
  return 0;
}

LRESULT ZqAchTree::OnMouseWheel(WPARAM delta, LPARAM) {
  // The cast to SHORT keeps the sign: a delta of -240 is -2 notches and moves the top row 6 down.
  const int notches = static_cast<SHORT>(HIWORD(delta)) / 120;
  m_nTopRow -= notches * 3;
  ClampTop();
  Invalidate(FALSE);
  return 0;
}

// ---- painting ----------------------------------------------------------------------

void ZqAchTree::DrawImage(CDC& dc, int image, int x, int y) const {
  if (image == 4 || image == 5) {
    // A folder: tab and body, opened a little when selected.
    const COLORREF edge = kFolderEdge;
    dc.FillSolidRect(x + 1, y + 3, 6, 2, kFolderTab);
    dc.FillSolidRect(x + 1, y + 4, 14, 10, kFolder);
    CBrush frame(edge);
    CRect body(x + 1, y + 4, x + 15, y + 14);
    dc.FrameRect(&body, &frame);
    if (image == 4) {
      dc.FillSolidRect(x + 3, y + 8, 12, 6, kFolderLid);
      CRect lid(x + 3, y + 8, x + 15, y + 14);
      dc.FrameRect(&lid, &frame);
    } else {
      dc.FillSolidRect(x + 2, y + 6, 12, 1, kFolderInside);
    }
    return;
  }
  // A person: head and shoulders in the colour of gender and presence.
  const bool woman = image == 2 || image == 3 || image == 11;
  // Numbers outside 0 to 11 match neither list and come out as an absent man.
  const bool present = image == 0 || image == 2 || (image >= 6 && image <= 8) || image == 10;
  COLORREF body = woman ? kWomanBody : kManBody;
  COLORREF head = woman ? kWomanHead : kManHead;
  if (!present) {
    body = woman ? kAbsentWomanBody : kAbsentManBody;
    head = kAbsentHead;
  }
  CBrush bodyBrush(body);
  CPen bodyPen(PS_SOLID, 1, body);
  CBrush headBrush(head);
  CPen headPen(PS_SOLID, 1, present ? kHeadOutline : skin::kGreyText);
  {
    // The inner scope ends before the brushes and pens above are destroyed, as GDI objects must
    // not be deleted while selected. The head's brush and pen replace the body's in the same
    // scope.
    ScopedSelect use_body_brush(dc, bodyBrush);
    ScopedSelect use_body_pen(dc, bodyPen);
    dc.RoundRect(x + 2, y + 9, x + 14, y + 17, 6, 6);
    dc.SelectObject(&headBrush);
    dc.SelectObject(&headPen);
    dc.RoundRect(x + 4, y + 1, x + 12, y + 9, 8, 8);
  }
  if (present) dc.FillSolidRect(x + 12, y + 12, 4, 4, kPresentMark);
  if (image == 9 || image == 11) {
    CPen cross(PS_SOLID, 2, kStoppedCross);
    ScopedSelect use_cross(dc, cross);
    dc.MoveTo(x + 9, y + 9);
    dc.LineTo(x + 16, y + 16);
    dc.MoveTo(x + 15, y + 9);
    dc.LineTo(x + 8, y + 16);
  }
}

void ZqAchTree::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // OnEraseBkgnd clears nothing, so the whole client area has to be filled here.
  dc.FillSolidRect(&client, kBackground);
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  // Deletes and resizing can leave the top row too high, so it is corrected before the first row
  // is drawn.
  ClampTop();
  const std::vector<_TREEITEM*>& rows = Rows();
  const DWORD style = GetStyle();
  CPen linePen(PS_DOT, 1, kLine);
  for (int row = m_nTopRow; row < static_cast<int>(rows.size()); ++row) {
    const int top = (row - m_nTopRow) * kRowHeight;
    if (top >= client.bottom) break;
    const _TREEITEM* item = rows[static_cast<size_t>(row)];
    const int x0 = 4 + Depth(item) * kIndent;
    const int mid = top + kRowHeight / 2;
    if ((style & TVS_HASLINES) != 0) {
      // The line from the parent down to this row, and across to the row.
      ScopedSelect use_line_pen(dc, linePen);
      if (item->parent != &m_Root) {
        // This is the middle of the parent's button: at depth 1, x0 is 22 and px is 10, within the
        // parent's box from 6 to 15.
        const int px = x0 - kIndent + 6;
        dc.MoveTo(px, top);
        dc.LineTo(px, item->next != nullptr ? top + kRowHeight : mid + 1);
        dc.MoveTo(px, mid);
        dc.LineTo(x0 + (item->first != nullptr ? 2 : 12), mid);
        // The lines of the ancestors that go on below this row.
        int ax = px - kIndent;
        // Each step goes one level up and one indent left, and a line is drawn where that ancestor
        // has a later sibling. At depth 2, px is 28 and the line for the parent's siblings is at
        // 10.
        for (const _TREEITEM* up = item->parent; up->parent != &m_Root && up->parent != nullptr;
             up = up->parent, ax -= kIndent) {
          if (up->next != nullptr) {
            dc.MoveTo(ax, top);
            dc.LineTo(ax, top + kRowHeight);
          }
        }
      }
    }
    if ((style & TVS_HASBUTTONS) != 0 && item->first != nullptr) {
      CRect box(x0 + 2, mid - 4, x0 + 11, mid + 5);
      dc.FillSolidRect(&box, kExpandBox);
      CBrush frame(kButtonFrame);
      dc.FrameRect(&box, &frame);
      dc.FillSolidRect(box.left + 2, mid, 5, 1, kExpandSign);
      if (!item->expanded) dc.FillSolidRect(box.left + 4, mid - 2, 1, 5, kExpandSign);
    }
    const bool selected = item == m_pSelected;
    const int image = selected ? item->selectedImage : item->image;
    if (m_bImageList) DrawImage(dc, image, x0 + 14, top + 2);
    CRect text(x0 + 14 + kImageSize + 4, top, client.right - 2, top + kRowHeight);
    if (selected) {
      CRect band = text;
      band.right = std::min<LONG>(client.right - 2, band.left + dc.GetTextExtent(item->text).cx + 4);
      band.top += 2;
      band.bottom -= 1;
      dc.FillSolidRect(&band, kSelectedBand);
      dc.SetTextColor(kSelectedText);
    } else {
      dc.SetTextColor(IsAbsentImage(image) ? kAbsentText : kText);
    }
    text.left += 2;
    dc.DrawText(item->text, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}
