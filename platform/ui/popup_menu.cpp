// Pop-up menus (popup_menu.h): the menu windows, their painting and the
// menu loop.
#include "platform/ui/popup_menu.h"

#include <algorithm>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/display.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui {
namespace {

constexpr int kSeparatorHeight = 7;
constexpr int kCheckColumn = 24;  // the check marks' column at the left
constexpr int kArrowColumn = 20;  // the sub-menu arrows' at the right
constexpr int kBorder = 2;

// Guards the hook only while it is stored or copied. Run copies it under the lock and calls the
// copy after unlocking, so a hook may itself call SetMenuHook without deadlock.
struct Hooks {
  std::mutex mu;
  MenuHook hook;  // GUARDED_BY(mu)
};

Hooks& hooks() {
  static detail::NoDestructor<Hooks> h;
  return *h.get();
}

// WM_MOUSEWHEEL falls inside this range, yet its lParam already holds screen coordinates, so both
// callers rule it out before they convert the point from client coordinates.
bool IsMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= 0x020E; }

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
         message == WM_SYSKEYUP;
}

// The one test for what may be picked, shared by the mouse release and by Enter and Space.
bool Pickable(const MenuItem& item) { return !item.separator && !item.grayed && item.items.empty(); }

class MenuLoop;
// The innermost menu running on this thread. It points at a loop on TrackMenu's stack, so Run must
// put the outer value back before it returns.
thread_local MenuLoop* t_loop = nullptr;

// One open menu: the root or a sub-menu.
struct Level {
  HWND hwnd = nullptr;
  // Borrowed from the caller's tree: the root's list, or the items of one of its entries. The tree
  // must stay alive and unchanged until TrackMenu returns.
  const std::vector<MenuItem>* items = nullptr;
  // Runs parallel to items: the same index gives an item and its row. Hit, Paint and Shown rely on
  // that.
  std::vector<RECT> places;  // client coordinates, per item
  int hot = -1;              // the highlighted item
};

// Keeps the open menus as a stack: levels_.front() is the root and each later level is a sub-menu
// of the one before it. Run feeds messages to Mouse and Key, which change the stack or the
// highlight, or set done_ through Pick or Cancel. Nothing closes the root while the loop runs; Run
// tears the stack down once it sees that the loop is over.
class MenuLoop {
 public:
  MenuLoop(HWND owner, UINT flags, const MenuLook& look)
      : owner_(owner), owner_top_(detail::TopLevelOf(owner)), flags_(flags), look_(look) {
    font_ = ::CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, platform::text::GbkText("宋体"));
  }
  ~MenuLoop() {
    while (!levels_.empty()) CloseDeepest();
    ::DeleteObject(font_);
  }
  MenuLoop(const MenuLoop&) = delete;
  MenuLoop& operator=(const MenuLoop&) = delete;

  UINT Run(const std::vector<MenuItem>& items, int x, int y);
  LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  std::vector<ShownMenuItem> Shown(HWND hwnd) const;
  std::vector<HWND> Windows() const {
    std::vector<HWND> out;
    for (const Level& l : levels_) out.push_back(l.hwnd);
    return out;
  }

 private:
  bool Open(const std::vector<MenuItem>& items, POINT at, const RECT* beside);
  void CloseDeepest();
  void CloseBelow(size_t level);
  void Paint(Level& level);
  // The level and item under a screen point; level -1 for none.
  std::pair<int, int> Hit(POINT screen) const;
  void SetHot(size_t level, int item);
  void OpenSubmenu(size_t level, int item, bool highlight_first);
  void Mouse(UINT message, WPARAM wParam, POINT screen);
  void Key(UINT key);
  // Only records the choice, so the item and its level stay valid for the handler that is still
  // running. An item whose id is 0 gives the caller the same answer as a cancelled menu.
  void Pick(const MenuItem& item) {
    result_ = item.id;
    done_ = true;
  }
  void Cancel() { done_ = true; }

  HWND owner_;
  HWND owner_top_;
  UINT flags_;
  MenuLook look_;
  HFONT font_ = nullptr;
  std::vector<Level> levels_;
  POINT start_{};
  bool moved_ = false;    // the pointer moved since the menu came up
  bool pressed_ = false;  // a button went down on the menu
  bool done_ = false;
  UINT result_ = 0;
};

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* loop = reinterpret_cast<MenuLoop*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // The pointer is null for messages sent during creation, before Open stores it, and again once
  // CloseDeepest has cleared it.
  if (loop == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  return loop->Proc(hwnd, message, wParam, lParam);
}

