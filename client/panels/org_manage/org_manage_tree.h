// OrgManageTree: the tree control of the org-management panel. It keeps
// its items (caption, normal and selected image, item data, children in
// order, expanded or not) and draws them: one row per visible item,
// indented by its depth, with an expand box for items that have children,
// its image and its caption; the selected row highlighted.
//
// Items are named by ids (TreeItem, never 0); 0 is the root for insertion
// and "no item" in answers. Selecting an item (SelectItem, or a click on its
// row) calls the selection handler with the new item, as a tree view
// notifies TVN_SELCHANGED. As a tree view does, it tells its parent of a
// double click (the row under it selected first) and of a right click with
// WM_NOTIFY (NM_DBLCLK, NM_RCLICK), and hands the parent its mouse moves
// (WM_MOUSEMOVE in the parent's coordinates) for the hover cards.
//
// Images: 0 / 1 man online / offline, 2 / 3 woman online / offline,
// 4 / 5 department (selected / normal), 6 / 7 company (selected / normal),
// 9 stopped account.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/afxgdi.h"

using TreeItem = int;

class OrgManageTree : public CWnd {
 public:
  static constexpr TreeItem kRoot = 0;
  static constexpr TreeItem kFirst = -1;  // insert as the first child
  static constexpr TreeItem kLast = -2;   // insert as the last child
  static constexpr int kRowHeight = 22;
  static constexpr int kIndent = 18;

  // Inserts under parent (kRoot: top level) after the sibling `after` (or
  // first / last); 0 when the parent or the sibling is unknown.
  TreeItem InsertItem(const CString& text, int image, int selectedImage, TreeItem parent, TreeItem after = kLast);
  // Removes an item with everything under it.
  bool DeleteItem(TreeItem item);
  void DeleteAllItems();

  bool Exists(TreeItem item) const { return items_.count(item) != 0; }
  CString GetItemText(TreeItem item) const;
  void SetItemText(TreeItem item, const CString& text);
  int GetItemImage(TreeItem item) const;
  void SetItemImage(TreeItem item, int image, int selectedImage);
  DWORD_PTR GetItemData(TreeItem item) const;
  void SetItemData(TreeItem item, DWORD_PTR data);
  TreeItem GetParentItem(TreeItem item) const;
  // The children of item (kRoot: the top level) in order.
  std::vector<TreeItem> GetChildren(TreeItem item) const;
  TreeItem GetPrevSibling(TreeItem item) const;
  void Expand(TreeItem item);
  bool IsExpanded(TreeItem item) const;
  TreeItem GetSelectedItem() const { return selected_; }
  // Selects the item (its parents are expanded) and calls the handler when
  // the selection changed.
  void SelectItem(TreeItem item);
  void SetSelectionHandler(std::function<void(TreeItem)> handler) { on_select_ = std::move(handler); }
  // The item whose row holds the point (client coordinates), or 0.
  TreeItem HitTest(CPoint point) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  // The captions' font (the panel's; none: the device context's).
  void SetTextFont(HFONT font) { font_ = font; }

  // While the keyboard asks for the menu (the menu key or Shift+F10, sent
  // on as NM_RCLICK): the screen point of the selected item's row. False
  // otherwise (the menu is for the pointer's place).
  bool KeyboardMenuPoint(CPoint* screen) const;

  // Up and Down move the selection along the shown rows, Right opens the
  // selected item, Left goes to its parent; the keyboard's menu request
  // reaches the parent as a right click on the selected item.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  struct Item {
    CString text;
    int image = 0;
    int selectedImage = 0;
    DWORD_PTR data = 0;
    TreeItem parent = kRoot;
    std::vector<TreeItem> children;
    bool expanded = false;
  };
  std::vector<TreeItem>& ChildList(TreeItem parent);
  // Tells the parent of a click (WM_NOTIFY with the control's id).
  void Notify(UINT code);
  // The visible items with their depth, top to bottom.
  void VisibleRows(TreeItem parent, int depth, std::vector<std::pair<TreeItem, int>>& rows) const;
  void DrawImage(CDC& dc, int image, int x, int y) const;

  std::map<TreeItem, Item> items_;
  std::vector<TreeItem> top_;
  TreeItem next_ = 1;
  TreeItem selected_ = 0;
  std::function<void(TreeItem)> on_select_;
  HFONT font_ = nullptr;
  bool keyboard_menu_ = false;  // NM_RCLICK on its way for the keyboard
};
