// ZqMnu: the skinned pop-up menu.
//
// The caller fills it from its menu resource (a list of command ids and
// texts), may delete or grey items and hand it the images of a toolbar
// resource, then tracks it at a point. Headless, what a person picks comes from the
// menu answerer (SetMenuAnswerer): it sees the items and answers the
// command id, or 0 for none; the chosen command goes to the owner as
// WM_COMMAND, as a tracked menu sends it (a greyed item sends nothing). The last menu tracked is kept for
// tests (LastTrackedMenu).
#pragma once

#include <functional>
#include <vector>

#include "platform/afx.h"

struct ZqMnuItem {
  UINT id = 0;
  CString text;
  bool grayed = false;  // shown greyed; picking it does nothing
};

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;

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
  // The toolbar's images for the given commands, in order.
  BOOL LoadToolBar(UINT toolbarId, const std::vector<UINT>& commands, ZqMnuImageList* images);
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

  const std::vector<ZqMnuItem>& GetItems() const { return m_items; }
  UINT GetToolBarId() const { return m_nToolBar; }

 private:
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
// Empty: nothing is picked.
void SetMenuAnswerer(MenuAnswerer answerer);
TrackedMenu LastTrackedMenu();

}  // namespace crestwan