// ---- the menus ---------------------------------------------------------------------

bool MenuLoop::Open(const std::vector<MenuItem>& items, POINT at, const RECT* beside) {
  Level level;
  level.items = &items;
  // Size: the widest text between the two columns, the items stacked.
  HDC measure = ::GetDC(nullptr);
  int width = look_.min_width;
  // Rows are stacked from the top border down. With the default look, a command, a separator and a
  // command take 2 to 24, 24 to 31 and 31 to 53, and the bottom border makes the window 55 high.
  int y = kBorder;
  {
    ScopedSelect use_font(measure, font_);
    for (const MenuItem& item : items) {
      const int height = item.separator ? kSeparatorHeight : look_.item_height;
      SIZE size{0, 0};
      ::GetTextExtentPoint32(measure, item.text.c_str(), static_cast<int>(item.text.size()), &size);
      // Text 60 pixels wide needs 24 + 60 + 20 + 4 = 108, so the default minimum of 110 still
      // decides; text 80 wide gives 128.
      width = std::max<int>(width, kCheckColumn + size.cx + kArrowColumn + 2 * kBorder);
      level.places.push_back(RECT{kBorder, y, 0, y + height});
      y += height;
    }
  }
  ::ReleaseDC(nullptr, measure);
  // The right edges had to wait until the widest text was known, so that rows of any text length
  // can be hit and highlighted across the full width.
  for (RECT& r : level.places) r.right = width - kBorder;
  const int height = y + kBorder;
  // On the screen: flipped to the other side of the point (or of the item
  // a sub-menu belongs to) where the screen ends.
  const int screen_w = ::GetSystemMetrics(SM_CXSCREEN);
  const int screen_h = ::GetSystemMetrics(SM_CYSCREEN);
  int left = at.x;
  int top = at.y;
  if (beside == nullptr) {
    if ((flags_ & TPM_RIGHTALIGN) != 0) left -= width;
    if ((flags_ & TPM_CENTERALIGN) != 0) left -= width / 2;
    if ((flags_ & TPM_BOTTOMALIGN) != 0) top -= height;
    if ((flags_ & TPM_VCENTERALIGN) != 0) top -= height / 2;
    // The flip puts the menu wholly on the other side of the point, whatever the alignment flags
    // gave. On a screen 1024 wide, a 110-wide menu opened at x = 1000 would end at 1110, so it
    // starts at 890.
    if (left + width > screen_w) left = at.x - width;
    if (top + height > screen_h) top = at.y - height;
  } else {
    // A sub-menu overlaps its parent by the border, and rises by the same amount so that its first
    // row lines up with the item it belongs to.
    left = beside->right - kBorder;
    top = beside->top - kBorder;
    if (left + width > screen_w) left = beside->left - width + kBorder;
    // Too low a sub-menu slides up until it fits instead of flipping, so it stays beside its item.
    if (top + height > screen_h) top = screen_h - height;
  }
  // For a menu larger than the screen the limit at 0 wins, so its top-left part is what remains
  // visible.
  left = std::max(0, std::min(left, screen_w - width));
  top = std::max(0, top);
  // The menu must not take the activation, here or in the SW_SHOWNA below: Run ends the menu when
  // the foreground window changes, so an activating sub-menu would cancel the whole menu.
  level.hwnd = CreateWindowWithProc(&MenuWindowProc, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "",
                                    WS_POPUP, left, top, width, height, owner_top_, 0, nullptr);
  if (level.hwnd == nullptr) return false;
  ::SetWindowLongPtr(level.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Must come before UpdateWindow, because the WM_PAINT handler finds the level by searching
  // levels_. Adding a level may also move the others in memory, so no Level reference taken before
  // Open may be used after it.
  levels_.push_back(level);
  ::ShowWindow(level.hwnd, SW_SHOWNA);
  ::InvalidateRect(level.hwnd, nullptr, TRUE);
  ::UpdateWindow(level.hwnd);
  return true;
}

void MenuLoop::CloseDeepest() {
  if (levels_.empty()) return;
  // The level leaves the stack and the window loses its pointer to the loop before the window is
  // destroyed, so messages sent during destruction reach neither.
  const HWND hwnd = levels_.back().hwnd;
  levels_.pop_back();
  ::SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd);
}

