#include "outside/Crestwan/zq_mnu.h"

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

BOOL ZqMnu::LoadMenu(const std::vector<ZqMnuItem>& items) {
  m_items = items;
  return TRUE;
}

BOOL ZqMnu::DeleteMenu(UINT id, UINT flags) {
  if ((flags & MF_BYPOSITION) != 0) {
    if (id >= m_items.size()) return FALSE;
    m_items.erase(m_items.begin() + id);
    return TRUE;
  }
  auto it = std::find_if(m_items.begin(), m_items.end(), [id](const ZqMnuItem& i) { return i.id == id; });
  if (it == m_items.end()) return FALSE;
  m_items.erase(it);
  return TRUE;
}

BOOL ZqMnu::EnableMenuItem(UINT id, UINT flags) {
  ZqMnuItem* item = nullptr;
  if ((flags & MF_BYPOSITION) != 0) {
    if (id < m_items.size()) item = &m_items[id];
  } else {
    auto it = std::find_if(m_items.begin(), m_items.end(), [id](const ZqMnuItem& i) { return i.id == id; });
    if (it != m_items.end()) item = &*it;
  }
  if (item == nullptr) return FALSE;
  item->grayed = (flags & MF_GRAYED) != 0;
  return TRUE;
}

BOOL ZqMnu::LoadToolBar(UINT toolbarId, const std::vector<UINT>&, ZqMnuImageList* images) {
  if (images == nullptr) return FALSE;
  m_nToolBar = toolbarId;
  return TRUE;
}

BOOL ZqMnu::TrackPopupMenu(UINT, int x, int y, CWnd* owner) {
  crestwan::TrackedMenu menu{m_items, POINT{x, y}, m_nToolBar};
  crestwan::MenuAnswerer answerer;
  {
    std::lock_guard<std::mutex> guard(crestwan::State().lock);
    crestwan::State().last = menu;
    answerer = crestwan::State().answerer;
  }
  const UINT chosen = answerer ? answerer(menu) : 0;
  if (chosen == 0 || owner == nullptr) return FALSE;
  auto it = std::find_if(m_items.begin(), m_items.end(), [chosen](const ZqMnuItem& i) { return i.id == chosen; });
  if (it != m_items.end() && it->grayed) return FALSE;
  owner->SendMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}
