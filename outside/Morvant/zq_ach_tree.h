// ZqAchTree: the organisation tree control (a tree view with buttons and
// lines) that shows a company's departments and people.
//
// Items. Each item has a caption, a normal and a selected image (positions
// in the control's image list), a value (SetItemData) and an expanded flag.
// Items are kept in a pool: an HTREEITEM stays valid until its item (or an
// ancestor) is deleted, and a deleted item's handle is refused by every
// operation (IsItem is false) until the pool hands the slot out again.
// Inserting after TVI_FIRST / TVI_LAST / a sibling and deleting are O(1)
// plus the size of the deleted subtree.
//
// Image list (CreateImageList): twelve 16x16 pictures drawn by the control:
//   0 man present   1 man absent    2 woman present  3 woman absent
//   4 department, selected (open folder)  5 department (closed folder)
//   6-8 and 10 a plain person           9 man stopped  11 woman stopped
// Captions of items whose image is an absent or stopped person are drawn
// grey; a stopped person's picture carries a red cross.
//
// Painting: rows of kRowHeight pixels from the first visible row down; each
// row indented by its depth, a [+]/[-] button for items with children,
// dotted lines to the parent, the image and the caption; the selected row's
// caption on a blue band.
//
// Input: a left click on a button toggles the item, on a row selects it
// (NM_CLICK to the parent); a double click notifies NM_DBLCLK and, when the
// parent answers 0, toggles an item with children; a right click sends
// NM_RCLICK (the parent selects what it wants; the control selects
// nothing); the mouse wheel scrolls three rows. Mouse moves are also sent
// to the owner set by OwnerSetParent (as WM_MOUSEMOVE in the owner's client
// coordinates) for its hover cards. Notifications go to the parent window
// as WM_NOTIFY with an NMHDR.
//
// Threads: the control belongs to the user-interface thread.
#pragma once

#include <deque>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

// The special insert places and parent of the tree-view API.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE));

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_NOTOOLTIPS = 0x0080;

constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RCLICK = static_cast<UINT>(-5);

// One item of the tree (the pool's slot).
struct _TREEITEM {
  _TREEITEM* parent = nullptr;
  _TREEITEM* first = nullptr;  // first child
  _TREEITEM* last = nullptr;   // last child
  _TREEITEM* prev = nullptr;   // previous sibling
  _TREEITEM* next = nullptr;   // next sibling
  CString text;
  int image = 0;
  int selectedImage = 0;
  DWORD_PTR data = 0;
  bool expanded = false;
  bool alive = false;
};

class ZqAchTree : public CWnd {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kIndent = 18;
  static constexpr int kImageSize = 16;
  static constexpr int kImageCount = 12;

  ZqAchTree();
  ~ZqAchTree() override;

  // Makes the control window (a child of `parent` with id `id`).
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // ---- the calls of the panels ----
  // Draws the twelve pictures above; TRUE.
  BOOL CreateImageList();
  bool HasImageList() const { return m_bImageList; }
  // The window that receives the control's mouse moves for hover cards.
  void OwnerSetParent(CWnd* owner) { m_pOwner = owner; }
  CWnd* GetOwnerParent() const { return m_pOwner; }

  // ---- the tree-view operations ----
  // Inserts an item under `parent` (TVI_ROOT: top level) after `after`
  // (TVI_FIRST, TVI_LAST or a child of `parent`); null when the parent or
  // the place is not an item of this tree.
  HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  // Deletes the item and everything below it (TVI_ROOT: every item).
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  bool IsItem(HTREEITEM item) const;

  HTREEITEM GetRootItem() const { return m_Root.first; }
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  // Null for a top-level item.
  HTREEITEM GetParentItem(HTREEITEM item) const;
  BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
  UINT GetCount() const { return m_nCount; }

  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCTSTR text);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  UINT GetItemState(HTREEITEM item, UINT mask) const;

  BOOL Expand(HTREEITEM item, UINT code);
  BOOL SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const { return m_pSelected; }
  // Expands the item's ancestors and scrolls the item into view.
  BOOL EnsureVisible(HTREEITEM item);
  HTREEITEM GetFirstVisibleItem() const;
  BOOL SelectSetFirstVisible(HTREEITEM item);

  // The item at a client point (null for none), with TVHT_ flags.
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  // The item's row (or, with textOnly, its caption) in client coordinates;
  // FALSE when the item is not shown (collapsed away or not an item).
  BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;

  // While the keyboard asks for the menu (the menu key or Shift+F10: the
  // control sends NM_RCLICK as a right click would): the screen point of
  // the selected item, where the menu is for and opens. False otherwise
  // (the menu is for the pointer's place).
  bool KeyboardMenuPoint(CPoint* screen) const;

  // ---- for tests ----
  // Rows currently shown (expanded from the top), in order.
  std::vector<HTREEITEM> VisibleItems() const;
  int GetTopRow() const { return m_nTopRow; }

 protected:
  void OnPaint() override;

 private:
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnLButtonDblClk(WPARAM, LPARAM point);
  LRESULT OnRButtonDown(WPARAM, LPARAM point);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnMouseWheel(WPARAM delta, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
  // Up, Down, Home and End move the selection along the shown rows; Right
  // opens the selected item (or goes to its first child), Left closes it
  // (or goes to its parent).
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  LRESULT OnContextMenu(WPARAM, LPARAM point);
  LRESULT Notify(UINT code);

  _TREEITEM* Alloc();
  void Unlink(_TREEITEM* item);
  // Frees the item and its subtree (iteratively; deep trees are fine).
  void FreeSubtree(_TREEITEM* item);
  int Depth(const _TREEITEM* item) const;
  // The shown rows, made again when the shape changed.
  const std::vector<_TREEITEM*>& Rows() const;
  int RowOf(const _TREEITEM* item) const;
  void Changed();
  void ClampTop();
  void DrawImage(CDC& dc, int image, int x, int y) const;

  std::deque<_TREEITEM> m_Pool;       // slots; handles point into it
  std::vector<_TREEITEM*> m_Free;     // slots to hand out again
  _TREEITEM m_Root;                   // the invisible parent of top-level items
  UINT m_nCount = 0;
  _TREEITEM* m_pSelected = nullptr;
  CWnd* m_pOwner = nullptr;
  bool m_bImageList = false;
  bool m_bKeyboardMenu = false;  // NM_RCLICK on its way for the keyboard
  int m_nTopRow = 0;
  mutable std::vector<_TREEITEM*> m_Rows;
  mutable bool m_bRowsDirty = true;
  CFont m_Font;
};