void MenuLoop::CloseBelow(size_t level) {
  while (levels_.size() > level + 1) CloseDeepest();
}

std::pair<int, int> MenuLoop::Hit(POINT screen) const {
  // Deepest first, since a sub-menu overlaps its parent and lies on top of it. A point on a menu's
  // border belongs to that level but to no item, and gives {l, -1}.
  for (int l = static_cast<int>(levels_.size()) - 1; l >= 0; --l) {
    const Level& level = levels_[static_cast<size_t>(l)];
    RECT place{};
    ::GetWindowRect(level.hwnd, &place);
    if (!::PtInRect(&place, screen)) continue;
    POINT local = screen;
    ::ScreenToClient(level.hwnd, &local);
    for (size_t i = 0; i < level.places.size(); ++i) {
      if (::PtInRect(&level.places[i], local)) return {l, static_cast<int>(i)};
    }
    return {l, -1};
  }
  return {-1, -1};
}

void MenuLoop::SetHot(size_t l, int item) {
  Level& level = levels_[l];
  // Mouse calls this for every pointer move over a menu, so an unchanged highlight must cost no
  // repaint. Otherwise just the old row and the new one are invalidated; item -1 clears the
  // highlight.
  if (level.hot == item) return;
  if (level.hot >= 0) ::InvalidateRect(level.hwnd, &level.places[static_cast<size_t>(level.hot)], TRUE);
  level.hot = item;
  if (item >= 0) ::InvalidateRect(level.hwnd, &level.places[static_cast<size_t>(item)], TRUE);
  ::UpdateWindow(level.hwnd);
}

void MenuLoop::OpenSubmenu(size_t l, int item, bool highlight_first) {
  // Whatever was open below this level goes first, even if the entry then turns out to have no
  // sub-menu or to be greyed.
  CloseBelow(l);
  const Level& level = levels_[l];
  const MenuItem& entry = (*level.items)[static_cast<size_t>(item)];
  if (entry.items.empty() || entry.grayed) return;
  // Builds the rectangle Open places the sub-menu against: top and bottom come from the item's row
  // in screen coordinates, left and right from the whole menu window, so the sub-menu starts at
  // the window's edge.
  RECT beside = level.places[static_cast<size_t>(item)];
  POINT corner{beside.left, beside.top};
  ::ClientToScreen(level.hwnd, &corner);
  ::OffsetRect(&beside, corner.x - beside.left, corner.y - beside.top);
  RECT window{};
  ::GetWindowRect(level.hwnd, &window);
  beside.left = window.left;
  beside.right = window.right;
  if (!Open(entry.items, POINT{beside.right, beside.top}, &beside)) return;
  // Opened from the keyboard, the sub-menu needs a highlight for the next key to act on. The first
  // item that is no separator gets it, even if greyed; the pointer sets its own.
  if (highlight_first) {
    const std::vector<MenuItem>& items = *levels_.back().items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].separator) {
        SetHot(levels_.size() - 1, static_cast<int>(i));
        break;
      }
    }
  }
}

// ---- input ---------------------------------------------------------------------------

