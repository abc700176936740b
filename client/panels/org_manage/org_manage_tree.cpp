/*
 * Keeps a tree of captioned items in memory and draws it row by row, taking mouse and keyboard
 * input itself and passing selections and clicks on to its owner. An id-keyed map holds the items,
 * while child order lives in id lists, so inserting and deleting must change both together.
 * Painting, hit testing and arrow keys share one flattening of the expanded branches, which keeps
 * a row's index, its position on screen and the keyboard order in step. A new selection reaches
 * the owner through a handler, clicks through WM_NOTIFY sent to the parent window.
 */
#include "client/panels/org_manage/org_manage_tree.h"

#include <algorithm>

#include "outside/Morvant/zq_ach_tree.h"
#include "platform/gdi/scoped_select.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::org_manage::kMan;
using skin::org_manage::kWoman;
using skin::org_manage::kPersonAbsent;
using skin::org_manage::kPersonStopped;
using skin::org_manage::kFolderTab;
using skin::org_manage::kFolderOpen;
using skin::org_manage::kFolder;
using skin::org_manage::kCompanyOwn;
using skin::org_manage::kCompany;
using skin::org_manage::kExpandBox;
using skin::org_manage::kExpandSign;
using skin::org_manage::kText;

// The parent must be known to exist before the call: indexing the map with an unknown id would
// create an empty item for it.
std::vector<TreeItem>& OrgManageTree::ChildList(TreeItem parent) {
  return parent == kRoot ? top_ : items_[parent].children;
}

// A sibling given as the place to insert must be a child of that same parent. Both failure checks
// come before anything is changed, so a 0 answer leaves the tree as it was.
TreeItem OrgManageTree::InsertItem(const CString& text, int image, int selectedImage, TreeItem parent,
                                   TreeItem after) {
  if (parent != kRoot && !Exists(parent)) return 0;
  std::vector<TreeItem>& siblings = ChildList(parent);
  auto at = siblings.end();
  if (after == kFirst) {
    at = siblings.begin();
  } else if (after != kLast) {
    at = std::find(siblings.begin(), siblings.end(), after);
    if (at == siblings.end()) return 0;
    ++at;
  }
  // Ids only count up, and deleting does not reset the counter, so an id held from before a reload
  // cannot come to mean a newer item.
  const TreeItem id = next_++;
  siblings.insert(at, id);
  // The sibling list's reference outlives this insertion because std::map does not move its
  // existing nodes.
  Item& item = items_[id];
  item.text = text;
  item.image = image;
  item.selectedImage = selectedImage;
  item.parent = parent;
  // The items can be filled before the window exists; repainting is requested only once there is
  // one.
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return id;
}

bool OrgManageTree::DeleteItem(TreeItem id) {
  auto found = items_.find(id);
  if (found == items_.end()) return false;
  // Walks a copy of the child list, since each recursive call erases its own id from the original
  // and would invalidate the loop's iterators.
  for (TreeItem child : std::vector<TreeItem>(found->second.children)) DeleteItem(child);
  std::vector<TreeItem>& siblings = ChildList(found->second.parent);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  items_.erase(id);
  // Deleting the selected item, directly or as part of a branch, clears the selection without
  // calling the selection handler.
  if (selected_ == id) selected_ = 0;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return true;
}

