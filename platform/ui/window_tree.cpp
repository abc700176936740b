// What a display needs to know about the window tree, read under one lock,
// and the changes of window state that come from the screen.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"

namespace platform::ui::detail {
namespace {

// Windows the mouse passes through (static text): kept apart from the
// window table, under a lock of its own that is taken after the table's.
struct Transparent {
  std::mutex mu;
  std::unordered_set<HWND> windows;  // GUARDED_BY(mu)
};

// Built on first use; the language makes that initialization safe against several threads arriving
// at once.
Transparent& transparent() {
  static NoDestructor<Transparent> t;
  return *t.get();
}

// WindowAtPoint calls this with the registry lock held, so code that holds this lock must not ask
// for the registry's.
bool IsMouseTransparent(HWND hwnd) {
  Transparent& t = transparent();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.windows.count(hwnd) != 0;
}

using ChildMap = std::unordered_map<HWND, std::vector<const WindowState*>>;

// The child windows of every window, in creation order. Caller holds the lock.
ChildMap ChildrenLocked() {
  // One pass over all windows instead of a search per parent. The map holds bare pointers into the
  // table and must not outlive the lock. Popups are left out even if they have an owner.
  Registry& reg = registry();
  ChildMap children;
  for (HWND h : reg.order) {
    const WindowState* w = FindLocked(h);
    if (w != nullptr && w->parent != nullptr && (w->style & WS_CHILD) != 0) {
      children[w->parent].push_back(w);
    }
  }
  return children;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT out{};
  ::IntersectRect(&out, &a, &b);
  return out;
}

// Walks down the tree with `origin` as the parent's corner and `clip` as what is left visible of
// it, both in the top window's client coordinates. A parent is added before its children and lower
// siblings before higher ones, so painting the list from front to back layers it correctly.
void AddVisible(const ChildMap& children, HWND parent, POINT origin, const RECT& clip,
                std::vector<PaintedWindow>* out) {
  auto it = children.find(parent);
  if (it == children.end()) return;
  for (const WindowState* w : it->second) {
    // Skips everything inside the hidden window too.
    if ((w->style & WS_VISIBLE) == 0) continue;
    RECT area{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right,
              origin.y + w->rect.bottom};
    // `area` keeps the full extent and `visible` the part inside all parents: with a clip of 0,0 -
    // 100,100, a child at 80,80 - 130,130 is visible in 80,80 - 100,100.
    RECT visible = Intersect(area, clip);
    if (::IsRectEmpty(&visible)) continue;
    out->push_back(PaintedWindow{w->hwnd, area, visible});
    AddVisible(children, w->hwnd, POINT{area.left, area.top}, visible, out);
  }
}

}  // namespace

// The result holds copies and no pointers into the table, so it can be used without the lock. The
// top window comes first with its corner at (0, 0), and its own WS_VISIBLE bit is not checked.
std::vector<PaintedWindow> VisibleTree(HWND top) {
  std::vector<PaintedWindow> out;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  const WindowState* w = FindLocked(top);
  if (w == nullptr) return out;
  const RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  out.push_back(PaintedWindow{top, client, client});
  AddVisible(ChildrenLocked(), top, POINT{0, 0}, client, &out);
  return out;
}

// Returns `hwnd` itself if it is no child, and null for an unknown window or a child whose chain
// of parents breaks off.
HWND TopLevelOf(HWND hwnd) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  for (const WindowState* w = FindLocked(hwnd); w != nullptr; w = FindLocked(w->parent)) {
    if ((w->style & WS_CHILD) == 0) return w->hwnd;
  }
  return nullptr;
}

// ---- stacking order -----------------------------------------------------------

namespace {

bool IsTopmostLocked(HWND hwnd) {
  const WindowState* w = FindLocked(hwnd);
  return w != nullptr && (w->ex_style & WS_EX_TOPMOST) != 0;
}

// Where a window of its band goes when it comes to the front.
std::vector<HWND>::iterator FrontOfBandLocked(std::vector<HWND>& stacking, bool topmost) {
  // The list runs from front to back with the topmost windows first. In T1, T2, A, B a topmost
  // window goes before T1 and any other before A.
  if (topmost) return stacking.begin();
  return std::find_if(stacking.begin(), stacking.end(), [](HWND h) { return !IsTopmostLocked(h); });
}

// The windows `owner` owns, directly or not, in their stacking order.
std::vector<HWND> OwnedLocked(const std::vector<HWND>& stacking, HWND owner) {
  std::vector<HWND> owned;
  for (HWND h : stacking) {
    // Climbs from each window through its parents, so a message box owned by a dialog that `owner`
    // owns is found as well.
    for (const WindowState* w = FindLocked(h); w != nullptr && w->parent != nullptr; w = FindLocked(w->parent)) {
      if (w->parent == owner) {
        owned.push_back(h);
        break;
      }
    }
  }
  return owned;
}

}  // namespace

void StackLocked(HWND hwnd) {
  std::vector<HWND>& stacking = registry().stacking;
  stacking.insert(FrontOfBandLocked(stacking, IsTopmostLocked(hwnd)), hwnd);
}

void UnstackLocked(HWND hwnd) { std::erase(registry().stacking, hwnd); }