void MenuLoop::Mouse(UINT message, WPARAM wParam, POINT screen) {
  const auto [l, item] = Hit(screen);
  switch (message) {
    case WM_MOUSEMOVE:
      // Compared with where the pointer was when the menu came up, so a move message that reports
      // the same spot does not count as movement.
      if (screen.x != start_.x || screen.y != start_.y) moved_ = true;
      if (l < 0) return;
      SetHot(static_cast<size_t>(l), item);
      if (item >= 0 && !(*levels_[static_cast<size_t>(l)].items)[static_cast<size_t>(item)].items.empty()) {
        if (static_cast<size_t>(l) + 1 == levels_.size()) OpenSubmenu(static_cast<size_t>(l), item, false);
      } else if (item >= 0) {
        // Coming to an item without a sub-menu, a separator included, closes the menus opened
        // below this level.
        CloseBelow(static_cast<size_t>(l));
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
      if (l < 0) {
        Cancel();  // a click outside the menus
        return;
      }
      pressed_ = true;
      if (item >= 0 && !(*levels_[static_cast<size_t>(l)].items)[static_cast<size_t>(item)].items.empty()) {
        OpenSubmenu(static_cast<size_t>(l), item, false);
      }
      return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (message == WM_RBUTTONUP && (flags_ & TPM_RIGHTBUTTON) == 0) return;
      // The button that opened the menu may be released over it. Unless the pointer has moved or a
      // press has landed on the menu, that release must not pick the item that happens to be
      // underneath.
      if (l < 0 || item < 0 || (!pressed_ && !moved_)) return;
      const MenuItem& entry = (*levels_[static_cast<size_t>(l)].items)[static_cast<size_t>(item)];
      // A release on a greyed item, a separator or a sub-menu's item leaves the menu running.
      if (Pickable(entry)) Pick(entry);
      return;
    }
    default:
      (void)wParam;
      return;
  }
}

void MenuLoop::Key(UINT key) {
  if (levels_.empty()) return;
  // Keys act on the innermost menu, wherever the pointer is.
  const size_t l = levels_.size() - 1;
  Level& level = levels_[l];
  const std::vector<MenuItem>& items = *level.items;
  const int count = static_cast<int>(items.size());
  // Moves the highlight with wrap-around, skipping separators but not greyed items. With three
  // items and the first highlighted, Up gives (0 - 1 + 3) % 3 = 2. With no highlight, Down starts
  // at the first item and Up at the last. Trying at most `count` places ends the search in a menu
  // made of separators alone.
  auto step = [&](int direction) {
    if (count == 0) return;
    int at = level.hot;
    for (int n = 0; n < count; ++n) {
      at = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
      if (!items[static_cast<size_t>(at)].separator) {
        SetHot(l, at);
        return;
      }
    }
  };
  switch (key) {
    case VK_ESCAPE:
      if (levels_.size() > 1) {
        CloseDeepest();
      } else {
        Cancel();
      }
      return;
    case VK_UP:
      step(-1);
      return;
    case VK_DOWN:
      step(1);
      return;
    case VK_RIGHT:
      if (level.hot >= 0 && !items[static_cast<size_t>(level.hot)].items.empty()) OpenSubmenu(l, level.hot, true);
      return;
    case VK_LEFT:
      if (levels_.size() > 1) CloseDeepest();
      return;
    case VK_RETURN:
    case VK_SPACE:
      if (level.hot < 0) return;
      if (!items[static_cast<size_t>(level.hot)].items.empty()) {
        OpenSubmenu(l, level.hot, true);
      } else if (Pickable(items[static_cast<size_t>(level.hot)])) {
        Pick(items[static_cast<size_t>(level.hot)]);
      }
      return;
    default:
      return;
  }
}

// ---- painting ------------------------------------------------------------------------

