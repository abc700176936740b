#include "outside/Crestwan/zq_mnu.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::menu::kFrame;
using skin::menu::kStripe;
using skin::menu::kSeparator;

#include <algorithm>
#include <mutex>

namespace crestwan {
namespace {

struct MenuState {
  std::mutex lock;
  MenuAnswerer answerer;
  TrackedMenu last;
};

MenuState& State() {
  static MenuState state;
  return state;
}

}  // namespace

void SetMenuAnswerer(MenuAnswerer answerer) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answerer = std::move(answerer);
}

TrackedMenu LastTrackedMenu() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().last;
}

}  // namespace crestwan

namespace {

// The skin's look of the menu windows.
platform::ui::MenuLook Skin() {
  platform::ui::MenuLook look;
  look.back = skin::kWhite;
  look.frame = kFrame;
  look.highlight = skin::kSelectedRow;
  look.stripe = kStripe;
  look.separator = kSeparator;
  return look;
}

std::vector<platform::ui::MenuItem> ToShown(const std::vector<ZqMnuItem>& items) {
  std::vector<platform::ui::MenuItem> shown;
  for (const ZqMnuItem& item : items) {
    platform::ui::MenuItem s;
    s.id = item.id;
    s.text = item.text.str();
    s.separator = item.separator;
    s.grayed = item.grayed;
    s.checked = item.checked;
    s.items = ToShown(item.items);
    shown.push_back(std::move(s));
  }
  return shown;
}

ZqMnuItem* FindById(std::vector<ZqMnuItem>& items, UINT id) {
  for (ZqMnuItem& item : items) {
    if (!item.separator && item.items.empty() && item.id == id) return &item;
    if (ZqMnuItem* inner = FindById(item.items, id)) return inner;
  }
  return nullptr;
}

bool EraseById(std::vector<ZqMnuItem>& items, UINT id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!it->separator && it->items.empty() && it->id == id) {
      items.erase(it);
      return true;
    }
    if (EraseById(it->items, id)) return true;
  }
  return false;
}

}  // namespace

BOOL ZqMnu::LoadMenu(const std::vector<ZqMnuItem>& items) {
  m_items = items;
  return TRUE;
}

ZqMnuItem* ZqMnu::Find(UINT id, UINT flags) {
  if ((flags & MF_BYPOSITION) != 0) return id < m_items.size() ? &m_items[id] : nullptr;
  return FindById(m_items, id);
}

BOOL ZqMnu::DeleteMenu(UINT id, UINT flags) {
  if ((flags & MF_BYPOSITION) != 0) {
    if (id >= m_items.size()) return FALSE;
    m_items.erase(m_items.begin() + id);
    return TRUE;
  }
  return EraseById(m_items, id) ? TRUE : FALSE;
}

BOOL ZqMnu::EnableMenuItem(UINT id, UINT flags) {
  ZqMnuItem* item = Find(id, flags);
  if (item == nullptr) return FALSE;
  item->grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
  return TRUE;
}

BOOL ZqMnu::CheckMenuItem(UINT id, UINT flags) {
  ZqMnuItem* item = Find(id, flags);
  if (item == nullptr) return FALSE;
  item->checked = (flags & MF_CHECKED) != 0;
  return TRUE;
}

BOOL ZqMnu::LoadToolBar(UINT toolbarId, const std::vector<UINT>&, ZqMnuImageList* images) {
  if (images == nullptr) return FALSE;
  m_nToolBar = toolbarId;
  return TRUE;
}

BOOL ZqMnu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
  crestwan::TrackedMenu menu{m_items, POINT{x, y}, m_nToolBar};
  crestwan::MenuAnswerer answerer;
  {
    std::lock_guard<std::mutex> guard(crestwan::State().lock);
    crestwan::State().last = menu;
    answerer = crestwan::State().answerer;
  }
  UINT chosen = 0;
  if (answerer) {
    chosen = answerer(menu);
    const ZqMnuItem* item = FindById(m_items, chosen);
    if (item == nullptr || item->grayed) chosen = 0;
  } else {
    chosen = platform::ui::TrackMenu(ToShown(m_items), flags, x, y, owner != nullptr ? owner->GetSafeHwnd() : nullptr,
                                     Skin());
  }
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
  if (chosen == 0 || owner == nullptr || !::IsWindow(owner->GetSafeHwnd())) return FALSE;
  owner->PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}
