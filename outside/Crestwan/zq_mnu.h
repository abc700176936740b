// ZqMnu: the skinned pop-up menu.
//
// The caller fills it from its menu resource (its command ids and texts,
// separators and sub-menus), may delete, grey or check items and hand it
// the images of a toolbar resource, then tracks it at a point: the menu
// comes up in a window of its own at that point, in the skin's colours, and
// a person picks from it with the mouse or the keys (platform's pop-up menu,
// popup_menu.h). With TPM_RETURNCMD the command picked is the answer (0 for
// none); otherwise it goes to the owner as WM_COMMAND, posted, as a tracked
// menu sends it once it has closed (a greyed item picks nothing).
//
// A test may answer menus without showing them (SetMenuAnswerer): the
// answerer sees the items and answers a command id, or 0 for none. The
// last menu tracked is kept for tests (LastTrackedMenu).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/popup_menu.h"

struct ZqMnuItem {
  ZqMnuItem() = default;
  ZqMnuItem(UINT command, CString caption, bool greyed = false)
      : id(command), text(std::move(caption)), grayed(greyed) {}
  // A sub-menu.
  ZqMnuItem(CString caption, std::vector<ZqMnuItem> subItems) : text(std::move(caption)), items(std::move(subItems)) {}

  UINT id = 0;
  CString text;
  bool grayed = false;   // shown greyed; picking it does nothing
  bool checked = false;  // shown with a check mark
  bool separator = false;
  std::vector<ZqMnuItem> items;  // a sub-menu's items

  static ZqMnuItem Separator() {
    ZqMnuItem item;
    item.separator = true;
    return item;
  }
};

// The images a menu shows beside its commands (a toolbar resource's).
class ZqMnuImageList {
 public:
  BOOL Create(int cx, int cy) {
    m_size = CSize(cx, cy);
    return cx > 0 && cy > 0;
  }
  CSize GetImageSize() const { return m_size; }

 private:
  CSize m_size;
};

class ZqMnu {
 public:
  ZqMnu() = default;

  BOOL LoadMenu(const std::vector<ZqMnuItem>& items);
  BOOL DeleteMenu(UINT id, UINT flags);
  // Greys (MF_GRAYED) or enables (MF_ENABLED) an item, by command or by
  // position; FALSE when there is no such item.
  BOOL EnableMenuItem(UINT id, UINT flags);
  // Checks (MF_CHECKED) or clears (MF_UNCHECKED) an item, by command or by
  // position; FALSE when there is no such item.
  BOOL CheckMenuItem(UINT id, UINT flags);
  // The toolbar's images for the given commands, in order.
  BOOL LoadToolBar(UINT toolbarId, const std::vector<UINT>& commands, ZqMnuImageList* images);
  // Shows the menu and lets a person pick (above). TPM_RETURNCMD: the
  // command or 0; otherwise TRUE when a command went to the owner.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

  const std::vector<ZqMnuItem>& GetItems() const { return m_items; }
  UINT GetToolBarId() const { return m_nToolBar; }

 private:
  // The item with a command id (depth first), or at a position of the top
  // level; null for none.
  ZqMnuItem* Find(UINT id, UINT flags);

  std::vector<ZqMnuItem> m_items;
  UINT m_nToolBar = 0;
};

namespace crestwan {

struct TrackedMenu {
  std::vector<ZqMnuItem> items;
  POINT at{};
  UINT toolbarId = 0;
};

using MenuAnswerer = std::function<UINT(const TrackedMenu&)>;
// Empty: the menu comes up for a person.
void SetMenuAnswerer(MenuAnswerer answerer);
TrackedMenu LastTrackedMenu();

}  // namespace crestwan