void MenuLoop::Paint(Level& level) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(level.hwnd, &ps);
  RECT client{};
  ::GetClientRect(level.hwnd, &client);
  auto fill = [dc](const RECT& r, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
  };
  fill(client, look_.back);
  // With the border the stripe spans x 2 to 22, while texts start at 26, leaving a gap between
  // them.
  fill(RECT{kBorder, kBorder, kBorder + kCheckColumn - 4, client.bottom - kBorder}, look_.stripe);
  {
    ScopedSelect use_font(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < level.items->size(); ++i) {
      const MenuItem& item = (*level.items)[i];
      const RECT& place = level.places[i];
      if (item.separator) {
        const int y = (place.top + place.bottom) / 2;
        fill(RECT{place.left + kCheckColumn, y, place.right - 2, y + 1}, look_.separator);
        continue;
      }
      const bool hot = static_cast<int>(i) == level.hot;
      if (hot) fill(place, look_.highlight);
      // Greyed wins over highlighted, so a greyed item under the pointer keeps its grey text on
      // the highlight colour. The tick and the arrow use the same colour.
      const COLORREF colour = item.grayed ? look_.grayed : hot ? look_.highlight_text : look_.text;
      if (item.checked) {  // a tick in the left column
        HPEN pen = ::CreatePen(PS_SOLID, 2, colour);
        {
          // The inner scope takes the pen out of the device context before DeleteObject, since GDI
          // does not delete a pen that is still selected.
          ScopedSelect use_pen(dc, pen);
          const int cx = place.left + kCheckColumn / 2 - 2;
          const int cy = (place.top + place.bottom) / 2;
          ::MoveToEx(dc, cx - 4, cy, nullptr);
          ::LineTo(dc, cx - 1, cy + 3);
          ::LineTo(dc, cx + 5, cy - 4);
        }
        ::DeleteObject(pen);
      }
      ::SetTextColor(dc, colour);
      // The text stays clear of both side columns, and DT_NOPREFIX draws an ampersand as it stands
      // instead of underlining the next letter.
      RECT text{place.left + kCheckColumn, place.top, place.right - kArrowColumn, place.bottom};
      ::DrawText(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (!item.items.empty()) {  // the sub-menu's arrow
        HBRUSH brush = ::CreateSolidBrush(colour);
        const int ax = place.right - kArrowColumn / 2 - 2;
        const int ay = (place.top + place.bottom) / 2;
        // Four one-pixel columns, 7, 5, 3 and 1 high, form a triangle pointing right.
        for (int k = 0; k < 4; ++k) {
          RECT bar{ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k};
          ::FillRect(dc, &bar, brush);
        }
        ::DeleteObject(brush);
      }
    }
  }
  // Drawn last, so that the outline lies over the background fill.
  HBRUSH frame = ::CreateSolidBrush(look_.frame);
  ::FrameRect(dc, &client, frame);
  ::DeleteObject(frame);
  ::EndPaint(level.hwnd, &ps);
}

LRESULT MenuLoop::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    for (Level& level : levels_) {
      if (level.hwnd == hwnd) Paint(level);
    }
    return 0;
  }
  if (message == WM_CAPTURECHANGED && !levels_.empty() && hwnd == levels_.front().hwnd) {
    Cancel();  // someone else took the mouse
    return 0;
  }
  // Run takes queued mouse messages before they are dispatched; this branch serves those that
  // reach the window another way, such as a direct send, and treats them alike.
  if (IsMouseMessage(message) && message != WM_MOUSEWHEEL) {
    // The macros give signed values, which matters under capture: a point left of or above the
    // window arrives as negative client coordinates.
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(hwnd, &screen);
    Mouse(message, wParam, screen);
    return 0;
  }
  return ::DefWindowProc(hwnd, message, wParam, lParam);
}

std::vector<ShownMenuItem> MenuLoop::Shown(HWND hwnd) const {
  std::vector<ShownMenuItem> shown;
  for (const Level& level : levels_) {
    if (level.hwnd != hwnd) continue;
    for (size_t i = 0; i < level.items->size(); ++i) {
      const MenuItem& item = (*level.items)[i];
      ShownMenuItem s;
      s.id = item.id;
      s.text = item.text;
      s.separator = item.separator;
      s.grayed = item.grayed;
      s.checked = item.checked;
      s.submenu = !item.items.empty();
      s.place = level.places[i];
      // The offset is the row's corner on the screen less its corner in the window. In a window at
      // (100, 200), a row at (2, 24) maps to (102, 224), so the whole row moves by (100, 200).
      POINT corner{s.place.left, s.place.top};
      ::ClientToScreen(hwnd, &corner);
      ::OffsetRect(&s.place, corner.x - s.place.left, corner.y - s.place.top);
      shown.push_back(s);
    }
  }
  return shown;
}