void OrgManageTree::DeleteAllItems() {
  items_.clear();
  top_.clear();
  selected_ = 0;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

CString OrgManageTree::GetItemText(TreeItem id) const {
  auto found = items_.find(id);
  return found != items_.end() ? found->second.text : CString();
}

void OrgManageTree::SetItemText(TreeItem id, const CString& text) {
  auto found = items_.find(id);
  if (found == items_.end()) return;
  found->second.text = text;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

int OrgManageTree::GetItemImage(TreeItem id) const {
  auto found = items_.find(id);
  return found != items_.end() ? found->second.image : -1;
}

void OrgManageTree::SetItemImage(TreeItem id, int image, int selectedImage) {
  auto found = items_.find(id);
  if (found == items_.end()) return;
  found->second.image = image;
  found->second.selectedImage = selectedImage;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

DWORD_PTR OrgManageTree::GetItemData(TreeItem id) const {
  auto found = items_.find(id);
  return found != items_.end() ? found->second.data : 0;
}

void OrgManageTree::SetItemData(TreeItem id, DWORD_PTR data) {
  auto found = items_.find(id);
  if (found != items_.end()) found->second.data = data;
}

// Top-level items and unknown ids both give 0, which is also the root, so a climb through the
// parents ends in either case.
TreeItem OrgManageTree::GetParentItem(TreeItem id) const {
  auto found = items_.find(id);
  return found != items_.end() ? found->second.parent : 0;
}

std::vector<TreeItem> OrgManageTree::GetChildren(TreeItem id) const {
  if (id == kRoot) return top_;
  auto found = items_.find(id);
  return found != items_.end() ? found->second.children : std::vector<TreeItem>();
}

TreeItem OrgManageTree::GetPrevSibling(TreeItem id) const {
  const std::vector<TreeItem> siblings = GetChildren(GetParentItem(id));
  auto at = std::find(siblings.begin(), siblings.end(), id);
  return at == siblings.end() || at == siblings.begin() ? 0 : *(at - 1);
}

void OrgManageTree::Expand(TreeItem id) {
  auto found = items_.find(id);
  if (found == items_.end()) return;
  found->second.expanded = true;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

bool OrgManageTree::IsExpanded(TreeItem id) const {
  auto found = items_.find(id);
  return found != items_.end() && found->second.expanded;
}

// Passing 0 clears the selection. The ancestors are opened so that the row becomes visible, but
// the item itself stays as it was.
void OrgManageTree::SelectItem(TreeItem id) {
  if (id != 0 && !Exists(id)) return;
  for (TreeItem up = GetParentItem(id); up != kRoot; up = GetParentItem(up)) items_[up].expanded = true;
  const bool changed = id != selected_;
  selected_ = id;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  // The handler runs last, when the selection is already stored, so it can read the new state or
  // change the tree. Selecting the same item again does not call it.
  if (changed && on_select_) on_select_(id);
}

// Lists a parent before its children and skips the contents of closed items. An entry's index
// times kRowHeight is the top of its row.
void OrgManageTree::VisibleRows(TreeItem parent, int depth, std::vector<std::pair<TreeItem, int>>& rows) const {
  for (TreeItem id : GetChildren(parent)) {
    rows.emplace_back(id, depth);
    if (items_.at(id).expanded) VisibleRows(id, depth + 1, rows);
  }
}

TreeItem OrgManageTree::HitTest(CPoint point) const {
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleRows(kRoot, 0, rows);
  const int index = point.y / kRowHeight;
  // The column plays no part: y = 50 gives 50 / 22 = 2, the third row. Negative y needs its own
  // test because -5 / 22 truncates to 0 and would hit the first row.
  return point.y >= 0 && index < static_cast<int>(rows.size()) ? rows[index].first : 0;
}

// A selected item at row 2, depth 1 gives x = 1 * 18 + 30 = 48 and y = 2 * 22 + 11 = 55, the
// middle of its row, before conversion to screen coordinates.
bool OrgManageTree::KeyboardMenuPoint(CPoint* screen) const {
  if (!keyboard_menu_) return false;
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleRows(kRoot, 0, rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first != selected_) continue;
    *screen = CPoint(rows[i].second * kIndent + 30, static_cast<int>(i) * kRowHeight + kRowHeight / 2);
    ClientToScreen(screen);
    return true;
  }
  return false;
}

LRESULT OrgManageTree::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    // Asks a dialog to leave the arrow keys to this control instead of using them to move the
    // focus.
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      std::vector<std::pair<TreeItem, int>> rows;
      VisibleRows(kRoot, 0, rows);
      // Stays -1 when nothing is selected or the selection lies in a closed branch; Up and Down
      // then both land on row 0.
      int at = -1;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == selected_) at = static_cast<int>(i);
      const int count = static_cast<int>(rows.size());
      if (count == 0) return CWnd::DefWindowProc(message, wParam, lParam);
      switch (wParam) {
        case VK_UP: SelectItem(rows[static_cast<size_t>(std::max(0, at - 1))].first); return 0;
        case VK_DOWN: SelectItem(rows[static_cast<size_t>(std::min(count - 1, at + 1))].first); return 0;
        case VK_RIGHT:
          if (selected_ != 0 && !IsExpanded(selected_)) Expand(selected_);
          return 0;
        // Moves to the parent and leaves the branch open; on a top-level item it does nothing.
        case VK_LEFT:
          if (selected_ != 0 && GetParentItem(selected_) != kRoot) SelectItem(GetParentItem(selected_));
          return 0;
        default: return CWnd::DefWindowProc(message, wParam, lParam);
      }
    }
    case WM_CONTEXTMENU:
      // An lParam of -1 marks a menu request from the keyboard.
      if (lParam != -1) return CWnd::DefWindowProc(message, wParam, lParam);
      if (selected_ != 0) {
        // The flag is needed just while the parent handles the notification, which SendMessage
        // completes before returning; during that time KeyboardMenuPoint can answer.
        keyboard_menu_ = true;
        Notify(NM_RCLICK);
        keyboard_menu_ = false;
      }
      return 0;
    case WM_LBUTTONDOWN:
    // Windows sends the second press of a double click as this message in place of a button-down,
    // so it selects the row too, before the parent is told.
    case WM_LBUTTONDBLCLK: {
      SetFocus();
      const TreeItem hit = HitTest(point);
      if (hit != 0) SelectItem(hit);
      if (message == WM_LBUTTONDBLCLK) Notify(NM_DBLCLK);
      return 0;
    }
    case WM_RBUTTONUP:
      Notify(NM_RCLICK);
      return 0;
    case WM_MOUSEMOVE:
      if (CWnd* parent = GetParent()) {
        // Goes through screen coordinates, since the two windows have different client origins.
        CPoint there = point;
        ClientToScreen(&there);
        parent->ScreenToClient(&there);
        parent->SendMessage(WM_MOUSEMOVE, wParam, MAKELPARAM(there.x, there.y));
      }
      return 0;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void OrgManageTree::Notify(UINT code) {
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  // The header can live on the stack because SendMessage returns only after the parent has handled
  // it.
  NMHDR header{GetSafeHwnd(), static_cast<UINT_PTR>(GetDlgCtrlID()), code};
  parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(header.idFrom), reinterpret_cast<LPARAM>(&header));
}