void RaiseLocked(HWND hwnd) {
  std::vector<HWND>& stacking = registry().stacking;
  // Children and unknown handles are not in the list; without this test they would be inserted
  // into it below.
  if (std::find(stacking.begin(), stacking.end(), hwnd) == stacking.end()) return;
  // The window and what it owns keep their order among themselves.
  std::vector<HWND> moving = OwnedLocked(stacking, hwnd);
  moving.push_back(hwnd);
  std::erase_if(stacking, [&](HWND h) { return std::find(moving.begin(), moving.end(), h) != moving.end(); });
  // Inserted back to front, since each one lands at the front of its band. For a dialog D owned by
  // M, M goes in first and then D, which leaves D above M.
  for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
    stacking.insert(FrontOfBandLocked(stacking, IsTopmostLocked(*it)), *it);
  }
}

// Moves the window to the back of its own band: a topmost one stays above all ordinary windows.
// Unlike RaiseLocked it leaves owned windows where they are.
void LowerLocked(HWND hwnd) {
  std::vector<HWND>& stacking = registry().stacking;
  if (std::find(stacking.begin(), stacking.end(), hwnd) == stacking.end()) return;
  std::erase(stacking, hwnd);
  if (IsTopmostLocked(hwnd)) {
    stacking.insert(FrontOfBandLocked(stacking, false), hwnd);
  } else {
    stacking.push_back(hwnd);
  }
}

// The first hit from the front wins. Rectangles of top-level windows are in screen coordinates, so
// the point needs no conversion.
HWND TopLevelAt(POINT screen) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  for (HWND h : reg.stacking) {
    const WindowState* w = FindLocked(h);
    if (w == nullptr || (w->style & WS_VISIBLE) == 0 || w->show_state == SW_MINIMIZE) continue;
    if (::PtInRect(&w->rect, screen)) return h;
  }
  return nullptr;
}

std::vector<HWND> StackingOrder() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return reg.stacking;
}

// Goes down from `top` one level at a time, taking the highest visible child under the point,
// until none is hit. `pt` is in the client coordinates of `top`.
HWND WindowAtPoint(HWND top, POINT pt) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (FindLocked(top) == nullptr) return nullptr;
  const ChildMap children = ChildrenLocked();
  HWND found = top;
  POINT local = pt;  // in `found`'s client coordinates
  for (;;) {
    auto it = children.find(found);
    if (it == children.end()) return found;
    const WindowState* hit = nullptr;
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) {  // topmost first
      const WindowState* w = *c;
      if ((w->style & WS_VISIBLE) != 0 && ::PtInRect(&w->rect, local) && !IsMouseTransparent(w->hwnd)) {
        hit = w;
        break;
      }
    }
    // A disabled child gives the mouse to its parent, yet it still covers the siblings below it.
    if (hit == nullptr || (hit->style & WS_DISABLED) != 0) return found;
    // Moves the point into the child's coordinates: (50, 40) over a child at (30, 10) becomes (20,
    // 30).
    local.x -= hit->rect.left;
    local.y -= hit->rect.top;
    found = hit->hwnd;
  }
}

void SetMouseTransparent(HWND hwnd, bool on) {
  Transparent& t = transparent();
  std::lock_guard<std::mutex> lock(t.mu);
  if (on) {
    t.windows.insert(hwnd);
  } else {
    t.windows.erase(hwnd);
  }
}

void NoteWindowClass(HWND hwnd, LPCSTR className, DWORD style) {
  if (hwnd == nullptr || className == nullptr) return;
  std::string name(className);
  // Makes the comparison ignore case. The lambda takes `unsigned char` because toupper is
  // undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  // Static text created with the notify style wants clicks and therefore keeps the mouse.
  if (name == "STATIC" && (style & kStaticNotify) == 0) SetMouseTransparent(hwnd, true);
}

// For a move or resize that the screen has already made: unlike SetWindowPos it does not report
// the placement back to the display. The window hears of it after the lock is released, and only a
// change of size causes a repaint.
void PlaceFromScreen(HWND hwnd, const RECT& rect) {
  RECT before{};
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    WindowState* w = FindLocked(hwnd);
    if (w == nullptr) return;
    before = w->rect;
    w->rect = rect;
  }
  const LONG w0 = before.right - before.left, h0 = before.bottom - before.top;
  const LONG w1 = rect.right - rect.left, h1 = rect.bottom - rect.top;
  if (w0 != w1 || h0 != h1) {
    ::SendNotifyMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w1, h1));
    ::InvalidateRect(hwnd, nullptr, TRUE);
  }
  if (before.left != rect.left || before.top != rect.top) {
    ::SendNotifyMessage(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  }
}

void ShowStateFromScreen(HWND hwnd, int cmd) {
  int before = SW_SHOWNORMAL;
  LONG width = 0, height = 0;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    WindowState* w = FindLocked(hwnd);
    if (w == nullptr) return;
    before = w->show_state;
    // Any command other than SW_MINIMIZE is stored as normal.
    w->show_state = cmd == SW_MINIMIZE ? SW_MINIMIZE : SW_SHOWNORMAL;
    width = w->rect.right - w->rect.left;
    height = w->rect.bottom - w->rect.top;
  }
  // Only going into or out of the minimized state sends WM_SIZE. The rectangle is not touched by
  // minimizing, so the restoring message can carry the old size.
  if (cmd == SW_MINIMIZE && before != SW_MINIMIZE) {
    ::SendNotifyMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  } else if (cmd != SW_MINIMIZE && before == SW_MINIMIZE) {
    ::SendNotifyMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    ::InvalidateRect(hwnd, nullptr, TRUE);
  }
}

}  // namespace platform::ui::detail