// ---- the loop ------------------------------------------------------------------------

UINT MenuLoop::Run(const std::vector<MenuItem>& items, int x, int y) {
  MenuHook hook;
  {
    std::lock_guard<std::mutex> lock(hooks().mu);
    hook = hooks().hook;
  }
  if (items.empty() || (!hook && CurrentDisplayKind() == DisplayKind::kHeadless)) return 0;
  if (!Open(items, POINT{x, y}, nullptr)) return 0;
  ::GetCursorPos(&start_);
  const HWND root = levels_.front().hwnd;
  // Read after the root is up, as the window that must stay in front. When there is none, the
  // activation check in the loop is skipped.
  const HWND active = ::GetForegroundWindow();
  ::SetCapture(root);
  MenuLoop* outer = t_loop;
  t_loop = this;
  // Runs with the capture taken and t_loop set, so InMenuLoop, OpenMenus and MenuItemsOf already
  // answer for this menu. Input the hook posts waits for the loop below.
  if (hook) hook(root);
  while (!done_) {
    if (::GetCapture() != root) break;
    if (active != nullptr && ::GetForegroundWindow() != active) break;  // the owner lost the activation
    if (owner_ != nullptr && !::IsWindow(owner_)) break;
    MSG msg{};
    // The wait ends on new input or after 100 ms, so the capture, activation and owner checks
    // above are repeated even when no message comes.
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      continue;
    }
    // Posted again so that the loop around the menu sees the quit too; the menu then answers 0.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (IsMouseMessage(msg.message) && msg.message != WM_MOUSEWHEEL) {
      // The capture sends the pointer to the root menu; what was queued for
      // other windows before the menu came up is the menu's as well.
      POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
      ::ClientToScreen(msg.hwnd, &screen);
      Mouse(msg.message, msg.wParam, screen);
      continue;
    }
    if (IsKeyMessage(msg.message)) {
      // Releases and characters are dropped as well, so the window with the focus sees no part of
      // a key used on the menu. Skipping TranslateMessage also keeps key presses from producing
      // new WM_CHAR messages.
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) Key(static_cast<UINT>(msg.wParam));
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  t_loop = outer;
  // The capture is given back while the root window still exists. A WM_CAPTURECHANGED arriving now
  // only reaches Cancel, which leaves result_ untouched.
  if (::GetCapture() == root) ::ReleaseCapture();
  while (!levels_.empty()) CloseDeepest();
  return result_;
}

}  // namespace

UINT TrackMenu(const std::vector<MenuItem>& items, UINT flags, int x, int y, HWND owner, const MenuLook& look) {
  MenuLoop loop(owner, flags, look);
  return loop.Run(items, x, y);
}

bool InMenuLoop() { return t_loop != nullptr; }

void SetMenuHook(MenuHook hook) {
  std::lock_guard<std::mutex> lock(hooks().mu);
  // A menu already running keeps the copy it took at its start; the new hook applies from the next
  // TrackMenu on.
  hooks().hook = std::move(hook);
}

std::vector<ShownMenuItem> MenuItemsOf(HWND menu) {
  // Takes the window's user data as a MenuLoop pointer, so `menu` must be a menu window. It reads
  // the levels without a lock and therefore belongs on the menu's own thread.
  auto* loop = reinterpret_cast<MenuLoop*>(::GetWindowLongPtr(menu, GWLP_USERDATA));
  return loop != nullptr ? loop->Shown(menu) : std::vector<ShownMenuItem>{};
}

std::vector<HWND> OpenMenus() { return t_loop != nullptr ? t_loop->Windows() : std::vector<HWND>{}; }

}  // namespace platform::ui