// Builds the pictures from filled rectangles inside a 16 by 16 pixel square at x, y. Numbers
// without a case of their own are drawn as a company.
void OrgManageTree::DrawImage(CDC& dc, int image, int x, int y) const {
  switch (image) {
    case 0: case 1: case 2: case 3: case 9: {
      // A person: head and shoulders, coloured by gender and presence.
      COLORREF colour = image == 0 ? kMan : image == 2 ? kWoman : kPersonAbsent;
      if (image == 9) colour = kPersonStopped;
      dc.FillSolidRect(x + 5, y + 1, 6, 6, colour);
      dc.FillSolidRect(x + 2, y + 8, 12, 7, colour);
      if (image == 9) dc.FillSolidRect(x + 1, y + 11, 14, 2, skin::kWhite);
      break;
    }
    case 4: case 5:  // a department folder
      dc.FillSolidRect(x + 1, y + 3, 6, 2, kFolderTab);
      dc.FillSolidRect(x + 1, y + 5, 14, 10, image == 4 ? kFolderOpen : kFolder);
      break;
    default:  // a company building
      dc.FillSolidRect(x + 2, y + 2, 12, 13, image == 6 ? kCompanyOwn : kCompany);
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) dc.FillSolidRect(x + 4 + col * 5, y + 4 + row * 4, 3, 2, skin::kWhite);
      break;
  }
}

void OrgManageTree::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  // Selected before the captions are measured, so that their extents match the font they are drawn
  // in.
  ScopedSelect use_font(dc.m_hDC, font_);
  dc.SetBkMode(TRANSPARENT);
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleRows(kRoot, 0, rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [id, depth] = rows[i];
    const Item& item = items_.at(id);
    const int top = static_cast<int>(i) * kRowHeight;
    // Rows starting below the client area are not drawn.
    if (top > client.bottom) break;
    // At depth 1, x is 6 + 18 = 24, which puts the image at 37 and the caption's background at 57.
    const int x = 6 + depth * kIndent;
    if (!item.children.empty()) {
      // The expand box: a square with a minus, or a plus when closed.
      CBrush box(kExpandBox);
      CRect frame(x, top + 6, x + 9, top + 15);
      dc.FrameRect(&frame, &box);
      // The 5 pixel bar is centred in the 9 pixel box; a closed item gets a crossing bar through
      // the same centre, turning the minus into a plus.
      dc.FillSolidRect(x + 2, top + 10, 5, 1, kExpandSign);
      if (!item.expanded) dc.FillSolidRect(x + 4, top + 8, 1, 5, kExpandSign);
    }
    const int image = id == selected_ ? item.selectedImage : item.image;
    DrawImage(dc, image, x + 13, top + 3);
    const CSize extent = dc.GetTextExtent(item.text);
    CRect text(x + 33, top + 2, x + 37 + extent.cx + 4, top + kRowHeight - 2);
    if (id == selected_) dc.FillSolidRect(&text, skin::kSelectedRow);
    // Tests the image being shown, so a selected item keeps its grey caption only if its selected
    // image is 9 as well.
    dc.SetTextColor(image == 9 ? skin::kGreyText : kText);
    CRect caption = text;
    caption.left += 2;
    dc.DrawText(item.text, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
}
